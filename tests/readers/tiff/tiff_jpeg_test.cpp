// JPEG-in-TIFF (Compression 7) from libtiff's tiffcp and ImageMagick:
// abbreviated strips with JPEGTables, YCbCr converted by libjpeg, gray, RGB
// and CMYK; rendered by Ghostscript and compared with libtiff's decoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/common.h"
#include "readers/tiff/tiff_test_util.h"
#include "support/bytes.h"
#include "support/raster_ops.h"
#include "support/reader_run.h"
#include "support/render.h"
#include "support/text.h"
#include "support/tiff_strips.h"

namespace kestrav {
namespace {

using test::PsPath;
using test::Raster;
using test::Shell;

using test::kBothPaths;

using test::Q;

// A smooth colour picture (JPEG keeps it close) and its gray version.
void MakeSources(const test::TempDir& dir, int width, int height) {
  // Leaves four files in dir that the tests name directly: c.ppm and c.tif in colour, g.pgm and
  // g.tif in gray, all of the same size. The redirect at the end drops only what ppmpat prints on
  // stderr.
  Shell("ppmpat -g2 " + std::to_string(width) + " " + std::to_string(height) +
        " -color rgb:10/80/f0,rgb:f0/c0/20 > " + Q(dir.File("c.ppm")) + " 2>/dev/null");
  Shell("convert " + Q(dir.File("c.ppm")) + " " + Q(dir.File("c.tif")));
  Shell("ppmtopgm " + Q(dir.File("c.ppm")) + " > " + Q(dir.File("g.pgm")));
  Shell("convert " + Q(dir.File("g.pgm")) + " " + Q(dir.File("g.tif")));
}

// The reference picture for the tiffcp and ImageMagick tests; the CMYK test renders its own
// instead.
Raster Shown(const test::TempDir& dir, const std::string& tif) { return test::LibtiffShowsConverted(dir, tif); }

TEST(TiffJpeg, TiffcpGrayYCbCrAndRgb) {
  test::TempDir dir;
  // 67 x 45 is no multiple of the 8-pixel JPEG block either way, so the edge blocks carry padding
  // that must not be printed. With -r 16 the strips hold 16, 16 and 13 rows, so a short last strip
  // is met as well.
  MakeSources(dir, 67, 45);
  struct Case {
    const char* source;
    const char* options;
    const char* photometric;  // as tiffinfo names it
  };
  const std::vector<Case> cases = {
      {"g.tif", "-c jpeg", "min-is-black"},
      {"g.tif", "-c jpeg -r 16", "min-is-black"},
      // libtiff's JPEG encoder takes strips of a multiple of 16 rows.
      {"c.tif", "-c jpeg -r 16", "YCbCr"},
      {"c.tif", "-c jpeg -r 32 -B", "YCbCr"},
      {"c.tif", "-c jpeg:r -r 16", "RGB"},
      {"c.tif", "-c jpeg:50 -r 16", "YCbCr"},
  };
  for (const Case& c : cases) {
    const std::string tif = dir.File("j.tif");
    Shell("tiffcp " + std::string(c.options) + " " + Q(dir.File(c.source)) + " " + Q(tif));
    test::CommandResult info = test::RunCommand("tiffinfo " + Q(tif));
    ASSERT_TRUE(test::Contains(info.output, "JPEG")) << info.output;
    // Checked before any comparison: without it a case could pass although tiffcp had stored
    // another colour form than the one the case is there for.
    ASSERT_TRUE(test::Contains(info.output, c.photometric)) << info.output;
    const Raster shown = Shown(dir, tif);
    const std::string what = std::string(c.source) + " " + c.options;
    // The reference's channel count picks the checks. Gray is compared as it is and inverted with
    // /i; colour is compared in RGB with /c, and without options against its gray version.
    if (shown.channels == 1) {
      EXPECT_EQ(test::ConvertAndCompare(tif, {}, shown, kBothPaths), "") << what;
      EXPECT_EQ(test::ConvertAndCompare(tif, {"/i"}, test::Inverted(shown), {PsPath::Level2}), "") << what;
    } else {
      EXPECT_EQ(test::ConvertAndCompare(tif, {"/c"}, shown, kBothPaths), "") << what;
      EXPECT_EQ(test::ConvertAndCompare(tif, {}, test::GrayOfRgb(shown), kBothPaths), "") << what;
    }
  }
}

TEST(TiffJpeg, ImageMagickJpegCompression) {
  test::TempDir dir;
  MakeSources(dir, 53, 38);
  for (const char* name : {"g.tif", "c.tif"}) {
    const std::string tif = dir.File("im.tif");
    Shell("convert " + Q(dir.File(name)) + " -compress JPEG " + Q(tif));
    const Raster shown = Shown(dir, tif);
    const std::vector<std::string> options =
        shown.channels == 3 ? std::vector<std::string>{"/c"} : std::vector<std::string>{};
    EXPECT_EQ(test::ConvertAndCompare(tif, options, shown, kBothPaths), "") << name;
  }
}

TEST(TiffJpeg, CmykAsLibtiffDecodesIt) {
  // libtiff decodes the JPEG strips (tiffcp -c none): the stored CMYK file
  // must print the same picture.
  test::TempDir dir;
  MakeSources(dir, 40, 24);
  const std::string jpeg = dir.File("k.tif");
  Shell("convert " + Q(dir.File("c.tif")) + " -colorspace CMYK -compress JPEG " + Q(jpeg));
  test::CommandResult info = test::RunCommand("tiffinfo " + Q(jpeg));
  // tiffinfo's word for the CMYK photometric value; it shows that convert did not fall back to RGB
  // or YCbCr.
  ASSERT_TRUE(test::Contains(info.output, "separated")) << info.output;
  const std::string plain = dir.File("plain.tif");
  Shell("tiffcp -c none " + Q(jpeg) + " " + Q(plain));
  // No options print gray, rendered as 1 channel; /c prints colour, rendered as 3. The expected
  // picture is the converter's own print of the stored file, so a difference points to the JPEG
  // decoding and not to the CMYK conversion.
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"/c"}}) {
    test::TempDir out;
    test::EpsConversion a = test::ConvertToEps(out, plain, options);
    ASSERT_EQ(a.run.status, 0) << a.run.output;
    Raster expected;
    // 40 x 24 repeats the size given to MakeSources; the two must change together.
    ASSERT_TRUE(test::RenderEps(a.eps, 40, 24, options.empty() ? 1 : 3, expected));
    EXPECT_EQ(test::ConvertAndCompare(jpeg, options, expected, kBothPaths), "") << options.size();
  }
}

TEST(TiffJpeg, DamagedStripsWarnAndFill) {
  test::TempDir dir;
  MakeSources(dir, 32, 32);
  const std::string tif = dir.File("j.tif");
  Shell("tiffcp -c jpeg -r 16 " + Q(dir.File("g.tif")) + " " + Q(tif));
  const std::string bytes = test::ReadFile(tif);
  test::TiffStrips strips;
  ASSERT_TRUE(test::ReadTiffStrips(bytes, strips));
  // 32 rows at 16 a strip; the cases below index both strips, counting from 0.
  ASSERT_EQ(strips.strips.size(), 2u);
  // The second strip's entropy-coded bytes overwritten with noise, and the
  // second half of the first strip with zero bytes (its end marker lost):
  // each strip that fails warns 2, and the document keeps its size.
  struct Case {
    const char* what;
    size_t strip;
    bool zeros;
  };
  for (const Case& c : {Case{"noise in strip 2", 1, false}, Case{"second half of strip 1 zeroed", 0, true}}) {
    std::string damaged = bytes;
    const std::string& s = strips.strips[c.strip];
    // ReadTiffStrips is used here for the strip's bytes, so its place in the file is found by
    // searching for them. The damage overwrites in place and keeps the length, which leaves the
    // directory's offsets and byte counts valid.
    const size_t at = bytes.find(s);
    ASSERT_NE(at, std::string::npos);
    if (c.zeros) {
      for (size_t i = at + s.size() / 2; i < at + s.size(); ++i) damaged[i] = '\0';
    } else {
      const std::vector<uint8_t> noise = test::Noise(s.size() / 2, 9);
      // The noise runs from a third of the strip to about five sixths: in a strip of 600 bytes,
      // 200 to 499. The start and the end stay intact. Setting the low bit keeps zero out of the
      // noise, so an FF inside it is not followed by the 00 that would make it plain data.
      for (size_t i = 0; i < noise.size(); ++i) damaged[at + s.size() / 3 + i] = static_cast<char>(noise[i] | 1);
    }
    test::ReaderRun run = test::RunReader(test::ReaderId::Tiff, damaged);
    EXPECT_EQ(run.result, rc::WarnMalformed) << c.what << "\n" << run.console;
    // One gray byte a pixel, 1024 in all, whichever strip failed.
    EXPECT_EQ(test::HexDataOf(run.document, 32 * 32).size(), 32u * 32) << c.what;
  }
}

TEST(TiffJpeg, OldStyleJpegStaysRefused) {
  test::TiffBuilder b;
  b.Image(8, 8, {8}, 1, std::string(64, '\0'), 6);
  test::ReaderRun run = test::RunReader(test::ReaderId::Tiff, b.Build());
  // The strip is plain zero bytes and no JPEG stream, yet the expected result is a refusal of the
  // compression, not a warning about damaged data.
  EXPECT_EQ(run.result, rc::UnsupportedSubtype);
  // The description is still printed for a file that is refused.
  EXPECT_EQ(test::DescriptionLine(run.console), "TIF-8x8x256g Image-Gray Compression-JPEG\n");
}

}  // namespace
}  // namespace kestrav
