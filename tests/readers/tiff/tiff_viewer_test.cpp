// TIFF files print what the common viewers show: the Orientation tag (the
// stored picture turned by the transpositions of PIL's exif_transpose;
// netpbm's tifftopnm here shows 7 and 8 the other way round, while PIL's
// libtiff decoding agrees), WhiteIsZero at every depth (as libtiff's
// tifftopnm shows it), and the files refused rather than printed wrong.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "base/common.h"
#include "readers/tiff/tiff_test_util.h"
#include "support/bytes.h"
#include "support/raster_ops.h"
#include "support/reader_run.h"
#include "support/render.h"
#include "support/text.h"

namespace kestrav {
namespace {

using test::PsPath;
using test::Raster;
using test::Shell;

using test::kBothPaths;

using test::Q;


// The picture of `tif` (stored with Orientation 1) turned as PIL's
// exif_transpose turns a picture of Orientation `orientation`, as gray ("L")
// or colour ("RGB").
Raster Turned(const test::TempDir& dir, const std::string& tif, int orientation, const char* mode) {
  const std::string out = dir.File("turned.pnm");
  Shell("/usr/bin/python3 -c " +
        Q("import sys\nfrom PIL import Image\n"
          "T = Image.Transpose\n"
          "method = {2: T.FLIP_LEFT_RIGHT, 3: T.ROTATE_180, 4: T.FLIP_TOP_BOTTOM, 5: T.TRANSPOSE,\n"
          "          6: T.ROTATE_270, 7: T.TRANSVERSE, 8: T.ROTATE_90}.get(int(sys.argv[3]))\n"
          "im = Image.open(sys.argv[1]).convert(sys.argv[4])\n"
          "(im.transpose(method) if method is not None else im).save(sys.argv[2])\n") +
        " " + Q(tif) + " " + Q(out) + " " + std::to_string(orientation) + " " + mode);
  Raster r;
  EXPECT_TRUE(test::ReadNetpbm(out, r)) << tif;
  return r;
}

TEST(TiffViewer, EveryOrientationOfGrayPaletteAndRgb) {
  test::TempDir dir;
  // A non-square picture with no symmetry: a ramp and colour noise.
  Shell("pgmramp -diag 23 11 > " + Q(dir.File("g.pgm")));
  Shell("convert " + Q(dir.File("g.pgm")) + " " + Q(dir.File("gray.tif")));
  test::WriteFile(dir.File("c.rgb"), test::Noise(23 * 11 * 3, 5));
  Shell("convert -size 23x11 -depth 8 rgb:" + Q(dir.File("c.rgb")) + " " + Q(dir.File("rgb.tif")));
  Shell("convert " + Q(dir.File("rgb.tif")) + " -colors 16 -type palette " + Q(dir.File("palette.tif")));
  struct Kind {
    const char* name;
    std::vector<std::string> options;
    const char* mode;
  };
  for (const Kind& k : {Kind{"gray", {}, "L"}, Kind{"rgb", {"/c"}, "RGB"}, Kind{"palette", {"/c"}, "RGB"}}) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
      const std::string tif = dir.File("o.tif");
      Shell("tiffcp -c lzw " + Q(dir.File(std::string(k.name) + ".tif")) + " " + Q(tif));
      Shell("tiffset -s 274 " + std::to_string(orientation) + " " + Q(tif));
      const Raster shown = Turned(dir, dir.File(std::string(k.name) + ".tif"), orientation, k.mode);
      EXPECT_EQ(test::ConvertAndCompare(tif, k.options, shown, kBothPaths), "") << k.name << " " << orientation;
    }
  }
}

TEST(TiffViewer, OrientationOfAFaxAndADeflateFile) {
  test::TempDir dir;
  Shell("pgmramp -diag 37 13 | pgmtopbm -fs > " + Q(dir.File("b.pbm")));
  Shell("convert " + Q(dir.File("b.pbm")) + " " + Q(dir.File("b.tif")));
  for (const char* c : {"g4", "zip"}) {
    for (int orientation : {3, 6, 8}) {
      const std::string tif = dir.File("o.tif");
      Shell("tiffcp -c " + std::string(c) + " " + Q(dir.File("b.tif")) + " " + Q(tif));
      Shell("tiffset -s 274 " + std::to_string(orientation) + " " + Q(tif));
      EXPECT_EQ(test::ConvertAndCompare(tif, {}, Turned(dir, dir.File("b.tif"), orientation, "L"), kBothPaths), "")
          << c << orientation;
    }
  }
}

TEST(TiffViewer, WhiteIsZeroAtEveryDepthAndCompression) {
  test::TempDir dir;
  Shell("pgmramp -diag 29 9 > " + Q(dir.File("g.pgm")));
  for (int bits : {1, 4, 8}) {
    const std::string source = dir.File("s.tif");
    if (bits == 1) {
      Shell("pgmtopbm -fs " + Q(dir.File("g.pgm")) + " > " + Q(dir.File("b.pbm")));
      Shell("convert " + Q(dir.File("b.pbm")) + " " + Q(source));
    } else {
      Shell("convert " + Q(dir.File("g.pgm")) + " -depth " + std::to_string(bits) + " " + Q(source));
    }
    for (const char* c : {"none", "packbits", "lzw", "zip", "g4"}) {
      if (bits != 1 && std::string(c) == "g4") continue;
      const std::string tif = dir.File("w.tif");
      Shell("tiffcp -c " + std::string(c) + " " + Q(source) + " " + Q(tif));
      Shell("tiffset -s 262 0 " + Q(tif));
      test::CommandResult info = test::RunCommand("tiffinfo " + Q(tif));
      ASSERT_TRUE(test::Contains(info.output, "min-is-white")) << info.output;
      ASSERT_TRUE(test::Contains(info.output, "Bits/Sample: " + std::to_string(bits))) << info.output;
      const Raster shown = test::LibtiffShows(dir, tif);
      const std::string what = std::to_string(bits) + " bits " + c;
      EXPECT_EQ(test::ConvertAndCompare(tif, {}, shown, kBothPaths), "") << what;
      EXPECT_EQ(test::ConvertAndCompare(tif, {"/i"}, test::Inverted(shown), kBothPaths), "") << what;
    }
  }
}

TEST(TiffViewer, OldStyleLzwIsRefused) {
  // Hand-made: the codes 65 ('A'), 66 ('B'), 258 ("AB"), 257 of 9 bits each,
  // least significant bit first as pre-1990 writers packed them, with no
  // leading Clear: 0x41 0x84 0x08 0x04 0x04 0x01 when packed (the first code's
  // eight low bits, then its ninth bit below the next code's, ...).
  auto lsbFirst = [](std::vector<uint16_t> codes) {
    std::string out;
    uint32_t bits = 0, count = 0;
    for (uint16_t c : codes) {
      bits |= uint32_t(c) << count;
      count += 9;
      while (count >= 8) {
        out += static_cast<char>(bits & 0xFF);
        bits >>= 8;
        count -= 8;
      }
    }
    if (count) out += static_cast<char>(bits & 0xFF);
    return out;
  };
  test::TiffBuilder b;
  b.Image(4, 1, {8}, 1, lsbFirst({65, 66, 258, 257}), 5);
  test::ReaderRun run = test::RunReader(test::ReaderId::Tiff, b.Build());
  EXPECT_EQ(run.result, rc::UnsupportedCompression) << run.console;
  EXPECT_EQ(test::DescriptionLine(run.console), "TIF-4x1x256g Image-Gray Compression-LZW\n");
  EXPECT_TRUE(run.document.empty() || !test::Contains(run.document, "%%Trailer")) << "no document is kept";

  // The same picture as today's writers code it, with the leading Clear.
  test::TiffBuilder now;
  now.Image(4, 1, {8}, 1, test::Bits("100000000 001000001 001000010 100000010 100000001"), 5);
  run = test::RunReader(test::ReaderId::Tiff, now.Build());
  EXPECT_EQ(run.result, rc::Ok) << run.console;
  EXPECT_EQ(test::HexDataOf(run.document, 4), (std::vector<uint8_t>{'A', 'B', 'A', 'B'}));
}

TEST(TiffViewer, RefusalsPrintAMessageOfTheTable) {
  test::TempDir dir;
  // 32-bit gray samples: a depth the description cannot name.
  test::TiffBuilder b;
  b.Image(4, 4, {32}, 1, std::string(64, '\x40'));
  const std::string tif = dir.File("d32.tif");
  test::WriteFile(tif, b.Build());
  const std::string out = dir.File("d32.ps");
  test::CommandResult r = test::RunKestrav({"/o", tif, out});
  EXPECT_EQ(r.status, 256 - 3) << r.output;
  EXPECT_TRUE(test::Contains(r.output, "Unsupported image subtype")) << r.output;
  EXPECT_FALSE(test::Contains(r.output, "Unknown error code")) << r.output;
  EXPECT_FALSE(std::ifstream(out).good());
}

}  // namespace
}  // namespace kestrav

namespace kestrav {
namespace {

using test::PsPath;
using test::Raster;

// A hand-made 1-bit palette file: 21 x 7 pixels of a fixed pattern, the
// ColorMap of `entries` (16-bit values, the high byte kept), stored or PackBits.
std::string TwoColourRows() {
  std::string rows;
  for (int y = 0; y < 7; ++y) {
    const std::vector<uint8_t> noise = test::Noise(3, 60 + y);
    rows.append(noise.begin(), noise.end());
  }
  return rows;
}

std::string TwoColourTiff(const std::vector<std::array<uint8_t, 3>>& entries) {
  return test::OneBitPaletteTiff(21, 7, TwoColourRows(), entries);
}

TEST(TiffViewer, OneBitPalettesPrintTheirTwoColours) {
  test::TempDir dir;
  for (const test::TwoColourCase& c : test::TwoColourCases()) {
    const std::string tif = dir.File("p1.tif");
    test::WriteFile(tif, TwoColourTiff(c.entries));
    for (const char* compression : {"none", "packbits", "lzw"}) {
      const std::string v = dir.File("v.tif");
      test::Shell("tiffcp -c " + std::string(compression) + " " + test::ShellQuote(tif) + " " + test::ShellQuote(v));
      const Raster colours = test::LibtiffShows(dir, v);
      ASSERT_EQ(colours.channels, 3) << c.what;
      const Raster gray = test::GrayOfRgb(colours, true);
      const std::string what = std::string(c.what) + " " + compression;
      EXPECT_EQ(test::ConvertAndCompare(v, {}, gray, {PsPath::Level2, PsPath::Level1}), "") << what;
      EXPECT_EQ(test::ConvertAndCompare(v, {"/i"}, test::Inverted(gray), {PsPath::Level2}), "") << what;
      EXPECT_EQ(test::ConvertAndCompare(v, {"/zFAX"}, gray, {PsPath::Level2}), "") << what;
      // In colour the colours themselves (gray pairs as gray data).
      const Raster shownInColour = colours;
      EXPECT_EQ(test::ConvertAndCompare(v, {"/c"}, shownInColour, {PsPath::Level2, PsPath::Level1}), "") << what;
    }
  }
}

TEST(TiffViewer, OneColourPaletteReadsTheOtherAsBlack) {
  // A ColorMap of one entry (libtiff refuses its count, so the pixels are
  // worked out here): index 0 prints gray 250, index 1 black.
  test::TempDir dir;
  const std::string tif = dir.File("p1.tif");
  test::WriteFile(tif, TwoColourTiff({{250, 250, 250}}));
  const std::string rows = TwoColourRows();
  Raster expected{21, 7, 1, {}};
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 21; ++x)
      expected.pixels.push_back((static_cast<uint8_t>(rows[y * 3 + x / 8]) >> (7 - x % 8)) & 1 ? 0 : 250);
  EXPECT_EQ(test::ConvertAndCompare(tif, {}, expected, {PsPath::Level2, PsPath::Level1}), "");
  EXPECT_EQ(test::ConvertAndCompare(tif, {"/i"}, test::Inverted(expected), {PsPath::Level2}), "");
}

TEST(TiffViewer, ImageMagickTwoColourPalette) {
  test::TempDir dir;
  test::WriteFile(dir.File("c.rgb"), test::Noise(30 * 12 * 3, 8));
  const std::string tif = dir.File("p.tif");
  test::Shell("convert -size 30x12 -depth 8 rgb:" + test::ShellQuote(dir.File("c.rgb")) +
              " -colors 2 -type palette -depth 1 " + test::ShellQuote(tif));
  test::CommandResult info = test::RunCommand("tiffinfo " + test::ShellQuote(tif));
  ASSERT_TRUE(test::Contains(info.output, "Bits/Sample: 1")) << info.output;
  const Raster colours = test::LibtiffShows(dir, tif);
  EXPECT_EQ(test::ConvertAndCompare(tif, {"/c"}, colours, {PsPath::Level2, PsPath::Level1}), "");
  EXPECT_EQ(test::ConvertAndCompare(tif, {}, test::GrayOfRgb(colours, true), {PsPath::Level2}), "");
}

}  // namespace
}  // namespace kestrav
