#include "driver/command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "driver/messages.h"
#include "driver/streams.h"
#include "encode/filters.h"
#include "io/console.h"

namespace kestrav {

namespace {

// Each option counts in one of these; a counter reached twice is error 2.
enum Counter {
  CountFilter, CountFormat, CountPaper, CountLevel2, CountRotate, CountBinary, CountColour,
  CountRatio, CountGray, CountInvert, CountIcon, CountOverwrite, CountTiming, CountWarnings,
  CountHelp, kCounterCount
};

struct OptionName {
  const char* name;  // the text after the "/" or "-"
  Counter counter;
  uint16_t value;    // filter, eps or paper mode for the families that choose one
};

// Matched exactly and case-sensitively; /n=x is matched by its beginning.
constexpr std::array<OptionName, 22> kOptionNames = {{
    {"zHEX", CountFilter, Hex},
    {"zRLE", CountFilter, Rle},
    {"zLZW", CountFilter, Lzw},
    {"zFAX", CountFilter, Fax},
    {"zA85", CountFilter, A85},
    {"sPS", CountFormat, 0},
    {"sEPS", CountFormat, 1},
    {"AD", CountPaper, ImageSize},
    {"A4E", CountPaper, A4Europe},
    {"A4U", CountPaper, A4Usa},
    {"L2", CountLevel2, 0},
    {"R", CountRotate, 0},
    {"b", CountBinary, 0},
    {"c", CountColour, 0},
    {"cr", CountRatio, 0},
    {"g", CountGray, 0},
    {"i", CountInvert, 0},
    {"o", CountOverwrite, 0},
    {"t", CountTiming, 0},
    {"wo", CountWarnings, 0},
    {"h", CountHelp, 0},
    {"?", CountHelp, 0},
}};

const OptionName* FindOption(const char* text) {
  for (const OptionName& option : kOptionNames)
    if (std::strcmp(option.name, text) == 0) return &option;
  return nullptr;
}

// The /n=x number: a decimal long integer (non-digits end it, no digits give
// 0) kept as an unsigned 16-bit value.
uint16_t IconNumberOf(const char* digits) {
  long value = std::strtol(digits, nullptr, 10);
  return static_cast<uint16_t>(value);
}

bool IsSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

// Splits a name part at its first "." into base and extension (empty when
// there is no ".").
void SplitName(const std::string& name, std::string& base, std::string& extension) {
  size_t dot = name.find('.');
  if (dot == std::string::npos) {
    base = name;
    extension.clear();
  } else {
    base = name.substr(0, dot);
    extension = name.substr(dot + 1);
  }
}

void CopyPath(char (&to)[kMaxPathLength + 1], const std::string& from) {
  size_t n = from.size() < kMaxPathLength ? from.size() : kMaxPathLength;
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

CommandLine Failed(CommandLine line, CommandLineError error, std::string argument = std::string()) {
  line.action = CommandLineAction::Error;
  line.error = error;
  line.errorArgument = std::move(argument);
  return line;
}

}  // namespace

bool IsOptionArgument(const char* argument) {
  if (argument[0] == '-') return argument[1] != '\0';
  if (argument[0] != '/') return false;
  // No option holds a "/": this is an absolute path.
  return std::strchr(argument + 1, '/') == nullptr;
}

const char* NamePart(const char* argument) {
  const char* name = argument;
  for (const char* p = argument; *p != '\0'; ++p)
    if (IsSeparator(*p)) name = p + 1;
  return name;
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  if (argc <= 1) {
    line.action = CommandLineAction::Banner;
    return line;
  }

  std::array<int, kCounterCount> seen{};
  FilterType filter = Hex;
  uint16_t eps = 0;
  uint16_t paper = ImageSize;
  uint16_t icon = 0;
  int optionArguments = 0;
  std::string inputPath;
  std::string outputPath;

  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "--version") == 0) {
      line.action = argument[2] == 'h' ? CommandLineAction::LongHelp : CommandLineAction::Version;
      return line;
    }
    if (IsOptionArgument(argument)) {
      ++optionArguments;
      const char* text = argument + 1;
      Counter counter;
      const OptionName* option = FindOption(text);
      if (option != nullptr) {
        counter = option->counter;
      } else if (std::strncmp(text, "n=", 2) == 0) {
        counter = CountIcon;
        icon = IconNumberOf(text + 2);
        if (icon < 1 || icon > 7) return Failed(line, ErrorUnknownOption, argument);
      } else {
        return Failed(line, ErrorUnknownOption, argument);
      }
      if (seen[counter]++ > 0) {
        // The families of several names are named by their first letter.
        bool family = counter == CountFilter || counter == CountFormat;
        return Failed(line, ErrorRepeatedOption, family ? std::string(argument, 2) : std::string(argument));
      }
      switch (counter) {
        case CountHelp:
          line.action = CommandLineAction::Help;
          return line;
        case CountFilter: filter = static_cast<FilterType>(option->value); break;
        case CountFormat: eps = option->value; break;
        case CountPaper: paper = option->value; break;
        default: break;
      }
      continue;
    }

    // The first file argument: the input, then perhaps the output, and no
    // more (file names are only the last one or two arguments).
    if (argc - 1 - i >= 2) return Failed(line, ErrorUnknownOption, argv[i + 2]);
    inputPath = argument;
    if (inputPath.size() > kMaxPathLength) return Failed(line, ErrorInputNameTooLong);
    std::string name = NamePart(argument);
    if (name.empty()) {
      line.action = CommandLineAction::BadInputName;
      line.errorArgument = argument;
      return line;
    }
    std::string inputBase, inputExtension;
    SplitName(name, inputBase, inputExtension);
    const bool standardInput = IsStandardStreamName(argument);
    if (standardInput) inputBase = "stdin";
    const char* defaultExtension = eps ? "eps" : "ps";

    if (i == argc - 1 && standardInput) {
      outputPath = "-";
    } else if (i == argc - 1) {
      // Derived from the input's base name, in the current directory.
      outputPath = inputBase + "." + defaultExtension;
    } else {
      const char* output = argv[i + 1];
      if (std::strlen(output) > kMaxPathLength) return Failed(line, ErrorOutputNameTooLong);
      line.outputArgument = output;
      const char* outputName = NamePart(output);
      if (IsStandardStreamName(output)) {
        outputPath = output;
      } else if (*outputName == '\0') {
        outputPath = output;
      } else {
        std::string base, extension;
        SplitName(outputName, base, extension);
        outputPath.assign(output, static_cast<size_t>(outputName - output));
        outputPath += base == "*" ? inputBase : base;
        outputPath += ".";
        outputPath += extension == "*" ? std::string(defaultExtension) : extension;
      }
    }
    // A short directory part with a long base name can still be too long.
    if (outputPath.size() > kMaxPathLength) return Failed(line, ErrorOutputNameTooLong);
    break;
  }

  // The conflicts: each one that holds replaces the one found before it.
  CommandLineError error = NoCommandLineError;
  if (seen[CountGray] && seen[CountColour]) error = ErrorColourAndGray;
  if ((filter == Hex || filter == A85) && seen[CountBinary]) error = ErrorBinaryTextFilter;
  if (eps && (paper != ImageSize || seen[CountRotate])) error = ErrorEpsWithPaper;
  if (optionArguments == argc - 1) error = ErrorNoInputName;
  if (error != NoCommandLineError) return Failed(line, error);

  ConversionOptions& o = line.options;
  CopyPath(o.inputPath, inputPath);
  CopyPath(o.outputPath, outputPath);
  o.timing = seen[CountTiming] ? 1 : 0;
  o.filter = filter;
  o.eps = eps;
  o.overwrite = seen[CountOverwrite] ? 1 : 0;
  o.showRatio = seen[CountRatio] ? 1 : 0;
  o.warningsOff = seen[CountWarnings] ? 1 : 0;
  o.colourFlags = static_cast<uint16_t>((seen[CountColour] ? Colour : Gray) |
                                        (seen[CountInvert] ? kInvertFlag : 0));
  o.outputFlags = static_cast<uint16_t>(
      paper | (seen[CountLevel2] ? kLevel2OnlyFlag : 0) | (icon << kIconShift) |
      (seen[CountBinary] ? kBinaryFlag : 0) | (seen[CountRotate] ? kRotateFlag : 0));
  line.action = CommandLineAction::Convert;
  return line;
}

const char* DocumentTitle(const ConversionOptions& options) {
  if (!IsStandardStreamName(options.outputPath)) return options.outputPath;
  return IsStandardStreamName(options.inputPath) ? "stdin" : options.inputPath;
}

bool SetupConversion(int argc, const char* const* argv, ConversionOptions& options,
                     ConversionFiles& files, int& status) {
  status = 1;
  CommandLine line = ParseCommandLine(argc, argv);
  ConversionOptions& o = line.options;
  bool toStandardOutput = false;
  if (line.action == CommandLineAction::Convert) {
    // A name of standard output's file is taken as typed: /dev/stdout must
    // not become a new file "/dev/stdout.".
    if (!line.outputArgument.empty() && IsStandardOutputFile(line.outputArgument.c_str()))
      CopyPath(o.outputPath, line.outputArgument);
    toStandardOutput = IsStandardStreamName(o.outputPath) || IsStandardOutputFile(o.outputPath);
  }
  ChooseMessageStream(toStandardOutput);
  FILE* const console = MessageStream();

  switch (line.action) {
    case CommandLineAction::Banner:
      std::fprintf(console, "%s\n%s", Banner(ConsoleIsUtf8()).c_str(), kHelpHint);
      return false;
    case CommandLineAction::BadInputName:
      std::fprintf(console, kCantOpenFormat, PrintableName(line.errorArgument.c_str()).c_str(),
                   kHelpHint);
      return false;
    case CommandLineAction::Version:
      std::fprintf(console, "%s\n%s\n", kVersionLine, TitleLine(1).c_str());
      status = 0;
      return false;
    default:
      break;
  }

  PrintTitleLines(console);
  if (line.action == CommandLineAction::Help || line.action == CommandLineAction::LongHelp) {
    for (const char* text : kHelpLines) std::fprintf(console, "%s\n", text);
    if (line.action == CommandLineAction::LongHelp) status = 0;
    return false;
  }
  if (line.action == CommandLineAction::Error) {
    const char* format = CommandLineErrorFormat(line.error);
    if (line.error <= ErrorRepeatedOption)
      std::fprintf(console, format, line.errorArgument.c_str(), kHelpHint);
    else
      std::fprintf(console, format, kHelpHint);
    std::fputs("\a", console);
    return false;
  }

  options = line.options;
  const std::string outputName = PrintableName(options.outputPath);
  FilePtr in(IsStandardStreamName(options.inputPath) ? OpenStandardInput()
                                                     : std::fopen(options.inputPath, "rb"));
  // A directory opens like a file but has no bytes to read: it is an input
  // that cannot be read like any other.
  struct stat input;
  const bool haveInput = in && ::fstat(fileno(in.get()), &input) == 0;
  if (!in || (haveInput && S_ISDIR(input.st_mode))) {
    std::fprintf(console, kCantOpenFormat, PrintableName(options.inputPath).c_str(), kHelpHint);
    return false;
  }

  // Writing over the input would destroy the picture being read (and /o
  // would delete it first): refuse before anything is touched.
  const auto isInput = [&](const struct stat& st) {
    return haveInput && input.st_dev == st.st_dev && input.st_ino == st.st_ino;
  };

  int fd = -1;
  if (toStandardOutput) {
    // Standard output is the caller's stream: it is written where it stands,
    // never replaced or deleted, and /o has nothing to allow.
    struct stat out;
    if (::fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode) && isInput(out)) {
      std::fprintf(console, kSameFileFormat, outputName.c_str(), kHelpHint);
      return false;
    }
    fd = ::dup(STDOUT_FILENO);
  } else {
    struct stat existing;
    if (::stat(options.outputPath, &existing) == 0) {
      if (isInput(existing)) {
        std::fprintf(console, kSameFileFormat, outputName.c_str(), kHelpHint);
        return false;
      }
      if (!options.overwrite) {
        std::fprintf(console, kAlreadyExistsFormat, outputName.c_str(), kHelpHint);
        return false;
      }
      // Only a regular file is replaced. A device or a FIFO is written as it
      // is; a directory fails to open below.
      if (S_ISREG(existing.st_mode)) std::remove(options.outputPath);
    }
    fd = ::open(options.outputPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  }

  FilePtr out(OpenDocumentStream(fd, options.outputPath, FilterOf(options.filter).threads));
  if (!out) {
    std::fprintf(console, kCantOpenFormat, outputName.c_str(), kHelpHint);
    return false;
  }
  struct stat opened;
  files.outputDeletable = !toStandardOutput && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
  files.in = std::move(in);
  files.out = std::move(out);
  return true;
}

}  // namespace kestrav
