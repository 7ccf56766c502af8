// PNG reader pieces that tests and other readers use directly: the header
// record and its check, the plan of what one picture is decoded to and sent
// as, the row conversion, and the entry point for a PNG held inside another
// file (an icon entry).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/common.h"
#include "io/pixels.h"
#include "ps/document.h"
#include "readers/reader.h"

namespace kestrav {

// The colour types of the IHDR chunk.
enum PngColourType : uint8_t {
  PngGray = 0, PngRgb = 2, PngPalette = 3, PngGrayAlpha = 4, PngRgba = 6
};

// What the IHDR chunk says, plus whether a tRNS chunk was found.
struct PngHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t depth = 8;       // bits per sample: 1, 2, 4, 8 or 16
  uint8_t colourType = PngGray;
  bool interlaced = false;
  bool transparency = false;  // a tRNS chunk
};

// How the samples of one decoded row are turned into the row that is sent.
enum class PngRowForm : uint8_t {
  Packed,      // gray or palette indices at the file's depth, sent as they are
  TwoColour,   // 1-bit palette indices to 8-bit gray (TwoColourForm::Gray)
  Gray16,      // 16-bit gray: the high byte of each sample
  GrayAlpha,   // gray and alpha (8- or 16-bit samples), composited over white
  Rgb,         // red, green, blue (8- or 16-bit samples)
  Rgba,        // red, green, blue, alpha (8- or 16-bit samples), composited over white
};

// The decoding of one picture: the format libspng delivers, the conversion
// and what the document receives.
struct PngPlan {
  int spngFormat = 0;         // an spng_format value
  int spngFlags = 0;          // spng_decode_flags, besides progressive decoding
  PngRowForm form = PngRowForm::Packed;
  bool wide = false;          // 16-bit samples in the decoded row (host order)
  ImageKind kind = ImageKind::Gray;
  uint16_t bits = 8;          // bits per sample sent
  uint16_t paletteCount = 0;  // Indexed: 2^bits entries
  uint32_t decodedRowBytes = 0;
  uint32_t sentRowBytes = 0;
  bool complement = false;    // packed bits sent complemented (TwoColourForm::BilevelInverted)
  TwoColourPlan twoColour;    // 1-bit palette pictures
};

// The largest sent row, the largest width and height: 16-bit counts.
constexpr uint32_t kPngMaxDimension = 65535;

// A decompressed stream cannot be more than this many times its compressed
// size (deflate's bound, 258-byte matches in one or two bits each, rounded up).
constexpr uint64_t kPngMaxDeflateRatio = 1032;

// Judges the header against the options and the bytes the file holds from
// the signature on: -9 for a width or height outside 1..65535, a sent row
// longer than 65535 bytes, or a picture larger than those bytes could
// decompress to; -6 for /c on a gray picture; else 0. (A two-colour palette
// picture is judged by its plan: -6 with /c when both colours are gray.)
ResultCode CheckPngHeader(const PngHeader& header, uint16_t colourFlags, uint64_t fileBytes);

// The plan for a header that passed the check, in colour or gray mode; a
// 1-bit palette picture is sent as its two-colour plan says.
PngPlan PlanPng(const PngHeader& header, bool colour, const TwoColourPlan& twoColour = {});

// One decoded row to the row that is sent (the same buffer may be both,
// except for PngRowForm::TwoColour, whose sent row is the longer): 16-bit
// samples scaled to 8 bits, alpha composited over white, RGB to gray when
// the plan sends gray. Packed rows have the bits after the last pixel
// cleared.
void ConvertPngRow(const PngPlan& plan, uint32_t width, const uint8_t* decoded, uint8_t* sent);

// Converts the PNG held at `offset` in args.in, `length` bytes long, as the
// whole input. Returns -21 (with the file at offset 0) when no PNG signature
// is there.
ReaderResult ReadPngAt(const ReaderArgs& args, uint32_t offset, uint32_t length);

}  // namespace kestrav
