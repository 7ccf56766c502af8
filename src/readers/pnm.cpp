// Binary PBM (P4), PGM (P5) and PPM (P6) reader.
#include <cstdio>
#include <cstring>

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

// Bytes of one row as stored in the file.
uint32_t PnmReadRowBytes(PnmKind kind, uint16_t width);

// -9 for a width or height that is not a positive 16-bit value, or a row
// longer than the input window; else 0.
ResultCode CheckPnmDimensions(const PnmHeader& header);

// Kind name, depth word and image word of P4, P5, P6, for the description line.
const char* const kPnmWords[9] = {"PBM", "2g", "biLevel", "PGM", "256g", "Gray",
                                  "PPM", "16Mc", "RGB"};

constexpr size_t kMaxFirstWord = 80;

// Reads "%d" from the header; false only when the file ended first.
bool ScanNumber(FILE* in, int& value) {
  value = 0;
  return std::fscanf(in, "%d", &value) != EOF;
}

// Leading optional sign and digits of a word, as a decimal number.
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

// Reads the text header after the magic number.
ResultCode ParseHeader(FILE* in, PnmHeader& h) {
  char word[kMaxFirstWord + 2] = {0};
  if (std::fscanf(in, "%81s", word) != 1) return rc::Truncated;
  if (std::strlen(word) > kMaxFirstWord) return rc::BadHeader;
  if (word[0] == '#') {
    // One comment line, directly after the magic number.
    int c;
    do {
      c = std::fgetc(in);
    } while (c != EOF && c != '\n' && c != '\r');
    if (c == EOF) return rc::Truncated;
    if (!ScanNumber(in, h.width)) return rc::Truncated;
  } else {
    h.width = WordValue(word);
  }
  if (!ScanNumber(in, h.height)) return rc::Truncated;
  h.maxValue = 1;
  if (h.kind != PnmKind::Pbm && !ScanNumber(in, h.maxValue)) return rc::Truncated;
  std::fgetc(in);  // the single white-space character that ends the header
  return rc::Ok;
}

uint32_t PnmReadRowBytes(PnmKind kind, uint16_t width) {
  switch (kind) {
    case PnmKind::Pbm: return PackedRowBytes(width, 1);
    case PnmKind::Pgm: return PackedRowBytes(width, 8);
    case PnmKind::Ppm: return PackedRowBytes(width, 24);
  }
  return 0;
}

ResultCode CheckPnmDimensions(const PnmHeader& h) {
  // Width and height are 16-bit values; anything that does not fit, or is
  // not positive, cannot be sent. A row must fit the input window.
  if (h.width <= 0 || h.height <= 0 || h.width > 32767 || h.height > 32767) return rc::BadDimension;
  if (PnmReadRowBytes(h.kind, static_cast<uint16_t>(h.width)) > kInputWindowSize) return rc::BadDimension;
  return rc::Ok;
}

}  // namespace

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
  if (magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '3') return rc::AsciiPnm;
  if (magic[0] != 'P' || magic[1] < '4' || magic[1] > '6') {
    return DeclineFile(args);
  }

  ReaderDocument doc(args);
  PnmHeader h;
  h.kind = static_cast<PnmKind>(magic[1] - '4');
  r = ParseHeader(in, h);
  if (r != rc::Ok) return r;
  uint16_t maxValue = static_cast<uint16_t>(h.maxValue);
  if (maxValue == 0 || maxValue > 255) return rc::BadHeader;

  int words = static_cast<int>(h.kind) * 3;
  std::fprintf(MessageStream(), "%s-%dx%dx%s Image-%s Compression-No\n", kPnmWords[words], int(int16_t(h.width)),
              int(int16_t(h.height)), kPnmWords[words + 1], kPnmWords[words + 2]);
  r = CheckPnmDimensions(h);
  if (r != rc::Ok) return r;
  bool colourMode = IsColour(args.colourFlags);
  if (colourMode && h.kind != PnmKind::Ppm) return rc::GrayNoColour;

  uint16_t width = static_cast<uint16_t>(h.width);
  uint16_t height = static_cast<uint16_t>(h.height);
  bool rgbOut = colourMode;  // only a PPM gets here in colour mode
  bool grayFromRgb = h.kind == PnmKind::Ppm && !colourMode;
  PsImageParams p = DocumentParams(args);
  p.rowOrder = TopDown;
  p.width = width;
  p.height = height;
  p.bits = h.kind == PnmKind::Pbm ? 1 : 8;
  p.kind = rgbOut ? ImageKind::Rgb : ImageKind::Gray;
  doc.WriteHeader(p);

  bool invert = IsInverted(args.colourFlags);
  ResultCode pending = rc::Ok;
  pending = RgbInversionRule(invert, colourMode);
  uint16_t readBytes = static_cast<uint16_t>(PnmReadRowBytes(h.kind, width));
  uint16_t sentBytes = rgbOut ? readBytes : static_cast<uint16_t>(PnmReadRowBytes(
                                                h.kind == PnmKind::Ppm ? PnmKind::Pgm : h.kind, width));

  RowOutput ro = ReaderRowOutput(args);
  ResultCode rowResult = SetupBuffers(ro, kInputWindowSize, sentBytes, 0);
  if (rowResult != rc::Ok) return rowResult;
  InputWindow window;
  window.Reset(ro.buffers.input);
  for (uint32_t row = 1; row <= height; ++row) {
    PrintProgress(row, static_cast<double>(row) / height * 100.0);
    uint8_t* bytes = nullptr;
    if (NextInputWindow(readBytes, bytes, window, in) != 0) {
      rowResult = EmitFillerRows(ro, static_cast<uint16_t>(row - 1), height, sentBytes);
      break;
    }
    if (grayFromRgb) RgbToGray(bytes, width);
    if (invert) InvertBytes(bytes, sentBytes);
    if (!SendRow(ro, bytes, sentBytes)) break;
  }
  FinishRows(ro);
  return doc.Close(rowResult != rc::Ok ? rowResult : pending);
}

}  // namespace kestrav
