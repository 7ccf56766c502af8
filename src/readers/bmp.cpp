// Windows and OS/2 device-independent bitmaps: 1, 4, 8, 16, 24 and 32 bits
// per pixel, uncompressed, RLE8, RLE4 or with bit-field masks. Rows are stored
// bottom row first (top first when the height is negative) and are sent in
// file order. 16- and 32-bit pixels go out as RGB, with any alpha composited
// over white paper.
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

// One channel of a 16- or 32-bit pixel: its mask's lowest bit and the
// channel's largest value, which is scaled to 255.
struct BmpChannel {
  uint32_t mask = 0;
  uint32_t shift = 0;
  uint32_t max = 0;
};

BmpChannel MakeChannel(uint32_t mask) {
  BmpChannel ch;
  ch.mask = mask;
  if (mask == 0) return ch;
  while (!((mask >> ch.shift) & 1)) ++ch.shift;
  ch.max = mask >> ch.shift;
  return ch;
}

inline uint8_t ChannelValue(const BmpChannel& ch, uint32_t pixel) {
  if (ch.max == 0) return 0;
  uint32_t v = (pixel & ch.mask) >> ch.shift;
  if (ch.max == 255) return static_cast<uint8_t>(v);
  return static_cast<uint8_t>((uint64_t(v) * 255 + ch.max / 2) / ch.max);
}

// Everything one BMP conversion keeps.
struct BmpContext {
  const ReaderArgs& args;
  RowOutput ro;
  BmpHeader header;
  bool colour = false;
  bool invert = false;
  bool rle = false;
  bool alpha = false;      // 16/32 bits: an alpha mask, and some pixel not 0 in it
  uint32_t rowBytes = 0;   // pixel bytes of a stored row
  uint32_t padding = 0;    // bytes after them up to a multiple of 4
  uint32_t sentBytes = 0;  // bytes sent per row
  TwoColourPlan twoColour;  // 1 bit
  BmpChannel channels[4];   // 16/32 bits: red, green, blue, alpha
  uint8_t palette[kPaletteTableSize] = {};
  uint8_t gray[256] = {};  // of the palette entries, after WritePalette
  ResultCode pending = rc::Ok;

  explicit BmpContext(const ReaderArgs& a)
      : args(a), ro(ReaderRowOutput(a)) {}
};

bool HasPixelMasks(uint16_t bits) { return bits == 16 || bits == 32; }

const char* ColourCountText(uint32_t colours, char* scratch, size_t size) {
  switch (colours) {
    case 0: return kColourCountText[24];
    case 2: return kColourCountText[1];
    case 16: return kColourCountText[4];
    case 256: return kColourCountText[8];
  }
  std::snprintf(scratch, size, "%u", unsigned(colours));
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
    case 16:
    case 32:
      type = h.masks[3] != 0 && h.compression != kBmpRgb ? TypeRgba : TypeRgb;
      comp = h.compression == kBmpRgb || h.compression == kBmpBitfields || h.compression == kBmpAlphaBitfields
                 ? CompNone
                 : CompUnknown;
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

inline uint32_t PixelAt(const uint8_t* row, uint32_t x, uint16_t bits) {
  if (bits == 16) return uint32_t(row[2 * x]) | uint32_t(row[2 * x + 1]) << 8;
  const uint8_t* p = row + 4 * x;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// 16/32 bits: true when some pixel of the picture has a non-zero alpha. A
// picture whose alpha is 0 throughout is opaque (most writers store "no
// alpha" that way), so the whole data are looked at before the first row.
// Reads through the input window and leaves the file where the data start.
bool AnyAlpha(BmpContext& c) {
  const BmpHeader& h = c.header;
  InputWindow window;
  window.Reset(c.ro.buffers.input);
  const uint16_t want = static_cast<uint16_t>(c.rowBytes + c.padding);
  bool found = false;
  const uint8_t* row = nullptr;
  for (uint32_t y = 0; y < h.height && !found; ++y) {
    if (NextInputWindow(want, row, window, c.args.in) != 0) break;
    for (uint32_t x = 0; x < h.width; ++x)
      if (PixelAt(row, x, h.bits) & c.channels[3].mask) {
        found = true;
        break;
      }
  }
  SeekInput(c.args.in, static_cast<int32_t>(h.dataOffset), SEEK_SET);
  return found;
}

// Reads one uncompressed row through the input window. Returns 0 or 1 (end
// of input); the row is left where it lies in the window. Padding bytes that
// are not 0 are common and mean nothing.
ResultCode ReadPlainRow(BmpContext& c, InputWindow& window, uint8_t*& row) {
  uint16_t want = static_cast<uint16_t>(c.rowBytes + c.padding);
  if (NextInputWindow(want, row, window, c.args.in) != 0) return 1;
  if (c.header.bits == 24)
    for (uint32_t s = 0; s + 2 < c.rowBytes; s += 3) std::swap(row[s], row[s + 2]);
  return 0;
}

// 16/32 bits: one stored row to RGB triples in `out`, composited over white.
void UnpackMaskedRow(const BmpContext& c, const uint8_t* row, uint8_t* out) {
  const uint16_t bits = c.header.bits;
  for (uint32_t x = 0; x < c.header.width; ++x, out += 3) {
    uint32_t pixel = PixelAt(row, x, bits);
    uint8_t r = ChannelValue(c.channels[0], pixel);
    uint8_t g = ChannelValue(c.channels[1], pixel);
    uint8_t b = ChannelValue(c.channels[2], pixel);
    if (c.alpha) {
      uint8_t a = ChannelValue(c.channels[3], pixel);
      r = OverWhite(r, a);
      g = OverWhite(g, a);
      b = OverWhite(b, a);
    }
    out[0] = r;
    out[1] = g;
    out[2] = b;
  }
}

// Gray conversion and inversion of one row; returns the bytes to send (the
// row itself, or the work buffer when the row changes size).
uint8_t* ConvertRow(BmpContext& c, uint8_t* row) {
  uint16_t bits = c.header.bits;
  uint8_t* out = row;
  if (HasPixelMasks(bits)) {
    out = c.ro.buffers.work.data();
    UnpackMaskedRow(c, row, out);
    if (!c.colour) RgbToGray(out, c.header.width);
  } else if (bits == 1) {
    if (c.twoColour.form == TwoColourForm::Gray) {
      out = c.ro.buffers.work.data();
      BitsToGray(row, c.header.width, c.twoColour.gray, out);
    } else if (c.twoColour.form == TwoColourForm::BilevelInverted) {
      InvertBytes(row, c.rowBytes);
    }
  } else if (!c.colour) {
    if (bits == 24)
      RgbToGray(row, c.rowBytes / 3);
    else
      IndicesToGray(row, c.rowBytes, bits, c.gray);
  } else if (bits == 4 && (c.header.width & 1)) {
    // The unused low nibble of the last byte goes out as index 0: the Level-1
    // procedures look every nibble up in the palette.
    row[c.rowBytes - 1] &= 0xF0;
  }
  if (c.invert) InvertBytes(out, c.sentBytes);
  return out;
}

ResultCode ConvertRows(BmpContext& c) {
  const BmpHeader& h = c.header;
  const uint16_t height = static_cast<uint16_t>(h.height);
  RowOutput& ro = c.ro;

  // The palette sits directly behind the headers (and the masks that follow
  // a 40-byte header), whatever the data offset says.
  bool os2v1 = h.headerSize == kBmpOs2HeaderSize;
  SeekInput(c.args.in, static_cast<int32_t>(kBmpFileHeaderSize + h.headerSize + h.maskBytes), SEEK_SET);
  if (h.bits <= 8) {
    uint16_t entrySize = os2v1 ? 3 : 4;
    uint8_t raw[256 * 4];
    uint16_t n = static_cast<uint16_t>(h.coloursUsed * entrySize);
    if (ReadInput(raw, c.args.in, n) != rc::Ok) return rc::Truncated;
    ReadBgrPalette(raw, n, h.coloursUsed, entrySize, c.palette);
  }
  if (h.bits == 1) {
    // Two-colour pictures print their palette's colours; sent as indices in
    // colour, they take the palette rule of every indexed picture.
    if (c.twoColour.form == TwoColourForm::Indexed)
      WritePalette(c.args.colourFlags, 8, c.args.out, c.palette, static_cast<uint16_t>(h.coloursUsed));
  } else {
    WritePalette(c.args.colourFlags, h.bits, c.args.out, c.palette, static_cast<uint16_t>(h.coloursUsed));
  }
  MakeGrayTable(c.palette, c.gray);

  uint32_t work = 0;
  if (c.rle) work = c.rowBytes;
  if (HasPixelMasks(h.bits)) work = 3 * h.width;
  if (h.bits == 1 && c.twoColour.form == TwoColourForm::Gray) work = h.width;
  ResultCode r = SetupBuffers(ro, kInputWindowSize, c.sentBytes, static_cast<uint16_t>(work));
  if (r != rc::Ok) return r;
  SeekInput(c.args.in, static_cast<int32_t>(h.dataOffset), SEEK_SET);
  if (HasPixelMasks(h.bits) && c.channels[3].mask != 0) c.alpha = AnyAlpha(c);

  InputWindow window;
  window.Reset(ro.buffers.input);
  ByteSource source;
  source.Reset(c.args.in, ro.buffers.input);
  BmpRleDecoder rle;
  rle.source = &source;
  rle.row = ro.buffers.work.data();
  rle.rowBytes = c.rowBytes;
  rle.rle4 = h.compression == kBmpRle4;
  rle.width = h.width;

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
      read = ReadPlainRow(c, window, data);
    }
    if (read != 0) {
      rowResult = EmitFillerRows(ro, static_cast<uint16_t>(row - 1), height, static_cast<uint16_t>(c.sentBytes));
      break;
    }
    data = ConvertRow(c, data);
    if (!SendRow(ro, data, static_cast<uint16_t>(c.sentBytes))) break;
    if (rowStatus != rc::Ok) c.pending = rowStatus;
  }
  FinishRows(ro);
  return rowResult != rc::Ok ? rowResult : c.pending;
}

// RLE4 pixels: pixel x is the high nibble of byte x / 2 when x is even.
inline void PutNibble(uint8_t* row, uint32_t x, uint8_t v) {
  uint8_t& b = row[x >> 1];
  b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | (v & 0x0F)) : static_cast<uint8_t>((b & 0x0F) | (v << 4));
}

// `count` pixels from pixel x of a row of 4-bit pixels alternating the
// high and the low nibble of `v`, whole bytes at a time.
void PutRun4(uint8_t* row, uint32_t x, uint32_t count, uint8_t v) {
  if (count == 0) return;
  if (x & 1) {
    PutNibble(row, x++, static_cast<uint8_t>(v >> 4));
    --count;
    v = static_cast<uint8_t>((v << 4) | (v >> 4));
  }
  std::memset(row + (x >> 1), v, count >> 1);
  if (count & 1) PutNibble(row, x + count - 1, static_cast<uint8_t>(v >> 4));
}

// Pixels x to end (not included) of a row become index 0.
void ClearPixels(const BmpRleDecoder& d, uint32_t x, uint32_t end) {
  if (x >= end) return;
  if (!d.rle4) {
    std::memset(d.row + x, 0, end - x);
    return;
  }
  PutRun4(d.row, x, end - x, 0);
}

}  // namespace

uint32_t BmpRowBytes(uint32_t width, uint16_t bits) {
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return 0;
  return PackedRowBytes(width, bits);
}

uint32_t BmpMaskBytes(uint32_t headerSize, uint32_t compression) {
  if (headerSize != kBmpWindowsHeaderSize) return 0;
  if (compression == kBmpBitfields) return 12;
  if (compression == kBmpAlphaBitfields) return 16;
  return 0;
}

namespace {

bool KnownHeaderSize(uint32_t size) {
  return size == kBmpOs2HeaderSize || (size >= 16 && size <= 64) || size == 108 || size == kBmpLongestHeaderSize;
}

bool WindowsHeaderSize(uint32_t size) {
  return size == 40 || size == 52 || size == 56 || size == 108 || size == kBmpLongestHeaderSize;
}

}  // namespace

bool ParseBmpInfoHeader(const uint8_t* info, size_t size, BmpHeader& h) {
  ByteCursor cur(info, size);
  uint32_t headerSize = cur.U32LE();
  if (!cur.ok() || !KnownHeaderSize(headerSize) || size < headerSize) return false;
  h.headerSize = headerSize;
  h.maskBytes = 0;
  for (uint32_t& m : h.masks) m = 0;
  if (headerSize == kBmpOs2HeaderSize) {
    h.headerKind = BmpHeaderKind::Os2;
    h.width = cur.U16LE();
    h.height = cur.U16LE();
    h.topDown = false;
    cur.U16LE();  // planes
    h.bits = cur.U16LE();
    h.compression = 0;
    h.coloursUsed = 0;
  } else {
    // The Windows layout; the OS/2 2.x headers share its first fields and may
    // end after any of them (the fields they leave out are 0).
    h.headerKind = WindowsHeaderSize(headerSize) ? BmpHeaderKind::Windows : BmpHeaderKind::Os2;
    auto field = [&](uint32_t at, uint32_t bytes) -> uint32_t {
      if (at + bytes > headerSize) return 0;
      ByteCursor f(info + at, bytes);
      return bytes == 2 ? f.U16LE() : f.U32LE();
    };
    h.width = field(4, 4);
    // A negative height marks a bitmap stored top row first.
    int32_t height = static_cast<int32_t>(field(8, 4));
    h.topDown = height < 0;
    h.height = h.topDown ? static_cast<uint32_t>(-static_cast<int64_t>(height)) : static_cast<uint32_t>(height);
    h.bits = static_cast<uint16_t>(field(14, 2));
    h.compression = field(16, 4);
    h.coloursUsed = field(32, 4);
    if (h.headerKind == BmpHeaderKind::Windows) {
      h.maskBytes = BmpMaskBytes(headerSize, h.compression);
      if (size < headerSize + h.maskBytes) return false;
      // The masks are the fields at 40 of the longer headers, or the bytes
      // behind a 40-byte header.
      ByteCursor m(info + 40, size - 40);
      if (h.compression == kBmpBitfields || h.compression == kBmpAlphaBitfields) {
        h.masks[0] = m.U32LE();
        h.masks[1] = m.U32LE();
        h.masks[2] = m.U32LE();
        if (headerSize >= 56 || h.compression == kBmpAlphaBitfields) h.masks[3] = m.U32LE();
      }
    }
  }
  if (!cur.ok()) return false;
  if (h.compression == kBmpRgb || h.headerKind == BmpHeaderKind::Os2) {
    if (h.bits == 16) {
      h.masks[0] = 0x7C00, h.masks[1] = 0x03E0, h.masks[2] = 0x001F, h.masks[3] = 0;
    } else if (h.bits == 32) {
      h.masks[0] = 0xFF0000, h.masks[1] = 0xFF00, h.masks[2] = 0xFF, h.masks[3] = 0xFF000000;
    }
  }
  if (h.coloursUsed == 0) {
    switch (h.bits) {
      case 1: h.coloursUsed = 2; break;
      case 4: h.coloursUsed = 16; break;
      case 8: h.coloursUsed = 256; break;
      case 24: h.coloursUsed = 0; break;
      default: h.coloursUsed = h.bits < 16 ? (1u << h.bits) : 0; break;
    }
  } else if (h.bits >= 16 && (h.coloursUsed == 16777216 || h.coloursUsed > 256)) {
    // A colour table on a true-colour picture is an optimisation hint for
    // palette displays; a long one is ignored.
    h.coloursUsed = 0;
  }
  return true;
}

ResultCode CheckBmpHeader(const BmpHeader& h) {
  const bool known = BmpRowBytes(1, h.bits) != 0;
  const bool masked = HasPixelMasks(h.bits);
  ResultCode r = rc::Ok;
  if (!known && h.coloursUsed == 0) r = rc::BadBitPlane;
  if (h.coloursUsed > 256) r = rc::UnsupportedSubtype;
  // Widths and heights are 16-bit counts; a larger one is not cut down to
  // its low bits, and a stored row must fit the input window (16 and 32-bit
  // rows also as the RGB row they are sent as).
  if (h.width == 0 || h.height == 0 || h.width > 0xFFFF || h.height > 0xFFFF ||
      (known && BmpRowBytes(h.width, h.bits) + BmpRowPadding(BmpRowBytes(h.width, h.bits)) > kBmpMaxRowBytes) ||
      (masked && 3 * h.width > kBmpMaxRowBytes))
    r = rc::BadDimension;
  const bool os2 = h.headerKind == BmpHeaderKind::Os2;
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
    case 16:
    case 32:
      if (os2 && h.compression != kBmpRgb)
        r = rc::UnsupportedCompression;  // OS/2 2.x Huffman 1D and RLE24
      else if (h.compression != kBmpRgb && h.compression != kBmpBitfields && h.compression != kBmpAlphaBitfields)
        r = rc::UnknownCompression;
      break;
    case 24:
      if (h.compression == 1 || h.compression == 2 || (os2 && h.compression == 4))
        r = rc::UnsupportedCompression;
      else if (h.compression != 0)
        r = rc::UnknownCompression;
      break;
    default:
      r = rc::BadBitPlane;
      break;
  }
  // A JPEG or PNG picture stored in the bitmap is a kind of file this reader
  // does not convert.
  if (!os2 && (h.compression == kBmpJpeg || h.compression == kBmpPng)) r = rc::UnsupportedSubtype;
  return r;
}

ResultCode DecodeBmpRleRow(BmpRleDecoder& d, ResultCode& rowStatus) {
  // n counts pixels; RLE8 pixels are bytes.
  const uint32_t n = d.width != 0 ? d.width : (d.rle4 ? 2 * d.rowBytes : d.rowBytes);
  if (d.ended || d.skipRows > 0) {
    // Passed over by a delta, or after the end of the bitmap.
    if (d.skipRows > 0) --d.skipRows;
    ClearPixels(d, 0, n);
    return 0;
  }
  uint32_t i = d.startColumn < n ? d.startColumn : n;
  ClearPixels(d, 0, i);
  d.startColumn = 0;
  uint8_t c, v;
  uint8_t literal[256];
  for (;;) {
    if (!d.source->Next(c)) return 1;
    if (c != 0) {
      // Encoded run: c pixels of the value byte (RLE4: its two nibbles in turn).
      if (!d.source->Next(v)) return 1;
      if (i >= n) {
        // A run that starts past the row end is dropped; the row goes on to
        // its end-of-line code so that the next row starts where it should.
        rowStatus = rc::WarnMalformed;
        continue;
      }
      uint32_t count = c < n - i ? c : n - i;
      if (d.rle4)
        PutRun4(d.row, i, count, v);
      else
        std::memset(d.row + i, v, count);
      i += count;
      continue;
    }
    uint8_t e;
    if (!d.source->Next(e)) return 1;
    if (e == 0) {  // end of line
      if (i != n) rowStatus = rc::WarnMalformed;
      return 0;
    }
    if (e == 1) {  // end of bitmap: the rest of the picture is index 0
      ClearPixels(d, i, n);
      d.ended = true;
      return 0;
    }
    if (e == 2) {  // delta: dx pixels right and dy rows up, passing over index 0
      uint8_t dx, dy;
      if (!d.source->Next(dx) || !d.source->Next(dy)) return 1;
      if (dy == 0) {
        uint32_t to = i + dx < n ? i + dx : n;
        ClearPixels(d, i, to);
        i = i > to ? i : to;
        continue;
      }
      ClearPixels(d, i, n);
      d.skipRows = dy - 1u;
      d.startColumn = i + dx;
      return 0;
    }
    // Absolute run of e pixels, its bytes padded to an even count. All of
    // them are consumed; pixels past the row end are dropped.
    const uint32_t bytes = d.rle4 ? (e + 1u) / 2 : e;
    if (d.source->Take(literal, bytes) != bytes) return 1;
    if (bytes & 1)
      if (!d.source->Next(v)) return 1;
    if (i >= n) {
      rowStatus = rc::WarnMalformed;
      continue;
    }
    uint32_t count = e < n - i ? e : n - i;
    if (!d.rle4) {
      std::memcpy(d.row + i, literal, count);
    } else if ((i & 1) == 0) {
      std::memcpy(d.row + i / 2, literal, count / 2);
      if (count & 1) PutNibble(d.row, i + count - 1, static_cast<uint8_t>(literal[count / 2] >> 4));
    } else {
      for (uint32_t k = 0; k < count; ++k)
        PutNibble(d.row, i + k, static_cast<uint8_t>((k & 1) ? literal[k / 2] & 0x0F : literal[k / 2] >> 4));
    }
    i += count;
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

  uint8_t info[kBmpLongestHeaderSize + 16];
  n = 4;
  if (ReadInput(info, args.in, n) != rc::Ok) return rc::Truncated;
  uint32_t headerSize = ByteCursor(info, 4).U32LE();
  if (!KnownHeaderSize(headerSize)) return rc::Malformed;
  n = static_cast<uint16_t>(headerSize - 4);
  if (ReadInput(info + 4, args.in, n) != rc::Ok) return rc::Truncated;
  uint32_t compression = headerSize >= 20 ? ByteCursor(info + 16, 4).U32LE() : 0;
  uint16_t maskBytes = static_cast<uint16_t>(BmpMaskBytes(headerSize, compression));
  n = maskBytes;
  if (maskBytes != 0 && ReadInput(info + headerSize, args.in, n) != rc::Ok) return rc::Truncated;
  if (!ParseBmpInfoHeader(info, headerSize + maskBytes, c.header)) return rc::Truncated;

  BmpHeader& h = c.header;
  ResultCode pending = CheckBmpHeader(h);
  PrintDescription(h);
  if (pending != rc::Ok) return pending;

  c.colour = IsColour(args.colourFlags);
  const bool trueColour = h.bits == 24 || HasPixelMasks(h.bits);
  ImageKind kind = ImageKind::Gray;
  if (c.colour) kind = trueColour ? ImageKind::Rgb : ImageKind::Indexed;
  uint16_t sentBits = trueColour ? 8 : h.bits;

  c.rle = h.compression == kBmpRle8 || h.compression == kBmpRle4;
  c.rowBytes = BmpRowBytes(h.width, h.bits);
  c.padding = BmpRowPadding(c.rowBytes);
  c.sentBytes = trueColour ? (c.colour ? 3 * h.width : h.width) : c.rowBytes;
  for (int k = 0; k < 4; ++k) c.channels[k] = MakeChannel(h.masks[k]);
  // Palette pictures are inverted through their palette entry 0.
  c.invert = IsInverted(args.colourFlags) && h.bits != 4 && h.bits != 8;
  if (h.bits == 1) {
    // The palette decides how two-colour data go out; it is read here, ahead
    // of the header, and again in its place with the rest.
    SeekInput(args.in, static_cast<int32_t>(kBmpFileHeaderSize + h.headerSize), SEEK_SET);
    const uint16_t entrySize = h.headerSize == kBmpOs2HeaderSize ? 3 : 4;
    uint8_t raw[2 * 4];
    n = static_cast<uint16_t>(h.coloursUsed * entrySize);
    if (ReadInput(raw, args.in, n) != rc::Ok) return rc::Truncated;
    ReadBgrPalette(raw, n, h.coloursUsed, entrySize, c.palette);
    c.twoColour = PlanTwoColour(c.palette, h.coloursUsed, c.colour);
    if (c.colour && c.twoColour.form != TwoColourForm::Indexed) return rc::GrayNoColour;
    if (c.twoColour.form == TwoColourForm::Gray) {
      sentBits = 8;
      c.sentBytes = h.width;
    }
    // The palette's own rule applies /i to indexed data.
    if (c.twoColour.form == TwoColourForm::Indexed) c.invert = false;
  }
  c.pending = RgbInversionRule(c.invert, c.colour && trueColour);

  PsImageParams p = DocumentParams(args);
  p.rowOrder = h.topDown ? TopDown : BottomUp;
  p.width = static_cast<uint16_t>(h.width);
  p.height = static_cast<uint16_t>(h.height);
  p.bits = sentBits;
  p.paletteCount = static_cast<uint16_t>(h.coloursUsed);
  p.kind = kind;
  doc.WriteHeader(p);
  return doc.Close(ConvertRows(c));
}

}  // namespace kestrav
