// TIFF strip decoding: the strips are read in the order of the StripOffsets
// table as one byte stream, decompressed in blocks whose size depends only on
// the output filter, brought into the form announced to the document header
// (gray, RGB or palette indices) and sent out through the row output path.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/common.h"
#include "io/input.h"
#include "io/pixels.h"
#include "io/row_output.h"
#include "readers/tiff/ccitt.h"
#include "readers/tiff/directory.h"
#include "readers/tiff/lzw.h"
#include "readers/tiff/predictor.h"

namespace kestrav {

// Bytes read from the strips at a time for the compressed paths.
constexpr uint16_t kTiffReadSize = kInputWindowSize;
// The input buffer: stored blocks are read to offset 12, compressed input to 0.
constexpr uint16_t kTiffInputSize = kInputWindowSize + 12;
// Room kept in front of decoded data for the bytes the transforms put back.
constexpr uint16_t kTiffBlockReserve = 24;

// How a 1-bit palette image goes out, as the header was planned: its
// two-colour plan; for the bilevel and gray forms (not Indexed) whether
// what is sent is complemented (/i, and the bits of a palette of white then
// black), the gray form as 8-bit samples through plan.gray.
struct TiffTwoColour {
  TwoColourPlan plan;
  bool indexed = false;
  bool invert = false;
};
TiffTwoColour PlanTiffTwoColour(const TiffImageInfo& info, const uint8_t* palette, uint16_t colourFlags);

// CMYK groups to RGB triples from the start of the block; returns the new count.
uint32_t CmykToRgb(uint8_t* data, uint32_t count);

// Decodes the image's strips and sends the rows out; `palette` is the one
// WritePalette left (256 entries).
ResultCode DecodeTiffStrips(const TiffImageInfo& info, TiffStripTable& byteCounts, FILE* in, RowOutput& ro,
                            uint16_t colourFlags, const uint8_t* palette);

}  // namespace kestrav
