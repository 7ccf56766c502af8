// Palette pictures with indices past the end of their colour table: every
// index the data's bits can carry is defined in the document (black past the
// table), so the Level-1 lookups meet no rangecheck and every path prints the
// same picture; the defined indices keep their colours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ps/document.h"
#include "support/document.h"
#include "support/raster_ops.h"
#include "support/render.h"

namespace kestrav {
namespace {

using test::DocumentPlan;
using test::PsPath;
using test::Raster;

std::string Q(const std::string& s) { return test::ShellQuote(s); }

const std::vector<PsPath> kColourPaths = {PsPath::Level2, PsPath::Level2NoL2Colour, PsPath::Level1,
                                          PsPath::Level1NoL2Colour};
const std::vector<PsPath> kGrayPaths = {PsPath::Level2NoColourImage, PsPath::Level1NoColourImage};

// Each pixel's index and the colour table, read by PIL; indices past the
// table print black.
Raster ExpectedByPil(const std::string& file) {
  test::TempDir dir;
  const std::string out = dir.File("e.ppm");
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1])\n"
      "assert im.mode == 'P'\n"
      "table = im.getpalette()\n"
      "rgb = Image.new('RGB', im.size)\n"
      "rgb.putdata([tuple(table[3 * i:3 * i + 3]) if 3 * i < len(table) else (0, 0, 0)\n"
      "             for i in im.getdata()])\n"
      "rgb.save(sys.argv[2])\n";
  test::CommandResult r = test::RunCommand("/usr/bin/python3 -c " + Q(script) + " " + Q(file) + " " + Q(out));
  Raster e;
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(test::ReadNetpbm(out, e)) << r.output;
  return e;
}

TEST(ShortPalette, CorruptFilesPrintOnEveryPath) {
  // Hand-made; tests/data/palette/make_short_palettes.py writes them.
  const struct {
    const char* file;
    int undefinedPixels;
  } files[] = {{"short-table-rle4.bmp", 4}, {"index-ff.gif", 2}, {"map-length-1.tga", 2}};
  const std::vector<std::vector<std::string>> encodings = {{"/c"}, {"/c", "/zLZW", "/b"}, {"/c", "/zRLE"}};
  test::TempDir dir;
  for (const auto& f : files) {
    const std::string file = std::string(KESTRAV_TEST_DATA) + "/palette/" + f.file;
    const Raster expected = ExpectedByPil(file);
    int black = 0;
    for (size_t i = 0; i < expected.pixels.size(); i += 3)
      black += expected.pixels[i] == 0 && expected.pixels[i + 1] == 0 && expected.pixels[i + 2] == 0;
    ASSERT_EQ(black, f.undefinedPixels) << f.file;  // the fixture shows the fault
    for (const auto& options : encodings) {
      SCOPED_TRACE(std::string(f.file) + " " + options.back());
      test::EpsConversion conv = test::ConvertToEps(dir, file, options);
      ASSERT_EQ(conv.run.status, 0) << conv.run.output;
      EXPECT_EQ(test::RenderAndCompare(conv.eps, expected, kColourPaths), "");
      EXPECT_EQ(test::RenderAndCompare(conv.eps, test::PostScriptGrayOf(expected), kGrayPaths), "");
    }
  }
}

TEST(ShortPalette, EveryIndexOfTheBitsThroughTheDocumentServices) {
  // Every index the bits can carry, in order, row after row, with tables
  // shorter than 2^bits; and one with no entries at all.
  const struct {
    uint16_t bits, width, entries, flags;
  } cases[] = {{1, 10, 1, 0}, {2, 9, 3, 0}, {4, 17, 1, 0}, {4, 16, 15, 0},
               {8, 256, 5, 0}, {8, 256, 0, 0}, {4, 16, 2, kLevel2OnlyFlag}};
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE("bits " + std::to_string(c.bits) + " entries " + std::to_string(c.entries) +
                 (c.flags ? " /L2" : ""));
    DocumentPlan plan;
    plan.kind = ImageKind::Indexed;
    plan.bits = c.bits;
    plan.width = c.width;
    plan.height = 2;
    plan.outputFlags = c.flags;
    for (unsigned e = 0; e < c.entries; ++e) plan.palette.insert(plan.palette.end(), {uint8_t(40 + e), 200, uint8_t(90 + 7 * e)});
    const uint32_t rowBytes = PsRowBytes(ImageKind::Indexed, c.width, c.bits);
    const unsigned perByte = 8u / c.bits, all = 1u << c.bits;
    plan.data.assign(rowBytes * 2u, 0);
    for (uint32_t y = 0; y < 2; ++y)
      for (uint32_t x = 0; x < c.width; ++x)
        plan.data[y * rowBytes + x / perByte] |=
            static_cast<uint8_t>(((x + y) % all) << (8u - c.bits * (x % perByte + 1)));
    const std::string path = dir.File("s.eps");
    ASSERT_EQ(test::WriteDocument(path, plan), 0);
    // ExpectedIndexed: the table colour, black past the table.
    EXPECT_EQ(test::RenderAndCompare(path, test::ExpectedIndexed(plan, 3),
                                     c.flags ? std::vector<PsPath>{PsPath::Level2} : kColourPaths),
              "");
    if (!c.flags) {
      EXPECT_EQ(test::RenderAndCompare(path, test::ExpectedIndexed(plan, 1), kGrayPaths), "");
    }
  }
}

}  // namespace
}  // namespace kestrav
