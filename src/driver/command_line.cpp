#include "driver/command_line.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "driver/messages.h"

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
  if (argument[0] == '-') return true;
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
    const char* defaultExtension = eps ? "eps" : "ps";

    if (i == argc - 1) {
      // Derived from the input's base name, in the current directory.
      outputPath = inputBase + "." + defaultExtension;
    } else {
      const char* output = argv[i + 1];
      if (std::strlen(output) > kMaxPathLength) return Failed(line, ErrorOutputNameTooLong);
      const char* outputName = NamePart(output);
      if (*outputName == '\0') {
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

int SetupConversion(int argc, const char* const* argv, ConversionOptions& options,
                    ConversionFiles& files) {
  CommandLine line = ParseCommandLine(argc, argv);
  switch (line.action) {
    case CommandLineAction::Banner:
      std::printf("%s\n%s", kBanner, kHelpHint);
      return 1;
    case CommandLineAction::BadInputName:
      std::printf(kCantOpenFormat, UpperCase(line.errorArgument.c_str()).c_str(), kHelpHint);
      return 1;
    default:
      break;
  }

  PrintTitleLines(stdout);
  if (line.action == CommandLineAction::Help) {
    for (const char* text : kHelpLines) std::printf("%s\n", text);
    return 1;
  }
  if (line.action == CommandLineAction::Error) {
    const char* format = CommandLineErrorFormat(line.error);
    if (line.error <= ErrorRepeatedOption)
      std::printf(format, line.errorArgument.c_str(), kHelpHint);
    else
      std::printf(format, kHelpHint);
    std::printf("\a");
    return 1;
  }

  options = line.options;
  FilePtr in(std::fopen(options.inputPath, "rb"));
  if (!in) {
    std::printf(kCantOpenFormat, UpperCase(options.inputPath).c_str(), kHelpHint);
    return 1;
  }

  struct stat existing;
  if (::stat(options.outputPath, &existing) == 0) {
    // Writing over the input would destroy the picture being read (and /o
    // would delete it first): refuse before anything is touched.
    struct stat input;
    if (::fstat(fileno(in.get()), &input) == 0 && input.st_dev == existing.st_dev &&
        input.st_ino == existing.st_ino) {
      std::printf(kSameFileFormat, UpperCase(options.outputPath).c_str(), kHelpHint);
      return 1;
    }
    if (!options.overwrite) {
      std::printf(kAlreadyExistsFormat, UpperCase(options.outputPath).c_str(), kHelpHint);
      return 1;
    }
    // Only a regular file is replaced. A device or a FIFO is written as it
    // is; a directory fails to open below.
    if (S_ISREG(existing.st_mode)) std::remove(options.outputPath);
  }

  FilePtr out(std::fopen(options.outputPath, IsBinary(options.outputFlags) ? "wb" : "w"));
  if (!out) {
    std::printf(kCantOpenFormat, UpperCase(options.outputPath).c_str(), kHelpHint);
    return 1;
  }
  struct stat opened;
  files.outputDeletable = ::fstat(fileno(out.get()), &opened) == 0 && S_ISREG(opened.st_mode);
  // Without the large buffer the stream keeps its own default one.
  if (files.outBuffer.Allocate(kOutputBufferSize))
    std::setvbuf(out.get(), reinterpret_cast<char*>(files.outBuffer.data()), _IOFBF,
                 files.outBuffer.size());
  files.in = std::move(in);
  files.out = std::move(out);
  return 0;
}

}  // namespace kestrav
