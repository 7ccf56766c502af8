// TIFF strip decoding: the strips are read in the order of the StripOffsets
// table as one byte stream, decompressed in blocks whose size depends only on
// the output filter, brought into the form announced to the document header
// (gray, RGB or palette indices) and sent out through the row output path.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/common.h"
#include "io/input.h"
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

// Block size of the decoded data for an output filter; with these sizes the
// row output path accepts blocks of the size plus the reserve for every filter.
uint16_t TiffBlockSize(FilterType filter);

// The strip reader: where it is in the strip tables. The byte-count table is
// used up as the strips are read.
struct TiffStripCursor {
  FILE* in = nullptr;
  const TiffStripTable* offsets = nullptr;
  TiffStripTable* byteCounts = nullptr;
  uint32_t current = 0;  // number of the current strip, 0 before the first
  bool ended = false;    // the data has ended: every later read gives -5
};

struct StripRead {
  uint16_t count = 0;
  ResultCode result = 0;  // of ReadInput: 0, 1 (the file ended) or -5 (nothing read)
};

// Reads up to `most` bytes of the strip stream into dest, moving on to the
// next strip while the current one has nothing left. Past the end of either
// table, or at a strip the file cannot reach, the data ends (-5).
StripRead ReadStripBytes(TiffStripCursor& strips, uint16_t most, uint8_t* dest);

// Compressed input read from the strips: the bytes of the last read and the
// position in them.
struct TiffCompressedInput {
  uint16_t fill = 0;
  uint16_t position = 0;
};

// Decodes PackBits input into out (at most blockSize bytes), refilling
// `input` from the strips into inputBuffer. A block ends after a short read
// (the end of a strip or of the file) has been used up. stripStatus is 1 when
// the data ended.
uint32_t DecodePackBitsBlock(TiffStripCursor& strips, TiffCompressedInput& input, uint8_t* inputBuffer, uint8_t* out,
                             uint16_t blockSize, ResultCode& stripStatus);

// CMYK groups to RGB triples from the start of the block; returns the new count.
uint32_t CmykToRgb(uint8_t* data, uint32_t count);

// Decodes the image's strips and sends the rows out; `palette` is the one
// WritePalette left (256 entries).
ResultCode DecodeTiffStrips(const TiffImageInfo& info, TiffStripTable& byteCounts, FILE* in, RowOutput& ro,
                            uint16_t colourFlags, const uint8_t* palette);

}  // namespace kestrav
