// The program's ends as a Unix tool has them: the name "-" for standard input
// and output, a copy of an input that cannot seek, the document stream that
// stops the run when the reader of its pipe has gone, the choice of the
// message stream, and the console's character set.
#pragma once

#include <cstdio>

namespace kestrav {

// True for "-", the name of standard input (as input) or standard output (as
// output).
bool IsStandardStreamName(const char* name);

// True when `path` is the file standard output is (same device and inode):
// /dev/stdout, /dev/fd/1, or the file the shell redirected it to.
bool IsStandardOutputFile(const char* path);

// Messages go to standard error when the document goes to standard output,
// to standard output otherwise; the progress line is shown only when that
// stream is a terminal.
void ChooseMessageStream(bool documentOnStandardOutput);

// Standard input for readers that seek and rewind: a stream on it when it can
// seek, otherwise a copy of all of it in an unnamed temporary file (in
// $TMPDIR, else /tmp; gone with the process however it ends), at its start.
// nullptr when it cannot be read or copied.
FILE* OpenStandardInput();

// The document stream on `fd`, which it owns. Every byte is written as given,
// in large blocks; once the document is past its first 256 KB the blocks
// are written by a thread of their own while the conversion goes on (unless
// `writeBehind` is false: then all on the caller's thread). A write
// refused because the reader of the pipe has gone (EPIPE) prints the
// write-failure message for `name` and ends the program with status 1 at the
// stream's next write or its close; any other write failure sets the
// stream's error flag at its next write and makes its close fail.
FILE* OpenDocumentStream(int fd, const char* name, bool writeBehind = true);

// True when the user's locale (LC_CTYPE from the environment) has the UTF-8
// character set. The C library stays in the "C" locale.
bool ConsoleIsUtf8();

}  // namespace kestrav
