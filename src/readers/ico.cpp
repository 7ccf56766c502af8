// Windows icon and cursor files: one image of the directory (the only one,
// or the one chosen with /n=x) is converted; a cursor's hotspot is not used. Its XOR bitmap and the AND mask
// behind it are read in one piece (at most 256 x 256 pixels) and sent row by
// row. Pixels the mask or the alpha makes transparent print as paper: such a
// picture, and every 24- and 32-bit one, goes out as RGB (gray in gray mode).
#include "readers/ico.h"

#include <cstdio>
#include <cstring>

#include "base/buffer.h"
#include "base/cursor.h"
#include "io/console.h"
#include "io/input.h"
#include "io/palette.h"
#include "io/row_output.h"
#include "ps/document.h"
#include "io/pixels.h"
#include "readers/png.h"
#include "readers/reader.h"

namespace kestrav {

namespace {

IcoEntry ParseIcoEntry(const uint8_t* bytes);  // 16 bytes

IcoImageHeader ParseIcoImageHeader(const uint8_t* bytes);  // 40 bytes

// Everything one icon conversion keeps.
struct IcoContext {
  const ReaderArgs& args;
  RowOutput ro;
  ReaderDocument doc;
  bool cursor = false;  // a cursor file (type 2)
  IcoEntry entry;
  IcoImageHeader image;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t paletteCount = 0;
  bool colour = false;
  bool trueColour = false;  // sent as RGB or gray samples built pixel by pixel
  TwoColourPlan twoColour;  // 1 bit
  ByteBuffer picture;       // the XOR bitmap, then the AND mask
  uint32_t xorStored = 0;   // bytes of a stored XOR row
  uint32_t maskStored = 0;  // bytes of a stored mask row
  bool alpha = false;       // 32 bits, and some alpha byte not 0
  uint8_t palette[kPaletteTableSize] = {};
  uint8_t gray[256] = {};

  explicit IcoContext(const ReaderArgs& a)
      : args(a), ro(ReaderRowOutput(a)), doc(a) {}
};

ReaderResult ConvertIcon(IcoContext& c, uint16_t count);

// Reads up to `total` bytes into `out` and returns how many were read.
uint32_t ReadBytes(FILE* in, uint8_t* out, uint32_t total) {
  uint32_t done = 0;
  while (done < total) {
    uint32_t part = total - done < kInputWindowSize ? total - done : kInputWindowSize;
    uint16_t n = static_cast<uint16_t>(part);
    ReadInput(out + done, in, n);
    done += n;
    if (n < part) break;
  }
  return done;
}

bool MaskBit(const IcoContext& c, uint32_t y, uint32_t x) {
  const uint8_t* mask = c.picture.data() + c.height * c.xorStored + y * c.maskStored;
  return (mask[x >> 3] >> (7 - (x & 7))) & 1;
}

// One stored row as RGB triples on white paper.
void RgbRow(const IcoContext& c, uint32_t y, uint8_t* out) {
  const uint8_t* row = c.picture.data() + y * c.xorStored;
  const uint16_t bits = c.image.bits;
  for (uint32_t x = 0; x < c.width; ++x, out += 3) {
    if (bits == 24 || bits == 32) {
      const uint8_t* p = row + x * (bits / 8);
      out[0] = p[2];
      out[1] = p[1];
      out[2] = p[0];
      if (c.alpha) {
        for (int k = 0; k < 3; ++k) out[k] = OverWhite(out[k], p[3]);
        continue;
      }
    } else {
      const uint32_t bit = x * bits;
      const unsigned index = (row[bit >> 3] >> (8 - bits - (bit & 7))) & ((1u << bits) - 1);
      std::memcpy(out, c.palette + 3 * index, 3);
    }
    if (MaskBit(c, y, x)) out[0] = out[1] = out[2] = 255;
  }
}

// Converts and sends the rows, bottom row first as stored. Palette pictures
// that fit the work buffer whole go out in one piece (the row pieces would
// change the encoders' output); the others row by row.
void SendRows(IcoContext& c, uint32_t sent, bool onePiece) {
  const uint16_t bits = c.image.bits;
  const bool invert = IsInverted(c.args.colourFlags);
  const uint32_t rowBytes = IcoRowBytes(c.width, bits);
  for (uint32_t y = 0; y < c.height; ++y) {
    uint8_t* work = c.ro.buffers.work.data() + (onePiece ? y * sent : 0);
    if (c.trueColour) {
      RgbRow(c, y, work);
      if (!c.colour) {
        RgbToGray(work, c.width);
        if (invert) InvertBytes(work, sent);
      }
    } else if (bits == 1) {
      const uint8_t* row = c.picture.data() + y * c.xorStored;
      if (c.twoColour.form == TwoColourForm::Gray) {
        BitsToGray(row, c.width, c.twoColour.gray, work);
      } else {
        std::memcpy(work, row, rowBytes);
        if (c.twoColour.form == TwoColourForm::BilevelInverted) InvertBytes(work, rowBytes);
      }
      if (invert && c.twoColour.form != TwoColourForm::Indexed) InvertBytes(work, sent);
    } else {
      std::memcpy(work, c.picture.data() + y * c.xorStored, rowBytes);
      if (!c.colour) IndicesToGray(work, rowBytes, bits, c.gray);
    }
    if (!onePiece && !SendRow(c.ro, work, static_cast<uint16_t>(sent))) return;
  }
  if (onePiece) SendRow(c.ro, c.ro.buffers.work.data(), static_cast<uint16_t>(c.height * sent));
}

// Reads the palette, the XOR bitmap and the mask, converts and sends them.
ResultCode SendImage(IcoContext& c, uint32_t sent) {
  const uint16_t bits = c.image.bits;
  ResultCode result = rc::Ok;
  if (c.paletteCount != 0) {
    uint8_t raw[256 * 4];
    uint16_t n = static_cast<uint16_t>(c.paletteCount * 4);
    if (ReadInput(raw, c.args.in, n) != rc::Ok) return rc::Truncated;
    ReadBgrPalette(raw, n, c.paletteCount, 4, c.palette);
  }

  // Exactly the XOR bitmap and the mask are read, whatever the image size
  // field says: some writers store a size larger than the data, others 0.
  c.xorStored = IcoStoredRowBytes(c.width, bits);
  c.maskStored = IcoStoredRowBytes(c.width, 1);
  const uint32_t xorSize = c.height * c.xorStored;
  if (!c.picture.Allocate(xorSize + c.height * c.maskStored)) return rc::NoMemory;
  // Bytes the file does not hold stay 0 (the buffer starts zero-filled); a
  // missing mask means nothing is transparent.
  uint32_t got = ReadBytes(c.args.in, c.picture.data(), xorSize);
  if (got < c.xorStored) return rc::Truncated;  // not one complete row
  if (got < xorSize)
    result = rc::WarnEof;
  else
    ReadBytes(c.args.in, c.picture.data() + xorSize, c.height * c.maskStored);

  // Palette and output of the pictures sent as indices.
  if (!c.trueColour) {
    if (bits == 1) {
      if (c.twoColour.form == TwoColourForm::Indexed)
        WritePalette(c.args.colourFlags, 8, c.args.out, c.palette, static_cast<uint16_t>(c.paletteCount));
    } else {
      WritePalette(c.args.colourFlags, bits, c.args.out, c.palette, static_cast<uint16_t>(c.paletteCount));
    }
    MakeGrayTable(c.palette, c.gray);
  }
  const bool onePiece = !c.trueColour && c.height * sent <= kInputWindowSize;
  const uint32_t piece = onePiece ? c.height * sent : sent;
  const uint32_t work = onePiece ? piece : 3 * c.width;
  ResultCode r = SetupBuffers(c.ro, 0, piece, static_cast<uint16_t>(work), static_cast<uint16_t>(sent));
  if (r != rc::Ok) return r;
  SendRows(c, sent, onePiece);
  FinishRows(c.ro);
  return result;
}

IcoEntry ParseIcoEntry(const uint8_t* bytes) {
  ByteCursor cur(bytes, kIcoEntrySize);
  IcoEntry e;
  e.width = cur.U8();
  e.height = cur.U8();
  e.colourCount = cur.U16LE();
  cur.Skip(4);  // planes, bits per pixel
  e.imageBytes = cur.U32LE();
  e.imageOffset = cur.U32LE();
  return e;
}

IcoImageHeader ParseIcoImageHeader(const uint8_t* bytes) {
  ByteCursor cur(bytes, kIcoImageHeaderSize);
  IcoImageHeader h;
  h.headerSize = cur.U32LE();
  cur.Skip(8);  // width, height (which counts the mask rows too)
  cur.U16LE();  // planes
  h.bits = cur.U16LE();
  cur.U32LE();  // compression
  h.imageSize = cur.U32LE();
  cur.Skip(8);  // resolutions
  h.coloursUsed = cur.U32LE();
  return h;
}

// True when the picture has a transparent pixel: a non-zero alpha byte of a
// 32-bit picture (an alpha of 0 throughout is no alpha: the mask counts), or
// a mask bit set. Sets c.alpha.
bool AnyTransparency(IcoContext& c) {
  const uint8_t* px = c.picture.data();
  if (c.image.bits == 32)
    for (uint32_t y = 0; y < c.height && !c.alpha; ++y)
      for (uint32_t x = 0; x < c.width; ++x)
        if (px[y * c.xorStored + 4 * x + 3] != 0) {
          c.alpha = true;
          break;
        }
  if (c.alpha) return true;
  for (uint32_t y = 0; y < c.height; ++y)
    for (uint32_t x = 0; x < c.width; ++x)
      if (MaskBit(c, y, x)) return true;
  return false;
}

}  // namespace

bool IsCursorStart(uint16_t count, const IcoEntry& first, uint64_t fileSize, const uint8_t* data, size_t dataSize) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (count == 0) return false;
  if (first.imageOffset < 6 + kIcoEntrySize || uint64_t(first.imageOffset) + first.imageBytes > fileSize) return false;
  if (dataSize >= 4 && ByteCursor(data, 4).U32LE() == kIcoImageHeaderSize) return true;
  return dataSize >= sizeof kPng && std::memcmp(data, kPng, sizeof kPng) == 0;
}

uint32_t IcoPaletteCount(const IcoEntry& e, const IcoImageHeader& image) {
  if (image.bits > 8) return 0;
  if (e.colourCount != 0) return e.colourCount;
  if (image.coloursUsed != 0) return image.coloursUsed;
  return 1u << image.bits;
}

ResultCode CheckIcoImage(const IcoEntry& e, const IcoImageHeader& image) {
  ResultCode r = rc::Ok;
  // 0 is the colour count of pictures of 256 colours or more.
  if (e.colourCount != 0 && e.colourCount != 2 && e.colourCount != 8 && e.colourCount != 16 &&
      e.colourCount != 256)
    r = rc::Malformed;
  if (image.bits <= 8 && IcoPaletteCount(e, image) > 256) r = rc::Malformed;
  if (image.bits != 1 && image.bits != 4 && image.bits != 8 && image.bits != 24 && image.bits != 32)
    r = image.bits == 16 ? rc::UnsupportedSubtype : rc::Malformed;
  return r;
}

namespace {

// A file that opens with a cursor's signature: whether the rest of
// IsCursorStart holds. Leaves the file at the count (offset 4).
bool CursorFile(FILE* in) {
  uint8_t start[2 + kIcoEntrySize];
  uint16_t n = sizeof start;
  if (ReadInput(start, in, n) != rc::Ok) return false;
  const uint16_t count = ByteCursor(start, 2).U16LE();
  const IcoEntry first = ParseIcoEntry(start + 2);
  if (SeekInput(in, 0, SEEK_END) != 0) return false;
  const int32_t size = TellInput(in);
  uint8_t data[8] = {};
  uint16_t got = sizeof data;
  if (size < 0 || first.imageOffset > 0x7FFFFFFF ||
      SeekInput(in, static_cast<int32_t>(first.imageOffset), SEEK_SET) != 0)
    return false;
  ReadInput(data, in, got);
  const bool cursor = IsCursorStart(count, first, static_cast<uint64_t>(size), data, got);
  return SeekInput(in, 4, SEEK_SET) == 0 && cursor;
}

}  // namespace

ReaderResult ReadIco(const ReaderArgs& args) {
  uint8_t head[6];
  uint16_t n = 4;
  ResultCode r = ReadInput(head, args.in, n);
  // The reserved field 0 and the type 1 are the signature; a file too short
  // for them is ours only when what it holds starts like them. A cursor's
  // type 2 starts like an uncompressed Targa file: it is taken only when its
  // directory and first image say so, and otherwise left to that reader.
  static const uint8_t kSignature[4] = {0, 0, 1, 0};
  static const uint8_t kCursorSignature[4] = {0, 0, 2, 0};
  const bool icon = n > 0 && std::memcmp(head, kSignature, n) == 0;
  const bool cursor = !icon && r == rc::Ok && std::memcmp(head, kCursorSignature, 4) == 0 && CursorFile(args.in);
  if (!icon && !cursor) return DeclineFile(args);
  if (r != rc::Ok) return rc::Truncated;
  n = 2;
  if (ReadInput(head + 4, args.in, n) != rc::Ok) return rc::Truncated;
  ByteCursor hc(head + 4, 2);
  const uint16_t count = hc.U16LE();
  IcoContext c(args);
  c.cursor = cursor;
  ReaderResult result = ConvertIcon(c, count);
  result.iconCount = count;
  return result;
}

namespace {

ReaderResult ConvertIcon(IcoContext& c, uint16_t count) {
  const ReaderArgs& args = c.args;
  uint16_t n = 0;
  uint8_t entries[kIcoMaxEntries * kIcoEntrySize];
  const uint16_t stored = count < kIcoMaxEntries ? count : kIcoMaxEntries;
  for (uint16_t i = 0; i < stored; ++i) {
    n = kIcoEntrySize;
    if (ReadInput(entries + i * kIcoEntrySize, args.in, n) != rc::Ok) return rc::Truncated;
  }
  // An empty directory has no image to choose.
  if (count == 0) return rc::Malformed;
  const uint16_t x = IconNumber(args.outputFlags);
  if ((count > 1 && x == 0) || x > count) return rc::SeveralIcons;
  c.entry = ParseIcoEntry(entries + (count == 1 ? 0 : (x - 1) * kIcoEntrySize));

  uint8_t header[kIcoImageHeaderSize];
  n = kIcoImageHeaderSize;
  if (c.entry.imageOffset > 0x7FFFFFFF ||
      SeekInput(args.in, static_cast<int32_t>(c.entry.imageOffset), SEEK_SET) != 0 ||
      ReadInput(header, args.in, n) != rc::Ok) {
    // A PNG entry shorter than a bitmap header is still a PNG entry.
    if (n >= 4 && ByteCursor(header, 4).U32LE() == kIcoPngSignature) return rc::UnsupportedSubtype;
    return rc::Truncated;
  }
  c.image = ParseIcoImageHeader(header);
  // Entries stored as PNG (every 256 x 256 icon since Windows Vista) are
  // converted by the PNG reader; four bytes of the signature and no PNG
  // after them are a kind of entry no reader knows.
  if (c.image.headerSize == kIcoPngSignature) {
    const uint32_t length = c.entry.imageBytes != 0 ? c.entry.imageBytes : 0xFFFFFFFFu;
    ReaderResult png = ReadPngAt(args, c.entry.imageOffset, length);
    if (png.result == rc::NotMine) return rc::UnsupportedSubtype;
    return png;
  }
  if (c.image.headerSize != kIcoImageHeaderSize) return rc::Truncated;

  ResultCode pending = CheckIcoImage(c.entry, c.image);
  const uint16_t bits = c.image.bits;
  const bool biLevel = bits == 1;
  c.width = IcoSide(c.entry.width);
  c.height = IcoSide(c.entry.height);
  c.paletteCount = IcoPaletteCount(c.entry, c.image);
  const char* type = biLevel ? "biLevel" : bits == 24 ? "RGB" : bits == 32 ? "RGBA" : "Index";
  const char* format = c.cursor ? "CUR" : "ICO";
  if (bits > 8)
    std::fprintf(MessageStream(), "%s-%ux%ux16Mc Image-%s Compression-No\n", format, c.width, c.height, type);
  else
    std::fprintf(MessageStream(), "%s-%ux%ux%u%s Image-%s Compression-No\n", format, c.width, c.height,
                 c.paletteCount, biLevel ? "g" : "c", type);
  if (pending != rc::Ok) return pending;
  c.colour = IsColour(args.colourFlags);

  // The two-colour plan needs the palette, the transparency the whole
  // picture: both are looked at here and read again in their place.
  const int32_t paletteAt = static_cast<int32_t>(c.entry.imageOffset + kIcoImageHeaderSize);
  if (biLevel) {
    uint8_t raw[2 * 4];
    uint32_t take = c.paletteCount < 2 ? c.paletteCount : 2;
    n = static_cast<uint16_t>(take * 4);
    if (ReadInput(raw, args.in, n) != rc::Ok) return rc::Truncated;
    ReadBgrPalette(raw, n, take, 4, c.palette);
    c.twoColour = PlanTwoColour(c.palette, take, c.colour);
    if (c.colour && c.twoColour.form != TwoColourForm::Indexed) return rc::GrayNoColour;
  }
  {
    IcoContext probe(args);
    probe.image = c.image;
    probe.width = c.width;
    probe.height = c.height;
    probe.xorStored = IcoStoredRowBytes(c.width, bits);
    probe.maskStored = IcoStoredRowBytes(c.width, 1);
    const uint32_t xorSize = c.height * probe.xorStored;
    if (!probe.picture.Allocate(xorSize + c.height * probe.maskStored)) return rc::NoMemory;
    SeekInput(args.in, paletteAt + static_cast<int32_t>(4 * c.paletteCount), SEEK_SET);
    if (ReadBytes(args.in, probe.picture.data(), xorSize) == xorSize)
      ReadBytes(args.in, probe.picture.data() + xorSize, c.height * probe.maskStored);
    const bool transparent = AnyTransparency(probe);
    c.trueColour = bits > 8 || transparent;
    c.alpha = probe.alpha;
  }
  SeekInput(args.in, paletteAt, SEEK_SET);

  PsImageParams p = DocumentParams(args);
  p.rowOrder = BottomUp;
  p.width = static_cast<uint16_t>(c.width);
  p.height = static_cast<uint16_t>(c.height);
  uint32_t sent = IcoRowBytes(c.width, bits);
  ResultCode warning = rc::Ok;
  if (c.trueColour) {
    p.bits = 8;
    p.kind = c.colour ? ImageKind::Rgb : ImageKind::Gray;
    sent = c.colour ? 3 * c.width : c.width;
    bool invert = IsInverted(args.colourFlags);
    warning = RgbInversionRule(invert, c.colour);
  } else {
    p.bits = bits;
    p.paletteCount = static_cast<uint16_t>(c.paletteCount);
    p.kind = c.colour ? ImageKind::Indexed : ImageKind::Gray;
    if (biLevel && c.twoColour.form == TwoColourForm::Gray) {
      p.bits = 8;
      sent = c.width;
    }
  }
  c.doc.WriteHeader(p);
  ResultCode result = SendImage(c, sent);
  return c.doc.Close(result == rc::Ok ? warning : result);
}

}  // namespace

}  // namespace kestrav
