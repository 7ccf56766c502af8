// Decoder of TIFF Compression 7 (JPEG): each strip is a JPEG stream, usually
// abbreviated (no tables), the tables given once by the JPEGTables tag as a
// stream of tables only. Decoded through the libjpeg the program links, one
// row at a time; the strip's bytes come through a read function a piece at a
// time, so that a strip is never held whole.
//
// The colours: YCbCr (PhotometricInterpretation 6) is converted to RGB by
// libjpeg; RGB, gray and CMYK (5) are taken as stored.
#pragma once

#include <cstdint>
#include <memory>

#include "base/buffer.h"

namespace kestrav {

// The status word shared with the caller.
enum TiffJpegStatus : int16_t {
  JpegRunning = 0,    // decoding goes on
  JpegEndOfData = 1,  // the strip's rows have all been read
  JpegDamaged = 2,    // libjpeg refused the strip (or the tables): the strip cannot be decoded further
  JpegNoMemory = -1,  // libjpeg's state or the row could not be allocated
};

enum class TiffJpegColour : uint8_t { Gray, Rgb, YCbCr, Cmyk };

// Reads up to `most` bytes of the current strip into `dest`; returns the
// count, 0 at the strip's end.
using TiffJpegRead = uint32_t (*)(void* context, uint8_t* dest, uint32_t most);

// libjpeg's decompressor and the source that feeds it; plain data, released
// with jpeg_destroy_decompress.
struct TiffJpegSession;
struct TiffJpegSessionDeleter {
  void operator()(TiffJpegSession* session) const;
};

struct TiffJpegState {
  std::unique_ptr<TiffJpegSession, TiffJpegSessionDeleter> session;
  TiffJpegStatus status = JpegRunning;  // JpegEndOfData and JpegDamaged stay until the next strip
  uint16_t width = 0;
  uint16_t components = 1;  // samples of a decoded pixel: 1, 3 or 4
  uint32_t rowsLeft = 0;    // rows of the current strip still to come
  // The row decoded last, width x components bytes; kept until the next call.
  ByteBuffer row;
};

// Sets the decoder up for rows of `width` pixels in `colour`, reading the
// tables stream (`tables` of `tablesSize` bytes; none when 0). Returns
// JpegRunning, JpegNoMemory, or JpegDamaged when the tables are refused.
TiffJpegStatus StartJpegImage(TiffJpegState& state, TiffJpegColour colour, uint16_t width, const uint8_t* tables,
                              uint32_t tablesSize);

// Starts a strip of `rows` rows whose bytes `read` gives: reads its header
// and starts decompression. JpegRunning, or JpegDamaged for a stream libjpeg
// refuses or whose picture is not `width` wide in the image's colours.
TiffJpegStatus StartJpegStrip(TiffJpegState& state, TiffJpegRead read, void* context, uint32_t rows);

// Decodes the strip's next row into state.row: true then. False with
// JpegEndOfData when the strip's rows are done (or its picture has fewer
// rows), JpegDamaged when libjpeg fails.
bool DecodeJpegRow(TiffJpegState& state, TiffJpegStatus& status);

}  // namespace kestrav
