// GIF 87a/89a reader: skips the extensions (a graphic control's transparent
// colour prints as paper), converts the first image of the file (one colour
// index per pixel from the LZW decoder, packed into rows of 1, 2, 4 or 8 bits;
// an interlaced image's rows held until the last is in, then sent in order)
// and ignores everything after it. The image is placed on its logical screen:
// where it does not cover the screen the picture prints paper, as browsers
// show it (the background colour is not used).
#include "readers/gif.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/cursor.h"
#include "io/console.h"
#include "io/describe.h"
#include "io/progress.h"
#include "io/input.h"
#include "io/palette.h"
#include "io/row_output.h"
#include "io/row_store.h"
#include "io/pixels.h"
#include "ps/document.h"
#include "readers/gif_lzw.h"
#include "readers/reader.h"

namespace kestrav {

bool ParseGifImageDescriptor(const uint8_t* bytes, size_t size, GifImageDescriptor& d) {
  ByteCursor c(bytes, size);
  d.left = c.U16LE();
  d.top = c.U16LE();
  d.width = c.U16LE();
  d.height = c.U16LE();
  d.packed = c.U8();
  return c.ok();
}

uint16_t GifBitsForEntries(uint16_t entries) {
  if (entries <= 2) return 1;
  if (entries <= 4) return 2;
  if (entries <= 16) return 4;
  return 8;
}

uint32_t GifInterlacedRow(uint32_t k, uint32_t height) {
  static const uint32_t kStart[4] = {0, 4, 2, 1};
  static const uint32_t kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    const uint32_t rows = height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
    if (k < rows) return kStart[pass] + k * kStep[pass];
    k -= rows;
  }
  return height;
}

GifPicture GifPictureOf(const GifImageDescriptor& d, uint16_t screenWidth, uint16_t screenHeight) {
  GifPicture p;
  p.width = std::max<uint32_t>(screenWidth, uint32_t(d.left) + d.width);
  p.height = std::max<uint32_t>(screenHeight, uint32_t(d.top) + d.height);
  p.placed = p.width != d.width || p.height != d.height;
  return p;
}

GifPaperPlan PlanGifPaper(const uint8_t* palette, uint16_t entries, int16_t transparent, bool placed) {
  GifPaperPlan plan;
  plan.entries = entries;
  if (!placed) return plan;
  plan.form = GifPaperForm::Entry;
  // The transparent entry is what the uncovered screen shows in a browser.
  if (transparent >= 0 && transparent < entries) {
    plan.index = static_cast<uint16_t>(transparent);
    return plan;
  }
  for (uint16_t e = 0; e < entries; ++e)
    if (palette[3 * e] == 255 && palette[3 * e + 1] == 255 && palette[3 * e + 2] == 255) {
      plan.index = e;
      return plan;
    }
  if (entries < 256) {
    plan.form = GifPaperForm::AddedEntry;
    plan.index = entries;
    plan.entries = static_cast<uint16_t>(entries + 1);
    return plan;
  }
  plan.form = GifPaperForm::Samples;
  return plan;
}

ResultCode CheckGifImage(const GifImageDescriptor& d, const GifPicture& picture, uint16_t entries,
                         uint16_t colourFlags, TwoColourForm twoColour) {
  if (entries == 0) return rc::Malformed;
  if (d.width == 0 || d.height == 0) return rc::BadDimension;
  if (picture.width > 0xFFFF || picture.height > 0xFFFF) return rc::BadDimension;
  if (IsColour(colourFlags) && GifBitsForEntries(entries) == 1 && twoColour != TwoColourForm::Indexed)
    return rc::GrayNoColour;
  return rc::Ok;
}

void ResetGifPacker(GifPixelPacker& p, uint16_t bits, uint16_t width) {
  p = GifPixelPacker{};
  p.bits = bits;
  switch (bits) {
    case 1:
      p.fullBytesPerRow = width >> 3;
      p.leftoverPixels = width & 7;
      p.firstShift = 7;
      break;
    case 2:
      p.fullBytesPerRow = width >> 2;
      p.leftoverPixels = width & 3;
      p.firstShift = 6;
      break;
    case 4:
      p.fullBytesPerRow = width >> 1;
      p.leftoverPixels = width & 1;
      p.firstShift = 4;
      break;
    default: p.bits = 8; break;
  }
  p.shift = p.firstShift;
}

uint16_t PackGifPixels(GifPixelPacker& p, uint8_t* data, uint16_t count) {
  if (p.bits == 8) return count;
  uint16_t out = 0;
  for (uint16_t i = 0; i < count; ++i) {
    uint8_t pixel = data[i];
    p.accumulator = static_cast<uint8_t>(p.accumulator | (pixel << p.shift));
    if (p.fullBytesDone < p.fullBytesPerRow) {
      if (p.shift == 0) {
        data[out++] = p.accumulator;
        p.accumulator = 0;
        p.shift = p.firstShift;
        if (++p.fullBytesDone == p.fullBytesPerRow && p.leftoverPixels == 0) p.fullBytesDone = 0;
      } else {
        p.shift = static_cast<uint8_t>(p.shift - p.bits);
      }
    } else {
      // The row's last, partly filled byte: written as soon as its last pixel
      // is in, with 0 in the bits after it.
      p.shift = static_cast<uint8_t>(p.shift - p.bits);
      if (++p.leftoverDone == p.leftoverPixels) {
        data[out++] = p.accumulator;
        p.accumulator = 0;
        p.shift = p.firstShift;
        p.fullBytesDone = 0;
        p.leftoverDone = 0;
      }
    }
  }
  return out;
}

namespace {

constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kPlainTextLabel = 0x01;
constexpr uint8_t kGraphicControlLabel = 0xF9;
constexpr uint8_t kApplicationLabel = 0xFF;
constexpr uint16_t kWorkCapacity = 36000;
constexpr uint16_t kWorkCapacityFax = 7200;

// Everything one GIF conversion keeps.
struct GifContext {
  explicit GifContext(const ReaderArgs& a)
      : args(a), ro(ReaderRowOutput(a)), doc(a) {}

  const ReaderArgs& args;
  RowOutput ro;
  ReaderDocument doc;
  char signature[7] = {};
  uint8_t globalTable[768] = {};  // zero-filled: entries past the table read as black
  uint8_t localTable[768] = {};
  uint8_t palette[768] = {};  // the active table, its transparent entry made paper
  int16_t transparent = -1;   // the transparent colour index of the last graphic control, or -1
  uint16_t screenWidth = 0;   // the logical screen
  uint16_t screenHeight = 0;
  uint16_t globalEntries = 0;
  const uint8_t* activeTable = nullptr;
  uint16_t entries = 0;  // the active table's entries in the file
  GifImageDescriptor image;
  GifPicture picture;  // the image on its screen
  GifPaperPlan paper;  // how what the image does not cover is sent
  uint8_t minCodeSize = 0;
  uint16_t bits = 1;      // bits per index in the file
  uint16_t sentBits = 1;  // bits per sample sent (8 for a two-colour picture sent as gray samples)
  TwoColourPlan twoColour;
  uint16_t rowBytes = 0;
  uint16_t capacity = kWorkCapacity;
  uint8_t subBlock[256] = {};
  uint8_t gray[256] = {};
  GifPixelPacker packer;
  GifLzwState lzw;
  uint32_t bytesSent = 0;
  uint32_t bytesExpected = 0;
  // An interlaced image: its rows, held until the last one is in, and the row
  // being filled.
  RowStore store;
  ByteBuffer row;
  uint32_t rowFill = 0;
  uint32_t rowsArrived = 0;
  // A placed image: one row of the picture, put together before it is sent,
  // and the row of paper alone (the same bytes every time), kept once built.
  ByteBuffer line;
  ByteBuffer paperRow;
  uint32_t paperRowBytes = 0;
};

// Reads exactly `count` bytes; false on any shortfall.
bool ReadExactly(FILE* in, uint8_t* buffer, uint16_t count) {
  uint16_t n = count;
  return ReadInput(buffer, in, n) == rc::Ok && n == count;
}

// Skips data sub-blocks up to and including the 0 terminator.
bool SkipSubBlocks(FILE* in) {
  uint8_t block[256];
  for (;;) {
    uint8_t length = 0;
    if (!ReadExactly(in, &length, 1)) return false;
    if (length == 0) return true;
    if (!ReadExactly(in, block, length)) return false;
  }
}

// The graphic control extension's sub-blocks: the first, of at least 4
// bytes, holds the flags (bit 0: a transparent colour) and, in its fourth
// byte, the transparent colour index.
bool ReadGraphicControl(GifContext& g) {
  uint8_t block[256];
  bool first = true;
  for (;;) {
    uint8_t length = 0;
    if (!ReadExactly(g.args.in, &length, 1)) return false;
    if (length == 0) return true;
    if (!ReadExactly(g.args.in, block, length)) return false;
    if (first && length >= 4) g.transparent = (block[0] & 1) ? block[3] : -1;
    first = false;
  }
}

// Every extension is a label and sub-blocks; the plain-text and application
// extensions open with a header block of their own.
bool SkipExtension(GifContext& g) {
  FILE* in = g.args.in;
  uint8_t label = 0;
  if (!ReadExactly(in, &label, 1)) return false;
  if (label == kGraphicControlLabel) return ReadGraphicControl(g);
  if (label == kPlainTextLabel || label == kApplicationLabel) {
    uint8_t length = 0;
    uint8_t header[256];
    if (!ReadExactly(in, &length, 1) || !ReadExactly(in, header, length)) return false;
  }
  return SkipSubBlocks(in);
}

void WriteHeader(GifContext& g) {
  PsImageParams p = DocumentParams(g.args);
  p.rowOrder = TopDown;
  p.width = static_cast<uint16_t>(g.picture.width);
  p.height = static_cast<uint16_t>(g.picture.height);
  p.bits = g.sentBits;
  const bool colour = IsColour(g.args.colourFlags);
  if (g.paper.form == GifPaperForm::Samples) {
    p.kind = colour ? ImageKind::Rgb : ImageKind::Gray;
  } else {
    p.paletteCount = g.paper.entries;
    p.kind = colour ? ImageKind::Indexed : ImageKind::Gray;
  }
  g.doc.WriteHeader(p);
}

// Gray mode: the packed indices become gray levels of the same depth; those
// of a two-colour picture are sent as its plan says (under /i complemented).
void ConvertToGray(GifContext& g, uint8_t* data, uint16_t count) {
  if (g.bits != 1) {
    IndicesToGray(data, count, g.bits, g.gray);
    return;
  }
  const bool invert = IsInverted(g.args.colourFlags);
  switch (g.twoColour.form) {
    case TwoColourForm::Bilevel:
      if (invert) InvertBytes(data, count);
      break;
    case TwoColourForm::BilevelInverted:
      if (!invert) InvertBytes(data, count);
      break;
    case TwoColourForm::Gray:
      // One index a byte (not packed): g.gray holds the sample of each, /i
      // already applied.
      for (uint16_t i = 0; i < count; ++i) data[i] = g.gray[data[i]];
      break;
    case TwoColourForm::Indexed: break;
  }
}

// Packs, converts and sends one decoder chunk; returns 2 when the image data
// holds more than the picture (the excess is dropped), else 0.
ResultCode SendChunk(GifContext& g, uint8_t* data, uint16_t pixels) {
  uint16_t length = PackGifPixels(g.packer, data, pixels);
  if (!IsColour(g.args.colourFlags)) ConvertToGray(g, data, length);
  ResultCode status = rc::Ok;
  if (g.bytesSent + length > g.bytesExpected) {
    length = static_cast<uint16_t>(g.bytesExpected - g.bytesSent);
    status = rc::WarnMalformed;
  }
  g.bytesSent += length;
  if (length) SendRow(g.ro, data, length);
  return status;
}

// Sends `length` bytes of a row in pieces the buffers take; false once the
// output refused a write.
bool SendPieces(GifContext& g, const uint8_t* data, uint32_t length) {
  for (uint32_t at = 0; at < length;) {
    const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(length - at, g.capacity));
    if (!SendRow(g.ro, data + at, n)) return false;
    at += n;
  }
  return true;
}

// Sends a picture row just built; a row of paper alone is kept for the
// next ones.
bool SendBuiltRow(GifContext& g, const uint8_t* imageRow, const uint8_t* line, uint32_t length) {
  if (!imageRow && length <= g.paperRow.size()) {
    std::memcpy(g.paperRow.data(), line, length);
    g.paperRowBytes = length;
  }
  return SendPieces(g, line, length);
}

// A placed image: one row of the picture, paper where the image does not
// cover it and `imageRow` (one index a pixel, the image's width) at the
// image's place, or paper only when imageRow is null. False once the output
// refused a write.
bool SendPictureRow(GifContext& g, const uint8_t* imageRow) {
  if (OutputFailed(g.ro)) return false;
  if (!imageRow && g.paperRowBytes > 0) return SendPieces(g, g.paperRow.data(), g.paperRowBytes);
  uint8_t* line = g.line.data();
  const uint32_t width = g.picture.width;
  const uint32_t left = g.image.left;
  const bool colour = IsColour(g.args.colourFlags);
  if (g.paper.form == GifPaperForm::Samples) {
    // No index prints white: the samples are built here, paper 255.
    const uint32_t channels = colour ? 3 : 1;
    std::memset(line, 255, width * channels);
    if (imageRow)
      for (uint32_t x = 0; x < g.image.width; ++x) {
        uint8_t* out = line + (left + x) * channels;
        if (colour)
          std::memcpy(out, g.palette + 3 * imageRow[x], 3);
        else
          *out = g.gray[imageRow[x]];
      }
    return SendBuiltRow(g, imageRow, line, width * channels);
  }
  std::memset(line, g.paper.index, width);
  if (imageRow) std::memcpy(line + left, imageRow, g.image.width);
  ResetGifPacker(g.packer, g.sentBits, static_cast<uint16_t>(width));
  const uint16_t length = PackGifPixels(g.packer, line, static_cast<uint16_t>(width));
  if (!colour) ConvertToGray(g, line, length);
  return SendBuiltRow(g, imageRow, line, length);
}

// Rows of paper only, up to (not including) picture row `toRow`.
void SendPaperRows(GifContext& g, uint32_t fromRow, uint32_t toRow) {
  for (uint32_t y = fromRow; y < toRow; ++y)
    if (!SendPictureRow(g, nullptr)) return;
}

// Image row k (of image.width indices) in picture order: at its place on the
// picture, after the paper rows above the image when it is the first one, or
// as it is when the image is the picture (its bytes may then be changed on the
// way).
void SendImageRow(GifContext& g, uint32_t k, uint8_t* row) {
  if (!g.picture.placed) {
    SendChunk(g, row, g.image.width);
    return;
  }
  if (k == 0) SendPaperRows(g, 0, g.image.top);
  SendPictureRow(g, row);
}

// The decoded indices gathered into image rows: an interlaced image's stored
// at their place in the image, a placed image's sent at once. Returns 2 for
// indices past the last row (dropped), -1 when the store refused a row,
// else 0.
ResultCode GatherRows(GifContext& g, const uint8_t* data, uint16_t pixels) {
  const uint32_t width = g.image.width;
  while (pixels > 0 && !OutputFailed(g.ro)) {
    if (g.rowsArrived >= g.image.height) return rc::WarnMalformed;
    const uint32_t n = std::min<uint32_t>(pixels, width - g.rowFill);
    std::memcpy(g.row.data() + g.rowFill, data, n);
    g.rowFill += n;
    data += n;
    pixels = static_cast<uint16_t>(pixels - n);
    if (g.rowFill == width) {
      if (g.image.Interlaced()) {
        if (!PutStoredRow(g.store, GifInterlacedRow(g.rowsArrived, g.image.height), g.row.data())) return rc::NoMemory;
      } else {
        SendImageRow(g, g.rowsArrived, g.row.data());
      }
      ++g.rowsArrived;
      g.rowFill = 0;
    }
  }
  return rc::Ok;
}

// Sends an interlaced image's rows in picture order once its data are in.
// A row the data did not reach holds index 0 (a row cut short, the rest of
// it); with not one row complete there is nothing to print (-5).
ResultCode SendInterlaced(GifContext& g) {
  if (g.rowsArrived == 0) return rc::Truncated;
  if (g.rowFill > 0 && g.rowsArrived < g.image.height) {
    std::memset(g.row.data() + g.rowFill, 0, g.image.width - g.rowFill);
    if (!PutStoredRow(g.store, GifInterlacedRow(g.rowsArrived, g.image.height), g.row.data())) return rc::NoMemory;
  }
  for (uint32_t y = 0; y < g.image.height && !OutputFailed(g.ro); ++y) {
    PrintProgress(y, (y + 1) / static_cast<float>(g.image.height) * 100.0f);
    if (!GetStoredRow(g.store, y, g.row.data())) return rc::NoMemory;
    SendImageRow(g, y, g.row.data());
  }
  if (g.picture.placed && !OutputFailed(g.ro)) SendPaperRows(g, g.image.top + g.image.height, g.picture.height);
  return rc::Ok;
}

// The end of a placed image that is not interlaced: the rows the data did not
// reach hold index 0 (warning 1), with not one row complete there is nothing
// to print (-5); then the paper rows below the image.
ResultCode FinishPlaced(GifContext& g) {
  if (g.rowsArrived == 0) return rc::Truncated;
  ResultCode result = rc::Ok;
  if (g.rowsArrived < g.image.height) {
    std::memset(g.row.data() + g.rowFill, 0, g.image.width - g.rowFill);
    for (; g.rowsArrived < g.image.height && !OutputFailed(g.ro); ++g.rowsArrived) {
      SendImageRow(g, g.rowsArrived, g.row.data());
      std::memset(g.row.data(), 0, g.image.width);
    }
    result = rc::WarnEof;
  }
  if (!OutputFailed(g.ro)) SendPaperRows(g, g.image.top + g.image.height, g.picture.height);
  return result;
}

// Decodes the image data sub-block by sub-block and sends it.
ResultCode ConvertImage(GifContext& g) {
  FILE* in = g.args.in;
  uint8_t* work = g.ro.buffers.work.data();
  g.bytesExpected = static_cast<uint32_t>(g.rowBytes) * g.picture.height;
  const float pixelTotal = static_cast<float>(static_cast<uint32_t>(g.image.width) * g.image.height);
  uint32_t decodedPixels = 0;
  uint32_t chunkCounter = 0;
  ResultCode readStatus = rc::Ok;
  ResultCode convStatus = rc::Ok;
  GifLzwStatus status = GifLzwRunning;

  while (readStatus == rc::Ok && convStatus == rc::Ok && status == GifLzwRunning && !OutputFailed(g.ro)) {
    uint8_t lengthByte = 0;
    uint16_t n = 1;
    if (ReadInput(&lengthByte, in, n) != rc::Ok) {
      readStatus = rc::WarnEof;
      break;
    }
    n = lengthByte;
    ResultCode r = ReadInput(g.subBlock, in, n);
    if (r == rc::Truncated) {
      readStatus = rc::WarnEof;
      break;
    }
    if (r == rc::WarnEof) readStatus = rc::WarnEof;  // decode what was read, then stop
    const uint8_t length = static_cast<uint8_t>(n);

    uint8_t position = 0;
    // A refused write ends the decoding at once, within the sub-block too.
    while ((position < length || g.lzw.stoppedForRoom) && status == GifLzwRunning && !OutputFailed(g.ro)) {
      ++chunkCounter;
      PrintProgress(chunkCounter, decodedPixels / pixelTotal * 100.0f);
      uint16_t pixels =
          DecodeGifLzw(g.lzw, g.subBlock, work, length, g.minCodeSize, position, g.capacity, status);
      if (status == GifLzwNoMemory) return rc::NoMemory;
      if (status == GifLzwCorrupt) convStatus = rc::WarnMalformed;
      decodedPixels += pixels;
      const bool gathered = g.image.Interlaced() || g.picture.placed;
      ResultCode sent = gathered ? GatherRows(g, work, pixels) : SendChunk(g, work, pixels);
      if (sent == rc::NoMemory) return sent;
      if (sent != rc::Ok) convStatus = sent;
      if (convStatus != rc::Ok) break;
    }
  }

  if (g.image.Interlaced()) {
    ResultCode sent = SendInterlaced(g);
    if (sent < 0) return sent;
  } else if (g.picture.placed) {
    ResultCode sent = FinishPlaced(g);
    if (sent < 0) return sent;
    if (sent != rc::Ok) readStatus = sent;
  }
  if (!g.picture.placed && g.bytesSent < g.bytesExpected)
    readStatus = EmitFillerBytes(g.ro, g.bytesExpected, g.bytesSent, g.capacity);
  return readStatus != rc::Ok ? readStatus : convStatus;
}

// The image part: block search, descriptor, checks, header, data, clean-up.
ResultCode ReadImage(GifContext& g) {
  FILE* in = g.args.in;

  for (;;) {
    uint8_t introducer = 0;
    if (!ReadExactly(in, &introducer, 1)) return rc::Truncated;
    if (introducer == kImageSeparator) break;
    if (introducer == kExtensionIntroducer) {
      if (!SkipExtension(g)) return rc::Malformed;
    } else if (introducer == kTrailer) {
      // A file that ends before any image holds nothing to print.
      return rc::Malformed;
    }
    // Any other byte between blocks is ignored.
  }

  uint8_t descriptor[9];
  if (!ReadExactly(in, descriptor, sizeof descriptor)) return rc::Truncated;
  ParseGifImageDescriptor(descriptor, sizeof descriptor, g.image);
  g.activeTable = g.globalTable;
  g.entries = g.globalEntries;
  if (g.image.HasLocalTable()) {
    uint16_t entries = g.image.LocalEntries();
    if (!ReadExactly(in, g.localTable, static_cast<uint16_t>(entries * 3))) return rc::Truncated;
    g.activeTable = g.localTable;
    g.entries = entries;
  }
  // A transparent colour prints as paper: its entry becomes white.
  std::memcpy(g.palette, g.activeTable, sizeof g.palette);
  if (g.transparent >= 0)
    for (int c = 0; c < 3; ++c) {
      uint8_t& v = g.palette[g.transparent * 3 + c];
      v = OverWhite(v, 0);
    }
  g.bits = GifBitsForEntries(g.entries);
  const bool biLevel = g.bits == 1;
  // The size printed is the picture's, the one the document prints: for
  // nearly every file the image's own.
  g.picture = GifPictureOf(g.image, g.screenWidth, g.screenHeight);
  std::fprintf(MessageStream(), "%s-%ux%ux%d%s Image-%s Compress-LZW\n", g.signature, unsigned(g.picture.width),
              unsigned(g.picture.height), g.entries, kColourSuffixText[biLevel ? 1 : 0],
              kImageTypeText[biLevel ? TypeBiLevel : TypeIndex]);

  const bool colour = IsColour(g.args.colourFlags);
  g.twoColour = PlanTwoColour(g.palette, g.entries, colour);
  ResultCode verdict = CheckGifImage(g.image, g.picture, g.entries, g.args.colourFlags, g.twoColour.form);
  if (verdict != rc::Ok && verdict != rc::GrayNoColour) return verdict;
  if (!ReadExactly(in, &g.minCodeSize, 1)) return rc::Truncated;
  if (verdict != rc::Ok) return verdict;

  // What the image does not cover: a white entry of the table, one added
  // after it (which may take a deeper row), or samples built from the table.
  g.paper = PlanGifPaper(g.palette, g.entries, g.transparent, g.picture.placed);
  ResultCode warning = rc::Ok;
  if (g.paper.form == GifPaperForm::AddedEntry) {
    std::memset(g.palette + 3 * g.paper.index, 255, 3);
    g.bits = GifBitsForEntries(g.paper.entries);
  } else if (g.paper.form == GifPaperForm::Samples && colour) {
    bool invert = IsInverted(g.args.colourFlags);
    warning = RgbInversionRule(invert, true);
  }

  const bool twoColourGray = g.bits == 1 && g.twoColour.form == TwoColourForm::Gray;
  g.sentBits = twoColourGray ? 8 : g.bits;
  ResetGifPacker(g.packer, g.sentBits, g.image.width);
  const uint32_t rowBytes = g.paper.form == GifPaperForm::Samples
                                ? g.picture.width * (colour ? 3u : 1u)
                                : PsRowBytes(ImageKind::Gray, static_cast<uint16_t>(g.picture.width), g.sentBits);
  if (rowBytes > 0xFFFF) return rc::BufferTooLarge;
  g.rowBytes = static_cast<uint16_t>(rowBytes);
  ResultCode result = SetupBuffers(g.ro, 0, g.capacity, g.capacity, g.rowBytes);
  if (result != rc::Ok) return result;
  if (g.image.Interlaced() || g.picture.placed) {
    if (!g.row.Allocate(g.image.width)) return rc::NoMemory;
  }
  if (g.picture.placed &&
      (!g.line.Allocate(std::max<uint32_t>(g.picture.width, rowBytes)) || !g.paperRow.Allocate(rowBytes)))
    return rc::NoMemory;
  if (g.image.Interlaced()) {
    result = OpenRowStore(g.store, g.image.width, g.image.height);
    if (result != rc::Ok) return result;
  }
  WriteHeader(g);
  // Under /i entry 0 is complemented here, before the gray levels are taken.
  // A two-colour picture in colour is a 1-bit Indexed one, whose palette is
  // written as for any depth.
  uint8_t palette[768];
  std::memcpy(palette, g.palette, sizeof palette);
  const bool twoColourIndexed = g.bits == 1 && g.twoColour.form == TwoColourForm::Indexed;
  if (!(g.paper.form == GifPaperForm::Samples && colour))
    WritePalette(g.args.colourFlags, twoColourIndexed ? 8 : g.bits, g.args.out, palette, g.paper.entries);
  MakeGrayTable(palette, g.gray);
  if (twoColourGray) {
    // Entries 0 and 1 as the plan has them; an index past them reads black.
    std::memset(g.gray, 0, sizeof g.gray);
    for (int e = 0; e < 2; ++e)
      g.gray[e] = IsInverted(g.args.colourFlags) ? static_cast<uint8_t>(~g.twoColour.gray[e]) : g.twoColour.gray[e];
  }

  result = ConvertImage(g);
  FinishRows(g.ro);
  return result == rc::Ok ? warning : result;
}

}  // namespace

ReaderResult ReadGif(const ReaderArgs& args) {
  GifContext g(args);
  FILE* in = args.in;
  uint8_t signature[6] = {};
  uint16_t n = sizeof signature;
  ResultCode r = ReadInput(signature, in, n);
  const bool gif87 = std::memcmp(signature, "GIF87a", n) == 0;
  const bool gif89 = std::memcmp(signature, "GIF89a", n) == 0;
  if (r == rc::Truncated || n == 0 || (!gif87 && !gif89)) {
    return DeclineFile(args);
  }
  // A file too short for the signature is ours only when what it holds
  // matches the signature's start.
  if (r != rc::Ok) return rc::Truncated;
  std::memcpy(g.signature, signature, sizeof signature);
  if (args.filter == Fax) g.capacity = kWorkCapacityFax;

  uint8_t screen[7];
  if (!ReadExactly(in, screen, sizeof screen)) return rc::Truncated;
  ByteCursor c(screen, sizeof screen);
  g.screenWidth = c.U16LE();
  g.screenHeight = c.U16LE();
  const uint8_t packed = c.U8();
  if (packed & 0x80) {
    g.globalEntries = static_cast<uint16_t>(2u << (packed & 7));
    if (!ReadExactly(in, g.globalTable, static_cast<uint16_t>(g.globalEntries * 3))) return rc::Truncated;
  }

  return g.doc.Close(ReadImage(g));
}

}  // namespace kestrav
