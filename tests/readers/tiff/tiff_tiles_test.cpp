// Every compression in tiles and planes: libtiff's tiffcp and ImageMagick
// writing JPEG, CCITT Group 3 and 4 (bits in either order), Deflate, LZW,
// PackBits and stored tiles, planes of one sample each, and 1-bit palettes
// in tiles; rendered by Ghostscript on the Level-2 and Level-1 paths and
// compared with what libtiff decodes. Hand-made faults: a tile past the
// file, a JPEG tile cut short, a fax tile with a bad code.
#include <gtest/gtest.h>

#include <array>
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

// The pictures, 50 x 37 (no multiple of 16 either way): a smooth colour
// picture (JPEG keeps it close), its gray version, and a dithered bilevel
// ramp, as ImageMagick writes them.
void MakeSources(const test::TempDir& dir) {
  Shell("ppmpat -g2 50 37 -color rgb:10/80/f0,rgb:f0/c0/20 > " + Q(dir.File("c.ppm")) + " 2>/dev/null");
  Shell("convert " + Q(dir.File("c.ppm")) + " " + Q(dir.File("c.tif")));
  Shell("ppmtopgm " + Q(dir.File("c.ppm")) + " > " + Q(dir.File("g.pgm")));
  Shell("convert " + Q(dir.File("g.pgm")) + " " + Q(dir.File("g.tif")));
  Shell("pgmramp -diag 50 37 | pgmtopbm -fs > " + Q(dir.File("b.pbm")));
  Shell("convert " + Q(dir.File("b.pbm")) + " " + Q(dir.File("b.tif")));
}

Raster Shown(const test::TempDir& dir, const std::string& tif) { return test::LibtiffShowsConverted(dir, tif); }

// Converts a file in gray (and /i) or colour (and gray) as its picture asks.
void ExpectPrintsAsShown(const std::string& tif, const Raster& shown, const std::string& what) {
  if (shown.channels == 1) {
    EXPECT_EQ(test::ConvertAndCompare(tif, {}, shown, kBothPaths), "") << what;
    EXPECT_EQ(test::ConvertAndCompare(tif, {"/i"}, test::Inverted(shown), {PsPath::Level2}), "") << what;
  } else {
    EXPECT_EQ(test::ConvertAndCompare(tif, {"/c"}, shown, kBothPaths), "") << what;
    EXPECT_EQ(test::ConvertAndCompare(tif, {}, test::GrayOfRgb(shown), {PsPath::Level2}), "") << what;
  }
}

TEST(TiffTiles, EveryCompressionFromTiffcp) {
  test::TempDir dir;
  MakeSources(dir);
  struct Case {
    const char* compression;
    std::vector<const char*> sources;
    std::vector<const char*> extras;  // besides the tile sizes
  };
  const std::vector<Case> cases = {
      {"jpeg", {"g.tif", "c.tif"}, {""}},
      {"jpeg:r", {"c.tif"}, {"", " -p separate"}},
      {"g3", {"b.tif"}, {"", " -f lsb2msb"}},
      {"g3:2d", {"b.tif"}, {"", " -f lsb2msb"}},
      {"g3:2d:fill", {"b.tif"}, {""}},
      {"g4", {"b.tif"}, {"", " -f lsb2msb"}},
      {"zip", {"b.tif", "g.tif", "c.tif"}, {"", " -p separate"}},
      {"lzw", {"b.tif", "g.tif", "c.tif"}, {"", " -p separate"}},
      {"packbits", {"b.tif", "g.tif", "c.tif"}, {"", " -p separate"}},
      {"none", {"b.tif", "g.tif", "c.tif"}, {"", " -p separate"}},
  };
  // 16 x 16 tiles, which do not divide the picture; tiles wider and taller
  // than it.
  for (const Case& c : cases) {
    for (const char* source : c.sources) {
      for (const char* extra : c.extras) {
        // tiffcp writes planes of several samples only.
        if (test::Contains(extra, "separate") && std::string(source) != "c.tif") continue;
        for (const char* tiles : {"-t -w 16 -l 16", "-t -w 64 -l 48"}) {
          const std::string tif = dir.File("t.tif");
          Shell("tiffcp -c " + std::string(c.compression) + " " + tiles + extra + " " + Q(dir.File(source)) + " " +
                Q(tif));
          const std::string info = test::RunCommand("tiffinfo " + Q(tif)).output;
          ASSERT_TRUE(test::Contains(info, "Tile Width")) << info;
          const std::string what = std::string(c.compression) + " " + source + " " + tiles + extra;
          ExpectPrintsAsShown(tif, Shown(dir, tif), what);
        }
      }
    }
  }
}

TEST(TiffTiles, JpegAndFaxPlanesAndStripsFromTiffcp) {
  // Planes of JPEG strips; one-sample pictures whose PlanarConfiguration is
  // 2 read as 1. (tiffcp refuses YCbCr JPEG planes: "Application
  // transferred too many scanlines"; and planes of 1-bit samples.)
  test::TempDir dir;
  MakeSources(dir);
  for (const char* options : {"-c jpeg:r -p separate -r 16", "-c jpeg:r -p separate -r 32 -B"}) {
    const std::string tif = dir.File("s.tif");
    Shell("tiffcp " + std::string(options) + " " + Q(dir.File("c.tif")) + " " + Q(tif));
    ASSERT_TRUE(test::Contains(test::RunCommand("tiffinfo " + Q(tif)).output, "separate image planes"));
    ExpectPrintsAsShown(tif, Shown(dir, tif), options);
  }
  for (const char* options : {"-c jpeg -r 16", "-c g4", "-c g3:2d -r 5"}) {
    const std::string source = test::Contains(options, "jpeg") ? "g.tif" : "b.tif";
    const std::string tif = dir.File("one.tif");
    Shell("tiffcp " + std::string(options) + " " + Q(dir.File(source)) + " " + Q(tif));
    Shell("tiffset -s 284 2 " + Q(tif));
    ExpectPrintsAsShown(tif, Shown(dir, tif), std::string(options) + " planar 2");
  }
}

TEST(TiffTiles, YCbCrJpegPlanesAreRefused) {
  // Chroma planes of a YCbCr picture may be subsampled: not read.
  test::TempDir dir;
  MakeSources(dir);
  const std::string tif = dir.File("y.tif");
  Shell("tiffcp -c jpeg:r -p separate -t -w 16 -l 16 " + Q(dir.File("c.tif")) + " " + Q(tif));
  Shell("tiffset -s 262 6 " + Q(tif));
  test::ReaderRun run = test::RunReader(test::ReaderId::Tiff, test::ReadFile(tif));
  EXPECT_EQ(run.result, rc::UnsupportedSubtype) << run.console;
}

TEST(TiffTiles, ImageMagickTileGeometry) {
  test::TempDir dir;
  MakeSources(dir);
  struct Case {
    const char* source;
    const char* compress;
  };
  for (const Case& c : {Case{"c.tif", "JPEG"}, Case{"g.tif", "JPEG"}, Case{"b.tif", "Group4"}, Case{"b.tif", "Fax"}}) {
    const std::string tif = dir.File("im.tif");
    Shell("convert " + Q(dir.File(c.source)) + " -define tiff:tile-geometry=16x16 -compress " + c.compress + " " +
          Q(tif));
    const std::string info = test::RunCommand("tiffinfo " + Q(tif)).output;
    ASSERT_TRUE(test::Contains(info, "Tile Width: 16")) << info;
    ExpectPrintsAsShown(tif, Shown(dir, tif), std::string(c.source) + " " + c.compress);
  }
}

TEST(TiffTiles, ModifiedHuffmanTiles) {
  // PIL writes Compression 2 strips; tiffcp keeps the compression in tiles.
  test::TempDir dir;
  MakeSources(dir);
  for (int photometric : {0, 1}) {
    const std::string mh = dir.File("mh.tif");
    Shell("/usr/bin/python3 -c " +
          Q("import sys\nfrom PIL import Image\n"
            "Image.open(sys.argv[1]).convert('1').save(sys.argv[2], compression='tiff_ccitt', "
            "tiffinfo={262: int(sys.argv[3])})\n") +
          " " + Q(dir.File("b.pbm")) + " " + Q(mh) + " " + std::to_string(photometric));
    for (const char* tiles : {"-t -w 16 -l 16", "-t -w 64 -l 48 -f lsb2msb"}) {
      const std::string tif = dir.File("mht.tif");
      Shell("tiffcp " + std::string(tiles) + " " + Q(mh) + " " + Q(tif));
      const std::string info = test::RunCommand("tiffinfo " + Q(tif)).output;
      ASSERT_TRUE(test::Contains(info, "CCITT RLE")) << info;
      ASSERT_TRUE(test::Contains(info, "Tile Width")) << info;
      ExpectPrintsAsShown(tif, Shown(dir, tif), std::string(tiles) + " photometric " + std::to_string(photometric));
    }
  }
}

// A hand-made 1-bit palette picture of 50 x 37 noise pixels, stored in one
// strip, as the 1-bit palette files of the viewer tests are made.
std::string TwoColourTiff(const std::vector<std::array<uint8_t, 3>>& entries) {
  const std::vector<uint8_t> noise = test::Noise(7 * 37, 77);
  return test::OneBitPaletteTiff(50, 37, std::string(noise.begin(), noise.end()), entries);
}

TEST(TiffTiles, OneBitPalettesInTiles) {
  test::TempDir dir;
  for (const test::TwoColourCase& c : test::TwoColourCases()) {
    const std::string source = dir.File("p1.tif");
    test::WriteFile(source, TwoColourTiff(c.entries));
    for (const char* options : {"-c none -t -w 16 -l 16", "-c packbits -t -w 16 -l 16", "-c lzw -t -w 64 -l 48",
                                "-c zip -t -w 32 -l 16", "-c g4 -t -w 16 -l 16"}) {
      const std::string tif = dir.File("p1t.tif");
      Shell("tiffcp " + std::string(options) + " " + Q(source) + " " + Q(tif));
      const Raster colours = test::LibtiffShows(dir, tif);
      ASSERT_EQ(colours.channels, 3) << c.what;
      const Raster gray = test::GrayOfRgb(colours, true);
      const std::string what = std::string(c.what) + " " + options;
      EXPECT_EQ(test::ConvertAndCompare(tif, {}, gray, kBothPaths), "") << what;
      EXPECT_EQ(test::ConvertAndCompare(tif, {"/i"}, test::Inverted(gray), {PsPath::Level2}), "") << what;
      EXPECT_EQ(test::ConvertAndCompare(tif, {"/c"}, colours, kBothPaths), "") << what;
    }
  }
}

// The bytes of the tiles of a tiled file, by the TileOffsets and
// TileByteCounts tiffdump prints.
std::vector<std::pair<size_t, size_t>> TilePlaces(const std::string& tif) {
  const std::string dump = test::RunCommand("tiffdump " + Q(tif)).output;
  auto values = [&](const std::string& name) {
    std::vector<size_t> v;
    size_t at = dump.find(name);
    if (at == std::string::npos) return v;
    at = dump.find('<', at);
    const size_t end = dump.find('>', at);
    std::string list = dump.substr(at + 1, end - at - 1);
    for (char& ch : list)
      if (ch == ',' || ch == ' ') ch = ' ';
    size_t pos = 0;
    while (pos < list.size()) {
      while (pos < list.size() && list[pos] == ' ') ++pos;
      if (pos >= list.size()) break;
      v.push_back(std::stoul(list.substr(pos), nullptr, 0));
      while (pos < list.size() && list[pos] != ' ') ++pos;
    }
    return v;
  };
  const std::vector<size_t> offsets = values("TileOffsets"), counts = values("TileByteCounts");
  std::vector<std::pair<size_t, size_t>> places;
  for (size_t i = 0; i < offsets.size() && i < counts.size(); ++i) places.push_back({offsets[i], counts[i]});
  return places;
}

// The rendered gray picture of a converted file (Level 2).
Raster Printed(const test::TempDir& dir, const std::string& tif, int width, int height) {
  test::EpsConversion converted = test::ConvertToEps(dir, tif, {});
  Raster r;
  EXPECT_TRUE(test::RenderEps(converted.eps, width, height, 1, r)) << converted.run.output;
  return r;
}

// Pixels of the square tile `index` (of `across` a row, `size` wide) that
// differ between two pictures; and those outside it.
struct TileDifference {
  int inside = 0;
  int outside = 0;
};
TileDifference CompareByTile(const Raster& a, const Raster& b, int size, int across, int index) {
  TileDifference d;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      if (a.At(x, y) == b.At(x, y)) continue;
      const bool in = x / size == index % across && y / size == index / across;
      ++(in ? d.inside : d.outside);
    }
  return d;
}

TEST(TiffTiles, DamagedTilesWarnAndFillOnlyThemselves) {
  test::TempDir dir;
  MakeSources(dir);
  struct Case {
    const char* what;
    const char* options;
    const char* source;
    ResultCode warning;
  };
  const std::vector<Case> cases = {
      {"JPEG tile cut short", "-c jpeg", "g.tif", rc::WarnMalformed},
      {"Group 4 tile with a bad code", "-c g4", "b.tif", rc::WarnMalformed},
      {"Group 3 2-D tile with a bad code", "-c g3:2d", "b.tif", rc::WarnMalformed},
  };
  for (const Case& c : cases) {
    const std::string tif = dir.File("t.tif");
    Shell("tiffcp " + std::string(c.options) + " -t -w 16 -l 16 " + Q(dir.File(c.source)) + " " + Q(tif));
    const std::string bytes = test::ReadFile(tif);
    const auto places = TilePlaces(tif);
    ASSERT_EQ(places.size(), 12u) << c.what;  // 4 x 3 tiles
    // The fifth tile (second row, first column).
    const size_t at = places[4].first, count = places[4].second;
    std::string damaged = bytes;
    if (test::Contains(c.what, "JPEG")) {
      // Its entropy-coded bytes from the middle on replaced by the end marker.
      damaged.replace(at + count / 2, 2, "\xFF\xD9");
      for (size_t i = at + count / 2 + 2; i < at + count; ++i) damaged[i] = '\0';
    } else {
      // Its bytes replaced by 00000010 repeated: 0000001 begins no code of
      // a one-dimensional row, and is an extension code (not read) in a
      // two-dimensional one.
      for (size_t i = at; i < at + count; ++i) damaged[i] = '\x02';
    }
    const std::string bad = dir.File("bad.tif");
    test::WriteFile(bad, damaged);
    test::ReaderRun run = test::RunReader(test::ReaderId::Tiff, damaged);
    EXPECT_EQ(run.result, c.warning) << c.what << "\n" << run.console;
    // Only the damaged tile prints differently; the tiles after it decode.
    const Raster good = Printed(dir, tif, 50, 37), worse = Printed(dir, bad, 50, 37);
    ASSERT_EQ(good.pixels, Shown(dir, tif).pixels) << c.what;
    const TileDifference d = CompareByTile(good, worse, 16, 4, 4);
    EXPECT_GT(d.inside, 0) << c.what;
    EXPECT_EQ(d.outside, 0) << c.what;
  }
}

TEST(TiffTiles, TileOffsetPastTheFile) {
  // A fax and a JPEG tile whose offset lies past the end of the file: that
  // tile is filler with the EOF warning, the others decode.
  test::TempDir dir;
  MakeSources(dir);
  for (const char* options : {"-c g4", "-c jpeg", "-c zip"}) {
    const std::string source = test::Contains(options, "g4") ? "b.tif" : "g.tif";
    const std::string tif = dir.File("t.tif");
    Shell("tiffcp " + std::string(options) + " -t -w 16 -l 16 " + Q(dir.File(source)) + " " + Q(tif));
    const auto places = TilePlaces(tif);
    ASSERT_EQ(places.size(), 12u) << options;
    // TileOffsets is the only LONG array holding the offsets: patch the
    // seventh value where tiffdump says the array lies.
    std::string bytes = test::ReadFile(tif);
    const std::string old(reinterpret_cast<const char*>(&places[6].first), 4);
    const size_t where = bytes.find(old);
    ASSERT_NE(where, std::string::npos) << options;
    const uint32_t past = 0x7FFFFF00u;
    bytes.replace(where, 4, std::string(reinterpret_cast<const char*>(&past), 4));
    const std::string bad = dir.File("past.tif");
    test::WriteFile(bad, bytes);
    test::ReaderRun run = test::RunReader(test::ReaderId::Tiff, bytes);
    EXPECT_EQ(run.result, rc::WarnEof) << options << "\n" << run.console;
    const Raster good = Printed(dir, tif, 50, 37), worse = Printed(dir, bad, 50, 37);
    const TileDifference d = CompareByTile(good, worse, 16, 4, 6);
    EXPECT_EQ(d.outside, 0) << options;
  }
}

TEST(TiffTiles, WideTwoGrayPaletteRowsThroughEveryFilter) {
  // A 1-bit palette of two grays prints as 8-bit gray rows, 8 times as long
  // as the stored ones: sent in pieces the filters take (a row of 16385
  // pixels once overran the Fax encoder's buffer). Grays 85 and 170 are the
  // bytes 01010101 and 10101010: runs of one pixel, the longest fax codes.
  test::TempDir dir;
  const int width = 16385, height = 3;
  const std::vector<uint8_t> noise = test::Noise(size_t((width + 7) / 8) * height, 5);
  const std::string tif = dir.File("wide.tif");
  test::WriteFile(tif, test::OneBitPaletteTiff(width, height, std::string(noise.begin(), noise.end()),
                                               {{85, 85, 85}, {170, 170, 170}}));
  const Raster gray = test::GrayOfRgb(test::LibtiffShows(dir, tif), true);
  for (const char* filter : {"/zFAX", "/zLZW", "/zRLE", "/zA85", "/zHEX"})
    EXPECT_EQ(test::ConvertAndCompare(tif, {filter}, gray, {PsPath::Level2}), "") << filter;
}

}  // namespace
}  // namespace kestrav
