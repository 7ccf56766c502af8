// Where the program talks to its user: the one stream every message goes to,
// whether the running percentage is shown there, and how a file name is
// printed.
#pragma once

#include <cstdio>
#include <string>

namespace kestrav {

// Standard output, unless the driver chose standard error because the
// document itself goes to standard output.
FILE* MessageStream();
void SetMessageStream(FILE* to);

// Whether the progress line is printed: set by the driver when the message
// stream is a terminal (anywhere else it is only carriage-return noise).
bool ProgressShown();
void SetProgressShown(bool shown);

// A name as the user gave it, with each control character (a line feed above
// all) shown as "?", for messages and for DSC comment lines alike.
std::string PrintableName(const char* name);

}  // namespace kestrav
