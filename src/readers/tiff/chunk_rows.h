// The decoders of whole rows that start afresh at every chunk (strip or
// tile): Deflate, CCITT Group 3 and 4, and JPEG. One record holds the
// decoder of the image's compression; the strip decoding and the chunk
// streams of the sample path drive it alike: set up once for the image (the
// width and form of a chunk's rows), started at every chunk, then asked for
// rows, the chunk's input given a piece at a time. JPEG reads its input
// itself, through the read function its chunk was started with.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/buffer.h"
#include "base/common.h"
#include "readers/tiff/fax.h"
#include "readers/tiff/directory.h"
#include "readers/tiff/inflate.h"
#include "readers/tiff/jpeg_strip.h"

namespace kestrav {

// What the decoders need of a chunk's rows.
struct TiffRowForm {
  uint16_t compression = TiffDeflate;
  uint16_t width = 0;     // pixels of a row
  uint32_t rowBytes = 0;  // bytes of a decoded row
  TiffFaxCoding coding = FaxGroup3OneD;
  TiffJpegColour colour = TiffJpegColour::Gray;
};

// True for the compressions decoded here.
bool IsWholeRowCompression(uint16_t compression);

// The form of the rows of the image's chunks: `width` pixels of `samples`
// samples each (one plane of several holds one sample), `rowBytes` bytes.
TiffRowForm RowFormOf(const TiffImageInfo& info, uint16_t width, uint16_t samples, uint32_t rowBytes);

// The JPEGTables bytes read from the file into `tables` (left empty when
// the image has none): Ok, NoMemory, or Malformed when they cannot be read.
ResultCode ReadJpegTables(const TiffImageInfo& info, FILE* in, ByteBuffer& tables);

struct TiffRowDecoder {
  TiffRowForm form;
  TiffFaxState fax;
  TiffInflateState inflate;
  TiffJpegState jpeg;
};

// Sets the decoder up for `form` (JPEG: with the tables read by
// ReadJpegTables, `tablesSize` bytes of them). Ok, NoMemory, or Malformed
// when libjpeg refuses the tables.
ResultCode StartRowDecoder(TiffRowDecoder& d, const TiffRowForm& form, const uint8_t* tables, uint32_t tablesSize);

// Starts a chunk of `rows` rows (JPEG reads its bytes through `read`): Ok,
// NoMemory, or WarnMalformed when JPEG refuses the chunk's stream (it gives
// no rows then).
ResultCode StartRowChunk(TiffRowDecoder& d, uint32_t rows, TiffJpegRead read, void* context);

// True when the decoder reads its input itself (JPEG): the caller then
// passes no input to NextChunkRow.
inline bool PullsInput(const TiffRowDecoder& d) { return d.form.compression == TiffJpeg; }

// The chunk's next row, decoded from input[position .. fill) on (advancing
// `position`); `inputEnds` says that no input of the chunk follows. Null
// when there is none with `status`: Ok (the input is used up: call again
// with more), WarnEof (the chunk's data ended), WarnMalformed (damaged: the
// chunk gives no more rows) or NoMemory. A returned row is kept until the
// next call.
const uint8_t* NextChunkRow(TiffRowDecoder& d, const uint8_t* input, uint32_t fill, uint32_t& position,
                            bool inputEnds, ResultCode& status);

}  // namespace kestrav
