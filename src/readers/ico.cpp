// Windows icon files: one image of the directory (the only one, or the one
// chosen with /n=x) is converted. Its XOR bitmap is read in one piece and
// sent as one piece; the AND mask behind it is ignored.
#include "readers/ico.h"

#include <cstdio>
#include <cstring>

#include "base/cursor.h"
#include "io/console.h"
#include "io/input.h"
#include "io/palette.h"
#include "io/row_output.h"
#include "ps/document.h"
#include "io/pixels.h"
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
  IcoEntry entry;
  IcoImageHeader image;
  uint8_t palette[kPaletteTableSize] = {};
  uint8_t gray[256] = {};

  explicit IcoContext(const ReaderArgs& a)
      : args(a), ro(ReaderRowOutput(a)), doc(a) {}
};

bool AllowedSide(uint8_t v) { return v == 16 || v == 32 || v == 64; }

ReaderResult ConvertIcon(IcoContext& c, uint16_t count);

// Reads the palette, the XOR bitmap, converts and sends it.
ResultCode SendImage(IcoContext& c) {
  const uint16_t count = c.entry.colourCount;
  const uint16_t bits = c.image.bits;
  uint8_t raw[256 * 4];
  uint16_t n = static_cast<uint16_t>(count * 4);
  if (ReadInput(raw, c.args.in, n) != rc::Ok) return rc::Truncated;
  ReadBgrPalette(raw, n, count, 4, c.palette);
  WritePalette(c.args.colourFlags, bits, c.args.out, c.palette, count);
  MakeGrayTable(c.palette, c.gray);

  // Exactly the XOR bitmap is read, whatever the image size field says: some
  // writers store a size larger than the data, and a smaller one would leave
  // rows outside the buffer.
  const uint32_t rowBytes = IcoRowBytes(c.entry.width, bits);
  const uint32_t stored = IcoStoredRowBytes(c.entry.width, bits);
  const uint32_t height = c.entry.height;
  const uint32_t sent = height * rowBytes;
  const uint32_t bitmapSize = height * stored;
  RowOutput& ro = c.ro;
  ResultCode r = SetupBuffers(ro, static_cast<uint16_t>(bitmapSize), sent, 0, static_cast<uint16_t>(rowBytes));
  if (r != rc::Ok) return r;

  uint8_t* block = ro.buffers.input.data();
  n = static_cast<uint16_t>(bitmapSize);
  // Bytes the file does not hold stay 0 (the buffer starts zero-filled).
  ResultCode result = ReadInput(block, c.args.in, n);
  if (result == rc::WarnEof && n < stored) result = rc::Truncated;  // not one complete row
  if (stored != rowBytes)
    for (uint32_t y = 1; y < height; ++y) std::memmove(block + y * rowBytes, block + y * stored, rowBytes);

  if (!IsColour(c.args.colourFlags)) {
    if (bits == 1) {
      if (IsInverted(c.args.colourFlags)) InvertBytes(block, sent);
    } else {
      IndicesToGray(block, sent, bits, c.gray);
    }
  }
  SendRow(ro, block, static_cast<uint16_t>(sent));
  FinishRows(ro);
  return result;
}

IcoEntry ParseIcoEntry(const uint8_t* bytes) {
  ByteCursor cur(bytes, kIcoEntrySize);
  IcoEntry e;
  e.width = cur.U8();
  e.height = cur.U8();
  e.colourCount = cur.U16LE();
  cur.Skip(8);  // planes, bits per pixel, size of the image data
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
  return h;
}

}  // namespace

ResultCode CheckIcoImage(const IcoEntry& e, const IcoImageHeader& image) {
  ResultCode r = rc::Ok;
  if (!AllowedSide(e.width) || !AllowedSide(e.height)) r = rc::Malformed;
  if (e.colourCount != 2 && e.colourCount != 8 && e.colourCount != 16 && e.colourCount != 256)
    r = rc::Malformed;
  if (image.imageSize == 0) r = rc::Malformed;
  if (image.bits != 1 && image.bits != 4 && image.bits != 8) r = rc::Malformed;
  return r;
}

ReaderResult ReadIco(const ReaderArgs& args) {
  uint8_t head[6];
  uint16_t n = 4;
  ResultCode r = ReadInput(head, args.in, n);
  // The reserved field 0 and the type 1 are the signature; a file too short
  // for them is ours only when what it holds starts like them.
  static const uint8_t kSignature[4] = {0, 0, 1, 0};
  bool signature = n > 0 && std::memcmp(head, kSignature, n) == 0;
  if (!signature) return DeclineFile(args);
  if (r != rc::Ok) return rc::Truncated;
  n = 2;
  if (ReadInput(head + 4, args.in, n) != rc::Ok) return rc::Truncated;
  ByteCursor hc(head + 4, 2);
  const uint16_t count = hc.U16LE();
  IcoContext c(args);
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
      ReadInput(header, args.in, n) != rc::Ok)
    return rc::Truncated;
  c.image = ParseIcoImageHeader(header);
  if (c.image.headerSize != kIcoImageHeaderSize) return rc::Truncated;

  ResultCode pending = CheckIcoImage(c.entry, c.image);
  const bool biLevel = c.image.bits == 1;
  std::fprintf(MessageStream(), "ICO-%dx%dx%d%s Image-%s Compression-No\n", c.entry.width, c.entry.height,
              c.entry.colourCount, biLevel ? "g" : "c", biLevel ? "biLevel" : "Index");
  if (pending != rc::Ok) return pending;
  if (IsColour(args.colourFlags) && biLevel) return rc::GrayNoColour;

  PsImageParams p = DocumentParams(args);
  p.rowOrder = BottomUp;
  p.width = c.entry.width;
  p.height = c.entry.height;
  p.bits = c.image.bits;
  p.paletteCount = c.entry.colourCount;
  p.kind = IsColour(args.colourFlags) ? ImageKind::Indexed : ImageKind::Gray;
  c.doc.WriteHeader(p);
  return c.doc.Close(SendImage(c));
}

}  // namespace

}  // namespace kestrav
