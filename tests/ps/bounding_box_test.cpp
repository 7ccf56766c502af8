// The EPS bounding box: programs that crop to it (here Ghostscript with
// -dEPSCrop, as dvips, epstopdf or Scribus do) must keep the whole picture,
// its last column and its top row included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ps/document.h"
#include "support/document.h"
#include "support/raster_ops.h"
#include "support/render.h"

namespace kestrav {
namespace {

using test::PsPath;
using test::Raster;

std::string Q(const std::string& s) { return test::ShellQuote(s); }

// Renders the EPS on a page the size of its bounding box, one pixel a point.
bool RenderCropped(const std::string& epsPath, Raster& raster, std::string& log) {
  const std::string out = epsPath + ".ppm";
  test::CommandResult r = test::RunCommand("gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -r72 -sDEVICE=ppmraw -sOutputFile=" +
                                           Q(out) + " " + Q(epsPath));
  log = r.output;
  return r.status == 0 && r.output.find("Error") == std::string::npos && test::ReadNetpbm(out, raster);
}

// Renders `eps` cropped to its box on each path and compares with `expected`
// (RGB; the gray of it for a gray document).
std::string CroppedOnEachPath(const std::string& eps, const Raster& expected, const std::vector<PsPath>& paths) {
  const std::string doc = test::ReadFile(eps);
  for (PsPath which : paths) {
    std::string variant = doc;
    if (!test::SelectPsPath(variant, which)) return std::string("no switch for ") + test::PsPathName(which);
    const std::string path = eps + "." + test::PsPathName(which) + ".eps";
    test::WriteFile(path, variant);
    Raster rendered;
    std::string log, why;
    if (!RenderCropped(path, rendered, log)) return std::string("Ghostscript failed: ") + log;
    // A box one point short on each side would give (W-1) x (H-1) pixels,
    // without the picture's last column and top row.
    if (rendered.width != expected.width || rendered.height != expected.height)
      return std::string(test::PsPathName(which)) + ": cropped to " + std::to_string(rendered.width) + "x" +
             std::to_string(rendered.height);
    Raster compared = rendered;
    if (expected.channels == 1) {  // a gray document renders with equal channels
      compared = Raster{rendered.width, rendered.height, 1, {}};
      for (size_t i = 0; i < rendered.pixels.size(); i += 3) compared.pixels.push_back(rendered.pixels[i]);
    }
    if (!test::SameRaster(expected, compared, &why)) return std::string(test::PsPathName(which)) + ": " + why;
  }
  return "";
}

Raster Decoded(const std::string& file, const std::string& format) {
  test::TempDir dir;
  const std::string out = dir.File(format == "ppm" ? "d.ppm" : "d.pgm");
  test::CommandResult r = test::RunCommand("convert " + Q(file) + " -depth 8 " + Q(out));
  Raster d;
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(test::ReadNetpbm(out, d)) << out;
  return d;
}

TEST(EpsBoundingBox, CroppedRenderKeepsTheLastColumnAndTopRow) {
  // Files from ImageMagick and netpbm whose pixels differ from their
  // neighbours' (random colours, a diagonal ramp).
  test::TempDir dir;
  const std::string ppm = dir.File("in.ppm");
  ASSERT_EQ(test::RunCommand("convert -seed 5 -size 13x7 plasma: -depth 8 " + Q(ppm)).status, 0);
  const std::string gif = dir.File("in.gif");
  ASSERT_EQ(test::RunCommand("convert " + Q(ppm) + " -colors 16 " + Q(gif)).status, 0);
  const std::string pgm = dir.File("in.pgm");
  ASSERT_EQ(test::RunCommand("pgmramp -diag 11 6 > " + Q(pgm)).status, 0);
  const struct {
    std::string file;
    std::vector<std::string> options;
    bool gray;
  } cases[] = {{ppm, {"/c"}, false}, {ppm, {}, true}, {gif, {"/c"}, false}, {pgm, {}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + (c.gray ? " gray" : " colour"));
    test::EpsConversion conv = test::ConvertToEps(dir, c.file, c.options);
    ASSERT_EQ(conv.run.status, 0) << conv.run.output;
    Raster expected = Decoded(c.file, c.file == pgm ? "pgm" : "ppm");
    if (c.gray && expected.channels == 3) expected = test::GrayOfRgb(expected, false);
    const std::string doc = test::ReadFile(conv.eps);
    const std::string size = std::to_string(expected.width) + " " + std::to_string(expected.height) + "\n";
    EXPECT_NE(doc.find("\n%%BoundingBox: 0 0 " + size), std::string::npos);
    EXPECT_NE(doc.find("\n%%HiResBoundingBox: 0 0 " + size), std::string::npos);
    EXPECT_EQ(CroppedOnEachPath(conv.eps, expected, {PsPath::Level2, PsPath::Level1}), "");
  }
}

TEST(EpsBoundingBox, TurnedPictureBoxIsTheDisplayedOne) {
  // A 5 x 3 picture displayed turned a quarter (orientation 6): 3 x 5 points.
  test::DocumentPlan plan;
  plan.kind = ImageKind::Rgb;
  plan.width = 5;
  plan.height = 3;
  plan.orientation = kTurnClockwise;
  for (int i = 0; i < 15; ++i) plan.data.insert(plan.data.end(), {uint8_t(i * 16), uint8_t(200 - i * 9), uint8_t(i * 5)});
  test::TempDir dir;
  const std::string eps = dir.File("t.eps");
  ASSERT_EQ(test::WriteDocument(eps, plan), 0);
  // Turned clockwise: displayed row y, column x is stored row 2 - x, column y.
  Raster expected{3, 5, 3, {}};
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 3; ++x) {
      const size_t at = (size_t(2 - x) * 5 + y) * 3;
      expected.pixels.insert(expected.pixels.end(), plan.data.begin() + at, plan.data.begin() + at + 3);
    }
  EXPECT_NE(test::ReadFile(eps).find("\n%%BoundingBox: 0 0 3 5\n%%HiResBoundingBox: 0 0 3 5\n"), std::string::npos);
  EXPECT_EQ(CroppedOnEachPath(eps, expected, {PsPath::Level2, PsPath::Level1}), "");
}

}  // namespace
}  // namespace kestrav
