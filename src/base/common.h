// The ground floor of the converter: the vocabulary every layer shares and
// that includes nothing of ours. Result codes, filter and mode enumerations,
// the bits of the packed option words, the gray rule and the run counters.
// The owned byte buffer (buffer.h) and the bounds-checked field reader
// (cursor.h) live beside it.
#pragma once

#include <cstdint>

namespace kestrav {

// Signed 16-bit status: 0 success, 1..4 warnings (output kept), negative
// errors (output deleted). -20: several icons and no /n=x; -21: not this
// reader's format.
using ResultCode = int16_t;

namespace rc {
constexpr ResultCode Ok = 0;
constexpr ResultCode WarnEof = 1;          // "Unexpected EOF encountered"
constexpr ResultCode WarnMalformed = 2;    // "Image file may be malformed"
constexpr ResultCode WarnEol = 3;          // "Unexpecting value of EOL occured"
constexpr ResultCode WarnRgbInversion = 4; // "Output file has RGB format. Inversion is not applicable"
constexpr ResultCode NoMemory = -1;
constexpr ResultCode UnsupportedSubtype = -3;
constexpr ResultCode Malformed = -4;
constexpr ResultCode Truncated = -5;
constexpr ResultCode GrayNoColour = -6;
constexpr ResultCode Interlaced = -7;
constexpr ResultCode BadBitPlane = -8;
constexpr ResultCode BadDimension = -9;
constexpr ResultCode UnsupportedCompression = -10;
constexpr ResultCode UnknownCompression = -11;
constexpr ResultCode BadHeader = -12;
constexpr ResultCode AsciiPnm = -13;
constexpr ResultCode NeedColourTable = -14;
constexpr ResultCode UnknownPhotometric = -15;
constexpr ResultCode Planar = -16;
constexpr ResultCode LowOrderBits = -17;
constexpr ResultCode Tiled = -18;
constexpr ResultCode BufferTooLarge = -19; // "Internal memory error. Do use another filter"
constexpr ResultCode SeveralIcons = -20;
constexpr ResultCode NotMine = -21;
}  // namespace rc

enum FilterType : uint16_t { Hex = 0, Rle = 1, Lzw = 2, Fax = 3, A85 = 4 };

enum EmitMode : uint16_t { EmitData = 1, EmitFinish = 2 };

// Mode argument of every data encoder.
enum EncodeMode : uint16_t { EncodeStart = 0, EncodeData = 1, EncodeFinish = 2 };

enum ColourMode : uint16_t { Gray = 1, Colour = 2 };
enum PaperMode : uint16_t { ImageSize = 0, A4Europe = 1, A4Usa = 2 };

// colourFlags: bits 0-1 ColourMode, bit 2 inversion (/i).
constexpr uint16_t kColourModeMask = 0x03;
constexpr uint16_t kInvertFlag = 0x04;

// outputFlags: bits 0-1 PaperMode, bit 2 Level-2 only (/L2), bits 3-5 icon
// number (/n=x), bit 6 binary output (/b), bit 7 rotate (/R).
constexpr uint16_t kPaperMask = 0x03;
constexpr uint16_t kLevel2OnlyFlag = 0x04;
constexpr uint16_t kIconShift = 3;
constexpr uint16_t kIconMask = 0x38;
constexpr uint16_t kBinaryFlag = 0x40;
constexpr uint16_t kRotateFlag = 0x80;

inline bool IsColour(uint16_t colourFlags) { return (colourFlags & Colour) != 0; }
inline bool IsInverted(uint16_t colourFlags) { return (colourFlags & kInvertFlag) != 0; }
inline bool IsBinary(uint16_t outputFlags) { return (outputFlags & kBinaryFlag) != 0; }
inline bool IsLevel2Only(uint16_t outputFlags) { return (outputFlags & kLevel2OnlyFlag) != 0; }
inline uint16_t IconNumber(uint16_t outputFlags) { return (outputFlags & kIconMask) >> kIconShift; }

// Gray value of an RGB triple: 0.299 R + 0.587 G + 0.114 B + 0.001 in double
// precision, truncated toward zero. This is the rule; GrayOf gives the same
// value faster.
inline uint8_t GrayOfInDouble(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint8_t>(0.299 * r + 0.587 * g + 0.114 * b + 0.001);
}

// The three products in thousandths: 299 R, 587 G and 114 B + 1 (the 0.001).
struct GrayProducts {
  uint32_t red[256], green[256], blue[256];
};

inline constexpr GrayProducts kGrayProducts = [] {
  GrayProducts t{};
  for (uint32_t v = 0; v < 256; ++v) {
    t.red[v] = 299 * v;
    t.green[v] = 587 * v;
    t.blue[v] = 114 * v + 1;
  }
  return t;
}();

// The sum of the products is the gray value in thousandths exactly; its whole
// part is the truncated double result except where the sum is a whole number:
// there the rounding of the double sum falls just below it for some triples
// (2862 of the 16776 such triples), so those few take the double rule itself.
inline uint8_t GrayOf(uint8_t r, uint8_t g, uint8_t b) {
  const uint32_t t = kGrayProducts.red[r] + kGrayProducts.green[g] + kGrayProducts.blue[b];
  const uint32_t q = t / 1000;
  if (t == q * 1000) [[unlikely]]
    return GrayOfInDouble(r, g, b);
  return static_cast<uint8_t>(q);
}

// The two run counters kept by the row output path.
struct RunCounters {
  uint32_t imageBytes = 0;  // bytes handed to SendRow
  uint32_t psBytes = 0;     // encoded bytes written
};

}  // namespace kestrav
