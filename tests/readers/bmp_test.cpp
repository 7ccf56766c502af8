/*
 * Checks the BMP reader from the inside out: first the header functions and the RLE row decoder on
 * their own, then the whole reader on files built in memory, then the program's output as
 * Ghostscript renders it. MakeBmp turns a BmpLayout into file bytes and RunBmp feeds them to the
 * reader, whose result, console text and document are compared. The rendered tests let ImageMagick
 * or ppmtobmp write a file, confirm with FactsOf that it has the intended format, and take the
 * expected pixels from a separate decoder. They need those programs installed; RLE4 and top-down
 * files are made here by rewriting such a file.
 */
#include "readers/bmp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "readers/bitmap_test_util.h"
#include "support/text.h"

namespace kestrav::test {
namespace {

// A hand-made BMP: the headers, the palette (given as red, green, blue
// triples) and the pixel data exactly as given.
struct BmpLayout {
  // The test tables fill this struct by position, so a field that is added or moved shifts the
  // values in each of those initializers.
  bool os2 = false;
  // Width and height are signed so that a negative height can ask for a picture stored top row
  // first.
  int32_t width = 1;
  int32_t height = 1;
  uint16_t bits = 8;
  uint32_t compression = 0;
  // This goes into the header as it stands and is not tied to palette.size(), so a test can leave
  // it 0 for the default or give a count the reader must refuse.
  uint32_t coloursUsed = 0;  // the stored field
  std::vector<uint32_t> palette;  // 0xRRGGBB
  std::string pixels;
  uint32_t headerSize = 0;  // 0: 40 or 12 by os2
};

// Lays the parts out in file order, little-endian, and derives the pixel offset from their sizes:
// a Windows file with two palette entries has its pixels at 14 + 40 + 4 * 2 = 62. Row padding and
// row order are left to the caller.
std::string MakeBmp(const BmpLayout& s) {
  uint32_t infoSize = s.headerSize ? s.headerSize : (s.os2 ? 12 : 40);
  uint32_t entry = s.os2 ? 3 : 4;
  uint32_t offset = 14 + infoSize + entry * static_cast<uint32_t>(s.palette.size());
  LeBytes b;
  // The 14-byte file header: signature, file size, two reserved words and the pixel offset. The
  // sizes have to be known before anything is written, as the builder only appends.
  b.Raw("BM").U32(offset + static_cast<uint32_t>(s.pixels.size())).U16(0).U16(0).U32(offset);
  b.U32(infoSize);
  if (s.os2) {
    // The 12-byte header holds 16-bit dimensions and ends after the depth, so the compression and
    // coloursUsed of the layout have no place in an OS/2 file.
    b.U16(static_cast<uint16_t>(s.width)).U16(static_cast<uint16_t>(s.height)).U16(1).U16(s.bits);
  } else {
    // The cast keeps the bits of a negative height: -5 is stored as FB FF FF FF, which the parser
    // reads back as a top-down picture of 5 rows.
    b.U32(static_cast<uint32_t>(s.width)).U32(static_cast<uint32_t>(s.height)).U16(1).U16(s.bits);
    b.U32(s.compression).U32(static_cast<uint32_t>(s.pixels.size())).U32(2835).U32(2835);
    b.U32(s.coloursUsed).U32(0);
    // A longer header gets zeros for its extra fields; without them the palette and pixels would
    // begin before the offset written above.
    if (infoSize > 40) b.Zeros(infoSize - 40);
  }
  for (uint32_t c : s.palette) {
    // Entries are stored blue first, so 0x102030 becomes 30 20 10, followed by a fourth byte of 0
    // in Windows files only.
    b.U8(c & 0xFF).U8((c >> 8) & 0xFF).U8(c >> 16);
    if (!s.os2) b.U8(0);
  }
  b.Raw(s.pixels);
  return b.s;
}

// Without flags the reader converts to gray. Tests of palette or RGB output pass Colour, and
// inversion is added to either with kInvertFlag.
ReaderRun RunBmp(const std::string& bytes, uint16_t colourFlags = Gray, uint16_t outputFlags = 0) {
  ReaderOptions o;
  o.colourFlags = colourFlags;
  o.outputFlags = outputFlags;
  return RunReader(test::ReaderId::Bmp, bytes, o);
}

// ---------------------------------------------------------------------------
// Header check

TEST(BmpCheck, PendingResultOfTheHeader) {
  // The table probes both sides of each limit. Rows may take up to 63000 bytes: 63000 pixels pass
  // at 8 bits and 63001 do not, while at 24 bits the edge lies at 21000 pixels, since 3 * 21000 =
  // 63000 and 3 * 21001 = 63003.
  struct Case {
    uint16_t bits;
    uint32_t colours;  // after the defaults
    uint32_t compression;
    uint32_t width, height;
    ResultCode expected;
  } cases[] = {
      {1, 2, 0, 10, 10, rc::Ok},
      {4, 16, 0, 10, 10, rc::Ok},
      {4, 16, 2, 10, 10, rc::Ok},
      {8, 256, 1, 10, 10, rc::Ok},
      {24, 0, 0, 10, 10, rc::Ok},
      {1, 3, 0, 10, 10, rc::BadBitPlane},
      {4, 17, 0, 10, 10, rc::BadBitPlane},
      {8, 257, 0, 10, 10, rc::UnsupportedSubtype},
      {8, 256, 0, 0, 10, rc::BadDimension},
      {8, 256, 0, 10, 0, rc::BadDimension},
      {24, 0, 1, 10, 10, rc::UnsupportedCompression},
      {24, 0, 2, 10, 10, rc::UnsupportedCompression},
      {24, 0, 3, 10, 10, rc::UnknownCompression},
      {8, 256, 2, 10, 10, rc::UnknownCompression},
      {4, 16, 1, 10, 10, rc::UnknownCompression},
      {1, 2, 1, 10, 10, rc::UnknownCompression},
      {16, 0, 0, 10, 10, rc::BadBitPlane},
      {2, 4, 0, 10, 10, rc::BadBitPlane},
      // Later tests overwrite earlier ones: a zero width with a bad
      // compression reports the compression.
      {8, 256, 3, 0, 10, rc::UnknownCompression},
      // Sizes beyond 16 bits, and rows longer than the input window.
      {8, 256, 0, 65536, 1, rc::BadDimension},
      {8, 256, 0, 1, 70000, rc::BadDimension},
      {8, 256, 0, 63000, 1, rc::Ok},
      {8, 256, 0, 63001, 1, rc::BadDimension},
      {24, 0, 0, 21000, 1, rc::Ok},
      {24, 0, 0, 21001, 1, rc::BadDimension},
      {24, 0, 0, 21846, 1, rc::BadDimension},  // 3 x 21846 wraps in 16 bits
  };
  for (const Case& c : cases) {
    // The header is filled directly, without the parser, so the count must already be the one that
    // parsing would leave, such as 16 for 4 bits.
    BmpHeader h;
    h.bits = c.bits;
    h.coloursUsed = c.colours;
    h.compression = c.compression;
    h.width = c.width;
    h.height = c.height;
    EXPECT_EQ(CheckBmpHeader(h), c.expected)
        << "bits " << c.bits << " colours " << c.colours << " compression " << c.compression
        << " size " << c.width << "x" << c.height;
  }
}

// A stored count of 0 becomes 2^bits for depths below 16 and stays 0 at 16 and 24 bits; at 24 bits
// even a stored 16777216 is turned into 0. A negative height comes out as its absolute value with
// topDown set.
TEST(BmpParse, WindowsAndOs2HeadersWithDefaults) {
  struct Case {
    BmpLayout layout;
    BmpHeaderKind kind;
    uint32_t height;
    bool topDown;
    uint32_t colours;
  } cases[] = {
      {{false, 7, 5, 8, 0, 0, {}, "", 0}, BmpHeaderKind::Windows, 5, false, 256},
      {{false, 7, 5, 4, 0, 0, {}, "", 0}, BmpHeaderKind::Windows, 5, false, 16},
      {{false, 7, 5, 1, 0, 0, {}, "", 0}, BmpHeaderKind::Windows, 5, false, 2},
      {{false, 7, 5, 24, 0, 0, {}, "", 0}, BmpHeaderKind::Windows, 5, false, 0},
      {{false, 7, 5, 24, 0, 16777216, {}, "", 0}, BmpHeaderKind::Windows, 5, false, 0},
      {{false, 7, 5, 8, 0, 100, {}, "", 0}, BmpHeaderKind::Windows, 5, false, 100},
      {{false, 7, 5, 2, 0, 0, {}, "", 0}, BmpHeaderKind::Windows, 5, false, 4},
      {{false, 7, 5, 16, 0, 0, {}, "", 0}, BmpHeaderKind::Windows, 5, false, 0},
      {{false, 7, -5, 8, 0, 0, {}, "", 0}, BmpHeaderKind::Windows, 5, true, 256},
      {{true, 7, 5, 4, 0, 0, {}, "", 0}, BmpHeaderKind::Os2, 5, false, 16},
  };
  for (const Case& c : cases) {
    std::string file = MakeBmp(c.layout);
    BmpHeader h;
    uint32_t size = c.layout.os2 ? 12 : 40;
    // The information header starts after the 14 bytes of the file header, and the pointer
    // includes its own size field. The size is passed separately and must be the one MakeBmp
    // wrote. A failed parse ends the test, since h would hold nothing worth comparing.
    ASSERT_TRUE(ParseBmpInfoHeader(reinterpret_cast<const uint8_t*>(file.data()) + 14, size, h));
    EXPECT_EQ(h.headerKind, c.kind);
    EXPECT_EQ(h.width, 7u);
    EXPECT_EQ(h.height, c.height);
    EXPECT_EQ(h.topDown, c.topDown);
    EXPECT_EQ(h.bits, c.layout.bits);
    EXPECT_EQ(h.coloursUsed, c.colours) << "bits " << c.layout.bits;
  }
}

// ---------------------------------------------------------------------------
// RLE rows, driven one call at a time

struct RleRowCase {
  const char* name;
  bool rle4;
  // Counted in bytes, not pixels: an RLE4 row of 3 bytes holds five or six pixels.
  uint32_t rowBytes;
  const char* before;  // the work buffer before the first row
  const char* data;    // the RLE codes
  std::vector<std::pair<const char*, ResultCode>> rows;  // each row's bytes and status
};

TEST(BmpRle, RowsDecodedCallByCall) {
  // In the first case 03 41 writes three bytes and 00 00 ends the row at byte 3 of 4, so the old
  // AA stays and the row is reported as malformed. In the delta case the bytes 05 05 are read and
  // ignored, and the next run, 01 22, continues directly after 11 11.
  const RleRowCase cases[] = {
      {"short row keeps the previous tail", false, 4, "AA AA AA AA", "03 41 00 00",
       {{"41 41 41 AA", rc::WarnMalformed}}},
      {"absolute run with its padding byte", false, 3, "00 00 00", "00 03 01 02 03 00 00 00",
       {{"01 02 03", rc::Ok}}},
      {"rle4 run rounded up to whole bytes", true, 3, "00 00 00", "05 12 00 00",
       {{"12 12 12", rc::Ok}}},
      {"rle4 absolute run of 5 pixels takes 3 bytes and a pad", true, 3, "00 00 00",
       "00 05 12 34 50 00 00 00", {{"12 34 50", rc::Ok}}},
      {"delta moves nothing", false, 3, "00 00 00", "02 11 00 02 05 05 01 22 00 00",
       {{"11 11 22", rc::Ok}}},
      {"end of bitmap ends the row", false, 2, "00 00", "02 33 00 01", {{"33 33", rc::Ok}}},
      {"run crossing the row end is clipped", false, 3, "00 00 00", "05 07 00 00 03 08 00 00",
       {{"07 07 07", rc::Ok}, {"08 08 08", rc::Ok}}},
      // The run of padding pixels past the width (as ImageMagick writes) is
      // dropped and the row goes on to its end of line: the next row starts
      // in the right place.
      {"run past the row end is dropped", false, 3, "00 00 00",
       "03 01 01 00 00 00 02 02 01 03 00 00",
       {{"01 01 01", rc::WarnMalformed}, {"02 02 03", rc::Ok}}},
      {"absolute run crossing the end is consumed whole", false, 2, "00 00",
       "00 05 01 02 03 04 05 00 00 00 02 06 00 00", {{"01 02", rc::Ok}, {"06 06", rc::Ok}}},
      {"absolute run past the end is dropped", false, 2, "00 00",
       "02 04 00 03 09 09 09 00 00 00 02 05 00 00",
       {{"04 04", rc::WarnMalformed}, {"05 05", rc::Ok}}},
      {"empty row keeps the previous row", false, 2, "00 00", "02 04 00 00 00 00",
       {{"04 04", rc::Ok}, {"04 04", rc::WarnMalformed}}},
  };
  for (const RleRowCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A 3-byte buffer makes the source refill inside the codes.
    TestByteSource src(HexBytes(c.data), 3);
    std::string row = HexBytes(c.before);
    // The decoder writes straight into this string, so its length has to be exactly one row.
    ASSERT_EQ(row.size(), c.rowBytes);
    // One decoder and one row buffer serve all rows of a case. That carry-over is what the
    // empty-row case relies on: its second row shows the 04 04 of the first.
    BmpRleDecoder d;
    d.source = &src.source;
    d.row = reinterpret_cast<uint8_t*>(row.data());
    d.rowBytes = c.rowBytes;
    d.rle4 = c.rle4;
    for (const auto& [expected, status] : c.rows) {
      // Reset for each row, so that a warning from one row cannot pass for the status of the next.
      ResultCode rowStatus = rc::Ok;
      // The return value only tells whether a row came out, 0, or the input ended, 1; faults
      // inside a row arrive through rowStatus.
      ASSERT_EQ(DecodeBmpRleRow(d, rowStatus), 0);
      EXPECT_EQ(V(row), V(HexBytes(expected)));
      EXPECT_EQ(rowStatus, status);
    }
  }
}

TEST(BmpRle, EndOfInputInsideARow) {
  // The cuts fall before any code, between a count and its value, after a run with no end of line,
  // after the escape byte, inside an absolute run of three, and between the two bytes of a delta.
  const char* cuts[] = {"", "03", "03 41", "03 41 00", "00 03 01 02", "00 02 01"};
  for (const char* data : cuts) {
    TestByteSource src(HexBytes(data), 4);
    std::string row(4, '\0');
    BmpRleDecoder d{&src.source, reinterpret_cast<uint8_t*>(row.data()), 4, false};
    ResultCode rowStatus = rc::Ok;
    EXPECT_EQ(DecodeBmpRleRow(d, rowStatus), 1) << data;
    // The end is reported again on the next call.
    EXPECT_EQ(DecodeBmpRleRow(d, rowStatus), 1) << data;
  }
}

// ---------------------------------------------------------------------------
// The reader on hand-made files (ASCIIHex data taken back from the document)

TEST(BmpRead, DescriptionLines) {
  struct Case {
    BmpLayout layout;
    const char* line;
    // 0 means that the file is not refused. It is not compared literally: the RLE cases, which
    // carry no codes, must then end with Truncated, and the others may end with a warning.
    ResultCode result;
  } cases[] = {
      {{false, 640, 480, 24, 0, 0, {}, "", 0}, "BMP(win)-640x480x16Mc Image-RGB Compression-None\n", 0},
      {{false, 320, 200, 8, 1, 256, {}, "", 0}, "BMP(win)-320x200x256c Image-Index Compression-RLE\n", 0},
      {{false, 100, 50, 1, 0, 0, {}, "", 0}, "BMP(win)-100x50x2g Image-biLevel Compression-None\n", 0},
      {{true, 32, 32, 4, 0, 0, {}, "", 0}, "BMP(os2)-32x32x16c Image-Index Compression-None\n", 0},
      {{false, 64, 64, 8, 0, 100, {}, "", 0}, "BMP(win)-64x64x100c Image-Index Compression-None\n", 0},
      {{false, 64, 64, 4, 2, 0, {}, "", 0}, "BMP(win)-64x64x16c Image-Index Compression-RLE\n", 0},
      {{false, 64, 64, 24, 1, 0, {}, "", 0}, "BMP(win)-64x64x16Mc Image-RGB Compression-RLE\n",
       rc::UnsupportedCompression},
      {{false, 64, 64, 8, 2, 0, {}, "", 0}, "BMP(win)-64x64x256c Image-Index Compression-Unknown\n",
       rc::UnknownCompression},
      {{false, 64, 64, 16, 0, 0, {}, "", 0}, "BMP(win)-64x64x16Mc Image-Unknown Compression-None\n",
       rc::BadBitPlane},
      {{false, 64, 64, 8, 0, 300, {}, "", 0}, "BMP(win)-64x64x300c Image-Index Compression-None\n",
       rc::UnsupportedSubtype},
      {{false, 0, 64, 8, 0, 0, {}, "", 0}, "BMP(win)-0x64x256c Image-Index Compression-None\n",
       rc::BadDimension},
  };
  for (const Case& c : cases) {
    BmpLayout layout = c.layout;
    // Enough zero pixel data for the valid uncompressed cases; the RLE ones
    // come without data, which leaves nothing to print.
    if (c.result == 0 && layout.bits <= 8) {
      // The palette gets as many entries as the reader will assume: the stored count, or 2^bits
      // when that is 0, so 100 for the 64x64x100c case and 16 for a 4-bit file without a count.
      uint32_t entries = layout.coloursUsed ? layout.coloursUsed : (1u << layout.bits);
      layout.palette.assign(entries, 0);
    }
    if (c.result == 0 && layout.compression == 0) {
      // Stored rows are rounded up to a multiple of 4 bytes: 100 pixels of 1 bit need 13 bytes and
      // take 16.
      uint32_t stored = (BmpRowBytes(layout.width, layout.bits) + 3) & ~3u;
      layout.pixels.assign(stored * static_cast<uint32_t>(layout.height), '\0');
    }
    ReaderRun run = RunBmp(MakeBmp(layout));
    // The line is expected for refused files too, because the reader describes the header before
    // it acts on the result of the check. Nothing may have gone to the document in that case.
    EXPECT_EQ(DescriptionLine(run.console), c.line);
    if (c.result != 0) {
      EXPECT_EQ(run.result, c.result) << c.line;
      EXPECT_EQ(run.document, "") << c.line;
    } else if (layout.compression != 0) {
      EXPECT_EQ(run.result, rc::Truncated) << c.line;
    } else {
      // Errors are negative and warnings positive, so this accepts a conversion with a warning as
      // well.
      EXPECT_GE(run.result, 0) << c.line;
    }
  }
}

TEST(BmpRead, RefusedBeforeAnyLine) {
  BmpLayout v4;
  // 108 is neither of the two header sizes the reader takes, so it stops with Malformed before the
  // description line.
  v4.headerSize = 108;
  ReaderRun run = RunBmp(MakeBmp(v4));
  EXPECT_EQ(run.result, rc::Malformed);
  EXPECT_EQ(run.console, "");
  EXPECT_EQ(run.document, "");

  // Truncated inside the information header, and inside the file header.
  std::string file = MakeBmp(BmpLayout{});
  // 30 bytes hold the file header and 16 of the 40 bytes of the information header.
  run = RunBmp(file.substr(0, 30));
  EXPECT_EQ(run.result, rc::Truncated);
  EXPECT_EQ(run.console, "");
  // Only two of the four bytes of the header size are left.
  run = RunBmp(file.substr(0, 16));
  EXPECT_EQ(run.result, rc::Truncated);
  run = RunBmp(file.substr(0, 5));
  EXPECT_EQ(run.result, rc::Truncated);
  // One byte is too short even for the signature.
  run = RunBmp("B");
  EXPECT_EQ(run.result, rc::Truncated);
}

TEST(BmpRead, PixelConversions) {
  // In the pixel bytes blue comes first, so 00 00 FF is red. Its gray is 0.299 * 255, about 76 or
  // 4C, and inverted 255 - 76 = 179 or B3.
  struct Case {
    const char* name;
    BmpLayout layout;
    uint16_t colourFlags;
    // Whole bytes are expected, unused bits included. Inverting ten 1-bit pixels complements the
    // six spare bits as well, which turns the second byte from 1100 0000 into 0011 1111. For an
    // odd 4-bit width in colour the spare nibble is cleared instead: 12 1F goes out as 12 10.
    std::string expected;  // the data sent
    ResultCode result;
  } cases[] = {
      {"24-bit red in gray", {false, 1, 1, 24, 0, 0, {}, HexBytes("00 00 FF 00"), 0}, Gray, HexBytes("4C"), 0},
      {"24-bit red in colour", {false, 1, 1, 24, 0, 0, {}, HexBytes("00 00 FF 00"), 0}, Colour,
       HexBytes("FF 00 00"), 0},
      {"24-bit inverted gray", {false, 2, 1, 24, 0, 0, {}, HexBytes("00 00 FF FF FF FF 00 00"), 0},
       Gray | kInvertFlag, HexBytes("B3 00"), 0},
      {"24-bit /i with /c", {false, 1, 1, 24, 0, 0, {}, HexBytes("00 00 FF 00"), 0}, Colour | kInvertFlag,
       HexBytes("FF 00 00"), rc::WarnRgbInversion},
      {"8-bit index 5 white in gray",
       {false, 2, 1, 8, 0, 6, {0, 0x102030, 0, 0, 0, 0xFFFFFF}, HexBytes("05 01 00 00"), 0}, Gray,
       HexBytes("FF 1D"), 0},
      {"8-bit index 5 in colour",
       {false, 2, 1, 8, 0, 6, {0, 0x102030, 0, 0, 0, 0xFFFFFF}, HexBytes("05 01 00 00"), 0}, Colour,
       HexBytes("05 01"), 0},
      {"4-bit nibbles take the upper bits of their gray",
       {false, 2, 1, 4, 0, 0,
        {0x000000, 0x000000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFFFFFF}, HexBytes("1F 00 00 00"), 0},
       Gray, HexBytes("0F"), 0},
      {"4-bit odd width in colour sends the unused nibble as 0",
       {false, 3, 1, 4, 0, 3, {0, 0xFF0000, 0x00FF00}, HexBytes("12 1F 00 00"), 0}, Colour, HexBytes("12 10"), 0},
      {"1-bit sent bit for bit", {false, 10, 1, 1, 0, 0, {0xFFFFFF, 0}, Bits("1010 0000 1100 0000") + HexBytes("00 00"), 0},
       Gray, Bits("1010 0000 1100 0000"), 0},
      {"1-bit inverted", {false, 10, 1, 1, 0, 0, {0xFFFFFF, 0}, Bits("1010 0000 1100 0000") + HexBytes("00 00"), 0},
       Gray | kInvertFlag, Bits("0101 1111 0011 1111"), 0},
      {"1-bit padding not 0", {false, 10, 1, 1, 0, 0, {0xFFFFFF, 0}, Bits("1010 0000 1100 0000") + HexBytes("FF 00"), 0},
       Gray, Bits("1010 0000 1100 0000"), rc::WarnEol},
      {"padding warning wins over the inversion warning",
       {false, 1, 1, 24, 0, 0, {}, HexBytes("00 00 FF 01"), 0}, Colour | kInvertFlag, HexBytes("FF 00 00"), rc::WarnEol},
      {"OS/2 palette of three bytes an entry", {true, 4, 1, 8, 0, 0, {0x000000, 0xFFFFFF}, HexBytes("01 00 01 00"), 0},
       Gray, HexBytes("FF 00 FF 00"), 0},
      {"rows go out in file order",
       {false, 1, 3, 8, 0, 3, {0x000000, 0x808080, 0xFFFFFF}, HexBytes("00 00 00 00 01 00 00 00 02 00 00 00"), 0},
       Gray, HexBytes("00 80 FF"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpLayout layout = c.layout;
    // MakeBmp computes the pixel offset from the palette's length, so the entries have to be added
    // before the file is built.
    if (layout.os2 && layout.bits == 8) {
      // OS/2 files always carry 2^bits entries.
      while (layout.palette.size() < 256) layout.palette.push_back(0);
    }
    ReaderRun run = RunBmp(MakeBmp(layout), c.colourFlags);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(HexDataOf(run.document, c.expected.size()), V(c.expected));
  }
}

TEST(BmpRead, PaletteWrittenBeforeTheDataInColourOnly) {
  BmpLayout s{false, 2, 1, 8, 0, 2, {0x102030, 0xA0B0C0}, HexBytes("01 00 00 00"), 0};
  ReaderRun colour = RunBmp(MakeBmp(s), Colour);
  // The palette appears in the document as hex digits, red first, with a blank after each entry,
  // although the file stores blue first.
  size_t at = colour.document.find("102030 A0B0C0 \n");
  ASSERT_NE(at, std::string::npos);
  // Searching from the end finds the pixel data 01 00 even if the same digits occur earlier in the
  // document.
  EXPECT_LT(at, colour.document.rfind("0100"));
  // In gray the reader looks the indices up itself and sends finished gray samples, so the
  // document has no use for a palette.
  ReaderRun gray = RunBmp(MakeBmp(s), Gray);
  EXPECT_FALSE(test::Contains(gray.document, "102030"));
  // /i in gray mode complements entry 0 before the conversion: index 0 of
  // (0x10, 0x20, 0x30) becomes (0xEF, 0xDF, 0xCF).
  s.pixels = HexBytes("00 01 00 00");
  ReaderRun inverted = RunBmp(MakeBmp(s), Gray | kInvertFlag);
  EXPECT_EQ(HexDataOf(inverted.document, 2), V(std::string{char(GrayOf(0xEF, 0xDF, 0xCF)), char(GrayOf(0xA0, 0xB0, 0xC0))}));
}

TEST(BmpRead, BiLevelRefusesColour) {
  BmpLayout s{false, 8, 1, 1, 0, 0, {0, 0xFFFFFF}, HexBytes("FF 00 00 00"), 0};
  // A 1-bit picture counts as gray, so /c cannot be honoured. The refusal comes after the
  // description line and before any output.
  ReaderRun run = RunBmp(MakeBmp(s), Colour);
  EXPECT_EQ(run.result, rc::GrayNoColour);
  EXPECT_EQ(DescriptionLine(run.console), "BMP(win)-8x1x2g Image-biLevel Compression-None\n");
  EXPECT_EQ(run.document, "");
}

TEST(BmpRead, TruncatedPixelDataSendsFillerRows) {
  // 3 rows of 2 pixels; the file ends inside the second row.
  BmpLayout s{false, 2, 3, 8, 0, 2, {0x000000, 0xFFFFFF}, HexBytes("01 01 00 00 01"), 0};
  ReaderRun run = RunBmp(MakeBmp(s));
  // The first row is complete and prints as FF FF. Of the second only one byte, index 1, is
  // present; it is dropped with its row, and both remaining rows are sent as zeros so that the
  // document still gets the 6 bytes its image needs.
  EXPECT_EQ(run.result, rc::WarnEof);
  EXPECT_EQ(HexDataOf(run.document, 6), V(HexBytes("FF FF 00 00 00 00")));

  // A palette cut short is an error.
  BmpLayout p{false, 2, 1, 8, 0, 4, {0, 0, 0, 0}, "", 0};
  std::string file = MakeBmp(p);
  // 54 bytes of headers and 6 of palette leave one and a half of the four entries. No filler is
  // used for a palette.
  run = RunBmp(file.substr(0, 54 + 6));
  EXPECT_EQ(run.result, rc::Truncated);
}

TEST(BmpRead, RleFileAcrossRows) {
  // 3 x 3 RLE8, rows bottom first: the middle row's codes end early (warning
  // 2, its tail from the row before), the last row pads past the width.
  BmpLayout s{false, 3, 3, 8, 1, 3, {0x000000, 0x808080, 0xFFFFFF},
            HexBytes("03 01 00 00  01 02 00 00  00 03 00 01 02 00 02 00 00 00  00 01"), 0};
  // Run in colour, where the indices are sent unchanged and the output can be compared directly
  // with the decoded codes.
  ReaderRun run = RunBmp(MakeBmp(s), Colour);
  // A fault in some rows does not stop the conversion; the warning is kept and returned for the
  // whole file.
  EXPECT_EQ(run.result, rc::WarnMalformed);
  EXPECT_EQ(HexDataOf(run.document, 9), V(HexBytes("01 01 01 02 01 01 00 01 02")));

  // Without the faults the rows convert without a warning.
  s.pixels = HexBytes("03 01 00 00  01 02 02 01 00 00  00 03 00 01 02 00 00 00  00 01");
  run = RunBmp(MakeBmp(s), Colour);
  EXPECT_EQ(run.result, rc::Ok);
  // The expected bytes equal those of the faulty stream: there the tail 01 01 came from the row
  // before, here the run 02 01 writes it.
  EXPECT_EQ(HexDataOf(run.document, 9), V(HexBytes("01 01 01 02 01 01 00 01 02")));

  // A first row that ends early keeps the zeros the work buffer starts with.
  s.pixels = HexBytes("01 02 00 00  03 01 00 00  03 02 00 00  00 01");
  run = RunBmp(MakeBmp(s), Colour);
  EXPECT_EQ(run.result, rc::WarnMalformed);
  // The first row has a single code, 01 02, so one byte is written and the two zeros behind it are
  // the buffer's starting contents.
  EXPECT_EQ(HexDataOf(run.document, 9), V(HexBytes("02 00 00 01 01 01 02 02 02")));

  // The codes end before the last row: filler rows and warning 1.
  s.pixels = HexBytes("03 01 00 00");
  run = RunBmp(MakeBmp(s), Colour);
  // One complete row is followed by the end of the input, so two rows of three zeros are added to
  // reach 9 bytes.
  EXPECT_EQ(run.result, rc::WarnEof);
  EXPECT_EQ(HexDataOf(run.document, 9), V(HexBytes("01 01 01 00 00 00 00 00 00")));
}

}  // namespace
}  // namespace kestrav::test

namespace kestrav::test {
namespace {

// ---------------------------------------------------------------------------
// Files written by other programs, rendered by Ghostscript


struct BmpFacts {
  bool os2 = false;
  uint16_t bits = 0;
  uint32_t compression = 0;
};

// Reads the format straight from the bytes, independently of the reader under test, so that a
// writer which chose another depth or compression is noticed.
BmpFacts FactsOf(const std::string& path) {
  std::string d = ReadFile(path);
  BmpFacts f;
  // The offsets below need this many bytes. A shorter file keeps the defaults, and its depth of 0
  // matches no case.
  if (d.size() < 54) return f;
  // The casts to uint8_t keep bytes of 0x80 and above from being sign-extended where char is
  // signed.
  auto u16 = [&d](size_t at) { return unsigned(uint8_t(d[at])) | unsigned(uint8_t(d[at + 1])) << 8; };
  f.os2 = u16(14) == 12;
  // The depth lies 10 bytes into the OS/2 header and 14 bytes into the Windows one, which gives 24
  // and 28 with the file header in front.
  f.bits = static_cast<uint16_t>(f.os2 ? u16(24) : u16(28));
  // The 12-byte header has no compression field; at offset 30 an OS/2 file already holds palette
  // bytes.
  f.compression = f.os2 ? 0 : u16(30);
  return f;
}

// A 1-bit picture prints sample 1 as white: the pixels whose colour is palette
// entry 1 are white, the others black.
Raster BiLevelOutput(const std::string& path, const Raster& rgb) {
  std::string d = ReadFile(path);
  bool os2 = d[14] == 12;
  // Entry 1 follows one entry after the headers: 14 + 12 + 3 = 29 in an OS/2 file, 14 + 40 + 4 =
  // 58 in a Windows file.
  size_t entry1 = os2 ? 26 + 3 : 54 + 4;
  uint8_t b = uint8_t(d[entry1]), g = uint8_t(d[entry1 + 1]), r = uint8_t(d[entry1 + 2]);
  Raster out;
  out.width = rgb.width;
  out.height = rgb.height;
  out.channels = 1;
  // Comparing colours with entry 1 gives the stored bit back whatever order the writer chose for
  // black and white, which the decoded brightness alone would not.
  for (size_t i = 0; i + 2 < rgb.pixels.size(); i += 3)
    out.pixels.push_back(rgb.pixels[i] == r && rgb.pixels[i + 1] == g && rgb.pixels[i + 2] == b ? 255 : 0);
  return out;
}

struct WriterCase {
  const char* name;
  std::string command;  // writes the file named by the placeholder OUT from SRC
  // These three fields state what the command is expected to write. They are checked before
  // converting and do not influence the command.
  uint16_t bits;
  uint32_t compression;
  bool os2;
};

// Replaces the placeholders by shell-quoted paths. Each search starts again at the front of the
// command, so neither path may itself contain SRC or OUT.
std::string Expand(std::string command, const std::string& src, const std::string& out) {
  for (size_t at; (at = command.find("SRC")) != std::string::npos;) command.replace(at, 3, ShellQuote(src));
  for (size_t at; (at = command.find("OUT")) != std::string::npos;) command.replace(at, 3, ShellQuote(out));
  return command;
}

// Writes one file per case, confirms its format and compares the rendered conversion with the
// decoded pixels. It has to return void because the ASSERT macros leave it by a plain return; they
// end this function, not the calling test.
void CheckWriterCases(const std::vector<WriterCase>& cases, const std::string& size) {
  TempDir dir;
  std::string src = SourcePicture(dir, size);
  for (const WriterCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = dir.File(std::string(c.name) + ".bmp");
    MustRun(Expand(c.command, src, file));
    BmpFacts facts = FactsOf(file);
    // Without these checks a writer that picked another format would let the case pass while
    // testing something else.
    ASSERT_EQ(facts.bits, c.bits);
    ASSERT_EQ(facts.compression, c.compression);
    ASSERT_EQ(facts.os2, c.os2);
    Raster rgb = DecodeRgb(file);
    if (c.bits == 1) {
      Raster bits = BiLevelOutput(file, rgb);
      // Bi-level files are compared in gray only, since the reader refuses /c for them;
      // CheckEveryPath would try colour as well.
      EXPECT_EQ(ConvertAndCompare(file, {}, bits, kGrayPaths), "");
      EXPECT_EQ(ConvertAndCompare(file, {"/i"}, Inverted(bits), kGrayPaths), "");
      continue;
    }
    SourceKind kind = c.bits == 24 ? SourceKind::Rgb : SourceKind::Indexed;
    // For 4-bit files the gray samples also have 4 bits, so the expected values are reduced to the
    // upper nibble: gray 0x4C shows as 4 * 17 = 68.
    int grayBits = c.bits == 4 ? 4 : 8;
    EXPECT_EQ(CheckEveryPath(file, rgb, kind, grayBits), "");
    if (c.bits == 24) {
      // Inversion follows the conversion to gray, so the expected raster is converted first and
      // inverted afterwards.
      EXPECT_EQ(ConvertAndCompare(file, {"/i"}, Inverted(GrayOutput(rgb)), kGrayPaths), "");
    }
  }
}

TEST(BmpRender, ImageMagickWindowsFiles) {
  // A width of 37 leaves padding in the rows at each depth: 111 bytes are stored as 112, 37 as 40,
  // 19 as 20 and 5 as 8.
  CheckWriterCases({{"im-24", "convert SRC -type TrueColor BMP3:OUT", 24, 0, false},
                    {"im-8", "convert SRC -colors 200 -type Palette -compress None BMP3:OUT", 8, 0, false},
                    {"im-4", "convert SRC -colors 12 -type Palette -compress None BMP3:OUT", 4, 0, false},
                    {"im-1", "convert SRC -monochrome BMP3:OUT", 1, 0, false}},
                   "37x23");
}

TEST(BmpRender, ImageMagickOs2Files) {
  // The BMP2 prefix makes ImageMagick write the 12-byte header, which the os2 column then
  // confirms.
  CheckWriterCases({{"im2-24", "convert SRC -type TrueColor BMP2:OUT", 24, 0, true},
                    {"im2-8", "convert SRC -colors 200 -type Palette BMP2:OUT", 8, 0, true},
                    {"im2-4", "convert SRC -colors 12 -type Palette BMP2:OUT", 4, 0, true},
                    {"im2-1", "convert SRC -monochrome BMP2:OUT", 1, 0, true}},
                   "35x21");
}

TEST(BmpRender, ImageMagickRle8Files) {
  // ImageMagick pads every RLE8 row to a multiple of 4 pixels, here with a
  // run past the width: the rows still land in place, with warning 2.
  TempDir dir;
  // 61 is not a multiple of 4, so each row is padded to 64 pixels, three more than the picture
  // has.
  std::string src = SourcePicture(dir, "61x37");
  struct Case {
    const char* name;
    const char* colours;
  } cases[] = {{"rle-40", "40"}, {"rle-200", "200"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = dir.File(std::string(c.name) + ".bmp");
    MustRun("convert " + ShellQuote(src) + " -colors " + c.colours + " -compress RLE BMP3:" + ShellQuote(file));
    // Makes sure that ImageMagick kept to RLE and did not store the rows uncompressed.
    ASSERT_EQ(FactsOf(file).compression, 1u);
    Raster rgb = DecodeRgb(file);
    EXPECT_EQ(CheckEveryPath(file, rgb, SourceKind::Indexed, 8), "");
  }
  // A width that is a multiple of 4 needs no padding run.
  std::string file = dir.File("rle-64.bmp");
  MustRun("convert " + ShellQuote(SourcePicture(dir, "64x9")) + " -colors 30 -compress RLE BMP3:" + ShellQuote(file));
  // CheckEveryPath judges the pictures, so the absence of a warning is looked for in the output of
  // a separate run.
  CommandResult r = RunKestrav({"/sEPS", file, dir.File("rle-64.eps")});
  EXPECT_FALSE(test::Contains(r.output, "Warning")) << r.output;
  EXPECT_EQ(CheckEveryPath(file, DecodeRgb(file), SourceKind::Indexed, 8), "");
}

void CheckPpmtobmp(bool os2) {
  TempDir dir;
  std::string src = SourcePicture(dir, "29x17");
  // ppmtobmp does not reduce colours itself, so each palette depth needs a source that already
  // fits: 14 colours for 4 bits, 150 for 8 and two for 1 bit.
  std::string few = dir.File("few.ppm"), two = dir.File("two.ppm"), many = dir.File("many.ppm");
  MustRun("convert " + ShellQuote(src) + " -colors 14 " + ShellQuote(few));
  MustRun("convert " + ShellQuote(src) + " -colors 150 " + ShellQuote(many));
  MustRun("convert " + ShellQuote(src) + " -monochrome " + ShellQuote(two));
  struct Case {
    const char* name;
    std::string source;
    const char* flags;
    uint16_t bits;
    bool os2;
  } cases[] = {
      {"pb-24", src, "-bpp 24", 24, false},       {"pb-8", many, "-bpp 8", 8, false},
      {"pb-4", few, "-bpp 4", 4, false},          {"pb-1", two, "-bpp 1", 1, false},
      {"pb-os2-24", src, "-os2 -bpp 24", 24, true}, {"pb-os2-8", many, "-os2 -bpp 8", 8, true},
      {"pb-os2-4", few, "-os2 -bpp 4", 4, true},  {"pb-os2-1", two, "-os2 -bpp 1", 1, true},
  };
  for (const Case& c : cases) {
    // Both tests share the table, and each takes only the rows of its own header type.
    if (c.os2 != os2) continue;
    SCOPED_TRACE(c.name);
    std::string file = dir.File(std::string(c.name) + ".bmp");
    MustRun(std::string("ppmtobmp ") + c.flags + " " + ShellQuote(c.source) + " > " + ShellQuote(file));
    BmpFacts facts = FactsOf(file);
    ASSERT_EQ(facts.bits, c.bits);
    ASSERT_EQ(facts.os2, c.os2);
    Raster rgb = DecodeRgb(file);
    if (c.bits == 1) {
      EXPECT_EQ(ConvertAndCompare(file, {}, BiLevelOutput(file, rgb), kGrayPaths), "");
      CommandResult r = RunKestrav({"/c", file, dir.File("refused.ps")});
      // The exit status has 8 bits, so the result -6 arrives as 250.
      EXPECT_EQ(r.status, 256 - 6) << r.output;
      EXPECT_TRUE(test::Contains(r.output, "Image is Gray or biLevel. Option /c is not available"));
      continue;
    }
    EXPECT_EQ(CheckEveryPath(file, rgb, c.bits == 24 ? SourceKind::Rgb : SourceKind::Indexed, c.bits == 4 ? 4 : 8),
              "");
  }
}


// An RLE4 stream of 4-bit rows: runs of equal bytes, absolute runs for the
// rest, an end of line after each row and an end of bitmap at the end. A row
// of an odd width ends with a run of the exact pixel count.
std::string EncodeRle4(const std::string& rows, uint32_t width, uint32_t height) {
  // A row of 37 pixels holds 19 bytes and is stored in 20. Only the 19 are encoded, since the
  // padding byte is not part of the picture.
  uint32_t rowBytes = (width + 1) / 2, stored = (rowBytes + 3) & ~3u;
  std::string out;
  for (uint32_t y = 0; y < height; ++y) {
    const std::string row = rows.substr(y * stored, rowBytes);
    uint32_t i = 0;
    while (i < rowBytes) {
      // Counts equal bytes, that is pairs of pixels. The limit of 127 keeps the pixel count, at
      // most 254, within one byte.
      uint32_t run = 1;
      while (i + run < rowBytes && run < 127 && row[i + run] == row[i]) ++run;
      uint32_t pixels = 2 * run;
      // At the end of an odd row the last byte holds just one pixel: three equal bytes that finish
      // a row give a count of 5, not 6.
      if (i + run == rowBytes && (width & 1)) --pixels;
      // A single last byte must also be written as a run: as an absolute run it would have a count
      // of 1 or 2, and after the escape byte those mean end of bitmap and delta.
      if (run >= 2 || i + 1 == rowBytes) {
        out += static_cast<char>(pixels);
        out += row[i];
        i += run;
        continue;
      }
      // Collects bytes until two equal ones follow, which the next pass can write as a run. The
      // limit of 60 bytes means at most 120 pixels.
      uint32_t lit = 1;
      while (i + lit < rowBytes && lit < 60 && !(i + lit + 1 < rowBytes && row[i + lit] == row[i + lit + 1])) ++lit;
      // Happens when the two bytes after the current one are equal. Taking one of them along gives
      // 4 pixels, or 3 at the end of an odd row, and stays within the row because a lone last byte
      // was handled above.
      if (lit < 2) lit = 2;  // absolute runs need 3 pixels or more
      uint32_t litPixels = 2 * lit;
      if (i + lit == rowBytes && (width & 1)) --litPixels;
      out += '\0';
      out += static_cast<char>(litPixels);
      out += row.substr(i, lit);
      // Absolute data must fill an even number of bytes. This counts bytes, not pixels: 5 pixels
      // take 3 bytes and one of padding.
      if (lit & 1) out += '\0';
      i += lit;
    }
    // The length is given explicitly, because a string built from the literal alone would stop at
    // its first zero and be empty.
    out += std::string("\0\0", 2);
  }
  out += std::string("\0\1", 2);
  return out;
}

TEST(BmpRender, Rle4AndTopDownFiles) {
  TempDir dir;
  std::string src = SourcePicture(dir, "37x23");
  std::string nib = dir.File("nib.bmp"), full = dir.File("full.bmp");
  MustRun("convert " + ShellQuote(src) + " -colors 11 -type Palette -compress None BMP3:" + ShellQuote(nib));
  MustRun("convert " + ShellQuote(src) + " -type TrueColor BMP3:" + ShellQuote(full));
  ASSERT_EQ(FactsOf(nib).bits, 4);
  Raster nibRgb = DecodeRgb(nib), fullRgb = DecodeRgb(full);

  // The 4-bit file re-encoded as RLE4 (no writer at hand makes RLE4).
  std::string bytes = ReadFile(nib);
  // Two bytes of the offset field are enough here: headers and a 16-entry palette come to 54 + 64
  // = 118 at most.
  uint32_t offset = uint8_t(bytes[10]) | uint32_t(uint8_t(bytes[11])) << 8;
  // Headers and palette are copied unchanged, so the size fields still describe the uncompressed
  // file; only the compression byte is set below.
  std::string rle = bytes.substr(0, offset) + EncodeRle4(bytes.substr(offset), 37, 23);
  rle[30] = 2;  // compression RLE4
  std::string rleFile = dir.File("rle4.bmp");
  WriteFile(rleFile, rle);
  EXPECT_EQ(CheckEveryPath(rleFile, nibRgb, SourceKind::Indexed, 4), "");

  // The 24-bit file stored top row first with a negative height.
  std::string topDown = ReadFile(full);
  offset = uint8_t(topDown[10]) | uint32_t(uint8_t(topDown[11])) << 8;
  uint32_t stored = (37 * 3 + 3) & ~3u;
  std::string flipped = topDown.substr(0, offset);
  // The last stored row is the top of the picture, so copying from row 22 down to 0 puts the top
  // row first.
  for (int y = 22; y >= 0; --y) flipped += topDown.substr(offset + y * stored, stored);
  int32_t negative = -23;
  // Bytes 22 to 25 hold the height. The copy uses the byte order of the machine, so the test
  // expects a little-endian host.
  std::memcpy(&flipped[22], &negative, 4);
  std::string topFile = dir.File("topdown.bmp");
  WriteFile(topFile, flipped);
  // Reversed rows and a negative height cancel out, so the raster of the original file is still
  // the right answer.
  EXPECT_EQ(CheckEveryPath(topFile, fullRgb, SourceKind::Rgb, 8), "");
}

TEST(BmpRender, OddWidthWithAShortPalette) {
  // 3 x 2 pixels, 4 bits, a palette of 3 entries; the unused low nibble of
  // each row's last byte holds 15, past the palette. It is sent as index 0,
  // so the Level-1 procedures that look it up in the palette do not stop.
  BmpLayout s{false, 3, 2, 4, 0, 3, {0xFF0000, 0x00FF00, 0x0000FF}, HexBytes("12 0F 00 00  21 1F 00 00"), 0};
  TempDir dir;
  std::string file = dir.File("odd.bmp");
  WriteFile(file, MakeBmp(s));
  // The file stores the bottom row first, so its second group, 21 1F, is the top row here: indices
  // 2 1 1, or blue, green, green.
  Raster rgb = RgbRaster(3, 2, {0, 0, 255, 0, 255, 0, 0, 255, 0,    // top row: 2 1 1
                                0, 255, 0, 0, 0, 255, 255, 0, 0});  // bottom row: 1 2 0
  EXPECT_EQ(CheckEveryPath(file, rgb, SourceKind::Indexed, 4), "");
}

TEST(BmpRender, NetpbmWindowsFiles) { CheckPpmtobmp(false); }
TEST(BmpRender, NetpbmOs2Files) { CheckPpmtobmp(true); }

TEST(BmpRender, ResultsReportedByTheProgram) {
  TempDir dir;
  std::string src = SourcePicture(dir, "37x23");
  std::string full = dir.File("full.bmp"), v5 = dir.File("v5.bmp"), cut = dir.File("cut.bmp");
  MustRun("convert " + ShellQuote(src) + " -type TrueColor BMP3:" + ShellQuote(full));
  MustRun("convert " + ShellQuote(src) + " -type TrueColor BMP:" + ShellQuote(v5));
  Raster rgb = DecodeRgb(full);

  // A newer header (ImageMagick's default writes 124 bytes) is refused.
  std::string out = dir.File("v5.ps");
  CommandResult r = RunKestrav({v5, out});
  // Malformed is -4, which the shell sees as 252.
  EXPECT_EQ(r.status, 256 - 4) << r.output;
  EXPECT_TRUE(test::Contains(r.output, "Error: Image file is malformed.\n")) << r.output;
  EXPECT_FALSE(test::Contains(r.output, "BMP(")) << r.output;
  // A refused file must not leave an output file behind, not even an empty one.
  EXPECT_FALSE(std::ifstream(out).good());

  // /i with /c: colour without inversion, and warning 4.
  r = RunKestrav({"/c", "/i", full, dir.File("ci.ps")});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(test::Contains(r.output, "Warning: Output file has RGB format. Inversion is not applicable.\n"))
      << r.output;
  // Warnings leave the exit status at 0, so the comparison runs with its default status and
  // expects the colours untouched.
  EXPECT_EQ(ConvertAndCompare(full, {"/c", "/i"}, rgb, kRgbPaths), "");

  // Cut inside row 9 (rows are stored bottom first): the 8 bottom rows print,
  // the rest are filler rows (0), and warning 1.
  std::string bytes = ReadFile(full);
  uint32_t stored = (37 * 3 + 3) & ~3u;
  // Each stored row takes 112 bytes, so the cut leaves the 54 header bytes, 8 full rows and 50
  // bytes of the ninth.
  WriteFile(cut, bytes.substr(0, 54 + 8 * stored + 50));
  r = RunKestrav({cut, dir.File("cut.ps")});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(test::Contains(r.output, "Warning: Unexpected EOF encountered.\n")) << r.output;
  Raster expected = GrayOutput(rgb);
  // The raster starts at the top while the file starts at the bottom, so the missing rows are 0 to
  // 14 and the last 8 keep their gray.
  for (int y = 0; y < 23 - 8; ++y)
    for (int x = 0; x < 37; ++x) expected.pixels[size_t(y) * 37 + x] = 0;
  EXPECT_EQ(ConvertAndCompare(cut, {}, expected, kGrayPaths), "");

  // The icon number means nothing to the BMP reader; the line is printed.
  r = RunKestrav({"/c", "/n=1", full, dir.File("ok.ps")});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(test::Contains(r.output, "BMP(win)-37x23x16Mc Image-RGB Compression-None\n")) << r.output;
}

class BmpFilters : public testing::TestWithParam<FilterCase> {};

// Sends one RGB, one RLE8 and one 4-bit file through the filter given by the parameter, so rows of
// 99, 33 and 17 bytes reach it. The RLE file also covers decoding rows with a padding run, from 33
// to 36 pixels, while another filter encodes them.
TEST_P(BmpFilters, FilesOnEveryPath) {
  TempDir dir;
  std::string src = SourcePicture(dir, "33x19");
  std::string rgbFile = dir.File("f24.bmp"), palFile = dir.File("f8.bmp"), nibFile = dir.File("f4.bmp");
  MustRun("convert " + ShellQuote(src) + " -type TrueColor BMP3:" + ShellQuote(rgbFile));
  MustRun("convert " + ShellQuote(src) + " -colors 100 -compress RLE BMP3:" + ShellQuote(palFile));
  MustRun("convert " + ShellQuote(src) + " -colors 9 -type Palette -compress None BMP3:" + ShellQuote(nibFile));
  const std::vector<std::string> options = FilterOptions(GetParam());
  EXPECT_EQ(CheckEveryPath(rgbFile, DecodeRgb(rgbFile), SourceKind::Rgb, 8, options), "");
  EXPECT_EQ(CheckEveryPath(palFile, DecodeRgb(palFile), SourceKind::Indexed, 8, options), "");
  EXPECT_EQ(CheckEveryPath(nibFile, DecodeRgb(nibFile), SourceKind::Indexed, 4, options), "");
}

// Each filter case becomes a test of its own with a name such as RLEBinary; names must stay
// unique, or the tests cannot be registered.
INSTANTIATE_TEST_SUITE_P(EveryFilter, BmpFilters, testing::ValuesIn(kFilterCases), FilterCaseName);

}  // namespace
}  // namespace kestrav::test
