// Documents written through the header writer and rendered by Ghostscript on
// each of their print-time paths.
#include <gtest/gtest.h>

#include <random>

#include "support/document.h"
#include "support/render.h"
#include "support/bytes.h"

namespace kestrav {
namespace {

using test::DocumentPlan;
using test::PsPath;

using test::Noise;

// The numbers of one palette picture. paletteCount goes up to 256, one more than a byte can hold,
// and may be smaller than 2^bits.
struct IndexedCase {
  uint16_t bits, width, height, paletteCount;
};

// Packed rows of random indices below paletteCount, unused bits at the end of
// each row 0.
std::vector<uint8_t> IndexedRows(const IndexedCase& c, unsigned seed) {
  std::mt19937 rng(seed);
  uint32_t rowBytes = PsRowBytes(ImageKind::Indexed, c.width, c.bits);
  std::vector<uint8_t> data(rowBytes * c.height, 0);
  unsigned perByte = 8u / c.bits;
  for (uint32_t y = 0; y < c.height; ++y)
    for (uint32_t x = 0; x < c.width; ++x) {
      unsigned index = rng() % c.paletteCount;
      // The first pixel of a byte goes into its highest bits: with 4 bits, x = 0 shifts by 4 and x
      // = 1 by 0. The pixels are merged by OR, so the bytes must start at 0, and bits must divide
      // 8.
      data[y * rowBytes + x / perByte] |=
          static_cast<uint8_t>(index << (8u - c.bits * (x % perByte + 1)));
    }
  return data;
}

TEST(RenderHex, IndexedPicturesOnEveryPath) {
  const IndexedCase cases[] = {
      {1, 13, 5, 2}, {2, 7, 4, 4}, {2, 9, 3, 3},  // a palette shorter than 2^bits
      {4, 11, 6, 16}, {4, 10, 3, 5}, {8, 17, 5, 256}, {8, 5, 4, 20},
  };
  unsigned seed = 1;
  for (const auto& c : cases) {
    test::TempDir dir;
    DocumentPlan plan;
    plan.kind = ImageKind::Indexed;
    plan.width = c.width;
    plan.height = c.height;
    plan.bits = c.bits;
    // Two seeds are used up per case, so the palette and the indices come from different random
    // sequences.
    plan.palette = Noise(c.paletteCount * 3u, seed++);
    plan.data = IndexedRows(c, seed++);
    std::string path = dir.File("ix.eps");
    ASSERT_EQ(test::WriteDocument(path, plan), 0);
    std::string why = test::RenderAndCompare(
        path, test::ExpectedIndexed(plan, 3),
        {PsPath::Level2, PsPath::Level2NoL2Colour, PsPath::Level1, PsPath::Level1NoL2Colour});
    EXPECT_EQ(why, "") << "bits " << c.bits << " width " << c.width;
    // The same document again, now where colorimage is missing: its own procedures have to turn
    // the palette into gray, so the expected raster has one channel.
    why = test::RenderAndCompare(path, test::ExpectedIndexed(plan, 1),
                                 {PsPath::Level2NoColourImage, PsPath::Level1NoColourImage});
    EXPECT_EQ(why, "") << "gray, bits " << c.bits << " width " << c.width;
  }
}

TEST(RenderHex, GrayAndRgbOnEveryPath) {
  test::TempDir dir;
  for (uint16_t width : {1, 38, 39, 40, 41}) {
    DocumentPlan gray;
    gray.width = width;
    gray.height = 3;
    gray.data = Noise(width * 3u, width);
    std::string path = dir.File("g.eps");
    ASSERT_EQ(test::WriteDocument(path, gray), 0);
    test::Raster expected{width, 3, 1, gray.data};
    EXPECT_EQ(test::RenderAndCompare(path, expected, {PsPath::Level2, PsPath::Level1}), "") << width;

    // Keeps the width and height and replaces the kind and the samples, three bytes a pixel. The
    // file is written over the gray one, so the gray comparison has to come first.
    DocumentPlan rgb = gray;
    rgb.kind = ImageKind::Rgb;
    rgb.data = Noise(width * 9u, width + 100);
    ASSERT_EQ(test::WriteDocument(path, rgb), 0);
    test::Raster colour{width, 3, 3, rgb.data};
    EXPECT_EQ(test::RenderAndCompare(path, colour, {PsPath::Level2, PsPath::Level1}), "") << width;
    test::Raster grayOfRgb{width, 3, 1, {}};
    for (size_t i = 0; i < rgb.data.size(); i += 3)
      grayOfRgb.pixels.push_back(test::PostScriptGray(rgb.data[i], rgb.data[i + 1], rgb.data[i + 2]));
    EXPECT_EQ(test::RenderAndCompare(path, grayOfRgb,
                                     {PsPath::Level2NoColourImage, PsPath::Level1NoColourImage}),
              "")
        << width;
  }
}

TEST(RenderHex, Level2OnlyDocuments) {
  test::TempDir dir;
  DocumentPlan plan;
  plan.kind = ImageKind::Indexed;
  plan.width = 9;
  plan.height = 4;
  plan.bits = 4;
  plan.outputFlags = kLevel2OnlyFlag;
  plan.palette = Noise(16 * 3, 7);
  // Depth, width, height and palette size repeat the plan's fields and must agree with them. Nine
  // 4-bit pixels take five bytes, the last with an unused low nibble.
  plan.data = IndexedRows({4, 9, 4, 16}, 8);
  std::string path = dir.File("l2.eps");
  ASSERT_EQ(test::WriteDocument(path, plan), 0);
  EXPECT_EQ(test::RenderAndCompare(path, test::ExpectedIndexed(plan, 3), {PsPath::Level2}), "");
  std::string doc = test::ReadFile(path);
  // A document without a Level 1 branch must make the selection fail instead of yielding a program
  // to run.
  EXPECT_FALSE(test::SelectPsPath(doc, PsPath::Level1));
}

}  // namespace
}  // namespace kestrav
