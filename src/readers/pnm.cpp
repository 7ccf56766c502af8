// PBM, PGM and PPM, binary (P4, P5, P6) and plain (P1, P2, P3), and PAM (P7)
// with the tuple types GRAYSCALE, RGB, BLACKANDWHITE and their _ALPHA forms.
// Samples are scaled to 0-255 from the file's maxval (two bytes a sample,
// most significant first, above 255); a PBM 1 bit is black; alpha is
// composited over white.
#include <cstdio>
#include <cstring>

#include "base/buffer.h"
#include "io/console.h"
#include "io/describe.h"
#include "io/progress.h"
#include "io/input.h"
#include "io/row_output.h"
#include "io/pixels.h"
#include "ps/document.h"
#include "readers/pnm.h"
#include "readers/reader.h"

namespace kestrav {

namespace {

constexpr size_t kMaxWord = 80;

// The most the input window's buffer holds: a read takes several rows even
// of the widest pictures (rows of up to kInputWindowSize bytes).
constexpr uint64_t kPnmWindowBytes = uint64_t(256) << 10;

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Skips white space and comments (from '#' to the end of the line); returns
// the first character of the next word, or EOF.
int SkipToWord(FILE* in) {
  for (;;) {
    int c = std::fgetc(in);
    if (c == '#') {
      do {
        c = std::fgetc(in);
      } while (c != EOF && c != '\n' && c != '\r');
      if (c == EOF) return EOF;
      continue;
    }
    if (!IsSpace(c)) return c;
  }
}

// Reads the next word of the header; the white-space character that ends it
// is consumed, a '#' that ends it starts a comment. -5 when the file ends
// first, -12 for a word over 80 characters.
ResultCode ReadWord(FILE* in, char* word) {
  int c = SkipToWord(in);
  if (c == EOF) return rc::Truncated;
  size_t n = 0;
  while (c != EOF && !IsSpace(c)) {
    if (c == '#' && n > 0) {
      std::ungetc(c, in);
      break;
    }
    if (n == kMaxWord) return rc::BadHeader;
    word[n++] = static_cast<char>(c);
    c = std::fgetc(in);
  }
  word[n] = '\0';
  return rc::Ok;
}

// Leading optional sign and digits of a word, as a decimal number (0 when it
// has none).
int WordValue(const char* word) {
  int sign = 1;
  const char* p = word;
  if (*p == '+' || *p == '-') sign = (*p++ == '-') ? -1 : 1;
  long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    if (v > 1000000000L) break;
  }
  return static_cast<int>(sign * v);
}

ResultCode ReadNumber(FILE* in, int& value) {
  char word[kMaxWord + 1];
  ResultCode r = ReadWord(in, word);
  if (r == rc::Ok) value = WordValue(word);
  return r;
}

// The header of P1-P6 after the magic number; the single white-space
// character after the last number is consumed with it.
ResultCode ParsePnmHeader(FILE* in, PnmHeader& h) {
  ResultCode r = ReadNumber(in, h.width);
  if (r == rc::Ok) r = ReadNumber(in, h.height);
  h.maxValue = 1;
  if (r == rc::Ok && h.kind != PnmKind::Pbm) r = ReadNumber(in, h.maxValue);
  h.depth = h.kind == PnmKind::Ppm ? 3 : 1;
  return r;
}

// The PAM header after "P7": keyword lines up to ENDHDR.
ResultCode ParsePamHeader(FILE* in, PnmHeader& h) {
  char word[kMaxWord + 1];
  char tuple[kMaxWord + 1] = "";
  bool haveDepth = false;
  for (bool first = true;; first = false) {
    ResultCode r = ReadWord(in, word);
    if (r != rc::Ok) return r;
    // A P7 file that does not start with a keyword is another format (XV's
    // thumbnails write "P7 332"): -21.
    const bool known = std::strcmp(word, "ENDHDR") == 0 || std::strcmp(word, "TUPLTYPE") == 0 ||
                       std::strcmp(word, "WIDTH") == 0 || std::strcmp(word, "HEIGHT") == 0 ||
                       std::strcmp(word, "DEPTH") == 0 || std::strcmp(word, "MAXVAL") == 0;
    if (!known) return first ? rc::NotMine : rc::BadHeader;
    if (std::strcmp(word, "ENDHDR") == 0) break;
    if (std::strcmp(word, "TUPLTYPE") == 0) {
      r = ReadWord(in, tuple);
    } else if (std::strcmp(word, "WIDTH") == 0) {
      r = ReadNumber(in, h.width);
    } else if (std::strcmp(word, "HEIGHT") == 0) {
      r = ReadNumber(in, h.height);
    } else if (std::strcmp(word, "DEPTH") == 0) {
      r = ReadNumber(in, h.depth);
      haveDepth = true;
    } else {
      r = ReadNumber(in, h.maxValue);
    }
    if (r != rc::Ok) return r;
  }
  if (!haveDepth) return rc::BadHeader;
  // Without a tuple type the depth says what the samples are.
  struct TupleType {
    const char* name;
    PnmKind kind;
    bool alpha;
    int depth;
  };
  static const TupleType kTypes[] = {
      {"GRAYSCALE", PnmKind::Pgm, false, 1},     {"GRAYSCALE_ALPHA", PnmKind::Pgm, true, 2},
      {"RGB", PnmKind::Ppm, false, 3},           {"RGB_ALPHA", PnmKind::Ppm, true, 4},
      {"BLACKANDWHITE", PnmKind::Pgm, false, 1}, {"BLACKANDWHITE_ALPHA", PnmKind::Pgm, true, 2},
  };
  for (const TupleType& t : kTypes) {
    if (tuple[0] ? std::strcmp(tuple, t.name) == 0 : h.depth == t.depth) {
      h.kind = t.kind;
      h.alpha = t.alpha;
      if (h.depth != t.depth) return rc::UnsupportedSubtype;
      return rc::Ok;
    }
  }
  return rc::UnsupportedSubtype;
}

// Kind name, depth word and image word for the description line.
const char* const kPnmWords[9] = {"PBM", "2g", "biLevel", "PGM", "256g", "Gray", "PPM", "16Mc", "RGB"};

void Describe(const PnmHeader& h) {
  const int words = static_cast<int>(h.kind) * 3;
  const char* name = h.pam ? "PAM" : kPnmWords[words];
  const char* image = h.pam && h.alpha ? (h.kind == PnmKind::Ppm ? "RGBA" : "GrayA") : kPnmWords[words + 2];
  std::fprintf(MessageStream(), "%s-%ux%ux%s Image-%s Compression-No\n", name, unsigned(h.width),
               unsigned(h.height), kPnmWords[words + 1], image);
}

// Everything one conversion keeps.
struct PnmContext {
  const ReaderArgs& args;
  PnmHeader h;
  RowOutput ro;
  ByteBuffer scale;  // maxval + 1 entries: each sample value scaled to 8 bits
  ByteSource source;
  ByteBuffer windowBuffer;  // the input window's buffer (binary 8-bit samples)
  uint16_t width = 0;
  uint16_t height = 0;
  bool rgbOut = false;
  bool invert = false;
  uint16_t sentBytes = 0;

  explicit PnmContext(const ReaderArgs& a) : args(a), ro(ReaderRowOutput(a)) {}
};

// The next sample of the plain forms: a decimal number (P2, P3) or one digit
// (P1), white space and comments skipped. -5 at the end of the input, -4 for
// a character that is not a digit.
ResultCode NextPlainSample(PnmContext& c, uint32_t& v) {
  uint8_t b = 0;
  do {
    if (!c.source.Next(b)) return rc::Truncated;
    if (b == '#') {
      do {
        if (!c.source.Next(b)) return rc::Truncated;
      } while (b != '\n' && b != '\r');
    }
  } while (IsSpace(b));
  if (b < '0' || b > '9') return rc::Malformed;
  v = b - '0';
  if (c.h.kind == PnmKind::Pbm) return rc::Ok;
  while (c.source.Next(b) && b >= '0' && b <= '9')
    if (v <= 65535) v = v * 10 + (b - '0');
  return rc::Ok;  // the character after the number is white space or the end
}

// The next sample of the binary forms: one byte, or two (most significant
// first) when maxval is above 255.
ResultCode NextBinarySample(PnmContext& c, uint32_t& v) {
  uint8_t hi = 0, lo = 0;
  if (!c.source.Next(hi)) return rc::Truncated;
  if (c.h.maxValue <= 255) {
    v = hi;
    return rc::Ok;
  }
  if (!c.source.Next(lo)) return rc::Truncated;
  v = uint32_t(hi) << 8 | lo;
  return rc::Ok;
}

// Decodes one row of samples, sample by sample, into `row`: PBM as packed
// bits (1 black, as stored), else 8-bit gray or RGB samples with any alpha
// composited over white.
ResultCode DecodeRow(PnmContext& c, uint8_t* row) {
  const PnmHeader& h = c.h;
  const uint8_t* scale = c.scale.data();
  if (h.kind == PnmKind::Pbm) {  // only P1 comes here
    std::memset(row, 0, PackedRowBytes(c.width, 1));
    for (uint32_t x = 0; x < c.width; ++x) {
      uint32_t v = 0;
      ResultCode r = NextPlainSample(c, v);
      if (r != rc::Ok) return r;
      if (v) row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | (0x80u >> (x & 7)));
    }
    return rc::Ok;
  }
  const int colours = h.kind == PnmKind::Ppm ? 3 : 1;
  uint8_t* out = row;
  for (uint32_t x = 0; x < c.width; ++x) {
    uint8_t px[4];
    for (int k = 0; k < h.depth; ++k) {
      uint32_t v = 0;
      ResultCode r = h.plain ? NextPlainSample(c, v) : NextBinarySample(c, v);
      if (r != rc::Ok) return r;
      px[k] = scale[v > uint32_t(h.maxValue) ? h.maxValue : v];
    }
    for (int k = 0; k < colours; ++k) *out++ = h.alpha ? OverWhite(px[k], px[colours]) : px[k];
  }
  return rc::Ok;
}

ResultCode ConvertRows(PnmContext& c) {
  const PnmHeader& h = c.h;
  FILE* in = c.args.in;
  // Binary 8-bit samples without alpha are taken a row at a time from the
  // input window; the other forms sample by sample from the byte source.
  const bool whole = !h.plain && !h.alpha && h.maxValue <= 255;
  const uint16_t colourRow =
      static_cast<uint16_t>(h.kind == PnmKind::Pbm ? PackedRowBytes(c.width, 1)
                                                   : uint32_t(c.width) * (h.kind == PnmKind::Ppm ? 3 : 1));
  RowOutput& ro = c.ro;
  // The window reads into a buffer of its own, larger than the input
  // buffer, in fewer and larger pieces; a small picture's buffer holds just
  // its data.
  ResultCode r = SetupBuffers(ro, whole ? 0 : kInputWindowSize, c.sentBytes, whole ? 0 : colourRow);
  if (r != rc::Ok) return r;
  const uint64_t data = uint64_t(colourRow) * c.height;
  if (whole && !c.windowBuffer.Allocate(static_cast<size_t>(data < kPnmWindowBytes ? data : kPnmWindowBytes)))
    return rc::NoMemory;
  if (!c.scale.Allocate(size_t(h.maxValue) + 1)) return rc::NoMemory;
  uint8_t* scale = c.scale.data();
  for (uint32_t v = 0; v <= uint32_t(h.maxValue); ++v) scale[v] = PnmSampleTo8(v, h.maxValue);
  const bool scaled = h.maxValue != 255 && h.kind != PnmKind::Pbm;

  InputWindow window;
  if (whole) {
    window.Reset(c.windowBuffer);
  } else {
    c.source.Reset(in, ro.buffers.input);
  }
  const bool grayFromRgb = h.kind == PnmKind::Ppm && !c.rgbOut;
  // Bits are sent with 1 white: a PBM row is complemented, and /i leaves it as stored.
  const bool complement = h.kind == PnmKind::Pbm ? !c.invert : c.invert;
  ResultCode rowResult = rc::Ok;
  for (uint32_t row = 1; row <= c.height; ++row) {
    PrintProgress(row, static_cast<double>(row) / c.height * 100.0);
    uint8_t* bytes = ro.buffers.work.data();
    ResultCode got = rc::Ok;
    if (whole) {
      if (NextInputWindow(colourRow, bytes, window, in) != 0) got = rc::Truncated;
      if (got == rc::Ok && scaled)
        for (uint32_t i = 0; i < colourRow; ++i) bytes[i] = scale[bytes[i] > h.maxValue ? h.maxValue : bytes[i]];
    } else {
      got = DecodeRow(c, bytes);
    }
    if (got == rc::Malformed) {
      rowResult = rc::Malformed;
      break;
    }
    if (got != rc::Ok) {
      rowResult = EmitFillerRows(ro, static_cast<uint16_t>(row - 1), c.height, c.sentBytes);
      break;
    }
    if (grayFromRgb) RgbToGray(bytes, c.width);
    if (complement) InvertBytes(bytes, c.sentBytes);
    if (!SendRow(ro, bytes, c.sentBytes)) break;
  }
  FinishRows(ro);
  return rowResult;
}

}  // namespace

ResultCode CheckPnmHeader(const PnmHeader& h) {
  if (h.maxValue <= 0 || h.maxValue > 65535) return rc::BadHeader;
  if (h.pam) {
    const int colours = h.kind == PnmKind::Ppm ? 3 : 1;
    if (h.depth != colours + (h.alpha ? 1 : 0)) return rc::UnsupportedSubtype;
  }
  // Width and height are 16-bit values; anything that does not fit, or is
  // not positive, cannot be sent. An RGB row must fit the input window.
  if (h.width <= 0 || h.height <= 0 || h.width > 32767 || h.height > 32767) return rc::BadDimension;
  if (h.kind == PnmKind::Ppm && 3u * uint32_t(h.width) > kInputWindowSize) return rc::BadDimension;
  return rc::Ok;
}

ReaderResult ReadPnm(const ReaderArgs& args) {
  FILE* in = args.in;
  uint8_t magic[2] = {0, 0};
  uint16_t got = 2;
  ResultCode r = ReadInput(magic, in, got);
  if (r != rc::Ok) {
    // Too short for the magic number: only a file that starts like ours is
    // called truncated; anything else goes on to the next reader.
    if (got == 1 && magic[0] == 'P') return rc::Truncated;
    return DeclineFile(args);
  }
  if (magic[0] != 'P' || magic[1] < '1' || magic[1] > '7') return DeclineFile(args);

  PnmContext c(args);
  PnmHeader& h = c.h;
  if (magic[1] == '7') {
    // "P7" and a line end; anything else is not ours.
    const int next = std::fgetc(in);
    if (!IsSpace(next)) return DeclineFile(args);
    h.pam = true;
    r = ParsePamHeader(in, h);
    if (r == rc::NotMine) return DeclineFile(args);
  } else {
    const int n = magic[1] - '1';
    h.plain = n < 3;
    h.kind = static_cast<PnmKind>(n % 3);
    r = ParsePnmHeader(in, h);
  }
  if (r != rc::Ok) return r;
  if (h.maxValue <= 0 || h.maxValue > 65535) return rc::BadHeader;
  Describe(h);
  r = CheckPnmHeader(h);
  if (r != rc::Ok) return r;
  const bool colourMode = IsColour(args.colourFlags);
  if (colourMode && h.kind != PnmKind::Ppm) return rc::GrayNoColour;

  c.width = static_cast<uint16_t>(h.width);
  c.height = static_cast<uint16_t>(h.height);
  c.rgbOut = colourMode;  // only an RGB picture gets here in colour mode
  ReaderDocument doc(args);
  PsImageParams p = DocumentParams(args);
  p.rowOrder = TopDown;
  p.width = c.width;
  p.height = c.height;
  p.bits = h.kind == PnmKind::Pbm ? 1 : 8;
  p.kind = c.rgbOut ? ImageKind::Rgb : ImageKind::Gray;
  doc.WriteHeader(p);

  c.invert = IsInverted(args.colourFlags);
  const ResultCode pending = RgbInversionRule(c.invert, colourMode);
  c.sentBytes = static_cast<uint16_t>(h.kind == PnmKind::Pbm ? PackedRowBytes(c.width, 1)
                                                             : uint32_t(c.width) * (c.rgbOut ? 3 : 1));
  const ResultCode rows = ConvertRows(c);
  return doc.Close(rows != rc::Ok ? rows : pending);
}

}  // namespace kestrav
