/*
 * Tests the Targa reader from its smallest steps up to rendered pages. The header check, the
 * colour decoding and the run-length decoder are first called directly on bytes given in the
 * tables. Whole files built by MakeTga from a TgaLayout then go through RunTga, which gives back
 * the result code, console text and document to compare. The last part converts files written by
 * GraphicsMagick, ImageMagick, Netpbm and a small encoder here, and compares the pages with an
 * expected raster. Those tests work in a temporary directory and need the outside programs
 * installed.
 */
#include "readers/tga.h"

#include <gtest/gtest.h>

#include "readers/bitmap_test_util.h"
#include "support/text.h"

namespace kestrav::test {
namespace {

// A hand-made Targa file: header, ID field, colour map and pixel data as given.
struct TgaLayout {
  // The defaults describe a 1 x 1 uncompressed 8-bit gray picture with no map and its origin at
  // the bottom left. The tables below fill this struct by position, so a field added or moved here
  // shifts the values of every such case.
  uint8_t type = 3;
  uint16_t width = 1;
  uint16_t height = 1;
  uint8_t depth = 8;
  uint8_t descriptor = 0;
  uint8_t mapType = 0;
  // Counts entries, not bytes, and is written as given whatever `map` holds. A case can thus
  // announce 3 entries and store only 4 bytes to get a map that is cut short.
  uint16_t mapLength = 0;
  uint8_t mapEntrySize = 24;
  std::string map;  // the stored colour-map bytes
  // Its size goes into the single length byte of the header, so it can be 255 bytes at most.
  std::string id;
  std::string pixels;
};

// Writes the 18 header bytes, 3 + 5 + 10 in the three statements, with 16-bit values low byte
// first. The index of the first map entry and the picture's x and y origin are always 0. The ID
// field, map and pixels must follow in this order, as the format places them by their lengths
// alone.
std::string MakeTga(const TgaLayout& s) {
  LeBytes b;
  b.U8(static_cast<unsigned>(s.id.size())).U8(s.mapType).U8(s.type);
  b.U16(0).U16(s.mapLength).U8(s.mapEntrySize);
  b.U16(0).U16(0).U16(s.width).U16(s.height).U8(s.depth).U8(s.descriptor);
  b.Raw(s.id).Raw(s.map).Raw(s.pixels);
  return b.s;
}

ReaderRun RunTga(const std::string& bytes, uint16_t colourFlags = Gray) {
  ReaderOptions o;
  o.colourFlags = colourFlags;
  return RunReader(test::ReaderId::Tga, bytes, o);
}

// Calls the check on a filled header, so no file is involved. The width limits come from the bytes
// of a row: 63000 x 1 and 21000 x 3 are both 63000 and pass, while 21001 x 3 = 63003 is refused.
// 16-bit pixels count as 3 bytes too, because they are widened to RGB: 21846 x 3 = 65538 would
// look like 2 if it were kept in 16 bits.
TEST(TgaCheck, PendingResultOfTheHeader) {
  struct Case {
    uint8_t type, depth, mapType;
    uint16_t mapLength, width, height;
    ResultCode expected;
  } cases[] = {
      {1, 8, 1, 256, 4, 4, rc::Ok},
      {9, 8, 1, 16, 4, 4, rc::Ok},
      {1, 8, 1, 257, 4, 4, rc::UnsupportedSubtype},
      {1, 16, 1, 16, 4, 4, rc::UnsupportedSubtype},
      {1, 8, 0, 16, 4, 4, rc::NeedColourTable},
      {1, 16, 0, 300, 4, 4, rc::NeedColourTable},  // the last test wins
      {2, 15, 0, 0, 4, 4, rc::Ok},
      {2, 16, 0, 0, 4, 4, rc::Ok},
      {10, 24, 0, 0, 4, 4, rc::Ok},
      {10, 32, 0, 0, 4, 4, rc::Ok},
      {2, 8, 0, 0, 4, 4, rc::UnsupportedSubtype},
      {3, 8, 0, 0, 4, 4, rc::Ok},
      {11, 16, 0, 0, 4, 4, rc::UnsupportedSubtype},
      {32, 8, 0, 0, 4, 4, rc::UnsupportedSubtype},
      {33, 8, 1, 16, 4, 4, rc::UnsupportedSubtype},
      {3, 8, 0, 0, 0, 4, rc::BadDimension},
      {10, 24, 0, 0, 4, 0, rc::BadDimension},
      {3, 8, 0, 0, 63000, 1, rc::Ok},
      {3, 8, 0, 0, 63001, 1, rc::BadDimension},
      {2, 24, 0, 0, 21000, 1, rc::Ok},
      {2, 24, 0, 0, 21001, 1, rc::BadDimension},
      {10, 16, 0, 0, 21846, 1, rc::BadDimension},  // 3 x 21846 wraps in 16 bits
  };
  for (const Case& c : cases) {
    TgaHeader h;
    h.imageType = c.type;
    h.pixelDepth = c.depth;
    h.colourMapType = c.mapType;
    h.colourMapLength = c.mapLength;
    h.width = c.width;
    h.height = c.height;
    EXPECT_EQ(CheckTgaHeader(h), c.expected)
        << "type " << int(c.type) << " depth " << int(c.depth) << " width " << c.width;
  }
}

// Two-byte pixels are stored low byte first with blue in the lowest five bits. "1F 00" is 0x001F,
// so blue is 31 and prints as 31 << 3 = 248 (F8). Three- and four-byte pixels are stored blue,
// green, red, and the fourth byte is dropped.
TEST(TgaPixels, ColourEncodings) {
  struct Case {
    const char* stored;
    uint8_t depth;
    const char* rgb;
  } cases[] = {
      {"FF 7F", 16, "F8 F8 F8"},  // five-bit channels widened by a shift of three
      {"FF FF", 16, "F8 F8 F8"},  // bit 15 ignored
      {"1F 00", 16, "00 00 F8"},
      {"E0 03", 15, "00 F8 00"},
      {"00 7C", 16, "F8 00 00"},
      {"00 00 FF", 24, "FF 00 00"},
      {"01 02 03", 24, "03 02 01"},
      {"01 02 03 80", 32, "03 02 01"},
  };
  for (const Case& c : cases) {
    std::string stored = HexBytes(c.stored);
    uint8_t rgb[3];
    DecodeTgaColour(reinterpret_cast<const uint8_t*>(stored.data()), c.depth, rgb);
    EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 3), V(HexBytes(c.rgb))) << c.stored;
    TestByteSource src(stored, 2);
    uint8_t viaSource[3] = {};
    // A 15-bit pixel takes two stored bytes just like a 16-bit one, so it is passed on here as 16.
    // DecodeTgaColour above is given the 15 itself.
    ASSERT_TRUE(DecodeTgaPixel(src.source, c.depth == 15 ? 16 : c.depth, viaSource));
    EXPECT_EQ(std::vector<uint8_t>(viaSource, viaSource + 3), V(HexBytes(c.rgb))) << c.stored;
  }
}

// The high bit of a packet's first byte marks a run, and the low seven bits hold the pixel count
// less one. In the first case 85 is a run of 6: four pixels fill the first row and two start the
// next, where 01 then opens a raw packet of 2.
TEST(TgaRle, PacketsAcrossRows) {
  struct Case {
    const char* name;
    uint8_t depth;
    uint16_t width;
    const char* data;
    std::vector<const char*> rows;
  } cases[] = {
      {"run of 6 over two rows, then raw", 8, 4, "85 10 01 20 30", {"10 10 10 10", "10 10 20 30"}},
      {"raw packet ending at the row end", 8, 4, "03 01 02 03 04 83 05", {"01 02 03 04", "05 05 05 05"}},
      {"raw packet across rows", 8, 4, "05 01 02 03 04 05 06 81 07", {"01 02 03 04", "05 06 07 07"}},
      {"run ending at the row end", 8, 2, "81 01 01 02 03", {"01 01", "02 03"}},
      {"long run over three rows", 8, 2, "85 09", {"09 09", "09 09", "09 09"}},
      {"24-bit run across rows", 24, 2, "82 01 02 03 00 04 05 06",
       {"03 02 01 03 02 01", "03 02 01 06 05 04"}},
      {"16-bit raw across rows", 16, 1, "01 1F 00 00 7C", {"00 00 F8", "F8 00 00"}},
      {"128-pixel run", 8, 128, "FF 0A FF 0B", {nullptr, nullptr}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestByteSource src(HexBytes(c.data), 3);
    // One state serves all rows of a case, since it carries the unfinished packet from one call to
    // the next. A fresh state for each row would take pixel bytes for a packet header.
    TgaRleState st;
    // Decoded bytes, not stored ones: a 16-bit pixel also comes out as three.
    size_t px = c.depth == 8 ? 1 : 3;
    for (size_t r = 0; r < c.rows.size(); ++r) {
      // No expected row contains EE, so a byte the decoder leaves unwritten shows up in the
      // comparison.
      std::vector<uint8_t> row(c.width * px, 0xEE);
      ASSERT_EQ(DecodeTgaRleRow(st, src.source, c.depth, c.width, row.data()), 0) << "row " << r;
      // A null row stands for 128 equal pixels, too long to spell out. FF is the longest run, 127
      // + 1 pixels, and each of the two fills exactly one row.
      if (c.rows[r]) {
        EXPECT_EQ(row, V(HexBytes(c.rows[r]))) << "row " << r;
      } else {
        EXPECT_EQ(row, std::vector<uint8_t>(c.width, r == 0 ? 0x0A : 0x0B)) << "row " << r;
      }
    }
    // The packets of every case end with its last row, so nothing may be left pending.
    EXPECT_FALSE(st.active);
  }
}

// The input ends at a different point in each case: before any packet, between the packet byte and
// its pixel, after a complete packet that leaves the row short, and inside a raw packet or a
// pixel. "83 01" gives 4 of the 8 pixels wanted and then finds no further packet. Each must return
// 1.
TEST(TgaRle, EndOfInputInsideARow) {
  struct Case {
    const char* data;
    uint8_t depth;
  } cases[] = {{"", 8}, {"83", 8}, {"83 01", 8}, {"03 01 02", 8}, {"82 01 02", 24}, {"01 01 02 03 04", 16}};
  for (const Case& c : cases) {
    TestByteSource src(HexBytes(c.data), 4);
    TgaRleState st;
    // Room for 8 pixels of 3 bytes, the largest row asked for here.
    std::vector<uint8_t> row(24);
    EXPECT_EQ(DecodeTgaRleRow(st, src.source, c.depth, 8, row.data()), 1) << c.data;
  }
}

// The description line is printed for refused headers too, so it must cope with odd depths: 0
// reads as Unknown and 40 as >16M. The accepted indexed case carries its full 768 map bytes (256
// entries of 3), because a map cut short would end in Malformed before the missing pixels are
// noticed.
TEST(TgaRead, DescriptionLines) {
  struct Case {
    TgaLayout layout;
    const char* line;
    ResultCode result;
  } cases[] = {
      {{2, 640, 480, 24, 0, 0, 0, 24, "", "", ""}, "TGA-640x480x16Mc Image-RGB Compression-None\n", 0},
      {{10, 320, 200, 32, 0, 0, 0, 24, "", "", ""}, "TGA-320x200x16Mc Image-RGBA Compression-RLE\n", 0},
      {{2, 100, 100, 16, 0, 0, 0, 24, "", "", ""}, "TGA-100x100x32Kc Image-RGB Compression-None\n", 0},
      {{2, 100, 100, 15, 0, 0, 0, 24, "", "", ""}, "TGA-100x100x32Kc Image-RGB Compression-None\n", 0},
      {{1, 64, 64, 8, 0, 1, 256, 24, std::string(768, '\0'), "", ""},
       "TGA-64x64x256c Image-Index Compression-None\n", 0},
      {{11, 64, 64, 8, 0, 0, 0, 24, "", "", ""}, "TGA-64x64x256g Image-Gray Compression-RLE\n", 0},
      {{1, 64, 64, 8, 0, 0, 0, 24, "", "", ""}, "TGA-64x64x256c Image-Index Compression-None\n",
       rc::NeedColourTable},
      {{2, 64, 64, 8, 0, 0, 0, 24, "", "", ""}, "TGA-64x64x256c Image-RGB Compression-None\n",
       rc::UnsupportedSubtype},
      {{32, 64, 64, 0, 0, 0, 0, 24, "", "", ""}, "TGA-64x64xUnknown Image-Unknown Compression-Unknown\n",
       rc::UnsupportedSubtype},
      {{33, 64, 64, 40, 0, 0, 0, 24, "", "", ""}, "TGA-64x64x>16M Image-Unknown Compression-Unknown\n",
       rc::UnsupportedSubtype},
      {{3, 0, 64, 8, 0, 0, 0, 24, "", "", ""}, "TGA-0x64x256g Image-Gray Compression-None\n",
       rc::BadDimension},
      // The ID field is skipped.
      {{3, 2, 2, 8, 0, 0, 0, 24, "", "an id", ""}, "TGA-2x2x256g Image-Gray Compression-None\n", 0},
  };
  for (const Case& c : cases) {
    ReaderRun run = RunTga(MakeTga(c.layout));
    EXPECT_EQ(DescriptionLine(run.console), c.line);
    // The headers come without pixels: the ones accepted have nothing to
    // print either.
    EXPECT_EQ(run.result, c.result != 0 ? c.result : rc::Truncated) << c.line;
    // A refused header must leave the output untouched, without even a document header.
    if (c.result != 0) {
      EXPECT_EQ(run.document, "") << c.line;
    }
  }
}

// Once the third byte names a known type the file is claimed, even if nothing follows: three bytes
// ending in 02 give Truncated, not NotMine. The byte strings are built with an explicit length
// because they contain zero bytes. The last case keeps 21 bytes, the 18 of the header and 3 of the
// 7 announced for the ID field.
TEST(TgaRead, RecognitionByTheTypeByte) {
  // A file whose third byte is 2 is taken as TGA; 4 is not this format.
  ReaderRun run = RunTga(MakeTga({2, 1, 1, 24, 0, 0, 0, 24, "", "", HexBytes("00 00 FF")}));
  EXPECT_EQ(run.result, rc::Ok);
  struct Short {
    std::string bytes;
    ResultCode result;
  } cases[] = {
      {MakeTga({4, 1, 1, 8, 0, 0, 0, 24, "", "", "x"}), rc::NotMine},
      {std::string("\0\0\x02", 3), rc::Truncated},
      {std::string("\0\0\x0A\0\0\0\0\0\0", 9), rc::Truncated},
      {MakeTga({3, 1, 1, 8, 0, 0, 0, 24, "", "idfield", ""}).substr(0, 21), rc::Truncated},
  };
  for (const Short& c : cases) {
    ReaderRun r = RunTga(c.bytes);
    EXPECT_EQ(r.result, c.result) << c.bytes.size();
    if (c.result == rc::NotMine) {
      // A declined file must be back at its start, where the next reader begins.
      EXPECT_EQ(r.inputOffset, 0);
    }
    EXPECT_EQ(r.document, "");
  }
}

// Gray values are weighted sums: pure red gives 0.299 x 255, about 76 (4C), and /i turns that into
// 255 - 76 = 179 (B3). In colour, true-colour pixels are sent as RGB and /i only adds a warning,
// while indexed pixels are sent as their indices.
TEST(TgaRead, PixelConversions) {
  // The gray results of the three entries are 00, FF and 4C, which the indexed cases below look
  // up.
  const std::string map3 = HexBytes("00 00 00  FF FF FF  00 00 FF");  // black, white, red (BGR)
  struct Case {
    const char* name;
    TgaLayout layout;
    uint16_t colourFlags;
    std::string expected;
    ResultCode result;
  } cases[] = {
      {"24-bit red in gray", {2, 1, 1, 24, 0, 0, 0, 24, "", "", HexBytes("00 00 FF")}, Gray, HexBytes("4C"), 0},
      {"24-bit red in colour", {2, 1, 1, 24, 0, 0, 0, 24, "", "", HexBytes("00 00 FF")}, Colour,
       HexBytes("FF 00 00"), 0},
      {"32-bit alpha skipped", {2, 2, 1, 32, 0, 0, 0, 24, "", "", HexBytes("01 02 03 FF 04 05 06 00")},
       Colour, HexBytes("03 02 01 06 05 04"), 0},
      {"16-bit widened", {2, 2, 1, 16, 0, 0, 0, 24, "", "", HexBytes("FF 7F 1F 00")}, Colour,
       HexBytes("F8 F8 F8 00 00 F8"), 0},
      {"16-bit in gray", {2, 1, 1, 16, 0, 0, 0, 24, "", "", HexBytes("FF 7F")}, Gray,
       std::string(1, char(GrayOf(248, 248, 248))), 0},
      {"24-bit /i in gray", {2, 1, 1, 24, 0, 0, 0, 24, "", "", HexBytes("00 00 FF")}, Gray | kInvertFlag,
       HexBytes("B3"), 0},
      {"24-bit /i with /c", {2, 1, 1, 24, 0, 0, 0, 24, "", "", HexBytes("00 00 FF")}, Colour | kInvertFlag,
       HexBytes("FF 00 00"), rc::WarnRgbInversion},
      {"gray sent as stored", {3, 3, 1, 8, 0, 0, 0, 24, "", "", HexBytes("00 7F FF")}, Gray, HexBytes("00 7F FF"), 0},
      {"gray /i", {3, 3, 1, 8, 0, 0, 0, 24, "", "", HexBytes("00 7F FF")}, Gray | kInvertFlag,
       HexBytes("FF 80 00"), 0},
      {"gray RLE", {11, 4, 2, 8, 0, 0, 0, 24, "", "", HexBytes("85 10 01 20 30")}, Gray,
       HexBytes("10 10 10 10 10 10 20 30"), 0},
      {"indexed in gray", {1, 3, 1, 8, 0, 1, 3, 24, map3, "", HexBytes("00 01 02")}, Gray, HexBytes("00 FF 4C"), 0},
      {"indexed in colour", {1, 3, 1, 8, 0, 1, 3, 24, map3, "", HexBytes("00 01 02")}, Colour,
       HexBytes("00 01 02"), 0},
      // /i complements palette entry 0 only (through the palette).
      {"indexed /i in gray", {1, 3, 1, 8, 0, 1, 3, 24, map3, "", HexBytes("00 01 02")}, Gray | kInvertFlag,
       HexBytes("FF FF 4C"), 0},
      {"indexed RLE in gray", {9, 3, 1, 8, 0, 1, 3, 24, map3, "", HexBytes("82 02")}, Gray, HexBytes("4C 4C 4C"), 0},
      // Entries past the map's length read as black.
      {"index past the map", {1, 2, 1, 8, 0, 1, 3, 24, map3, "", HexBytes("01 C8")}, Gray, HexBytes("FF 00"), 0},
      {"16-bit map entries", {1, 2, 1, 8, 0, 1, 2, 16, HexBytes("00 7C FF 7F"), "", HexBytes("00 01")}, Gray,
       std::string{char(GrayOf(248, 0, 0)), char(GrayOf(248, 248, 248))}, 0},
      {"15-bit map entries", {1, 1, 1, 8, 0, 1, 1, 15, HexBytes("1F 00"), "", HexBytes("00")}, Colour,
       HexBytes("00"), 0},
      {"32-bit map entries", {1, 1, 1, 8, 0, 1, 1, 32, HexBytes("00 00 FF 00"), "", HexBytes("00")}, Gray,
       HexBytes("4C"), 0},
      // The map of a true-colour picture is read (and skipped) but not used.
      {"map before true-colour data", {2, 1, 1, 24, 0, 1, 2, 24, HexBytes("11 22 33 44 55 66"), "",
                                       HexBytes("00 00 FF")},
       Colour, HexBytes("FF 00 00"), 0},
      {"rows in file order", {3, 1, 3, 8, 0x20, 0, 0, 24, "", "", HexBytes("01 02 03")}, Gray,
       HexBytes("01 02 03"), 0},
  };
  // Rows are expected in the order of the file whether the descriptor says top-down (0x20) or not,
  // so the origin has no effect on the data compared here. The rendering tests below cover where
  // the rows land on the page.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderRun run = RunTga(MakeTga(c.layout), c.colourFlags);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(HexDataOf(run.document, c.expected.size()), V(c.expected));
  }
}

// The stored entry 30 20 10 is blue, green, red and must appear in the document's palette as
// 102030. In gray the lookup is already done in the pixels, so the same file must give a document
// without the palette.
TEST(TgaRead, ColourMapWrittenInColourMode) {
  TgaLayout s{1, 2, 1, 8, 0, 1, 2, 24, HexBytes("30 20 10  C0 B0 A0"), "", HexBytes("01 00")};
  ReaderRun run = RunTga(MakeTga(s), Colour);
  EXPECT_TRUE(test::Contains(run.document, "102030 A0B0C0 \n"));
  run = RunTga(MakeTga(s), Gray);
  EXPECT_FALSE(test::Contains(run.document, "102030"));
}

// The map cut short announces 3 entries of 3 bytes but stores 4 bytes instead of 9. A map of 300
// entries is refused even for true colour, where its entries would not be used.
TEST(TgaRead, FailuresAfterTheHeader) {
  struct Case {
    const char* name;
    TgaLayout layout;
    uint16_t colourFlags;
    ResultCode result;
  } cases[] = {
      {"gray with /c", {3, 1, 1, 8, 0, 0, 0, 24, "", "", "x"}, Colour, rc::GrayNoColour},
      {"gray RLE with /c", {11, 1, 1, 8, 0, 0, 0, 24, "", "", "x"}, Colour, rc::GrayNoColour},
      {"colour map cut short", {1, 1, 1, 8, 0, 1, 3, 24, HexBytes("00 00 00 FF"), "", ""}, Gray, rc::Malformed},
      {"colour map empty", {1, 1, 1, 8, 0, 1, 0, 24, "", "", "x"}, Gray, rc::Malformed},
      {"colour map entry size 8", {1, 1, 1, 8, 0, 1, 2, 8, "ab", "", "x"}, Gray, rc::UnsupportedSubtype},
      {"true-colour map too long", {2, 1, 1, 24, 0, 1, 300, 24, "", "", "x"}, Gray, rc::UnsupportedSubtype},
  };
  for (const Case& c : cases) {
    ReaderRun run = RunTga(MakeTga(c.layout), c.colourFlags);
    EXPECT_EQ(run.result, c.result) << c.name;
  }
}

// A row that cannot be completed is dropped whole and sent as zeros, like the rows after it. In
// the gray case 01 02 fills the first row, and the lone 03 of the second does not appear. In the
// RLE case the run of 3 likewise loses its last pixel. At least one full row makes this a warning,
// where the files without pixels in DescriptionLines end in Truncated.
TEST(TgaRead, TruncatedDataSendsFillerRows) {
  struct Case {
    const char* name;
    TgaLayout layout;
    uint16_t colourFlags;
    std::string expected;
  } cases[] = {
      {"gray", {3, 2, 3, 8, 0, 0, 0, 24, "", "", HexBytes("01 02 03")}, Gray, HexBytes("01 02 00 00 00 00")},
      {"true colour", {2, 1, 2, 24, 0, 0, 0, 24, "", "", HexBytes("00 00 FF 00")}, Colour,
       HexBytes("FF 00 00 00 00 00")},
      {"RLE", {11, 2, 3, 8, 0, 0, 0, 24, "", "", HexBytes("82 05")}, Gray, HexBytes("05 05 00 00 00 00")},
  };
  for (const Case& c : cases) {
    ReaderRun run = RunTga(MakeTga(c.layout), c.colourFlags);
    EXPECT_EQ(run.result, rc::WarnEof) << c.name;
    EXPECT_EQ(HexDataOf(run.document, c.expected.size()), V(c.expected)) << c.name;
  }
}

}  // namespace
}  // namespace kestrav::test

namespace kestrav::test {
namespace {

// ---------------------------------------------------------------------------
// Files written by other programs and by hand, rendered by Ghostscript


uint8_t TypeOf(const std::string& path) {
  // The image type is the third byte of the header. A shorter file gives 0, which no case expects,
  // so it fails the comparison.
  std::string d = ReadFile(path);
  return d.size() > 2 ? static_cast<uint8_t>(d[2]) : 0;
}

// The name also becomes the file name, so it should differ within a list. The type is what the
// command must produce, checked before anything is converted.
struct TgaWriterCase {
  const char* name;
  std::string command;  // SRC -> OUT
  uint8_t type;
};

// Fills in the quoted paths for the shell. The search starts from the front again after each
// replacement, so the paths themselves must not contain SRC or OUT in capitals.
std::string Expand(std::string command, const std::string& src, const std::string& out) {
  for (size_t at; (at = command.find("SRC")) != std::string::npos;) command.replace(at, 3, ShellQuote(src));
  for (size_t at; (at = command.find("OUT")) != std::string::npos;) command.replace(at, 3, ShellQuote(out));
  return command;
}

// Makes each file from one source picture, checks its type byte and compares the converted pages
// with GraphicsMagick's decoding of that same file. The source picture would not do as the
// reference, since some commands reduce the colours or change to gray.
void CheckTgaWriters(const std::vector<TgaWriterCase>& cases) {
  TempDir dir;
  std::string src = SourcePicture(dir, "37x23");
  for (const TgaWriterCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = dir.File(std::string(c.name) + ".tga");
    MustRun(Expand(c.command, src, file));
    // Without this check, a program that chose another type for itself would leave the intended
    // one untested while the comparison still passed.
    ASSERT_EQ(TypeOf(file), c.type);
    // ImageMagick (6.9) stores and reads the rows of a picture without an
    // orientation top row first while the descriptor says bottom-left;
    // GraphicsMagick follows the descriptor, as the format defines it.
    Raster rgb = DecodeRgb(file, "gm convert");
    if (c.type == 3 || c.type == 11) {
      EXPECT_EQ(CheckEveryPath(file, rgb, SourceKind::Gray, 8), "");
      // Only the gray types are also rendered with /i here, against the inverted raster.
      EXPECT_EQ(ConvertAndCompare(file, {"/i"}, Inverted(GrayOutput(rgb)), kGrayPaths), "");
      CommandResult r = RunKestrav({"/c", file, dir.File("refused.ps")});
      // /c is refused for gray pictures. An exit status keeps only eight bits, so the code -6
      // arrives as 256 - 6 = 250.
      EXPECT_EQ(r.status, 256 - 6) << r.output;
      continue;
    }
    // Types 1 and 9 send indices with a palette, so they are checked as indexed pictures; 2 and 10
    // are checked as RGB.
    bool indexed = c.type == 1 || c.type == 9;
    EXPECT_EQ(CheckEveryPath(file, rgb, indexed ? SourceKind::Indexed : SourceKind::Rgb, 8), "");
  }
}

TEST(TgaRender, GraphicsMagickFiles) {
  // Bottom-left origin, rows stored bottom row first.
  CheckTgaWriters({
      {"gm-2", "gm convert SRC -type TrueColor OUT", 2},
      {"gm-1", "gm convert SRC -colors 200 -type Palette OUT", 1},
      {"gm-3", "gm convert SRC -type Grayscale OUT", 3},
  });
}

// Going by the descriptor, these pictures stand upside down against the source, and the expected
// raster does too. The last command adds a half-transparent alpha channel, which must not change
// the colours; the type byte stays 2, as the extra byte shows only in the depth.
TEST(TgaRender, ImageMagickFiles) {
  CheckTgaWriters({
      {"im-2", "convert SRC -type TrueColor OUT", 2},
      {"im-10", "convert SRC -type TrueColor -compress RLE OUT", 10},
      {"im-1", "convert SRC -colors 200 -type Palette OUT", 1},
      {"im-9", "convert SRC -colors 200 -type Palette -compress RLE OUT", 9},
      {"im-3", "convert SRC -type Grayscale OUT", 3},
      {"im-11", "convert SRC -type Grayscale -compress RLE OUT", 11},
      {"im-32", "convert SRC -alpha on -channel A -fx 0.5 +channel OUT", 2},
  });
}

// With the orientation given, the descriptor marks the top row as first, so a reader that assumed
// a bottom-left origin would turn these over.
TEST(TgaRender, ImageMagickTopLeftOrigin) {
  CheckTgaWriters({
      {"tl-2", "convert SRC -type TrueColor -orient TopLeft OUT", 2},
      {"tl-10", "convert SRC -type TrueColor -compress RLE -orient TopLeft OUT", 10},
      {"tl-1", "convert SRC -colors 200 -type Palette -orient TopLeft OUT", 1},
      {"tl-9", "convert SRC -colors 60 -type Palette -compress RLE -orient TopLeft OUT", 9},
      {"tl-3", "convert SRC -type Grayscale -orient TopLeft OUT", 3},
      {"tl-11", "convert SRC -type Grayscale -compress RLE -orient TopLeft OUT", 11},
  });
}

// ppmtotga compresses unless told -norle. The mapped cases first reduce the picture to 20 colours,
// because -cmap cannot store more than 256.
TEST(TgaRender, NetpbmFiles) {
  CheckTgaWriters({
      {"pt-rgb", "ppmtotga -rgb -norle SRC > OUT", 2},
      {"pt-rgb-rle", "ppmtotga -rgb SRC > OUT", 10},
      {"pt-mono", "ppmtotga -mono -norle SRC > OUT", 3},
      {"pt-mono-rle", "ppmtotga -mono SRC > OUT", 11},
      {"pt-cmap", "convert SRC -colors 20 ppm:- | ppmtotga -cmap -norle > OUT", 1},
      {"pt-cmap-rle", "convert SRC -colors 20 ppm:- | ppmtotga -cmap > OUT", 9},
  });
}

// Run-length packets written over the whole picture, ignoring rows, as the
// format allows: packets cross row boundaries.
std::string EncodeAcrossRows(const std::vector<std::string>& pixels) {
  std::string out;
  size_t i = 0;
  while (i < pixels.size()) {
    // A run stops at 128 pixels, the most that seven bits holding the count less one can express.
    size_t run = 1;
    while (i + run < pixels.size() && run < 128 && pixels[i + run] == pixels[i]) ++run;
    if (run >= 2) {
      // Six equal pixels become 0x80 | 5 = 85 followed by the pixel once.
      out += static_cast<char>(0x80 | (run - 1));
      out += pixels[i];
      i += run;
      continue;
    }
    // The pixel at i is known to differ from the next or to be the last, so a raw packet has at
    // least one. It grows until the next two pixels are equal and leaves those to a run: A B C C
    // becomes 01 A B, then 81 C. The last pixel of the picture has no successor and simply joins
    // the packet.
    size_t raw = 1;
    while (i + raw < pixels.size() && raw < 128 &&
           !(i + raw + 1 < pixels.size() && pixels[i + raw] == pixels[i + raw + 1]))
      ++raw;
    out += static_cast<char>(raw - 1);
    for (size_t k = 0; k < raw; ++k) out += pixels[i + k];
    i += raw;
  }
  return out;
}

// The test picture stored at `depth` bits, bottom row first or top row
// first, uncompressed and run-length encoded across rows.
void CheckHandMadeDepth(uint8_t depth) {
  // `depth` must be 16, 24 or 32. Each of the four combinations of row order and packing must give
  // the same upright picture.
  TempDir dir;
  // The five flat rows set below make at least 5 x 37 = 185 equal pixels in sequence, more than
  // the 128 of one packet, so the encoder has to split them.
  Raster src = DecodeRgb(SourcePicture(dir, "37x23"));
  // Flat bands make long runs that cross the rows.
  for (int y = 10; y < 15; ++y)
    for (int x = 0; x < src.width; ++x)
      for (int ch = 0; ch < 3; ++ch) src.pixels[(size_t(y) * src.width + x) * 3 + ch] = ch == 1 ? 200 : 40;
  {
    for (bool topDown : {false, true}) {
      for (bool rle : {false, true}) {
        SCOPED_TRACE(std::to_string(depth) + (topDown ? " top-down" : " bottom-up") + (rle ? " rle" : ""));
        // A fresh copy for each combination, as the 16-bit branch below writes the reduced colours
        // into it.
        Raster expected = src;
        std::vector<std::string> pixels;
        for (int row = 0; row < src.height; ++row) {
          // `row` is the place in the file and `y` the place in the picture: bottom-up, the first
          // of 23 stored rows is y = 22.
          int y = topDown ? row : src.height - 1 - row;
          for (int x = 0; x < src.width; ++x) {
            size_t at = (size_t(y) * src.width + x) * 3;
            uint8_t r = src.pixels[at], g = src.pixels[at + 1], b = src.pixels[at + 2];
            std::string p;
            if (depth == 16) {
              // Red takes the highest five colour bits and blue the lowest. The flat colour 40,
              // 200, 40 gives 5, 25, 5, or 0x1725, and is stored as 25 97 once bit 15 is set. That
              // bit is set on purpose, as the reader must ignore it.
              unsigned v = (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3) | 0x8000;
              p = {char(v & 0xFF), char(v >> 8)};
              // Five-bit channels print widened by a shift of three.
              expected.pixels[at] = uint8_t((r >> 3) << 3);
              expected.pixels[at + 1] = uint8_t((g >> 3) << 3);
              expected.pixels[at + 2] = uint8_t((b >> 3) << 3);
            } else {
              p = {char(b), char(g), char(r)};
              // An alpha value between clear and opaque, which must leave the expected colours as
              // they are.
              if (depth == 32) p += char(0x7F);
            }
            // Pixels are kept apart rather than joined, so that EncodeAcrossRows compares and
            // counts whole pixels instead of bytes.
            pixels.push_back(p);
          }
        }
        TgaLayout layout;
        layout.type = rle ? 10 : 2;
        layout.width = static_cast<uint16_t>(src.width);
        layout.height = static_cast<uint16_t>(src.height);
        layout.depth = depth;
        // 0x20 says the top row is stored first. It must agree with the choice of `y` above, or
        // the page comes out upside down.
        layout.descriptor = static_cast<uint8_t>(topDown ? 0x20 : 0x00);
        if (rle) {
          layout.pixels = EncodeAcrossRows(pixels);
        } else {
          for (const auto& p : pixels) layout.pixels += p;
        }
        std::string file = dir.File("hand.tga");
        WriteFile(file, MakeTga(layout));
        EXPECT_EQ(CheckEveryPath(file, expected, SourceKind::Rgb, 8), "");
      }
    }
  }
}

TEST(TgaRender, HandMade16BitPacketsAcrossRows) { CheckHandMadeDepth(16); }
TEST(TgaRender, HandMade24BitPacketsAcrossRows) { CheckHandMadeDepth(24); }
TEST(TgaRender, HandMade32BitPacketsAcrossRows) { CheckHandMadeDepth(32); }

class TgaFilters : public testing::TestWithParam<FilterCase> {};

// One file for each kind of source, RGB, indexed and gray, goes through the options of one filter
// case. The indexed file is uncompressed, while the other two are run-length encoded with a
// top-left origin.
TEST_P(TgaFilters, FilesOnEveryPath) {
  TempDir dir;
  std::string src = SourcePicture(dir, "33x19");
  std::string rgb = dir.File("rgb.tga"), map = dir.File("map.tga"), gray = dir.File("gray.tga");
  MustRun("convert " + ShellQuote(src) + " -type TrueColor -compress RLE -orient TopLeft " + ShellQuote(rgb));
  MustRun("gm convert " + ShellQuote(src) + " -colors 80 -type Palette " + ShellQuote(map));
  MustRun("convert " + ShellQuote(src) + " -type Grayscale -compress RLE -orient TopLeft " + ShellQuote(gray));
  const std::vector<std::string> options = FilterOptions(GetParam());
  EXPECT_EQ(CheckEveryPath(rgb, DecodeRgb(rgb, "gm convert"), SourceKind::Rgb, 8, options), "");
  EXPECT_EQ(CheckEveryPath(map, DecodeRgb(map, "gm convert"), SourceKind::Indexed, 8, options), "");
  EXPECT_EQ(CheckEveryPath(gray, DecodeRgb(gray, "gm convert"), SourceKind::Gray, 8, options), "");
}

INSTANTIATE_TEST_SUITE_P(EveryFilter, TgaFilters, testing::ValuesIn(kFilterCases), FilterCaseName);

TEST(TgaRender, TruncatedFileKeepsItsDocument) {
  TempDir dir;
  std::string src = SourcePicture(dir, "37x23");
  std::string full = dir.File("full.tga"), cut = dir.File("cut.tga");
  MustRun("gm convert " + ShellQuote(src) + " -type Grayscale " + ShellQuote(full));
  // Gray takes one byte a pixel, so the cut file has 18 + 370 + 20 = 408 bytes. The 20 bytes of
  // the eleventh row do not complete it, and that row becomes filler as well.
  std::string bytes = ReadFile(full);
  // Keep the header and 10 rows and a half: rows 1-10 bottom up, the rest filler.
  WriteFile(cut, bytes.substr(0, 18 + 37 * 10 + 20));
  Raster rgb = DecodeRgb(full, "gm convert");
  Raster expected = GrayOutput(rgb);
  // Stored bottom-up, the ten whole rows are the lowest of the picture, y = 13 to 22. The 13 rows
  // above them are filler, which prints black.
  for (int y = 0; y < 23 - 10; ++y)
    for (int x = 0; x < 37; ++x) expected.pixels[size_t(y) * 37 + x] = 0;
  EXPECT_EQ(ConvertAndCompare(cut, {}, expected, kGrayPaths, 0), "");
  // Converts the cut file once more to see the console text, which must warn about the early end.
  CommandResult r = RunKestrav({cut, dir.File("cut.ps")});
  EXPECT_TRUE(test::Contains(r.output, "Warning: Unexpected EOF encountered.\n")) << r.output;
}

}  // namespace
}  // namespace kestrav::test
