// Windows and OS/2 device-independent bitmaps: 1, 4, 8 and 24 bits per pixel,
// uncompressed, RLE8 or RLE4. Rows are stored bottom row first (top first when
// the height is negative) and are sent in file order.
#include "readers/bmp.h"

#include <cstdio>
#include <cstring>

#include "base/cursor.h"
#include "io/console.h"
#include "io/describe.h"
#include "io/progress.h"
#include "io/input.h"
#include "io/palette.h"
#include "io/row_output.h"
#include "io/pixels.h"
#include "ps/document.h"
#include "readers/reader.h"

namespace kestrav {

namespace {

inline uint32_t BmpRowPadding(uint32_t rowBytes) { return (4 - rowBytes % 4) % 4; }


// Everything one BMP conversion keeps.
struct BmpContext {
  const ReaderArgs& args;
  RowOutput ro;
  BmpHeader header;
  bool colour = false;
  bool invert = false;
  bool rle = false;
  uint32_t rowBytes = 0;   // pixel bytes of a stored row
  uint32_t padding = 0;    // bytes after them up to a multiple of 4
  uint32_t sentBytes = 0;  // bytes sent per row
  uint8_t palette[kPaletteTableSize] = {};
  uint8_t gray[256] = {};  // of the palette entries, after WritePalette
  ResultCode pending = rc::Ok;

  explicit BmpContext(const ReaderArgs& a)
      : args(a), ro(ReaderRowOutput(a)) {}
};

const char* ColourCountText(uint32_t colours, char* scratch, size_t size) {
  switch (colours) {
    case 0: return kColourCountText[24];
    case 2: return kColourCountText[1];
    case 16: return kColourCountText[4];
    case 256: return kColourCountText[8];
  }
  std::snprintf(scratch, size, "%d", static_cast<int16_t>(colours & 0xFFFF));
  return scratch;
}

void PrintDescription(const BmpHeader& h) {
  const char* name = h.headerKind == BmpHeaderKind::Windows ? "BMP(win)" : "BMP(os2)";
  uint16_t type = TypeUnknown;
  uint16_t comp = CompUnknown;
  switch (h.bits) {
    case 1:
      type = TypeBiLevel;
      comp = h.compression == 0 ? CompNone : CompUnknown;
      break;
    case 4:
      type = TypeIndex;
      comp = h.compression == 0 ? CompNone : h.compression == 2 ? CompRle : CompUnknown;
      break;
    case 8:
      type = TypeIndex;
      comp = h.compression == 0 ? CompNone : h.compression == 1 ? CompRle : CompUnknown;
      break;
    default:
      type = h.bits == 24 ? TypeRgb : TypeUnknown;
      comp = h.compression == 0                            ? CompNone
             : (h.compression == 1 || h.compression == 2) ? CompRle
                                                           : CompUnknown;
      break;
  }
  char scratch[16];
  std::fprintf(MessageStream(), "%s-%dx%dx%s%s Image-%s Compression-%s\n", name, static_cast<int>(h.width & 0xFFFF),
              static_cast<int>(h.height & 0xFFFF),
              ColourCountText(h.coloursUsed, scratch, sizeof scratch),
              kColourSuffixText[h.bits == 1 ? 1 : 0], kImageTypeText[type], kCompressionText[comp]);
}

// Reads one uncompressed row through the input window. Returns 0 or 1 (end
// of input); the row is left where it lies in the window.
ResultCode ReadPlainRow(BmpContext& c, InputWindow& window, uint8_t*& row, ResultCode& rowStatus) {
  uint16_t want = static_cast<uint16_t>(c.rowBytes + c.padding);
  if (NextInputWindow(want, row, window, c.args.in) != 0) return 1;
  for (uint32_t k = c.rowBytes; k < want; ++k)
    if (row[k] != 0) rowStatus = rc::WarnEol;
  if (c.header.bits == 24)
    for (uint32_t s = 0; s + 2 < c.rowBytes; s += 3) std::swap(row[s], row[s + 2]);
  return 0;
}

// Gray conversion and inversion of one row, in place.
void ConvertRow(BmpContext& c, uint8_t* row) {
  uint16_t bits = c.header.bits;
  if (!c.colour) {
    if (bits == 24)
      RgbToGray(row, c.rowBytes / 3);
    else
      IndicesToGray(row, c.rowBytes, bits, c.gray);
  } else if (bits == 4 && (c.header.width & 1)) {
    // The unused low nibble of the last byte goes out as index 0: the Level-1
    // procedures look every nibble up in the palette.
    row[c.rowBytes - 1] &= 0xF0;
  }
  if (c.invert) InvertBytes(row, c.sentBytes);
}

ResultCode ConvertRows(BmpContext& c) {
  const BmpHeader& h = c.header;
  const uint16_t height = static_cast<uint16_t>(h.height);
  RowOutput& ro = c.ro;

  // The palette sits directly behind the headers, whatever the data offset says.
  bool windows = h.headerKind == BmpHeaderKind::Windows;
  const uint32_t infoSize = windows ? kBmpWindowsHeaderSize : kBmpOs2HeaderSize;
  SeekInput(c.args.in, static_cast<int32_t>(kBmpFileHeaderSize + infoSize), SEEK_SET);
  if (h.bits <= 8) {
    uint16_t entrySize = windows ? 4 : 3;
    uint8_t raw[256 * 4];
    uint16_t n = static_cast<uint16_t>(h.coloursUsed * entrySize);
    if (ReadInput(raw, c.args.in, n) != rc::Ok) return rc::Truncated;
    ReadBgrPalette(raw, n, h.coloursUsed, entrySize, c.palette);
  }
  WritePalette(c.args.colourFlags, h.bits, c.args.out, c.palette, static_cast<uint16_t>(h.coloursUsed));
  MakeGrayTable(c.palette, c.gray);

  ResultCode r = SetupBuffers(ro, kInputWindowSize, c.sentBytes,
                              static_cast<uint16_t>(c.rle ? c.rowBytes : 0));
  if (r != rc::Ok) return r;
  SeekInput(c.args.in, static_cast<int32_t>(h.dataOffset), SEEK_SET);

  InputWindow window;
  window.Reset(ro.buffers.input);
  ByteSource source;
  source.Reset(c.args.in, ro.buffers.input);
  BmpRleDecoder rle;
  rle.source = &source;
  rle.row = ro.buffers.work.data();
  rle.rowBytes = c.rowBytes;
  rle.rle4 = h.compression == 2;

  ResultCode rowResult = rc::Ok;
  for (uint32_t row = 1; row <= height; ++row) {
    PrintProgress(row, static_cast<double>(row) / height * 100.0);
    ResultCode rowStatus = rc::Ok;
    uint8_t* data = nullptr;
    ResultCode read;
    if (c.rle) {
      read = DecodeBmpRleRow(rle, rowStatus);
      data = rle.row;
    } else {
      read = ReadPlainRow(c, window, data, rowStatus);
    }
    if (read != 0) {
      rowResult = EmitFillerRows(ro, static_cast<uint16_t>(row - 1), height, static_cast<uint16_t>(c.sentBytes));
      break;
    }
    ConvertRow(c, data);
    if (!SendRow(ro, data, static_cast<uint16_t>(c.sentBytes))) break;
    if (rowStatus != rc::Ok) c.pending = rowStatus;
  }
  FinishRows(ro);
  return rowResult != rc::Ok ? rowResult : c.pending;
}

}  // namespace

uint32_t BmpRowBytes(uint32_t width, uint16_t bits) {
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return 0;
  return PackedRowBytes(width, bits);
}

bool ParseBmpInfoHeader(const uint8_t* info, size_t size, BmpHeader& h) {
  ByteCursor cur(info, size);
  uint32_t headerSize = cur.U32LE();
  if (headerSize == kBmpWindowsHeaderSize) {
    h.headerKind = BmpHeaderKind::Windows;
    h.width = cur.U32LE();
    // A negative height marks a bitmap stored top row first.
    int32_t height = static_cast<int32_t>(cur.U32LE());
    h.topDown = height < 0;
    h.height = h.topDown ? static_cast<uint32_t>(-static_cast<int64_t>(height)) : static_cast<uint32_t>(height);
    cur.U16LE();  // planes
    h.bits = cur.U16LE();
    h.compression = cur.U32LE();
    cur.Skip(12);  // image size, resolutions
    h.coloursUsed = cur.U32LE();
    cur.U32LE();  // important colours
  } else if (headerSize == kBmpOs2HeaderSize) {
    h.headerKind = BmpHeaderKind::Os2;
    h.width = cur.U16LE();
    h.height = cur.U16LE();
    h.topDown = false;
    cur.U16LE();  // planes
    h.bits = cur.U16LE();
    h.compression = 0;
    h.coloursUsed = 0;
  } else {
    return false;
  }
  if (!cur.ok()) return false;
  if (h.coloursUsed == 0) {
    switch (h.bits) {
      case 1: h.coloursUsed = 2; break;
      case 4: h.coloursUsed = 16; break;
      case 8: h.coloursUsed = 256; break;
      case 24: h.coloursUsed = 0; break;
      default: h.coloursUsed = h.bits < 16 ? (1u << h.bits) : 0; break;
    }
  } else if (h.bits == 24 && h.coloursUsed == 16777216) {
    h.coloursUsed = 0;
  }
  return true;
}

ResultCode CheckBmpHeader(const BmpHeader& h) {
  const bool known = h.bits == 1 || h.bits == 4 || h.bits == 8 || h.bits == 24;
  ResultCode r = rc::Ok;
  if (!known && h.coloursUsed == 0) r = rc::BadBitPlane;
  if (h.coloursUsed > 256) r = rc::UnsupportedSubtype;
  // Widths and heights are 16-bit counts; a larger one is not cut down to
  // its low bits, and a stored row must fit the input window.
  if (h.width == 0 || h.height == 0 || h.width > 0xFFFF || h.height > 0xFFFF ||
      (known && BmpRowBytes(h.width, h.bits) + BmpRowPadding(BmpRowBytes(h.width, h.bits)) > kBmpMaxRowBytes))
    r = rc::BadDimension;
  switch (h.bits) {
    case 1:
      if (h.coloursUsed > 2) r = rc::BadBitPlane;
      if (h.compression != 0) r = rc::UnknownCompression;
      break;
    case 4:
      if (h.coloursUsed > 16) r = rc::BadBitPlane;
      if (h.compression != 0 && h.compression != 2) r = rc::UnknownCompression;
      break;
    case 8:
      if (h.compression != 0 && h.compression != 1) r = rc::UnknownCompression;
      break;
    case 24:
      if (h.compression == 1 || h.compression == 2)
        r = rc::UnsupportedCompression;
      else if (h.compression != 0)
        r = rc::UnknownCompression;
      break;
    default:
      r = rc::BadBitPlane;
      break;
  }
  return r;
}

ResultCode DecodeBmpRleRow(BmpRleDecoder& d, ResultCode& rowStatus) {
  const uint32_t n = d.rowBytes;
  uint32_t i = 0;
  uint8_t c, v;
  for (;;) {
    if (!d.source->Next(c)) return 1;
    if (c != 0) {
      // Encoded run: the value byte c times (RLE4: c pixels, rounded up to bytes).
      uint32_t count = d.rle4 ? (c + 1u) / 2 : c;
      if (!d.source->Next(v)) return 1;
      if (i >= n) {
        // A run that starts past the row end is dropped; the row goes on to
        // its end-of-line code so that the next row starts where it should.
        rowStatus = rc::WarnMalformed;
        continue;
      }
      for (; count > 0 && i < n; --count) d.row[i++] = v;
      continue;
    }
    uint8_t e;
    if (!d.source->Next(e)) return 1;
    if (e == 0 || e == 1) {  // end of line, end of bitmap
      if (i != n) rowStatus = rc::WarnMalformed;
      return 0;
    }
    if (e == 2) {  // delta: its two bytes are read and the position stays
      if (!d.source->Next(v) || !d.source->Next(v)) return 1;
      continue;
    }
    // Absolute run of e bytes (RLE4: e pixels), padded to an even length. All
    // of its bytes are consumed; those past the row end are dropped.
    uint32_t count = d.rle4 ? (e + 1u) / 2 : e;
    if (i >= n) rowStatus = rc::WarnMalformed;
    for (uint32_t k = 0; k < count; ++k) {
      if (!d.source->Next(v)) return 1;
      if (i < n) d.row[i++] = v;
    }
    if (count & 1)
      if (!d.source->Next(v)) return 1;
  }
}

ReaderResult ReadBmp(const ReaderArgs& args) {
  uint8_t fileHeader[kBmpFileHeaderSize];
  uint16_t n = kBmpFileHeaderSize;
  ResultCode r = ReadInput(fileHeader, args.in, n);
  // A file too short for the file header is ours only when what it holds
  // starts like the signature.
  bool signature = (n >= 2 && fileHeader[0] == 'B' && fileHeader[1] == 'M') || (n == 1 && fileHeader[0] == 'B');
  if (!signature) return DeclineFile(args);
  if (r != rc::Ok) return rc::Truncated;

  BmpContext c(args);
  ReaderDocument doc(args);
  ByteCursor fh(fileHeader, sizeof fileHeader);
  fh.Skip(10);
  c.header.dataOffset = fh.U32LE();

  uint8_t info[kBmpWindowsHeaderSize];
  n = 4;
  if (ReadInput(info, args.in, n) != rc::Ok) return rc::Truncated;
  uint32_t headerSize = ByteCursor(info, 4).U32LE();
  if (headerSize != kBmpWindowsHeaderSize && headerSize != kBmpOs2HeaderSize) return rc::Malformed;
  n = static_cast<uint16_t>(headerSize - 4);
  if (ReadInput(info + 4, args.in, n) != rc::Ok) return rc::Truncated;
  if (!ParseBmpInfoHeader(info, headerSize, c.header)) return rc::Truncated;

  BmpHeader& h = c.header;
  ResultCode pending = CheckBmpHeader(h);
  PrintDescription(h);
  if (pending != rc::Ok) return pending;

  c.colour = IsColour(args.colourFlags);
  if (c.colour && h.bits == 1) return rc::GrayNoColour;
  ImageKind kind = ImageKind::Gray;
  if (c.colour) kind = h.bits == 24 ? ImageKind::Rgb : ImageKind::Indexed;

  c.rle = h.compression != 0;
  c.rowBytes = BmpRowBytes(h.width, h.bits);
  c.padding = BmpRowPadding(c.rowBytes);
  c.sentBytes = (h.bits == 24 && !c.colour) ? h.width : c.rowBytes;
  // Palette pictures are inverted through their palette entry 0.
  c.invert = IsInverted(args.colourFlags) && h.bits != 4 && h.bits != 8;
  c.pending = RgbInversionRule(c.invert, c.colour);

  PsImageParams p = DocumentParams(args);
  p.rowOrder = h.topDown ? TopDown : BottomUp;
  p.width = static_cast<uint16_t>(h.width);
  p.height = static_cast<uint16_t>(h.height);
  p.bits = h.bits == 24 ? 8 : h.bits;
  p.paletteCount = static_cast<uint16_t>(h.coloursUsed);
  p.kind = kind;
  doc.WriteHeader(p);
  return doc.Close(ConvertRows(c));
}

}  // namespace kestrav
