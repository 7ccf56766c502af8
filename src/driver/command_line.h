// The command line: options into a ConversionOptions record, the output name
// derived from the file arguments, the title lines, and the two open files.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "driver/options.h"
#include "base/buffer.h"

namespace kestrav {

// What the walk over the arguments decided.
enum class CommandLineAction {
  Banner,       // no arguments: the banner and the hint
  Help,         // /h or /?: the title lines and the help text
  LongHelp,     // --help: the same, ending the run with success
  Version,      // --version: the version line and the licence line
  BadInputName, // the input argument has no name part (it ends in a separator)
  Error,        // one of the command-line errors 1 to 8
  Convert,      // the options record is filled; open the files
};

// The command-line errors, numbered as their messages.
enum CommandLineError : int {
  NoCommandLineError = 0,
  ErrorUnknownOption = 1,      // names the argument
  ErrorRepeatedOption = 2,     // names the option
  ErrorColourAndGray = 3,
  ErrorBinaryTextFilter = 4,   // /b with /zHEX or /zA85
  ErrorEpsWithPaper = 5,       // /sEPS with /R or /A4x
  ErrorNoInputName = 6,
  ErrorInputNameTooLong = 7,
  ErrorOutputNameTooLong = 8,
};

struct CommandLine {
  CommandLineAction action = CommandLineAction::Banner;
  int error = 0;              // a CommandLineError, 1..8 when action is Error
  std::string errorArgument;  // what errors 1 and 2 name; the argument of BadInputName
  std::string outputArgument; // the output argument as typed (empty when derived)
  ConversionOptions options;  // complete when action is Convert
};

// True when the argument is an option: it begins with "/" or "-", except that
// an argument beginning with "/" that holds a second "/" is an absolute path,
// and "-" alone names standard input or output.
bool IsOptionArgument(const char* argument);

// The name part of a file argument: what follows its last "/", "\" or ":"
// (the whole argument when it has none).
const char* NamePart(const char* argument);

// Walks the arguments (argv[0] is the program) without printing or touching
// any file. The output name "-", and a missing one after the input "-", stand
// for standard output.
CommandLine ParseCommandLine(int argc, const char* const* argv);

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// The two files of one conversion.
struct ConversionFiles {
  FilePtr in;
  FilePtr out;
  // Set when the output is a regular file, which a failed conversion deletes;
  // a device or a FIFO named as output, and standard output, are written as
  // they are and never deleted.
  bool outputDeletable = false;
};

// The document's title: the output path, or for standard output the input
// path ("stdin" for standard input).
const char* DocumentTitle(const ConversionOptions& options);

// Parses the command line, chooses the message stream, prints the title lines
// and any message, and opens the input (binary reading; "-" standard input)
// and the output (created; "-" or the file of standard output: standard
// output). Returns true with `options` filled and both files open; otherwise
// false with no file left open and `status` the run's result (1 after a
// message, 0 after --help or --version).
bool SetupConversion(int argc, const char* const* argv, ConversionOptions& options,
                     ConversionFiles& files, int& status);

}  // namespace kestrav
