// The program's console texts: the result-code table, the command-line and
// file messages, the help text, the two title lines and the banner.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "base/common.h"

namespace kestrav {

// Ends every error message.
extern const char kHelpHint[];  // "For Help /h,?\n"

// The text of a result code for "Error: %s.\n%s" or "Warning: %s.\n", or
// nullptr when the code has no entry (0, -20, -21 and every code outside the
// table). kUnknownResultText stands for the codes outside the table.
const char* ResultText(ResultCode code);
bool IsKnownResult(ResultCode code);
extern const char kUnknownResultText[];  // "Unknown error code.."

// Result reports of the run sequence.
extern const char kNoReaderFormat[];        // input path, hint
extern const char kIconCountFormat[];       // icon count, hint
extern const char kTagFailureFormat[];      // tag number, hint
extern const char kErrorFormat[];           // code text, hint
extern const char kWarningFormat[];         // code text
extern const char kNotEffectiveWarning[];
extern const char kTimingFormat[];          // seconds
extern const char kRatioFormat[];           // image bytes, PostScript bytes, ratio
extern const char kAllDone[];

// Command-line errors 1 to 8 (each with the hint as its last "%s"); nullptr
// for any other number.
const char* CommandLineErrorFormat(int number);

// File messages.
extern const char kCantOpenFormat[];        // name, hint
extern const char kAlreadyExistsFormat[];   // output path, hint
extern const char kSameFileFormat[];        // output path, hint
extern const char kCantWriteFormat[];       // output path, hint

// The help text, one line each (without the line feed).
constexpr size_t kHelpLineCount = 18;
extern const char* const kHelpLines[kHelpLineCount];

// The two title lines, unscrambled (without the line feed).
constexpr size_t kTitleLineCount = 2;
std::string TitleLine(size_t index);
// Prints both title lines, each followed by a line feed, unscrambling them as
// they are written.
void PrintTitleLines(FILE* to);

// The framed banner (without a final line feed), printed with "%s\n%s" and
// the hint when the program is started without arguments: drawn with UTF-8
// box-drawing characters for a UTF-8 console, with "+", "-" and "|" otherwise.
std::string Banner(bool utf8);

// What --version prints before the second title line (the licence line).
extern const char kVersionLine[];  // "kestrav 4.10"

}  // namespace kestrav
