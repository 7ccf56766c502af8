// The sample path of the TIFF reader: images whose layout the strip stream
// of strips.h does not know (16-bit or sub-byte colour samples, one plane a
// sample, tiles, alpha, YCbCr, Deflate) are decoded a stored row at a time.
// Every strip or tile is a chunk decoded by a chunk stream with its own input
// position; planes are read side by side, one stream each, and a row of
// tiles is decoded into a band buffer before its rows go out. The samples
// are brought to 8 bits, to RGB and over white, then to the form announced
// to the document header.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/buffer.h"
#include "base/common.h"
#include "io/row_output.h"
#include "readers/tiff/ccitt.h"
#include "readers/tiff/chunk_rows.h"
#include "readers/tiff/directory.h"
#include "readers/tiff/lzw.h"

namespace kestrav {

// One chunk (strip or tile) being decoded: its compressed bytes, read
// through a small input buffer from its own file position, and the decoder
// of its compression. A chunk is decoded a unit (one stored row, or one row
// of YCbCr blocks) at a time.
struct TiffChunkStream {
  FILE* in = nullptr;
  uint16_t compression = 1;
  uint32_t unitBytes = 0;
  uint32_t offset = 0;  // file position of the next compressed byte
  uint32_t left = 0;    // compressed bytes of the chunk not read yet
  ByteBuffer input;
  uint16_t fill = 0;
  uint16_t position = 0;
  ResultCode status = rc::Ok;  // the chunk's: Ok, WarnEof, WarnMalformed or NoMemory
  // PackBits
  uint16_t literalLeft = 0;
  uint16_t runLeft = 0;
  uint8_t runValue = 0;
  // LZW: whole strings come out; what a unit does not take waits here.
  TiffLzwState lzw;
  ByteBuffer pending;
  uint16_t pendingFill = 0;
  uint16_t pendingPos = 0;
  bool lzwEnded = false;
  // Modified Huffman: whole rows come out, through `pending` as for LZW.
  MhDecoderState mh;
  bool mhEnded = false;
  uint16_t width = 0;  // pixels of a unit
  // FillOrder 2 of the fax codings: the bits of every input byte reversed.
  bool reverseInput = false;
  // Deflate, Group 3 and 4, JPEG.
  TiffRowDecoder rows;
  bool wholeRows = false;
};

// What a chunk stream decodes: units of `unitBytes` bytes (one stored row of
// a chunk, `width` pixels); for the whole-row decoders the form of the rows,
// and for JPEG the tables (ReadJpegTables).
struct TiffChunkForm {
  uint16_t compression = 1;
  uint32_t unitBytes = 0;
  uint16_t width = 0;
  bool reverseInput = false;
  TiffRowForm rows;
  const uint8_t* tables = nullptr;
  uint32_t tablesSize = 0;
};

// Sets the stream up: -1 when its buffers cannot be had, -4 when libjpeg
// refuses the tables.
ResultCode StartChunkStream(TiffChunkStream& s, FILE* in, const TiffChunkForm& form);

// The same for the compressions that need to know no more than the unit's
// size (stored, PackBits, LZW, Deflate).
ResultCode StartChunkStream(TiffChunkStream& s, FILE* in, uint16_t compression, uint32_t unitBytes);

// Starts a chunk of `count` bytes at `offset` holding `rows` units (JPEG
// reads no more rows than that; by default as many as its stream holds).
void OpenChunk(TiffChunkStream& s, uint32_t offset, uint32_t count, uint32_t rows = UINT32_MAX);

// Decodes the chunk's next unit into dest (unitBytes). Where the data end or
// are damaged the rest of the unit, and every later unit of the chunk, is 0,
// and the chunk's status says why.
void NextUnit(TiffChunkStream& s, uint8_t* dest);

// Decodes the image (TiffNeedsSamplePath) and sends its rows: gray or RGB
// samples of 8 bits, or the stored bits of one-sample gray and palette
// images of up to 8 bits, as the header was told.
ResultCode DecodeTiffSamples(const TiffImageInfo& info, const TiffStripTable& byteCounts, FILE* in, RowOutput& ro,
                             uint16_t colourFlags, const uint8_t* palette);

}  // namespace kestrav
