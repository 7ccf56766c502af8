// PCX reader: run-length encoded scan lines of 1 bit x 1 to 4 planes (two
// colours, CGA 4, EGA 8 and 16 colours), packed 2 and 4 bits x 1 plane, 8 bits
// x 1 plane (end-of-file palette), 8 bits x 3 planes (RGB) and 8 bits x 4
// planes (RGBA, composited over white), rebuilt into rows of pixels and sent
// top row first.
#include "readers/pcx.h"

#include <cstring>

#include "base/cursor.h"
#include "io/console.h"
#include "io/describe.h"
#include "io/progress.h"
#include "io/palette.h"
#include "io/row_output.h"
#include "io/pixels.h"
#include "ps/document.h"
#include "readers/reader.h"

namespace kestrav {

namespace {

// Bytes of one rebuilt row that are sent (0 for an unsupported layout).
uint32_t PcxSentRowBytes(const PcxHeader& h, bool colour);

constexpr uint8_t kPcxManufacturer = 0x0A;
constexpr int32_t kPaletteTrailerBytes = 769;  // marker byte and 256 RGB entries
constexpr int32_t kDataOffset = 128;

bool KnownVersion(uint8_t v) { return v == 0 || v == 2 || v == 3 || v == 4 || v == 5; }

bool SupportedLayout(const PcxHeader& h) {
  return (h.bitsPerPlane == 1 && h.planes >= 1 && h.planes <= 4) ||
         ((h.bitsPerPlane == 2 || h.bitsPerPlane == 4) && h.planes == 1) ||
         (h.bitsPerPlane == 8 && (h.planes == 1 || h.planes == 3 || h.planes == 4));
}

// The depth of the pixels rebuilt from a supported layout: palette indices of
// 1, 2, 4 or 8 bits (1 bit x 3 planes as 4-bit indices), or 24 for RGB (and
// RGBA composited to RGB); 0 for a layout that is not supported.
uint16_t PixelBits(const PcxHeader& h) {
  if (!SupportedLayout(h)) return 0;
  if (h.bitsPerPlane == 8) return h.planes == 1 ? 8 : 24;
  if (h.bitsPerPlane == 1) return h.planes == 1 ? 1 : h.planes == 2 ? 2 : 4;
  return h.bitsPerPlane;
}

// Bytes one plane of a scan line must hold for the picture's width.
uint32_t PlaneRowBytes(const PcxHeader& h) {
  return PackedRowBytes(static_cast<uint16_t>(h.Width()), h.bitsPerPlane);
}

}  // namespace

bool ParsePcxHeader(const uint8_t* bytes, size_t size, PcxHeader& h) {
  ByteCursor c(bytes, size);
  h.manufacturer = c.U8();
  h.version = c.U8();
  h.encoding = c.U8();
  h.bitsPerPlane = c.U8();
  h.xMin = c.U16LE();
  h.yMin = c.U16LE();
  h.xMax = c.U16LE();
  h.yMax = c.U16LE();
  c.Seek(16);
  c.Bytes(h.palette, sizeof h.palette);
  c.Seek(65);
  h.planes = c.U8();
  h.bytesPerLine = c.U16LE();
  return c.ok();
}

bool PcxSignatureMatches(const uint8_t* bytes, size_t size) {
  if (size == 0 || bytes[0] != kPcxManufacturer) return false;
  if (size >= 2 && !KnownVersion(bytes[1])) return false;
  if (size >= 3 && bytes[2] > 1) return false;
  return true;
}

namespace {

uint32_t PcxSentRowBytes(const PcxHeader& h, bool colour) {
  const uint32_t w = static_cast<uint16_t>(h.Width());
  const uint16_t bits = PixelBits(h);
  if (bits == 0) return 0;
  return PackedRowBytes(w, bits == 24 && !colour ? 8 : bits);
}

}  // namespace

ResultCode CheckPcxHeader(const PcxHeader& h, uint16_t colourFlags) {
  ResultCode pending = rc::Ok;
  if (!SupportedLayout(h)) pending = rc::BadBitPlane;
  if (h.encoding == 0)
    pending = rc::UnsupportedCompression;
  else if (h.encoding != 1)
    pending = rc::UnknownCompression;
  if (pending != rc::Ok) return pending;
  if (h.Width() <= 0 || h.Height() <= 0) return rc::BadDimension;
  if (PcxSentRowBytes(h, IsColour(colourFlags)) > 65535) return rc::BadDimension;
  if (h.bytesPerLine < PlaneRowBytes(h)) return rc::Malformed;
  if (IsColour(colourFlags) && h.TotalBits() == 1) {
    uint8_t rgb[6];
    PcxTwoColours(h, rgb);
    if (PlanTwoColour(rgb, 2, true).form != TwoColourForm::Indexed) return rc::GrayNoColour;
  }
  return rc::Ok;
}

void PcxTwoColours(const PcxHeader& h, uint8_t* rgb) {
  static const uint8_t kBlackWhite[6] = {0, 0, 0, 255, 255, 255};
  bool empty = true;
  for (int k = 0; k < 6; ++k) empty = empty && h.palette[k] == 0;
  std::memcpy(rgb, empty ? kBlackWhite : h.palette, 6);
}

ResultCode DecodePcxLine(PcxLineDecoder& d, uint8_t* line, uint32_t lineBytes) {

  uint32_t filled = 0;
  while (filled < lineBytes) {
    uint8_t b = 0;
    if (!d.source.Next(b)) return rc::WarnEof;
    if (b > 0xC0) {
      // A run goes on from one plane into the next but ends with the line.
      uint8_t value = 0;
      if (!d.source.Next(value)) return rc::WarnEof;
      uint32_t count = b & 0x3F;
      if (count > lineBytes - filled) count = lineBytes - filled;
      std::memset(line + filled, value, count);
      filled += count;
    } else {
      if (b == 0xC0) d.sawLiteralC0 = true;
      line[filled++] = b;
    }
  }
  return rc::Ok;
}

namespace {

// Everything one PCX conversion keeps.
struct PcxContext {
  explicit PcxContext(const ReaderArgs& a)
      : args(a), ro(ReaderRowOutput(a)) {}

  const ReaderArgs& args;
  RowOutput ro;
  PcxHeader header;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t totalBits = 0;  // the depth of the rebuilt pixels (PixelBits)
  bool colour = false;
  bool invert = false;
  ResultCode warning = rc::Ok;
  uint8_t colourTable[768] = {};
  uint16_t entries = 0;
  TwoColourPlan twoColour;  // 1 bit x 1 plane: how its two colours are sent
  uint8_t gray[256] = {};
  ByteBuffer planes;  // one scan line: bytes per line for each plane, plane after plane
  ByteBuffer row;     // the rebuilt row of 4- and 24-bit pictures
  PcxLineDecoder decoder;
};

void Describe(const PcxHeader& h) {
  const uint16_t total = h.TotalBits();
  const char* count = nullptr;
  const char* suffix = kColourSuffixText[0];
  const char* type = kImageTypeText[TypeUnknown];
  char number[8];
  if (SupportedLayout(h)) {
    count = kColourCountText[total > 24 ? 24 : total];
    if (total == 1) suffix = kColourSuffixText[1];
    type = kImageTypeText[total == 1 ? TypeBiLevel : total == 24 ? TypeRgb : total == 32 ? TypeRgba : TypeIndex];
  } else if (total < 16) {
    std::snprintf(number, sizeof number, "%d", static_cast<int>(1u << total));
    count = number;
  } else {
    count = kColourCountText[total > 25 ? 25 : total];
  }
  const char* compression = kCompressionText[h.encoding == 1   ? CompRle
                                             : h.encoding == 0 ? CompNone
                                                               : CompUnknown];
  std::fprintf(MessageStream(), "PCX-%dx%dx%s%s Image-%s Compression-%s\n", h.Width(), h.Height(), count, suffix, type,
              compression);
}

void WriteHeader(PcxContext& p, ReaderDocument& doc) {
  PsImageParams params = DocumentParams(p.args);
  params.rowOrder = TopDown;
  params.width = p.width;
  params.height = p.height;
  params.bits = p.totalBits == 24 ? 8 : p.totalBits;
  params.paletteCount = static_cast<uint16_t>(1u << p.totalBits);  // 0 for 24 bits
  if (p.header.bitsPerPlane == 1 && p.header.planes == 3) params.paletteCount = 8;  // EGA: 8 of 16
  if (!p.colour || p.totalBits == 1)
    params.kind = ImageKind::Gray;
  else
    params.kind = p.totalBits == 24 ? ImageKind::Rgb : ImageKind::Indexed;
  if (p.totalBits == 1 && p.twoColour.form == TwoColourForm::Gray) params.bits = 8;
  if (p.totalBits == 1 && p.twoColour.form == TwoColourForm::Indexed) params.kind = ImageKind::Indexed;
  doc.WriteHeader(params);
}

// Reads the colour table of 4- and 8-bit pictures.
ResultCode ReadColourTable(PcxContext& p) {
  FILE* in = p.args.in;
  if (p.totalBits == 1) {
    PcxTwoColours(p.header, p.colourTable);
    p.entries = 2;
  } else if (p.totalBits == 2 || p.totalBits == 4) {
    // The header palette: 4 entries for 2-bit pixels, 8 for EGA's three
    // planes, 16 for four planes or packed 4-bit pixels.
    std::memcpy(p.colourTable, p.header.palette, sizeof p.header.palette);
    p.entries = static_cast<uint16_t>(p.totalBits == 2 ? 4 : p.header.planes == 3 ? 8 : 16);
  } else if (p.totalBits == 8) {
    if (SeekInput(in, -kPaletteTrailerBytes, SEEK_END) != 0) return rc::Truncated;
    uint8_t marker = 0;
    uint16_t n = 1;
    if (ReadInput(&marker, in, n) != rc::Ok) return rc::Truncated;
    if (marker != 0x0C && marker != 0x0A) return rc::Malformed;
    n = sizeof p.colourTable;
    if (ReadInput(p.colourTable, in, n) != rc::Ok) return rc::Truncated;
    p.entries = static_cast<uint16_t>(n / 3);
  }
  return rc::Ok;
}

// Rebuilds a row of pixels from the planes of the scan line; returns it.
uint8_t* RebuildRow(PcxContext& p) {
  const uint16_t bpl = p.header.bytesPerLine;
  const uint8_t* planes = p.planes.data();
  uint8_t* row = p.row.data();
  if (p.totalBits == 24 && p.header.planes == 4) {
    const uint8_t* alpha = planes + 3u * bpl;
    for (uint32_t j = 0; j < bpl; ++j) {
      row[3 * j] = OverWhite(planes[j], alpha[j]);
      row[3 * j + 1] = OverWhite(planes[bpl + j], alpha[j]);
      row[3 * j + 2] = OverWhite(planes[2u * bpl + j], alpha[j]);
    }
    return row;
  }
  if (p.totalBits == 24) {
    for (uint32_t j = 0; j < bpl; ++j) {
      row[3 * j] = planes[j];
      row[3 * j + 1] = planes[bpl + j];
      row[3 * j + 2] = planes[2u * bpl + j];
    }
    return row;
  }
  if (p.header.bitsPerPlane == 1 && (p.header.planes == 2 || p.header.planes == 3)) {
    // Plane k gives bit k of each index, packed at 2 bits (two planes) or 4
    // bits (three), the first pixel in the high bits.
    const uint32_t n = p.header.planes;
    const uint32_t bits = p.totalBits;
    std::memset(row, 0, PackedRowBytes(8u * bpl, static_cast<uint16_t>(bits)));
    for (uint32_t x = 0; x < 8u * bpl; ++x) {
      unsigned index = 0;
      for (uint32_t k = 0; k < n; ++k) index |= ((planes[k * bpl + (x >> 3)] >> (7 - (x & 7))) & 1u) << k;
      const uint32_t at = x * bits;
      row[at >> 3] = static_cast<uint8_t>(row[at >> 3] | (index << (8 - bits - (at & 7))));
    }
    return row;
  }
  if (p.totalBits == 4 && p.header.planes == 4) {
    // Plane k gives bit k of each pixel; two 4-bit pixels a byte, the first high.
    for (uint32_t j = 0; j < bpl; ++j) {
      const uint8_t p0 = planes[j], p1 = planes[bpl + j], p2 = planes[2u * bpl + j],
                    p3 = planes[3u * bpl + j];
      uint8_t pixels[8];
      for (int m = 7, i = 0; m >= 0; --m, ++i)
        pixels[i] = static_cast<uint8_t>(((p0 >> m) & 1) | (((p1 >> m) & 1) << 1) | (((p2 >> m) & 1) << 2) |
                                         (((p3 >> m) & 1) << 3));
      for (int i = 0; i < 4; ++i)
        row[4 * j + i] = static_cast<uint8_t>((pixels[2 * i] << 4) | pixels[2 * i + 1]);
    }
    return row;
  }
  if (p.totalBits == 1 && p.twoColour.form == TwoColourForm::Gray) {
    BitsToGray(planes, p.width, p.twoColour.gray, row);
    return row;
  }
  return p.planes.data();
}

// Gray mode: colour rows become gray rows, in place; then /i.
void ConvertToGray(PcxContext& p, uint8_t* row, uint32_t count) {
  if (p.totalBits == 24)
    RgbToGray(row, count);
  else if (p.totalBits != 1)
    IndicesToGray(row, count, p.totalBits, p.gray);
  else if (p.twoColour.form == TwoColourForm::BilevelInverted)
    InvertBytes(row, count);
  if (p.invert) InvertBytes(row, count);
}

ResultCode ConvertRows(PcxContext& p) {
  FILE* in = p.args.in;
  p.invert = IsInverted(p.args.colourFlags) &&
             ((p.totalBits == 1 && p.twoColour.form != TwoColourForm::Indexed) || p.totalBits == 24);
  p.warning = RgbInversionRule(p.invert, p.colour && p.totalBits == 24);
  ResultCode r = ReadColourTable(p);
  if (r != rc::Ok) return r;

  const uint16_t bpl = p.header.bytesPerLine;
  const uint32_t lineBytes = static_cast<uint32_t>(bpl) * p.header.planes;
  const bool grayBits = p.totalBits == 1 && p.twoColour.form == TwoColourForm::Gray;
  // The rebuilt row: RGB of 24- and 32-bit lines, the indices of planar
  // lines (8 pixels a plane byte), the gray bytes of a two-colour row.
  const bool rebuilt = p.header.planes > 1 || grayBits;
  uint32_t rowBytes = lineBytes;
  if (p.totalBits == 24 && 3u * bpl > rowBytes) rowBytes = 3u * bpl;
  if (p.header.planes > 1 && p.totalBits < 8 && 4u * bpl > rowBytes) rowBytes = 4u * bpl;
  if (grayBits && p.width > rowBytes) rowBytes = p.width;
  if (rebuilt && !p.row.Allocate(rowBytes)) return rc::NoMemory;
  if (!p.planes.Allocate(lineBytes)) return rc::NoMemory;

  uint32_t rowLength = (p.totalBits == 24 && !p.colour) ? bpl : lineBytes;
  if (p.totalBits == 24 && p.colour) rowLength = 3u * bpl;
  if (grayBits && rowLength < p.width) rowLength = p.width;
  const uint16_t sent = grayBits ? p.width : static_cast<uint16_t>(PcxSentRowBytes(p.header, p.colour));
  // The encode buffers are sized for the longest row sent: planar lines of
  // fewer than 8 bits go out as 4-bit indices, longer than the stored line.
  if (rowLength < sent) rowLength = sent;
  r = SetupBuffers(p.ro, kInputWindowSize, rowLength, 0, sent);
  if (r != rc::Ok) return r;
  p.decoder.source.Reset(in, p.ro.buffers.input);

  // A two-colour picture sent as Indexed data has its palette written as
  // any other; as bilevel or gray data it has none.
  const bool indexed1 = p.totalBits == 1 && p.twoColour.form == TwoColourForm::Indexed;
  WritePalette(p.args.colourFlags, indexed1 ? 8 : p.totalBits, p.args.out, p.colourTable, p.entries);
  MakeGrayTable(p.colourTable, p.gray);
  SeekInput(in, kDataOffset, SEEK_SET);

  ResultCode rowStatus = rc::Ok;
  uint16_t r0 = 1;
  for (; r0 <= p.height; ++r0) {
    PrintProgress(r0, static_cast<float>(r0) / p.height * 100.0f);
    rowStatus = DecodePcxLine(p.decoder, p.planes.data(), lineBytes);
    uint8_t* row = RebuildRow(p);
    if (!p.colour) ConvertToGray(p, row, sent);
    // An odd width leaves a pixel of plane padding in the last nibble; the
    // Level-1 procedures look it up in the palette too, so it is sent as 0.
    if (p.colour && p.totalBits == 4 && (p.width & 1)) row[sent - 1] &= 0xF0;
    if (p.colour && p.totalBits == 2 && (p.width & 3))
      row[sent - 1] = static_cast<uint8_t>(row[sent - 1] & (0xFF00u >> (2 * (p.width & 3))));
    if (rowStatus != rc::Ok && r0 == 1) return rc::Truncated;  // not one complete row
    if (!SendRow(p.ro, row, sent)) break;
    if (p.decoder.sawLiteralC0) p.warning = rc::WarnMalformed;
    if (rowStatus != rc::Ok) break;
  }
  if (rowStatus != rc::Ok && r0 < p.height) rowStatus = EmitFillerRows(p.ro, r0, p.height, sent);

  FinishRows(p.ro);
  return rowStatus != rc::Ok ? rowStatus : p.warning;
}

}  // namespace

ReaderResult ReadPcx(const ReaderArgs& args) {
  FILE* in = args.in;
  uint8_t bytes[kPcxHeaderBytes] = {};
  uint16_t n = 2;
  ResultCode r = ReadInput(bytes, in, n);
  if (r == rc::Truncated || !PcxSignatureMatches(bytes, n)) {
    return DeclineFile(args);
  }
  if (r != rc::Ok) return rc::Truncated;
  n = kPcxHeaderBytes - 2;
  r = ReadInput(bytes + 2, in, n);
  if (r == rc::Truncated) return rc::Truncated;
  if (!PcxSignatureMatches(bytes, 3)) {
    return DeclineFile(args);
  }
  if (r != rc::Ok) return rc::Truncated;

  PcxContext p(args);
  ReaderDocument doc(args);
  ParsePcxHeader(bytes, sizeof bytes, p.header);
  Describe(p.header);
  r = CheckPcxHeader(p.header, args.colourFlags);
  if (r != rc::Ok) return r;

  p.width = static_cast<uint16_t>(p.header.Width());
  p.height = static_cast<uint16_t>(p.header.Height());
  p.totalBits = PixelBits(p.header);
  p.colour = IsColour(args.colourFlags);
  if (p.totalBits == 1) {
    uint8_t rgb[6];
    PcxTwoColours(p.header, rgb);
    p.twoColour = PlanTwoColour(rgb, 2, p.colour);
  }
  WriteHeader(p, doc);
  return doc.Close(ConvertRows(p));
}

}  // namespace kestrav
