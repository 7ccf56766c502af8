/*
 * Supplies the console wording for the converter and the lookups that select it. A reader's result
 * code goes through ResultText and IsKnownResult, which ConversionFailed and ReportOutcome in the
 * run sequence use to decide whether the output is kept and what is printed. The format strings
 * are passed straight to fprintf, so their placeholders form a contract with the callers'
 * arguments. The title lines are stored scrambled and decoded on request, while the banner is
 * assembled from plain text and one of two frames.
 */
#include "driver/messages.h"

#include <array>
#include <cstdint>

namespace kestrav {

// The header's extern declaration gives this const array external linkage; without it the name
// would be local to this source file and other users would fail to link.
const char kHelpHint[] = "For Help /h,?\n";

namespace {

// Result texts indexed by code + kLowestCode; nullptr where a code has no
// text of its own.
constexpr int kLowestCode = -21;
constexpr int kHighestCode = 4;
// Position carries the meaning here, so a new code must be inserted at its own slot and the bounds
// adjusted with it. The bounds give 4 + 21 + 1 = 26 slots; a surplus entry fails to compile, but a
// missing one silently leaves nullptr at the end.
constexpr std::array<const char*, kHighestCode - kLowestCode + 1> kResultTexts = {
    nullptr,  // -21: no reader took the file (own message)
    nullptr,  // -20: several icons (own message)
    "Internal memory error. Do use another filter",            // -19
    "Tiled Image. Unsupported",                                // -18
    "Lower-order bits in the bytes. Unsupported",              // -17
    "Planar format. Unsupported",                              // -16
    "Unknown PhotometricInterpretation. Unsupported",          // -15
    "Require color table for this image type",                 // -14
    "PxM is ASCII type. Unsupported",                          // -13
    "Invalid header parameters",                               // -12
    "Unknown compression type",                                // -11
    "Unsupported compression type",                            // -10
    "Invalid dimension parameters",                            // -9
    "Invalid bit/plane parameters",                            // -8
    "Image is Interlaced. Unsupported",                        // -7
    "Image is Gray or biLevel. Option /c is not available",    // -6
    "Image file is truncated",                                 // -5
    "Image file is malformed",                                 // -4
    "Unsupported image subtype",                               // -3
    nullptr,                                                   // -2: not used
    "Not enough of memory for work",                           // -1
    nullptr,                                                   // 0: success
    "Unexpected EOF encountered",                              // 1
    "Image file may be malformed",                             // 2
    "Unexpecting value of EOL occured",                        // 3
    "Output file has RGB format. Inversion is not applicable", // 4
};

// Entry 0 belongs to error 1. The first two formats take an option and then the hint, the others
// the hint alone, so the caller must match its arguments to the number.
constexpr std::array<const char*, 8> kCommandLineErrors = {
    "Error: Unknown command line option: %s\n%s",
    "Error: Multiple declaration for %s option.\n%s",
    "Error: /c and /g are mutually exclusive options.\n%s",
    "Error: Both options /zHEX (or /zA85) and /b is not available.\n%s",
    "Error: Option /sEPS is not available with /R or /A4x options.\n%s",
    "Error: No 'in-Image-file' name given.\n%s",
    "Error: Name of 'in-Image-file' is too large.\n%s",
    "Error: Name of 'out-PostScript-file' is too large.\n%s",
};

// The title lines are kept in the program XOR-ed with a running key and only
// turned back into text as they are printed. Scramble runs at compile time,
// so the plain text never reaches the executable.
constexpr uint8_t TitleKey(size_t i) {
  // The key depends on the position alone and repeats after 256 characters. For i = 1, 53 + 11 =
  // 64 (0x40), and 0xA7 ^ 0x40 gives 0xE7.
  return static_cast<uint8_t>(0xA7 ^ ((i * 53 + 11) & 0xFF));
}

// N includes the literal's terminating zero, which is dropped, so the result has N - 1 bytes and
// its length comes from the array type.
template <size_t N>
consteval std::array<uint8_t, N - 1> Scramble(const char (&text)[N]) {
  std::array<uint8_t, N - 1> out{};
  for (size_t i = 0; i + 1 < N; ++i)
    out[i] = static_cast<uint8_t>(static_cast<uint8_t>(text[i]) ^ TitleKey(i));
  return out;
}

constexpr auto kTitle1 =
    Scramble("KESTRAV version 4.10: raster image to PostScript converter");
constexpr auto kTitle2 =
    Scramble("Copyright (c) 2026 the KESTRAV authors. Free software under the MIT License.");

// XOR is its own inverse, so applying TitleKey at the same index restores each character. Changing
// the key needs no other edit, since both directions share that function.
template <size_t N>
std::string Unscramble(const std::array<uint8_t, N>& bytes) {
  std::string text(N, '\0');
  for (size_t i = 0; i < N; ++i) text[i] = static_cast<char>(bytes[i] ^ TitleKey(i));
  return text;
}

// Decodes one character at a time straight into the stream, so the whole line is never assembled
// in memory as it is in Unscramble.
template <size_t N>
void PrintScrambled(const std::array<uint8_t, N>& bytes, FILE* to) {
  for (size_t i = 0; i < N; ++i) std::fputc(bytes[i] ^ TitleKey(i), to);
  std::fputc('\n', to);
}

}  // namespace

const char* ResultText(ResultCode code) {
  // The range test must come first, because the array's operator[] does not check its index. Code
  // -5 passes and selects slot -5 + 21 = 16, the truncated-file text.
  if (code < kLowestCode || code > kHighestCode) return nullptr;
  return kResultTexts[static_cast<size_t>(code - kLowestCode)];
}

// Success has no text, so 0 is accepted separately. A positive code such as 5 is unknown, which
// makes ConversionFailed treat the run as failed.
bool IsKnownResult(ResultCode code) { return code == 0 || ResultText(code) != nullptr; }

const char kUnknownResultText[] = "Unknown error code..";

const char kNoReaderFormat[] = "Error: Couldn't translate to PostScript file - %s\n%s\a";
const char kIconCountFormat[] = "Info: There are %u Ico-Images. Do use /n=x option.\n%s\a";
// ReportOutcome fills the number from the result code itself, narrowed to 16 bits, when the reader
// has set tagFailed.
const char kTagFailureFormat[] = "Error: TIF failed in Tag number %u.\n%s";
// Carries no bell of its own; ReportOutcome sends "\a" before this and the tag message.
const char kErrorFormat[] = "Error: %s.\n%s";
const char kWarningFormat[] = "Warning: %s.\n";
const char kNotEffectiveWarning[] = "Warning: Compression type is not effective.\n";
const char kTimingFormat[] = "Encoding: %lu sec\n";
// The ratio is PostScript bytes over image bytes: 1000 in and 2500 out print as 1.00:2.50.
const char kRatioFormat[] = "Image size: %lu PostScript size: %lu Ratio: 1.00:%2.2f\n";
const char kAllDone[] = "All done !\n";

const char* CommandLineErrorFormat(int number) {
  // Numbers start at 1, so 8 reaches the last slot, while 0, negatives and 9 give nullptr.
  if (number < 1 || number > static_cast<int>(kCommandLineErrors.size())) return nullptr;
  return kCommandLineErrors[static_cast<size_t>(number - 1)];
}

const char kCantOpenFormat[] = "Error: Can't open file - %s\a\n%s";
const char kAlreadyExistsFormat[] = "Error: File already exists - %s\n%s\a";
const char kSameFileFormat[] = "Error: Output file is the input file - %s\n%s\a";
const char kCantWriteFormat[] = "Error: Can't write file - %s\a\n%s";

// The declared count fixes the array size: an extra line fails to compile, whereas a removed one
// leaves a null pointer unless kHelpLineCount is lowered too.
const char* const kHelpLines[kHelpLineCount] = {
    "usage: kestrav [options] [d:path]in-Image-file [[d:path][out-PostScript-file]]",
    "Available in-Image-file: bmp,gif,ico,jpg/jfif,pcx,pbm,pgm,ppm,png,rle,tga,tif",
    "Available options are:  ( * = default )",
    "/zFAX -  with FAX (Modified Huffman) filter   /R   - 90 rotate",
    "/zLZW -  with LZW (Lempel-Ziv-Welch) filter   /b   - binary output",
    "/zRLE -  with RLE (Run-Length-Encode) filter  /cr  - turn on compress ratio",
    "/zA85 -  with A85 (ASCII-85) filter           /t   - turn on time of encoding",
    "/zHEX - *with HEX (ASCII-Hex) filter          /wo  - turn off warning messages",
    "/sPS  - *set out as PS                        /o   - overwrite output file",
    "/sEPS -  set out as EPS                       /n=x - Ico image number [x=1:7]",
    "/L2   -  PostScript level-2 only              /h,? - this Help",
    "/g    - *grayscale",
    "/c    -  color",
    "/i    -  background inversion",
    "/AD   - *scale to image size",
    "/A4E  -  scale to A4 Europe standard (210mm x 297mm)",
    "/A4U  -  scale to A4 USA standard (8.5\" x 11\")",
    "For more complete information, please read the manual page: man kestrav",
};

std::string TitleLine(size_t index) {
  if (index == 0) return Unscramble(kTitle1);
  if (index == 1) return Unscramble(kTitle2);
  return std::string();
}

void PrintTitleLines(FILE* to) {
  PrintScrambled(kTitle1, to);
  PrintScrambled(kTitle2, to);
}

namespace {

// The banner's frame: corners, rule and sides, in UTF-8 box drawing or in
// plain ASCII.
struct Frame {
  const char* topLeft;
  const char* topRight;
  const char* bottomLeft;
  const char* bottomRight;
  const char* rule;
  const char* side;
};
// Initializers follow the field order, with both top corners before the bottom ones. Pieces are
// strings rather than chars because each box-drawing character takes three bytes in UTF-8.
constexpr Frame kBoxFrame = {"\u2554", "\u2557", "\u255A", "\u255D", "\u2550", "\u2551"};
constexpr Frame kAsciiFrame = {"+", "+", "+", "+", "-", "|"};

constexpr size_t kBannerWidth = 58;  // characters between the sides
constexpr const char* kBannerLines[] = {
    "   KESTRAV 4.10  -  raster images to PostScript and EPS",
    "   Copyright (c) 2026 the KESTRAV authors",
    "   Free software under the MIT License, without warranty",
};

// Repeats the rule per column, not per byte: 58 pieces and two corners make 60 columns in either
// frame.
std::string Rule(const Frame& f, const char* left, const char* right) {
  std::string line = left;
  for (size_t i = 0; i < kBannerWidth; ++i) line += f.rule;
  return line + right;
}

}  // namespace

std::string Banner(bool utf8) {
  const Frame& f = utf8 ? kBoxFrame : kAsciiFrame;
  std::string banner = Rule(f, f.topLeft, f.topRight) + "\n";
  for (const char* text : kBannerLines) {
    std::string line = text;
    // Pads short text so the right side lines up, and would cut text longer than 58. It counts
    // bytes, so the banner texts must stay ASCII to keep the frame straight.
    line.resize(kBannerWidth, ' ');
    banner += f.side + line + f.side + "\n";
  }
  return banner + Rule(f, f.bottomLeft, f.bottomRight);
}

// The version number is also spelled out in kTitle1 and the first banner line, so the three must
// be changed together.
const char kVersionLine[] = "kestrav 4.10";

}  // namespace kestrav
