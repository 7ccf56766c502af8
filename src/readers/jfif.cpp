// JPEG/JFIF reader over libjpeg (version 6 interface): gray rows converted by
// libjpeg, or RGB rows with /c, sent top row first.
//
// libjpeg reports a failure by calling the error manager's error_exit, which
// here jumps back with longjmp. A jump must never leave a frame that owns a
// C++ object with a destructor, so every libjpeg call and every setjmp lives
// in one of the small step functions below, whose frames hold only plain data;
// the reader itself only calls those steps.
#include "readers/jfif.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

// jpeglib.h needs size_t and FILE declared before it.
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "base/cursor.h"
#include "io/console.h"
#include "io/describe.h"
#include "io/progress.h"
#include "io/input.h"
#include "io/row_output.h"
#include "io/pixels.h"
#include "ps/document.h"
#include "readers/reader.h"

namespace kestrav {

const char* JfifColourSpaceName(int colourSpace) {
  static const char* const kNames[] = {"Unknown", "Gray", "RGB", "YCbCr", "CMYK", "YCCK"};
  if (colourSpace < 0 || colourSpace > 5) return kNames[0];
  return kNames[colourSpace];
}

ResultCode CheckJfifOutput(const JfifOutputForm& f, uint16_t colourFlags) {
  const bool gray = f.colourSpace == JCS_GRAYSCALE && f.colourComponents == 1 && f.components == 1;
  const bool rgb = f.colourSpace == JCS_RGB && f.colourComponents == 3 && f.components == 3;
  const bool cmyk = f.colourSpace == JCS_CMYK && f.colourComponents == 4 && f.components == 4;
  if (!gray && !rgb && !cmyk) return rc::UnsupportedSubtype;
  if (IsColour(colourFlags) && gray) return rc::GrayNoColour;
  if (f.width > 65535 || f.height > 65535 || f.width * static_cast<uint64_t>(f.components) > 65535)
    return rc::BadDimension;
  return rc::Ok;
}

void JfifCmykToRgb(uint8_t* row, uint32_t pixels, bool adobe) {
  for (uint32_t i = 0; i < pixels; ++i) {
    unsigned c = row[4 * i], m = row[4 * i + 1], y = row[4 * i + 2], k = row[4 * i + 3];
    if (!adobe) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    // Each channel is (255 - ink) x (255 - black) / 255 with the inks stored
    // complemented: k - (255 - c) x k / 255, rounded.
    auto channel = [k](unsigned v) {
      const unsigned t = (255 - v) * k + 128;
      return static_cast<uint8_t>(k - ((t + (t >> 8)) >> 8));
    };
    row[3 * i] = channel(c);
    row[3 * i + 1] = channel(m);
    row[3 * i + 2] = channel(y);
  }
}

uint16_t ExifOrientation(const uint8_t* data, size_t size) {
  static const uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (size < sizeof kExif || std::memcmp(data, kExif, sizeof kExif) != 0) return kAsStored;
  ByteCursor c(data + sizeof kExif, size - sizeof kExif);
  const uint16_t order = c.U16BE();
  if (order != 0x4949 && order != 0x4D4D) return kAsStored;
  const bool bigEndian = order == 0x4D4D;
  if (c.U16(bigEndian) != 42) return kAsStored;
  c.Seek(c.U32(bigEndian));
  const uint16_t entries = c.U16(bigEndian);
  for (uint16_t i = 0; i < entries && c.ok(); ++i) {
    const uint16_t tag = c.U16(bigEndian);
    const uint16_t type = c.U16(bigEndian);
    const uint32_t count = c.U32(bigEndian);
    uint32_t value = 0;
    if (type == 3) {  // SHORT: the first two bytes of the value field
      value = c.U16(bigEndian);
      c.Skip(2);
    } else if (type == 4) {  // LONG
      value = c.U32(bigEndian);
    } else {
      c.Skip(4);
    }
    if (!c.ok()) break;
    if (tag == 274 && count >= 1) return value >= 1 && value <= 8 ? static_cast<uint16_t>(value) : uint16_t{kAsStored};
  }
  return kAsStored;
}

namespace {

uint32_t jfifMemoryLimit = kJfifMemoryLimit;

}  // namespace

void SetJfifMemoryLimit(uint32_t bytes) { jfifMemoryLimit = bytes; }

namespace {

// libjpeg's standard error manager, the jump target of its error exit, the
// last message it formatted (never printed), and whether the progress monitor
// stopped the decoding for too many scans.
struct JfifErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  const char* lastMessage;
  bool tooManyScans;
  void (*standardEmit)(j_common_ptr, int);
  bool inputEnded;  // the file ended before the data libjpeg asked for
};

constexpr size_t kJfifInputBufferSize = 4096;

// libjpeg's input: the file read in pieces into a buffer, as libjpeg's own
// stdio source does. Once the file has ended, every further request gets the
// end-of-image marker libjpeg's source inserts there, without reading again;
// and a marker that claims more bytes than the file holds is passed over at
// once instead of two inserted bytes at a time (a 64 KB comment length in a
// short file meant 32,000 reads).
struct JfifSource {
  jpeg_source_mgr pub;
  FILE* file;
  bool startOfFile;  // nothing has been read yet: an empty file is an error
  bool ended;        // the file gave no more bytes
  JOCTET buffer[kJfifInputBufferSize];
};

// The decompressor of one conversion. Plain data only.
struct JfifSession {
  jpeg_decompress_struct cinfo;
  JfifErrorManager err;
  jpeg_progress_mgr progress;
  JfifSource source;
  bool created;
};

extern "C" {
static void JfifOutputMessage(j_common_ptr cinfo) {
  JfifErrorManager* err = reinterpret_cast<JfifErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  err->lastMessage = err->message;
}

// Notes the warning libjpeg gives when the file ends before the data it needs.
static void JfifEmitMessage(j_common_ptr cinfo, int level) {
  JfifErrorManager* err = reinterpret_cast<JfifErrorManager*>(cinfo->err);
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) err->inputEnded = true;
  err->standardEmit(cinfo, level);
}

static void JfifInitSource(j_decompress_ptr cinfo) {
  reinterpret_cast<JfifSource*>(cinfo->src)->startOfFile = true;
}

static boolean JfifFillInput(j_decompress_ptr cinfo) {
  JfifSource* src = reinterpret_cast<JfifSource*>(cinfo->src);
  size_t n = src->ended ? 0 : std::fread(src->buffer, 1, kJfifInputBufferSize, src->file);
  if (n == 0) {
    if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    src->ended = true;
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = n;
  src->startOfFile = false;
  return TRUE;
}

// Passes over `count` bytes. Past the end the input is the inserted marker
// over and over; the pieces passed over whole need not be made.
static void JfifSkipInput(j_decompress_ptr cinfo, long count) {
  JfifSource* src = reinterpret_cast<JfifSource*>(cinfo->src);
  if (count <= 0) return;
  while (count > static_cast<long>(src->pub.bytes_in_buffer)) {
    count -= static_cast<long>(src->pub.bytes_in_buffer);
    if (src->ended) count -= 2 * ((count - 1) / 2);
    JfifFillInput(cinfo);
  }
  src->pub.next_input_byte += count;
  src->pub.bytes_in_buffer -= static_cast<size_t>(count);
}

static void JfifTermSource(j_decompress_ptr) {}

static void JfifErrorExit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  JfifErrorManager* err = reinterpret_cast<JfifErrorManager*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

// Called by libjpeg as it reads the data; a progressive file of more scans
// than any encoder writes is stopped here, before its work grows without bound.
static void JfifProgressMonitor(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  const j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number <= static_cast<int>(kJfifMaxScans)) return;
  JfifErrorManager* err = reinterpret_cast<JfifErrorManager*>(cinfo->err);
  err->tooManyScans = true;
  std::longjmp(err->jump, 1);
}
}

// The refusal that names why libjpeg stopped before the first row: its memory
// limit or an allocation -1, a sample precision the 8-bit library does not
// read -3, anything else (too many scans included) -4.
ResultCode JfifFailure(const JfifSession& s) {
  if (s.err.tooManyScans) return rc::Malformed;
  switch (s.err.pub.msg_code) {
    case JERR_NO_BACKING_STORE:
    case JERR_OUT_OF_MEMORY: return rc::NoMemory;
    case JERR_BAD_PRECISION: return rc::UnsupportedSubtype;
    default: return rc::Malformed;
  }
}

void JfifDestroy(JfifSession& s) {
  if (s.created) jpeg_destroy_decompress(&s.cinfo);
  s.created = false;
}

// Creates the decompressor, attaches the file and reads the header.
bool JfifOpen(JfifSession& s, FILE* in) {
  std::memset(&s, 0, sizeof s);
  s.cinfo.err = jpeg_std_error(&s.err.pub);
  s.err.pub.error_exit = JfifErrorExit;
  s.err.pub.output_message = JfifOutputMessage;
  s.err.standardEmit = s.err.pub.emit_message;
  s.err.pub.emit_message = JfifEmitMessage;
  s.err.lastMessage = nullptr;
  if (setjmp(s.err.jump)) {
    JfifDestroy(s);
    return false;
  }
  jpeg_create_decompress(&s.cinfo);
  s.created = true;
  // Without a backing store, whole-image buffers beyond the limit (those of a
  // progressive or multi-scan file) end in an error, not in an allocation.
  s.cinfo.mem->max_memory_to_use = static_cast<long>(jfifMemoryLimit);
  s.progress.progress_monitor = JfifProgressMonitor;
  s.cinfo.progress = &s.progress;
  if (setjmp(s.err.jump)) {
    JfifDestroy(s);
    return false;
  }
  s.source.file = in;
  s.source.pub.init_source = JfifInitSource;
  s.source.pub.fill_input_buffer = JfifFillInput;
  s.source.pub.skip_input_data = JfifSkipInput;
  s.source.pub.resync_to_restart = jpeg_resync_to_restart;
  s.source.pub.term_source = JfifTermSource;
  s.cinfo.src = &s.source.pub;
  // APP1 is kept for its Exif Orientation.
  jpeg_save_markers(&s.cinfo, JPEG_APP0 + 1, 0xFFFF);
  if (setjmp(s.err.jump)) {
    JfifDestroy(s);
    return false;
  }
  jpeg_read_header(&s.cinfo, TRUE);
  return true;
}

// Chooses the output colour space (gray on request, else libjpeg's default)
// and starts decompression.
bool JfifStart(JfifSession& s, bool gray) {
  if (setjmp(s.err.jump)) return false;
  const bool fourInks = s.cinfo.jpeg_color_space == JCS_CMYK || s.cinfo.jpeg_color_space == JCS_YCCK;
  // libjpeg makes no gray or RGB from four inks: they come as CMYK and are
  // converted here.
  if (fourInks) {
    s.cinfo.out_color_space = JCS_CMYK;
  } else if (gray) {
    s.cinfo.out_color_space = JCS_GRAYSCALE;
  }
  jpeg_start_decompress(&s.cinfo);
  return true;
}

bool JfifReadRow(JfifSession& s, uint8_t* row) {
  JSAMPROW rows[1] = {row};
  if (setjmp(s.err.jump)) return false;
  jpeg_read_scanlines(&s.cinfo, rows, 1);
  return true;
}

bool JfifFinish(JfifSession& s) {
  if (setjmp(s.err.jump)) return false;
  jpeg_finish_decompress(&s.cinfo);
  return true;
}

// The Orientation of the first Exif APP1 marker of the file, else 1.
uint16_t JfifOrientation(const JfifSession& s) {
  for (jpeg_saved_marker_ptr m = s.cinfo.marker_list; m != nullptr; m = m->next) {
    if (m->marker != JPEG_APP0 + 1) continue;
    if (m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0)
      return ExifOrientation(m->data, m->data_length);
  }
  return kAsStored;
}

// Destroys the decompressor on every way out of the reader.
struct JfifSessionGuard {
  JfifSession& s;
  ~JfifSessionGuard() { JfifDestroy(s); }
};

// Everything one JPEG conversion keeps.
struct JfifContext {
  explicit JfifContext(const ReaderArgs& a)
      : args(a), ro(ReaderRowOutput(a)), doc(a) {}

  const ReaderArgs& args;
  RowOutput ro;
  ReaderDocument doc;
  JfifSession session{};
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t rowBytes = 0;
  uint16_t orientation = kAsStored;
  uint16_t libjpegRowBytes = 0;  // the row libjpeg delivers (4 bytes a pixel for CMYK)
  bool cmyk = false;             // CMYK from libjpeg, sent as RGB or gray
  bool colour = false;
  bool invert = false;
  ResultCode warning = rc::Ok;
  bool destroyed = false;  // libjpeg failed during the rows
};

void WriteHeader(JfifContext& j) {
  PsImageParams p = DocumentParams(j.args);
  p.rowOrder = TopDown;
  p.orientation = j.orientation;
  p.width = j.width;
  p.height = j.height;
  p.bits = 8;
  p.paletteCount = 0;
  p.kind = j.colour ? ImageKind::Rgb : ImageKind::Gray;
  j.doc.WriteHeader(p);
}

ResultCode ConvertRows(JfifContext& j) {
  JfifSession& s = j.session;
  j.invert = IsInverted(j.args.colourFlags);
  j.warning = RgbInversionRule(j.invert, j.colour);
  ResultCode r = SetupBuffers(j.ro, 0, j.rowBytes, j.libjpegRowBytes);
  if (r != rc::Ok) {
    JfifDestroy(s);
    return r;
  }
  uint8_t* row = j.ro.buffers.work.data();
  uint32_t rowsRead = 0;
  while (rowsRead < j.height) {
    PrintProgress(rowsRead, (rowsRead + 1) / static_cast<float>(j.height) * 100.0f);
    // A read that fails, or that delivers no row, ends the rows.
    if (!JfifReadRow(s, row) || s.cinfo.output_scanline <= rowsRead) {
      JfifDestroy(s);
      j.destroyed = true;
      break;
    }
    rowsRead = s.cinfo.output_scanline;
    if (j.cmyk) {
      JfifCmykToRgb(row, j.width, s.cinfo.saw_Adobe_marker != 0);
      if (!j.colour) RgbToGray(row, j.width);
    }
    if (j.invert) InvertBytes(row, j.rowBytes);
    if (s.err.inputEnded && j.ro.sentBytes == 0) return rc::Truncated;  // the file ends in row 1
    if (!SendRow(j.ro, row, j.rowBytes)) break;
  }
  ResultCode rowResult = rc::Ok;
  if (s.err.lastMessage != nullptr) rowResult = rc::WarnMalformed;
  if (rowsRead < j.height)
    rowResult = EmitFillerRows(j.ro, static_cast<uint16_t>(rowsRead), j.height, j.rowBytes);
  FinishRows(j.ro);
  return rowResult != rc::Ok ? rowResult : j.warning;
}

}  // namespace

ReaderResult ReadJfif(const ReaderArgs& args) {
  FILE* in = args.in;
  uint8_t signature[2] = {};
  uint16_t n = sizeof signature;
  ResultCode r = ReadInput(signature, in, n);
  // A file too short for the signature is ours only when its one byte starts it.
  if (r == rc::Truncated || signature[0] != 0xFF || (n == 2 && signature[1] != 0xD8)) {
    return DeclineFile(args);
  }
  if (r != rc::Ok) return rc::Malformed;
  SeekInput(in, 0, SEEK_SET);

  JfifContext j(args);
  JfifSession& s = j.session;
  if (!JfifOpen(s, in)) return JfifFailure(s);
  JfifSessionGuard guard{s};

  std::fprintf(MessageStream(), "JFIF-%ux%ux%s Image-%s Compression-JPEG\n", unsigned(s.cinfo.image_width),
              unsigned(s.cinfo.image_height), s.cinfo.num_components == 1 ? "256g" : "16Mc",
              JfifColourSpaceName(s.cinfo.jpeg_color_space));

  j.colour = IsColour(args.colourFlags);
  j.orientation = JfifOrientation(s);
  if (!JfifStart(s, !j.colour)) return JfifFailure(s);
  s.err.inputEnded = false;  // a file of several scans is read whole above: only the rows' end counts
  JfifOutputForm form;
  form.colourSpace = s.cinfo.out_color_space;
  form.colourComponents = s.cinfo.out_color_components;
  form.components = s.cinfo.output_components;
  form.width = s.cinfo.output_width;
  form.height = s.cinfo.output_height;
  r = CheckJfifOutput(form, args.colourFlags);
  if (r != rc::Ok) return r;

  j.width = static_cast<uint16_t>(form.width);
  j.height = static_cast<uint16_t>(form.height);
  j.cmyk = form.colourSpace == JCS_CMYK;
  j.libjpegRowBytes = static_cast<uint16_t>(form.width * form.components);
  j.rowBytes = j.cmyk ? static_cast<uint16_t>(form.width * (j.colour ? 3 : 1)) : j.libjpegRowBytes;
  WriteHeader(j);
  ResultCode result = ConvertRows(j);
  if (result < 0) return result;  // a refused picture is not finished as a damaged one
  if (j.destroyed) {
    result = rc::WarnMalformed;
  } else if (s.created && !JfifFinish(s)) {
    result = rc::WarnMalformed;
  }
  JfifDestroy(s);
  return j.doc.Close(result);
}

}  // namespace kestrav
