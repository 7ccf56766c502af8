// The TIFF reader on files built in memory: what it sends to the row output
// path (taken back out of ASCIIHex documents), its results and its lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers/reader.h"
#include "readers/tiff/tiff_test_util.h"
#include "support/text.h"

namespace kestrav {
namespace {

using test::PackCodes;
using test::TiffBuilder;
using test::V;

struct TiffRun {
  test::ReaderRun run;
  int16_t tagFailed = 0;
};

TiffRun RunTiff(const std::string& bytes, uint16_t colourFlags = Gray, FilterType filter = Hex) {
  TiffRun r;
  test::ReaderOptions o;
  o.colourFlags = colourFlags;
  o.filter = filter;
  r.run = test::RunReader(test::ReaderId::Tiff, bytes, o);
  r.tagFailed = r.run.tagFailed;
  return r;
}

std::vector<uint8_t> Sent(const TiffRun& r, size_t count) { return test::HexDataOf(r.run.document, count); }

std::string Str(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

std::vector<uint8_t> Ramp(size_t n, unsigned mul = 1) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * mul);
  return v;
}

TEST(TiffReader, ShortFilesOfTheFormat) {
  struct Case {
    std::string bytes;
    ResultCode result;
  };
  const std::vector<Case> cases = {
      {"I", -5}, {"MM\x00", -5}, {"II*\x00\x08\x00\x00", -5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RunTiff(c.bytes).run.result, c.result) << c.bytes.size() << " bytes";
}

TEST(TiffReader, UncompressedGrayGoesOutUnchanged) {
  for (bool big : {false, true}) {
    const std::vector<uint8_t> pixels = Ramp(37 * 23, 7);
    TiffRun r = RunTiff(TiffBuilder(big).Image(37, 23, {8}, 1, Str(pixels)).Build());
    EXPECT_EQ(r.run.result, 0);
    EXPECT_EQ(test::DescriptionLine(r.run.console), "TIF-37x23x256g Image-Gray Compression-None\n");
    EXPECT_EQ(Sent(r, pixels.size()), pixels) << big;
  }
}

TEST(TiffReader, StripsInAnyOrderAndEmptyStrips) {
  const std::vector<uint8_t> pixels = Ramp(10 * 6, 3);
  const std::string rows = Str(pixels);
  TiffBuilder b;
  uint32_t second = b.Data(rows.substr(20, 20));
  uint32_t first = b.Data(rows.substr(0, 20));
  uint32_t third = b.Data(rows.substr(40, 20) + "trailing bytes");
  b.Long(256, {10}).Long(257, {6}).Short(258, {8}).Short(262, {1});
  b.Long(273, {first, second, second, third}).Long(279, {20, 20, 0, 20});
  TiffRun r = RunTiff(b.Build());
  EXPECT_EQ(r.run.result, 0);
  EXPECT_EQ(Sent(r, pixels.size()), pixels);
}

TEST(TiffReader, WithoutStripByteCountsTheFirstStripRunsToTheEnd) {
  const std::vector<uint8_t> pixels = Ramp(16 * 4, 5);
  TiffBuilder b;
  uint32_t at = b.Data(Str(pixels) + "extra bytes after the image");
  b.Long(256, {16}).Long(257, {4}).Short(258, {8}).Short(262, {1}).Long(273, {at});
  // The directory comes after the data: the first strip runs on into it, and
  // the image takes only what it needs.
  TiffRun r = RunTiff(b.Build());
  EXPECT_EQ(r.run.result, 0);
  EXPECT_EQ(Sent(r, pixels.size()), pixels);
}

TEST(TiffReader, DataEndingEarlyIsFilled) {
  const std::vector<uint8_t> pixels = Ramp(20 * 10, 1);
  std::vector<uint8_t> expected = pixels;
  std::fill(expected.begin() + 150, expected.end(), 0);
  struct Case {
    const char* name;
    std::function<std::string()> build;
  };
  const std::vector<Case> cases = {
      {"last strip cut short",
       [&] {
         // The directory first, then a strip counted as 200 bytes of which
         // the file holds 150.
         TiffBuilder probe;
         probe.Long(256, {20}).Long(257, {10}).Short(258, {8}).Short(262, {1}).Long(273, {0}).Long(279, {200});
         const uint32_t stripAt = static_cast<uint32_t>(probe.Build().size());
         TiffBuilder b;
         b.Long(256, {20}).Long(257, {10}).Short(258, {8}).Short(262, {1}).Long(273, {stripAt}).Long(279, {200});
         std::string file = b.Build();
         EXPECT_EQ(file.size(), stripAt);
         return file + Str(pixels).substr(0, 150);
       }},
      {"past the end of the strip tables",
       [&] {
         TiffBuilder b;
         uint32_t a = b.Data(Str(pixels).substr(0, 100));
         uint32_t c = b.Data(Str(pixels).substr(100, 50));
         b.Long(256, {20}).Long(257, {10}).Short(258, {8}).Short(262, {1}).Long(273, {a, c}).Long(279, {100, 50});
         return b.Build();
       }},
      {"a byte-count table shorter than the offsets",
       [&] {
         TiffBuilder b;
         uint32_t a = b.Data(Str(pixels).substr(0, 150));
         uint32_t c = b.Data(Str(pixels).substr(150));
         b.Long(256, {20}).Long(257, {10}).Short(258, {8}).Short(262, {1}).Long(273, {a, c}).Long(279, {150});
         return b.Build();
       }},
      {"a strip offset past the end of the file",
       [&] {
         TiffBuilder b;
         uint32_t a = b.Data(Str(pixels).substr(0, 150));
         b.Long(256, {20}).Long(257, {10}).Short(258, {8}).Short(262, {1}).Long(273, {a, 900000, a});
         b.Long(279, {150, 50, 50});
         return b.Build();
       }},
      {"a strip offset no seek reaches",
       [&] {
         TiffBuilder b;
         uint32_t a = b.Data(Str(pixels).substr(0, 150));
         b.Long(256, {20}).Long(257, {10}).Short(258, {8}).Short(262, {1}).Long(273, {a, 0xFFFFFFF0u, a});
         b.Long(279, {150, 50, 50});
         return b.Build();
       }},
  };
  for (const Case& c : cases) {
    std::string file = c.build();
    TiffRun r = RunTiff(file);
    EXPECT_EQ(r.run.result, 1) << c.name;
    EXPECT_EQ(Sent(r, pixels.size()), expected) << c.name << ": the promised bytes, filler after the data";
  }
}

TEST(TiffReader, PackBits) {
  // 128 is passed over; 255 then 7 makes two 7s; a literal run may cross
  // into the next strip.
  const std::string strip1 = test::HexBytes("80 FF 07 02 01 02");
  const std::string strip2 = test::HexBytes("03 FD 09 00 01 80 FB 05");
  TiffBuilder b;
  uint32_t s1 = b.Data(strip1);
  uint32_t s2 = b.Data(strip2);
  b.Long(256, {5}).Long(257, {3}).Short(258, {8}).Short(262, {1}).Short(259, {32773});
  b.Long(273, {s1, s2}).Long(279, {6, 8});
  TiffRun r = RunTiff(b.Build());
  EXPECT_EQ(r.run.result, 0);
  EXPECT_EQ(test::DescriptionLine(r.run.console), "TIF-5x3x256g Image-Gray Compression-PackBits\n");
  // strip 1: 7 7, then a literal of three bytes 01 02 | 03; strip 2 goes on
  // with FD 09 -> four 9s, 00 01 -> 01, 80 skipped, FB 05 -> six 5s, of
  // which the image takes five.
  EXPECT_EQ(Sent(r, 15), V(test::HexBytes("07 07 01 02 03 09 09 09 09 01 05 05 05 05 05")));
}

TEST(TiffReader, ColourImagesToGrayAndColour) {
  const std::string rgb = test::HexBytes("FF0000 FFFFFF 000000 102030");
  struct Case {
    const char* name;
    std::vector<uint32_t> bits;
    uint16_t photometric;
    std::string pixels;
    uint16_t colourFlags;
    ResultCode result;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"RGB to gray", {8, 8, 8}, 2, rgb, Gray, 0, test::HexBytes("4C FF 00 1D")},
      {"RGB to gray, inverted", {8, 8, 8}, 2, rgb, Gray | kInvertFlag, 0, test::HexBytes("B3 00 FF E2")},
      {"RGB in colour", {8, 8, 8}, 2, rgb, Colour, 0, rgb},
      {"RGB in colour with /i", {8, 8, 8}, 2, rgb, Colour | kInvertFlag, 4, rgb},
      {"RGBA in colour drops alpha", {8, 8, 8, 8}, 2, test::HexBytes("FF000011 FFFFFF22 00000033 10203044"), Colour,
       0, rgb},
      {"RGBA to gray", {8, 8, 8, 8}, 2, test::HexBytes("FF000011 FFFFFF22 00000033 10203044"), Gray, 0,
       test::HexBytes("4C FF 00 1D")},
      {"CMYK in colour", {8, 8, 8, 8}, 5, test::HexBytes("00000000 C8000064 FFFFFFFF 00FF0080"), Colour, 0,
       test::HexBytes("FFFFFF 009B9B 000000 7F007F")},
      {"CMYK to gray", {8, 8, 8, 8}, 5, test::HexBytes("00000000 C8000064 FFFFFFFF 00FF0080"), Gray, 0,
       test::HexBytes("FF 6C 00 34")},
      {"gray with extra samples keeps the first", {8, 8, 8}, 1, test::HexBytes("100000 200000 300000 400000"), Gray,
       0, test::HexBytes("10 20 30 40")},
  };
  for (const Case& c : cases) {
    TiffRun r = RunTiff(TiffBuilder().Image(4, 1, c.bits, c.photometric, c.pixels).Build(), c.colourFlags);
    EXPECT_EQ(r.run.result, c.result) << c.name;
    EXPECT_EQ(Sent(r, c.expected.size()), V(c.expected)) << c.name;
  }
}

TEST(TiffReader, PaletteImages) {
  // Four entries: black, red, green, white.
  const std::vector<uint32_t> map = {0, 0xFFFF, 0, 0xFFFF, 0, 0, 0xFFFF, 0xFFFF, 0, 0, 0, 0xFFFF};
  // 2-bit indices 0 1 2 3 | 3 2 1, then two padding bits of 1 in the file.
  const std::string pixels = test::HexBytes("1B E7");
  TiffRun gray = RunTiff(TiffBuilder().Image(7, 1, {2}, 3, pixels).Short(320, map).Build());
  EXPECT_EQ(gray.run.result, 0);
  // Gray of each entry / 64: 0, 76/64 = 1, 149/64 = 2, 255/64 = 3.
  EXPECT_EQ(Sent(gray, 2), V(test::HexBytes("1B E7")));
  TiffRun colour = RunTiff(TiffBuilder().Image(7, 1, {2}, 3, pixels).Short(320, map).Build(), Colour);
  EXPECT_EQ(colour.run.result, 0);
  EXPECT_TRUE(test::Contains(colour.run.document, "000000 FF0000 00FF00 FFFFFF \n"));
  // In colour the indices go out as stored, the unused bits of each row as 0.
  EXPECT_EQ(Sent(colour, 2), V(test::HexBytes("1B E4")));

  // A 4-bit image with a 256-entry map: gray without /c, refused with /c.
  std::vector<uint32_t> big(768, 0);
  for (int i = 0; i < 256; ++i) big[i] = big[256 + i] = big[512 + i] = uint32_t(i) * 257;
  TiffRun g4 = RunTiff(TiffBuilder().Image(3, 1, {4}, 3, test::HexBytes("0F 80")).Short(320, big).Build());
  EXPECT_EQ(g4.run.result, 0);
  EXPECT_EQ(Sent(g4, 2), V(test::HexBytes("00 00")));  // gray 0, 15, 8 -> / 16 -> 0, 0, 0
  TiffRun c4 = RunTiff(TiffBuilder().Image(3, 1, {4}, 3, test::HexBytes("0F 80")).Short(320, big).Build(), Colour);
  EXPECT_EQ(c4.run.result, -1320);
  // A 1-bit palette image is refused.
  TiffRun p1 = RunTiff(TiffBuilder().Image(3, 1, {1}, 3, test::HexBytes("80")).Short(320, {0, 1, 0, 1, 0, 1}).Build());
  EXPECT_EQ(p1.run.result, -6);
}

TEST(TiffReader, BilevelAndGrayRules) {
  TiffRun inverted = RunTiff(TiffBuilder().Image(10, 2, {1}, 1, test::HexBytes("F0 40 0F 80")).Build(),
                         Gray | kInvertFlag);
  EXPECT_EQ(inverted.run.result, 0);
  EXPECT_EQ(Sent(inverted, 4), V(test::HexBytes("0F BF F0 7F")));
  TiffRun colour = RunTiff(TiffBuilder().Image(10, 2, {1}, 1, test::HexBytes("F0 40 0F 80")).Build(), Colour);
  EXPECT_EQ(colour.run.result, -6);
  EXPECT_EQ(test::DescriptionLine(colour.run.console), "TIF-10x2x2g Image-biLevel Compression-None\n");
  TiffRun rgbOne = RunTiff(TiffBuilder().Image(2, 1, {8}, 2, "ab").Build());
  EXPECT_EQ(rgbOne.run.result, -1277);
}

TEST(TiffReader, TagFailureReturnsTheTag) {
  TiffBuilder b;
  b.Image(4, 4, {8}, 1, std::string(16, 'x')).Short(320, {1, 2});
  TiffRun r = RunTiff(b.Build());
  EXPECT_EQ(r.run.result, 320);
  EXPECT_EQ(r.tagFailed, 1);
  EXPECT_EQ(r.run.console, "") << "no description line after a refused field";
}

TEST(TiffReader, LzwWithAndWithoutPredictor) {
  // 8-bit gray, 300 x 250: larger than one block, the predictor's rows
  // crossing the block boundaries.
  const uint16_t w = 300, h = 250;
  std::vector<uint8_t> image(size_t(w) * h);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>((i % w) * 3 + (i / w) * 5 + (i % 7));
  std::vector<uint8_t> differenced = image;
  for (size_t y = 0; y < h; ++y)
    for (size_t x = w - 1; x >= 1; --x)
      differenced[y * w + x] = static_cast<uint8_t>(image[y * w + x] - image[y * w + x - 1]);
  for (bool predictor : {false, true}) {
    TiffBuilder b;
    b.Image(w, h, {8}, 1, test::ReferenceLzw(predictor ? differenced : image), 5);
    if (predictor) b.Short(317, {2});
    TiffRun r = RunTiff(b.Build());
    EXPECT_EQ(r.run.result, 0) << predictor;
    EXPECT_TRUE(Sent(r, image.size()) == image) << "predictor " << predictor;
  }
}

TEST(TiffReader, LzwStripWithoutClearWarns) {
  const std::string data = PackCodes({{65, 9}, {66, 9}, {258, 9}, {257, 9}});
  TiffRun r = RunTiff(TiffBuilder().Image(2, 2, {8}, 1, data, 5).Build());
  EXPECT_EQ(r.run.result, 2);
  EXPECT_EQ(Sent(r, 4), V("ABAB"));
}

TEST(TiffReader, ModifiedHuffman) {
  // Width 8: row 1 white 3 black 2 white 3, row 2 white 8.
  const std::string rows = test::Bits("1000 11 1000 000000") + test::Bits("10011 000");
  TiffRun ok = RunTiff(TiffBuilder().Image(8, 2, {1}, 0, rows, 2).Build());
  EXPECT_EQ(ok.run.result, 0);
  EXPECT_EQ(test::DescriptionLine(ok.run.console), "TIF-8x2x2g Image-biLevel Compression-CCITT 1D Modified Huffman\n");
  EXPECT_EQ(Sent(ok, 2), V(test::HexBytes("E7 FF")));
  // Zero bytes after the last row: the data's end, reported when nothing is missing.
  TiffRun zeros = RunTiff(TiffBuilder().Image(8, 2, {1}, 0, rows + std::string(2, '\0'), 2).Build());
  EXPECT_EQ(zeros.run.result, 2);
  EXPECT_EQ(Sent(zeros, 2), V(test::HexBytes("E7 FF")));
  // ... and filled when rows are missing.
  TiffRun early = RunTiff(TiffBuilder().Image(8, 3, {1}, 0, rows + std::string(2, '\0'), 2).Build());
  EXPECT_EQ(early.run.result, 1);
  EXPECT_EQ(Sent(early, 3), V(test::HexBytes("E7 FF 00")));
  // EOL codes are damaged data: the input is used up before one row decodes,
  // which leaves nothing to print.
  TiffRun eol = RunTiff(TiffBuilder().Image(8, 2, {1}, 0, test::Bits("000000000001 1000 11 1000"), 2).Build());
  EXPECT_EQ(eol.run.result, rc::Truncated);
  // A file claiming three samples for its Modified Huffman data stays in bounds
  // (what it decodes is less than one row of three samples: nothing to print).
  TiffRun odd = RunTiff(TiffBuilder().Image(8, 2, {8, 8, 8}, 2, rows, 2).Build(), Colour);
  EXPECT_EQ(odd.run.result, rc::Truncated);
}

}  // namespace
}  // namespace kestrav
