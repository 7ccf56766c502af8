// The pixel rules every reader applies: the length of a packed row, palette
// indices to gray levels of the same depth, RGB rows to gray, the complement
// of /i and its rule for RGB output, and the palette stored as BGR(A) entries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/common.h"

namespace kestrav {

// The palette table every reader keeps: 256 entries, zero-filled, so that an
// index past the file's palette reads black.
constexpr size_t kPaletteTableSize = 768;

// Bytes of a row of `width` pixels of `bits` bits each, packed and padded to
// a whole byte: (width x bits + 7) / 8.
inline uint32_t PackedRowBytes(uint32_t width, uint16_t bits) {
  return static_cast<uint32_t>((uint64_t(width) * bits + 7) / 8);
}

// The gray level of each of the 256 entries of `palette` (red, green, blue).
void MakeGrayTable(const uint8_t* palette, uint8_t* gray);

// One byte of palette indices to gray levels of the same depth through
// `gray` (MakeGrayTable): 4 bits, each nibble the upper four bits of its
// gray; 2 bits, each field the upper two; 1 bit is left as it is; any other
// depth takes the byte as one index.
uint8_t IndexByteToGray(uint8_t indices, uint16_t bits, const uint8_t* gray);

// The same over a row of `n` bytes, in place, for depths 8, 4 and 2; rows of
// other depths are left as they are.
void IndicesToGray(uint8_t* row, size_t n, uint16_t bits, const uint8_t* gray);

// `pixels` RGB triples to as many gray bytes, from the start of the row.
void RgbToGray(uint8_t* row, size_t pixels);

// The loops RgbToGray chooses from by what the processor has; each makes the
// same bytes. RgbToGrayWith runs the one named (the tests run each): false,
// with the row untouched, when this processor or build lacks it.
enum class GrayLoop : uint8_t { Plain, Ssse3, Avx2 };
bool RgbToGrayWith(GrayLoop loop, uint8_t* row, size_t pixels);

// The complement of /i over `n` bytes.
void InvertBytes(uint8_t* row, size_t n);

// /i cannot be applied to data sent as RGB: there it is dropped (invert
// becomes false) and the result is warning 4; otherwise 0.
ResultCode RgbInversionRule(bool& invert, bool rgbOutput);

// Reads `count` palette entries stored as blue, green, red (and a fourth,
// unused byte when entrySize is 4) from `raw` into `palette` as red, green,
// blue. Entries past the end of `raw` read as black.
void ReadBgrPalette(const uint8_t* raw, size_t size, uint32_t count, uint16_t entrySize, uint8_t* palette);

// How a picture of 1-bit palette indices is sent so that it prints its
// palette's colours, not black and white for whatever the two entries hold.
enum class TwoColourForm : uint8_t {
  Bilevel,          // the index bits as they are: entry 0 black, entry 1 white
  BilevelInverted,  // the complemented bits: entry 0 white, entry 1 black
  Gray,             // 8-bit gray samples, BitsToGray through plan.gray
  Indexed,          // colour output with a colour that is not gray: 1-bit Indexed, two entries
};

struct TwoColourPlan {
  TwoColourForm form = TwoColourForm::Bilevel;
  uint8_t gray[2] = {0, 255};  // the gray level of entries 0 and 1
};

// The plan for `palette` (RGB triples) of `count` entries, of which the first
// two count (a missing entry reads black); `colour` is colour output (/c).
TwoColourPlan PlanTwoColour(const uint8_t* palette, uint32_t count, bool colour);

// `width` 1-bit indices, most significant bit first, to as many gray bytes:
// gray[0] for a 0 bit, gray[1] for a 1 bit.
void BitsToGray(const uint8_t* bits, uint32_t width, const uint8_t gray[2], uint8_t* out);

// A sample composited over white paper. Straight alpha: a·c + (255 − a)·255
// over 255, rounded; associated (premultiplied) alpha: c + 255 − a, clamped.
inline uint8_t OverWhite(uint8_t c, uint8_t alpha) {
  return static_cast<uint8_t>((c * alpha + 255u * (255u - alpha) + 127u) / 255u);
}
inline uint8_t OverWhiteAssociated(uint8_t c, uint8_t alpha) {
  const unsigned v = c + 255u - alpha;
  return static_cast<uint8_t>(v > 255u ? 255u : v);
}

}  // namespace kestrav
