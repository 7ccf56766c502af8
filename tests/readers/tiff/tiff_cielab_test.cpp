// CIELab pictures (PhotometricInterpretation 8, 8-bit samples) printed as
// libtiff's RGBA interface (tiff2rgba) shows them, within 2 levels a sample:
// a hand-made grid over L*, a* and b* without a WhitePoint (D50), and
// ImageMagick's Lab files, whose WhitePoint is D65, as stored, compressed,
// in planes and in tiles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/common.h"
#include "readers/tiff/cielab.h"
#include "readers/tiff/tiff_test_util.h"
#include "support/raster_ops.h"
#include "support/reader_run.h"
#include "support/render.h"
#include "support/text.h"

namespace kestrav {
namespace {

using test::PsPath;
using test::Raster;
using test::Shell;

using test::Q;

// What tiff2rgba makes of a file (its alpha is opaque).
Raster Tiff2Rgba(const test::TempDir& dir, const std::string& tif) {
  const std::string rgba = dir.File("rgba.tif");
  Shell("tiff2rgba -c none " + Q(tif) + " " + Q(rgba));
  return test::LibtiffShows(dir, rgba);
}

void ExpectPrintsAs(const std::string& tif, const Raster& shown, const std::string& what) {
  EXPECT_EQ(test::ConvertAndCompareNear(tif, {"/c"}, shown, {PsPath::Level2, PsPath::Level1}, 2), "") << what;
  EXPECT_EQ(test::ConvertAndCompareNear(tif, {}, test::GrayOfRgb(shown), {PsPath::Level2}, 2), "") << what;
}

// 64 x 16 pixels: L* stored 0, 17 .. 255, and for each a* and b* from -128
// to 96 in steps of 32, stored as signed bytes; one stored strip.
std::string LabGrid() {
  std::string pixels;
  for (int l = 0; l < 256; l += 17)
    for (int a = -128; a < 128; a += 32)
      for (int b = -128; b < 128; b += 32) {
        pixels += static_cast<char>(l);
        pixels += static_cast<char>(static_cast<int8_t>(a));
        pixels += static_cast<char>(static_cast<int8_t>(b));
      }
  test::TiffBuilder t;
  t.Image(64, 16, {8, 8, 8}, 8, pixels);
  return t.Build();
}

TEST(TiffCieLab, GridWithoutWhitePointIsD50) {
  test::TempDir dir;
  const std::string tif = dir.File("grid.tif");
  test::WriteFile(tif, LabGrid());
  const std::string info = test::RunCommand("tiffinfo " + Q(tif)).output;
  ASSERT_TRUE(test::Contains(info, "CIE L*a*b*")) << info;
  ASSERT_FALSE(test::Contains(info, "White Point")) << info;
  ExpectPrintsAs(tif, Tiff2Rgba(dir, tif), "grid");
  test::ReaderRun run = test::RunReader(test::ReaderId::Tiff, test::ReadFile(tif));
  EXPECT_EQ(test::DescriptionLine(run.console), "TIF-64x16x16Mc Image-CIELab Compression-None\n");
}

TEST(TiffCieLab, ImageMagickLabInEveryLayout) {
  test::TempDir dir;
  Shell("ppmpat -g2 50 37 -color rgb:10/80/f0,rgb:f0/c0/20 > " + Q(dir.File("c.ppm")) + " 2>/dev/null");
  const std::string lab = dir.File("lab.tif");
  Shell("convert " + Q(dir.File("c.ppm")) + " -colorspace Lab " + Q(lab));
  const std::string info = test::RunCommand("tiffinfo " + Q(lab)).output;
  ASSERT_TRUE(test::Contains(info, "White Point: 0.3127-0.329")) << info;
  const Raster shown = Tiff2Rgba(dir, lab);
  ExpectPrintsAs(lab, shown, "as written");
  // (tiff2rgba does not read CIELab planes: they print as the same picture.)
  for (const char* options : {"-c lzw", "-c zip -p separate", "-c packbits -t -w 16 -l 16"}) {
    const std::string tif = dir.File("v.tif");
    Shell("tiffcp " + std::string(options) + " " + Q(lab) + " " + Q(tif));
    ExpectPrintsAs(tif, test::Contains(options, "separate") ? shown : Tiff2Rgba(dir, tif), options);
  }
}

TEST(TiffCieLab, SixteenBitLabStaysRefused) {
  test::TiffBuilder t;
  t.Image(2, 1, {16, 16, 16}, 8, std::string(12, '\0'));
  test::ReaderRun run = test::RunReader(test::ReaderId::Tiff, t.Build());
  EXPECT_EQ(run.result, rc::UnsupportedSubtype);
}

TEST(TiffCieLab, NeutralsFollowTheWhitePoint) {
  // L* 100 with a* = b* = 0 is the reference white itself: the display's
  // white under D65, a warmer one under D50 (red clipped, blue lowest).
  CieLabConversion d65, d50;
  StartCieLab(d65, 0.3127, 0.3290);
  StartCieLab(d50, 0.3457, 0.3585);
  uint8_t rgb[3];
  CieLabToRgb(d65, 255, 0, 0, rgb);
  EXPECT_GE(rgb[0], 254);
  EXPECT_GE(rgb[1], 254);
  EXPECT_GE(rgb[2], 254);
  CieLabToRgb(d50, 255, 0, 0, rgb);
  EXPECT_EQ(rgb[0], 255);
  EXPECT_LT(rgb[2], rgb[1]);
  // Black is black under either.
  CieLabToRgb(d50, 0, 0, 0, rgb);
  EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 0);
}

}  // namespace
}  // namespace kestrav
