// libjpeg reports a failure by calling the error manager's error_exit, which
// here jumps back with longjmp: every libjpeg call and every setjmp lives in
// a step function whose frame holds only plain data, as in the JPEG reader.
#include "readers/tiff/jpeg_strip.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

// jpeglib.h needs size_t and FILE declared before it.
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace kestrav {

// The strips' bytes are read this many at a time.
constexpr uint32_t kJpegSourceSize = 16384;

struct TiffJpegSession {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  std::jmp_buf jump;
  jpeg_source_mgr source;
  bool created;
  TiffJpegColour colour;
  // The bytes libjpeg reads: the tables in memory, or a strip through `read`.
  const uint8_t* memory;
  uint32_t memorySize;
  TiffJpegRead read;
  void* context;
  JOCTET buffer[kJpegSourceSize];
};

namespace {

TiffJpegSession* SessionOf(j_decompress_ptr cinfo) { return static_cast<TiffJpegSession*>(cinfo->client_data); }

const JOCTET kFakeEoi[2] = {0xFF, JPEG_EOI};

extern "C" {
static void JpegStripErrorExit(j_common_ptr cinfo) {
  std::longjmp(static_cast<TiffJpegSession*>(cinfo->client_data)->jump, 1);
}
static void JpegStripQuiet(j_common_ptr) {}
static void JpegStripInitSource(j_decompress_ptr) {}
static void JpegStripTermSource(j_decompress_ptr) {}

// The next piece of the bytes; at their end a fake EOI marker, as libjpeg's
// own sources do (libjpeg then warns of the cut, which the caller reports).
static boolean JpegStripFill(j_decompress_ptr cinfo) {
  TiffJpegSession* s = SessionOf(cinfo);
  uint32_t n = 0;
  if (s->memory != nullptr) {
    n = s->memorySize;
    s->source.next_input_byte = s->memory;
    s->memory = nullptr;
  } else if (s->read != nullptr) {
    n = s->read(s->context, s->buffer, kJpegSourceSize);
    s->source.next_input_byte = s->buffer;
  }
  if (n == 0) {
    cinfo->err->num_warnings++;
    s->source.next_input_byte = kFakeEoi;
    n = 2;
  }
  s->source.bytes_in_buffer = n;
  return TRUE;
}

static void JpegStripSkip(j_decompress_ptr cinfo, long count) {
  TiffJpegSession* s = SessionOf(cinfo);
  while (count > 0) {
    if (s->source.bytes_in_buffer == 0) JpegStripFill(cinfo);
    const size_t step = std::min<size_t>(size_t(count), s->source.bytes_in_buffer);
    s->source.next_input_byte += step;
    s->source.bytes_in_buffer -= step;
    count -= static_cast<long>(step);
  }
}
}

bool CreateSession(TiffJpegSession& s) {
  if (setjmp(s.jump)) return false;
  jpeg_create_decompress(&s.cinfo);
  s.created = true;
  return true;
}

// Reads the tables-only stream in memory.
bool ReadTables(TiffJpegSession& s) {
  if (setjmp(s.jump)) return false;
  jpeg_read_header(&s.cinfo, FALSE);
  return true;
}

bool ReadStripHeader(TiffJpegSession& s) {
  if (setjmp(s.jump)) return false;
  if (jpeg_read_header(&s.cinfo, TRUE) != JPEG_HEADER_OK) return false;
  switch (s.colour) {
    case TiffJpegColour::Gray: s.cinfo.jpeg_color_space = JCS_GRAYSCALE; s.cinfo.out_color_space = JCS_GRAYSCALE; break;
    case TiffJpegColour::Rgb: s.cinfo.jpeg_color_space = JCS_RGB; s.cinfo.out_color_space = JCS_RGB; break;
    case TiffJpegColour::YCbCr: s.cinfo.jpeg_color_space = JCS_YCbCr; s.cinfo.out_color_space = JCS_RGB; break;
    case TiffJpegColour::Cmyk: s.cinfo.jpeg_color_space = JCS_CMYK; s.cinfo.out_color_space = JCS_CMYK; break;
  }
  jpeg_start_decompress(&s.cinfo);
  return true;
}

bool ReadScanline(TiffJpegSession& s, uint8_t* row) {
  if (setjmp(s.jump)) return false;
  JSAMPROW rows[1] = {row};
  return jpeg_read_scanlines(&s.cinfo, rows, 1) == 1;
}

void AbortStrip(TiffJpegSession& s) {
  if (setjmp(s.jump)) return;
  jpeg_abort_decompress(&s.cinfo);
}

}  // namespace

void TiffJpegSessionDeleter::operator()(TiffJpegSession* s) const {
  if (s->created) jpeg_destroy_decompress(&s->cinfo);
  delete s;
}

TiffJpegStatus StartJpegImage(TiffJpegState& state, TiffJpegColour colour, uint16_t width, const uint8_t* tables,
                              uint32_t tablesSize) {
  state.width = width;
  state.components = colour == TiffJpegColour::Gray ? 1 : colour == TiffJpegColour::Cmyk ? 4 : 3;
  state.status = JpegRunning;
  state.rowsLeft = 0;
  if (!state.row.Allocate(size_t(width) * state.components)) return state.status = JpegNoMemory;
  TiffJpegSession* s = new (std::nothrow) TiffJpegSession;
  if (s == nullptr) return state.status = JpegNoMemory;
  std::memset(static_cast<void*>(s), 0, sizeof *s);
  state.session.reset(s);
  s->colour = colour;
  s->cinfo.err = jpeg_std_error(&s->err);
  s->err.error_exit = JpegStripErrorExit;
  s->err.output_message = JpegStripQuiet;
  s->cinfo.client_data = s;
  if (!CreateSession(*s)) return state.status = JpegNoMemory;
  s->source.init_source = JpegStripInitSource;
  s->source.fill_input_buffer = JpegStripFill;
  s->source.skip_input_data = JpegStripSkip;
  s->source.resync_to_restart = jpeg_resync_to_restart;
  s->source.term_source = JpegStripTermSource;
  s->cinfo.src = &s->source;
  if (tablesSize != 0) {
    s->memory = tables;
    s->memorySize = tablesSize;
    const bool ok = ReadTables(*s);
    s->memory = nullptr;
    s->source.bytes_in_buffer = 0;
    if (!ok) return state.status = JpegDamaged;
  }
  return JpegRunning;
}

TiffJpegStatus StartJpegStrip(TiffJpegState& state, TiffJpegRead read, void* context, uint32_t rows) {
  TiffJpegSession& s = *state.session;
  AbortStrip(s);  // the last strip's rows may all have been read without its end
  s.read = read;
  s.context = context;
  s.memory = nullptr;
  s.source.bytes_in_buffer = 0;
  s.source.next_input_byte = nullptr;
  s.err.num_warnings = 0;
  state.rowsLeft = rows;
  const bool ok = ReadStripHeader(s) && s.cinfo.output_width == state.width &&
                  s.cinfo.output_components == state.components;
  if (!ok) {
    AbortStrip(s);
    return state.status = JpegDamaged;
  }
  return state.status = JpegRunning;
}

bool DecodeJpegRow(TiffJpegState& state, TiffJpegStatus& status) {
  status = state.status;
  if (state.status != JpegRunning) return false;
  TiffJpegSession& s = *state.session;
  if (state.rowsLeft == 0 || s.cinfo.output_scanline >= s.cinfo.output_height) {
    // The strip is done: what libjpeg warned of (a cut, corrupt data) counts
    // as damage.
    status = state.status = s.err.num_warnings != 0 ? JpegDamaged : JpegEndOfData;
    AbortStrip(s);
    return false;
  }
  if (!ReadScanline(s, state.row.data()) || s.err.num_warnings != 0) {
    AbortStrip(s);
    status = state.status = JpegDamaged;
    return false;
  }
  --state.rowsLeft;
  return true;
}

}  // namespace kestrav
