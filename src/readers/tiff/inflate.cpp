/*
 * Feeds a strip's zlib stream through inflate straight into a row buffer that fills up over as
 * many calls as the input takes. StartInflateImage sizes the row and starts the first strip;
 * StartInflateStrip then rewinds the same zlib stream for each later one. InflateRow carries
 * rowFill from call to call and turns zlib's result into the status.
 */
#include "readers/tiff/inflate.h"

#include <zlib.h>

#include <new>

namespace kestrav {

struct InflateStream {
  z_stream z{};
  bool open = false;  // inflateInit succeeded
};

void InflateStreamDeleter::operator()(InflateStream* stream) const {
  // inflateEnd may only see a stream that inflateInit has set up, so one whose setup failed is
  // just deleted.
  if (stream->open) inflateEnd(&stream->z);
  delete stream;
}

TiffInflateStatus StartInflateImage(TiffInflateState& s, uint32_t rowBytes) {
  s.rowBytes = rowBytes;
  s.rowFill = 0;
  s.rowReady = false;
  if (rowBytes == 0) {
    s.status = InflateDamaged;
    return s.status;
  }
  if (!s.row.Allocate(rowBytes)) {
    s.status = InflateNoMemory;
    return s.status;
  }
  return StartInflateStrip(s);
}

TiffInflateStatus StartInflateStrip(TiffInflateState& s) {
  if (s.row.empty()) return s.status;  // not set up: the status stays
  s.rowFill = 0;
  s.rowReady = false;
  if (!s.stream) s.stream.reset(new (std::nothrow) InflateStream);
  if (!s.stream) {
    s.status = InflateNoMemory;
    return s.status;
  }
  z_stream& z = s.stream->z;
  z.next_in = Z_NULL;
  z.avail_in = 0;
  if (s.stream->open) {
    s.status = inflateReset(&z) == Z_OK ? InflateRunning : InflateNoMemory;
  } else {
    // inflateInit reads these three fields, so they are set before it; null selects zlib's own
    // allocator.
    z.zalloc = Z_NULL;
    z.zfree = Z_NULL;
    z.opaque = Z_NULL;
    s.stream->open = inflateInit(&z) == Z_OK;
    s.status = s.stream->open ? InflateRunning : InflateNoMemory;
  }
  return s.status;
}

bool InflateRow(TiffInflateState& s, const uint8_t* input, uint32_t fill, uint32_t& position, bool stripEnds,
                TiffInflateStatus& status) {
  if (s.rowReady) {  // the caller has taken the last row
    s.rowReady = false;
    s.rowFill = 0;
  }
  status = s.status;
  if (s.status != InflateRunning) {
    if (s.status == InflateDamaged) position = fill;
    return false;
  }
  z_stream& z = s.stream->z;
  int result = Z_OK;
  // inflate stops when the input or the row is used up, or at the end of the
  // stream.
  while (result == Z_OK && position < fill && s.rowFill < s.rowBytes) {
    z.next_in = const_cast<Bytef*>(input + position);
    z.avail_in = fill - position;
    z.next_out = s.row.data() + s.rowFill;
    z.avail_out = s.rowBytes - s.rowFill;
    result = inflate(&z, Z_NO_FLUSH);
    // What zlib left unread gives the new position: with fill 500 and avail_in 40 it is 460.
    position = fill - z.avail_in;
    s.rowFill = s.rowBytes - z.avail_out;
  }
  if (result == Z_OK && position == fill && s.rowFill < s.rowBytes && stripEnds) {
    // No more input: what zlib still holds comes out now, or the stream was cut.
    z.next_in = Z_NULL;
    z.avail_in = 0;
    z.next_out = s.row.data() + s.rowFill;
    z.avail_out = s.rowBytes - s.rowFill;
    result = inflate(&z, Z_NO_FLUSH);
    s.rowFill = s.rowBytes - z.avail_out;
    // Z_OK with room left means zlib moved on but ran dry before the stream's end, so it counts as
    // a cut.
    if (result == Z_OK && s.rowFill < s.rowBytes) result = Z_BUF_ERROR;
  }
  switch (result) {
    case Z_OK: break;
    case Z_STREAM_END: s.status = InflateEndOfData; break;
    case Z_BUF_ERROR: s.status = stripEnds ? InflateCutShort : InflateRunning; break;
    case Z_MEM_ERROR: s.status = InflateNoMemory; break;
    default:  // Z_DATA_ERROR, Z_NEED_DICT, Z_STREAM_ERROR
      s.status = InflateDamaged;
      position = fill;
      break;
  }
  status = s.status;
  // A row filled by the call that ends or cuts the stream still counts; one filled as damage shows
  // is withheld.
  s.rowReady = s.rowFill == s.rowBytes && s.status != InflateDamaged && s.status != InflateNoMemory;
  return s.rowReady;
}

}  // namespace kestrav
