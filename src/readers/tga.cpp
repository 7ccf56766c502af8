// Targa files: colour-mapped, true-colour and gray images, uncompressed or
// run-length encoded. The file has no signature; the image type byte alone
// claims it, which is why this reader is offered the file last.
#include "readers/tga.h"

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

TgaHeader ParseTgaHeader(const uint8_t* bytes);  // 18 bytes

// Image types this reader claims (1, 2, 3, 9, 10, 11, 32, 33).
bool IsTgaImageType(uint8_t type);

// Bytes of one decoded row: 3 per pixel for true colour, else 1.
uint32_t TgaDecodedRowBytes(const TgaHeader& header);


bool ColourMapped(uint8_t type) { return type == 1 || type == 9; }
bool TrueColour(uint8_t type) { return type == 2 || type == 10; }
bool GrayType(uint8_t type) { return type == 3 || type == 11; }
// The run-length types are the plain types plus 8, so each of them also satisfies one of the three
// tests above.
bool RunLength(uint8_t type) { return type == 9 || type == 10 || type == 11; }

// Everything one TGA conversion keeps.
struct TgaContext {
  const ReaderArgs& args;
  RowOutput ro;
  ReaderDocument doc;
  TgaHeader header;
  uint8_t depth = 0;  // pixel depth, 15 taken as 16
  bool colour = false;
  bool invert = false;
  bool toGray = false;  // colour data sent as gray
  uint32_t sentBytes = 0;
  // ReadColourMap fills only the entries the file supplies; the rest start at zero, so a pixel
  // index past the end of the map still finds a defined entry.
  uint8_t colourMap[kPaletteTableSize] = {};
  uint8_t gray[256] = {};  // of the colour map entries, after WritePalette
  // Kept here rather than in the row decoder because a packet may run on from one row into the
  // next.
  TgaRleState rle;
  ResultCode pending = rc::Ok;

  explicit TgaContext(const ReaderArgs& a)
      : args(a), ro(ReaderRowOutput(a)), doc(a) {}
};

void PrintDescription(const TgaHeader& h) {
  const uint8_t type = h.imageType;
  const uint8_t depth = h.pixelDepth;
  // The description is printed before a bad header is refused, so the depth may be any byte;
  // capping it at 25 bounds the index into kColourCountText. Depths 15 and 16 share entry 15, and
  // 24 and 32 share entry 24.
  uint16_t k = depth > 25 ? 25 : depth;
  uint16_t suffix = 2;
  uint16_t text = TypeUnknown;
  uint16_t comp = CompUnknown;
  if (ColourMapped(type)) {
    suffix = 0;
    text = TypeIndex;
  } else if (TrueColour(type)) {
    if (depth == 15 || depth == 16) k = 15;
    if (depth == 24 || depth == 32) k = 24;
    suffix = 0;
    text = depth == 32 ? TypeRgba : TypeRgb;
  } else if (GrayType(type)) {
    suffix = 1;
    text = TypeGray;
  }
  if (type == 1 || type == 2 || type == 3) comp = CompNone;
  if (RunLength(type)) comp = CompRle;
  if (k == 0) suffix = 2;
  std::fprintf(MessageStream(), "TGA-%dx%dx%s%s Image-%s Compression-%s\n", h.width, h.height, kColourCountText[k],
              kColourSuffixText[suffix], kImageTypeText[text], kCompressionText[comp]);
}

// Reads and decodes the colour map into the context's table.
ResultCode ReadColourMap(TgaContext& c) {
  const TgaHeader& h = c.header;
  // CheckTgaHeader limits the map length only for colour-mapped types, but a true-colour or gray
  // file may carry a map too. The limit keeps the writes to colourMap within 256 entries and the
  // byte count within 16 bits: 256 entries of 32 bits are 1024 bytes.
  if (h.colourMapLength > 256) return rc::UnsupportedSubtype;
  uint8_t entrySize = h.colourMapEntrySize == 15 ? 16 : h.colourMapEntrySize;
  if (entrySize != 16 && entrySize != 24 && entrySize != 32) return rc::UnsupportedSubtype;
  uint32_t bits = uint32_t(h.colourMapLength) * entrySize;
  // Entries have at least 16 bits by now, so only a map of length 0 ends here.
  if (bits < 8) return rc::Malformed;
  ByteBuffer raw;
  if (!raw.Allocate(bits / 8)) return rc::NoMemory;
  uint16_t n = static_cast<uint16_t>(bits / 8);
  if (ReadInput(raw.data(), c.args.in, n) != rc::Ok) return rc::Malformed;
  // Entries lie 2, 3 or 4 bytes apart in the file, but always 3 bytes apart in the decoded table.
  const uint32_t step = entrySize / 8;
  for (uint32_t i = 0; i < h.colourMapLength; ++i)
    DecodeTgaColour(raw.data() + i * step, entrySize, c.colourMap + i * 3);
  return rc::Ok;
}

ResultCode ConvertRows(TgaContext& c) {
  const TgaHeader& h = c.header;
  const uint8_t type = h.imageType;
  const uint16_t w = h.width;
  const uint32_t decoded = TgaDecodedRowBytes(h);
  RowOutput& ro = c.ro;
  // Uncompressed one-byte pixels (types 1 and 3) are used straight from the input window and need
  // no work buffer; the others are decoded into one. CheckTgaHeader has already bounded the row
  // length that is cast to 16 bits below.
  const bool work = !(type == 1 || type == 3);
  ResultCode r = SetupBuffers(ro, kInputWindowSize, c.sentBytes, static_cast<uint16_t>(work ? decoded : 0));
  if (r != rc::Ok) return r;

  // The window and the byte source are set over the same input buffer. That works because a
  // picture reads through just one of them: the window for types 1 and 3, the source for the rest.
  InputWindow window;
  window.Reset(ro.buffers.input);
  ByteSource source;
  source.Reset(c.args.in, ro.buffers.input);
  const size_t pixelSize = c.depth == 8 ? 1 : 3;

  ResultCode rowResult = rc::Ok;
  // The counter is wider than the 16-bit height: at height 65535 a 16-bit counter would wrap to 0
  // and the loop would not end.
  for (uint32_t row = 1; row <= h.height; ++row) {
    PrintProgress(row, static_cast<double>(row) / h.height * 100.0);
    uint8_t* data = ro.buffers.work.data();
    bool ended = false;
    if (!work) {
      ended = NextInputWindow(w, data, window, c.args.in) != 0;
    } else if (type == 2) {
      for (uint16_t x = 0; x < w && !ended; ++x)
        ended = !DecodeTgaPixel(source, c.depth, data + x * pixelSize);
    } else {
      ended = DecodeTgaRleRow(c.rle, source, c.depth, w, data) != 0;
    }
    if (ended) {
      // The row in progress is dropped, so row - 1 is the number of complete rows: data ending
      // within row 5 counts 4.
      rowResult = EmitFillerRows(ro, static_cast<uint16_t>(row - 1), h.height, static_cast<uint16_t>(c.sentBytes));
      break;
    }
    // Both conversions work in place. RgbToGray leaves one byte per pixel where there were three,
    // which matches sentBytes in gray mode; inversion must come after it, since it covers just
    // sentBytes bytes.
    if (c.toGray) {
      if (ColourMapped(type))
        IndicesToGray(data, w, 8, c.gray);
      else
        RgbToGray(data, w);
    }
    if (c.invert) InvertBytes(data, c.sentBytes);
    // A refused write leaves rowResult at Ok; Close notices it through the error state of the
    // output file.
    if (!SendRow(ro, data, static_cast<uint16_t>(c.sentBytes))) break;
  }
  FinishRows(ro);
  // A failure in the rows takes precedence over the result held back from the inversion rule.
  return rowResult != rc::Ok ? rowResult : c.pending;
}

TgaHeader ParseTgaHeader(const uint8_t* bytes) {
  // Fields are taken in file order. The calls whose value is dropped must stay, since each moves
  // the cursor past its bytes.
  ByteCursor cur(bytes, kTgaHeaderSize);
  TgaHeader h;
  h.idLength = cur.U8();
  h.colourMapType = cur.U8();
  h.imageType = cur.U8();
  cur.U16LE();  // first colour map index
  h.colourMapLength = cur.U16LE();
  h.colourMapEntrySize = cur.U8();
  cur.U16LE();  // x origin
  cur.U16LE();  // y origin
  h.width = cur.U16LE();
  h.height = cur.U16LE();
  h.pixelDepth = cur.U8();
  h.descriptor = cur.U8();
  return h;
}

bool IsTgaImageType(uint8_t type) {
  switch (type) {
    // Types 32 and 33 are claimed here but refused by CheckTgaHeader, so such a file ends with an
    // unsupported-subtype result and is not passed to another reader.
    case 1: case 2: case 3: case 9: case 10: case 11: case 32: case 33: return true;
  }
  return false;
}

uint32_t TgaDecodedRowBytes(const TgaHeader& h) {
  return TrueColour(h.imageType) ? 3u * h.width : h.width;
}

}  // namespace

// Later tests overwrite earlier ones, so the last failure is the one reported: a colour-mapped
// picture of width 0 and depth 16 gives UnsupportedSubtype, not BadDimension. Reordering the tests
// changes the result codes.
ResultCode CheckTgaHeader(const TgaHeader& h) {
  ResultCode r = rc::Ok;
  // Empty pictures are refused, and a row must fit the input window.
  if (h.width == 0 || h.height == 0 || TgaDecodedRowBytes(h) > kTgaMaxRowBytes) r = rc::BadDimension;
  const uint8_t type = h.imageType;
  const uint8_t d = h.pixelDepth;
  if (ColourMapped(type)) {
    if (h.colourMapLength > 256) r = rc::UnsupportedSubtype;
    if (d != 8) r = rc::UnsupportedSubtype;
    if (h.colourMapType != 1) r = rc::NeedColourTable;
  } else if (TrueColour(type)) {
    if (d != 15 && d != 16 && d != 24 && d != 32) r = rc::UnsupportedSubtype;
  } else if (GrayType(type)) {
    if (d != 8) r = rc::UnsupportedSubtype;
  } else {
    r = rc::UnsupportedSubtype;
  }
  return r;
}

void DecodeTgaColour(const uint8_t* b, uint8_t depth, uint8_t* rgb) {
  if (depth == 15 || depth == 16) {
    // Five-bit channels, widened by a shift of three bits; bit 15 is ignored.
    unsigned v = b[0] | (unsigned(b[1]) << 8);
    // Full red is 0x7C00: 31 shifted by three gives 248, the highest value a channel reaches here.
    rgb[0] = static_cast<uint8_t>(((v >> 10) & 0x1F) << 3);
    rgb[1] = static_cast<uint8_t>(((v >> 5) & 0x1F) << 3);
    rgb[2] = static_cast<uint8_t>((v & 0x1F) << 3);
  } else {  // 24 and 32 bits: blue, green, red (and alpha, ignored)
    rgb[0] = b[2];
    rgb[1] = b[1];
    rgb[2] = b[0];
  }
}

bool DecodeTgaPixel(ByteSource& source, uint8_t depth, uint8_t* dest) {
  uint8_t b[4];
  // The remaining depths, 15 and 16, take two bytes.
  unsigned n = depth == 8 ? 1 : depth == 24 ? 3 : depth == 32 ? 4 : 2;
  for (unsigned k = 0; k < n; ++k)
    if (!source.Next(b[k])) return false;
  if (depth == 8)
    dest[0] = b[0];
  else
    DecodeTgaColour(b, depth, dest);
  return true;
}

// Fills one row from as many packets as it takes and returns 1 if the input ends first. With width
// 4, header byte 0x85 starts a run of 6 pixels: this row takes 4, st stays active with delivered
// at 4, and the next call delivers the other 2 before reading a new header.
ResultCode DecodeTgaRleRow(TgaRleState& st, ByteSource& source, uint8_t depth, uint16_t width,
                           uint8_t* row) {
  const size_t px = depth == 8 ? 1 : 3;
  uint32_t x = 0;
  while (x < width) {
    if (!st.active) {
      uint8_t h;
      if (!source.Next(h)) return 1;
      st.count = static_cast<uint16_t>((h & 0x7F) + 1);
      st.run = (h & 0x80) != 0;
      st.delivered = 0;
      st.active = true;
      // A run stores its pixel once, right after the header byte; it is kept in the state so that
      // a later row can go on repeating it.
      if (st.run && !DecodeTgaPixel(source, depth, st.pixel)) return 1;
    }
    for (; st.delivered < st.count && x < width; ++st.delivered, ++x) {
      uint8_t* d = row + x * px;
      if (st.run)
        std::memcpy(d, st.pixel, px);
      else if (!DecodeTgaPixel(source, depth, d))
        return 1;
    }
    // A packet that ends exactly with the row is closed here too, so the next row starts by
    // reading a header.
    if (st.delivered == st.count) st.active = false;
  }
  return 0;
}

ReaderResult ReadTga(const ReaderArgs& args) {
  uint8_t raw[kTgaHeaderSize];
  uint16_t n = kTgaHeaderSize;
  ResultCode r = ReadInput(raw, args.in, n);
  // A file too short for the header is ours only when its type byte is.
  if (n < 3 || !IsTgaImageType(raw[2])) return DeclineFile(args);
  if (r != rc::Ok) return rc::Truncated;

  TgaContext c(args);
  TgaHeader& h = c.header;
  h = ParseTgaHeader(raw);
  uint8_t id[256];
  // The length is one byte, at most 255, so the field fits in id. Its content is not used; reading
  // it brings the file to the colour map or the pixels.
  n = h.idLength;
  if (ReadInput(id, args.in, n) != rc::Ok) return rc::Truncated;

  ResultCode pending = CheckTgaHeader(h);
  c.depth = h.pixelDepth == 15 ? 16 : h.pixelDepth;
  PrintDescription(h);
  if (pending != rc::Ok) return pending;

  const uint8_t type = h.imageType;
  c.colour = IsColour(args.colourFlags);
  // Refused before WriteHeader, so no document has been started.
  if (c.colour && GrayType(type)) return rc::GrayNoColour;

  ImageKind kind = ImageKind::Gray;
  if (c.colour) kind = ColourMapped(type) ? ImageKind::Indexed : ImageKind::Rgb;
  // A true-colour picture 100 pixels wide sends 300 bytes a row in colour and 100 in gray; a
  // colour-mapped one sends 100 either way, as indices or as gray.
  c.sentBytes = c.colour && TrueColour(type) ? 3u * h.width : h.width;
  c.toGray = !c.colour && !GrayType(type);
  // Colour-mapped pictures are inverted through their palette entry 0.
  c.invert = IsInverted(args.colourFlags) && !ColourMapped(type);
  c.pending = RgbInversionRule(c.invert, c.colour);

  PsImageParams p = DocumentParams(args);
  p.rowOrder = (h.descriptor & 0x30) == 0 ? BottomUp : TopDown;
  p.width = h.width;
  p.height = h.height;
  p.bits = 8;
  p.paletteCount = h.colourMapLength;
  p.kind = kind;
  c.doc.WriteHeader(p);

  // The test is on the map flag, not the image type: a map in a true-colour or gray file must
  // still be read, because the pixels follow it.
  if (h.colourMapType == 1) {
    r = ReadColourMap(c);
    if (r != rc::Ok) return r;
  }
  if (ColourMapped(type))
    WritePalette(args.colourFlags, 8, args.out, c.colourMap, h.colourMapLength);
  MakeGrayTable(c.colourMap, c.gray);

  return c.doc.Close(ConvertRows(c));
}

}  // namespace kestrav
