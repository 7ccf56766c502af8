// TIFF layouts and sample forms of the sample path: 16-bit samples in both
// byte orders, 2- and 4-bit RGB, one plane a sample, tiles, alpha over
// white, YCbCr. Files from ImageMagick, libtiff's tiffcp and PIL (and
// hand-made ones where no tool writes the form), converted, rendered by
// Ghostscript on the Level-2 and Level-1 paths and compared with what
// libtiff's tiff2rgba, ImageMagick or PIL decode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers/tiff/tiff_test_util.h"
#include "readers/reader.h"
#include "support/bytes.h"
#include "support/files.h"
#include "support/limited_file.h"
#include "support/raster_ops.h"
#include "support/render.h"
#include "support/text.h"

namespace kestrav {
namespace {

using test::PsPath;
using test::Raster;

using test::kBothPaths;

using test::Q;

// A 61 x 37 colour picture (not a multiple of any tile size) as ImageMagick
// writes it, 8 bits a sample.
std::string Picture(const test::TempDir& dir) {
  const std::string raw = dir.File("p.rgb");
  std::vector<uint8_t> bytes(61 * 37 * 3);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 13) ^ (i / 97) ^ (i % 7 * 40));
  test::WriteFile(raw, bytes);
  const std::string tif = dir.File("p.tif");
  test::Shell("convert -size 61x37 -depth 8 rgb:" + Q(raw) + " " + Q(tif));
  return tif;
}

// What libtiff's RGBA interface makes of a file, over white.
Raster Tiff2Rgba(const test::TempDir& dir, const std::string& tif) {
  const std::string rgba = dir.File("rgba.tif"), ppm = dir.File("rgba.ppm");
  test::Shell("tiff2rgba -c none " + Q(tif) + " " + Q(rgba));
  test::Shell("convert " + Q(rgba) + " -background white -flatten -depth 8 ppm:" + Q(ppm));
  Raster r;
  EXPECT_TRUE(test::ReadNetpbm(ppm, r)) << tif;
  return r;
}

// What ImageMagick decodes, 8 bits a sample.
Raster Decoded(const test::TempDir& dir, const std::string& tif, bool gray) {
  const std::string out = dir.File(gray ? "im.pgm" : "im.ppm");
  test::Shell("convert " + Q(tif) + " -depth 8 " + (gray ? "pgm:" : "ppm:") + Q(out));
  Raster r;
  EXPECT_TRUE(test::ReadNetpbm(out, r)) << tif;
  return r;
}

std::string Make(const test::TempDir& dir, const std::string& command, const std::string& name) {
  const std::string out = dir.File(name);
  test::Shell(command + " " + Q(out));
  return out;
}

TEST(TiffLayout, SixteenBitSamplesInBothByteOrders) {
  test::TempDir dir;
  const std::string p = Picture(dir);
  for (const char* endian : {"MSB", "LSB"}) {
    const std::string e = std::string(" -endian ") + endian;
    const std::string rgb = Make(dir, "convert " + Q(p) + " -depth 16" + e, "rgb16.tif");
    const Raster colours = Tiff2Rgba(dir, rgb);
    EXPECT_EQ(test::ConvertAndCompare(rgb, {"/c"}, colours, kBothPaths), "") << endian;
    EXPECT_EQ(test::ConvertAndCompare(rgb, {}, test::GrayOfRgb(colours), kBothPaths), "") << endian;
    // Differencing of 16-bit samples, planes and tiles of them.
    // (tiffcp writes planes of 8-bit samples only: ImageMagick's here.)
    for (const char* options : {"-c lzw:2", "-c zip:2 -r 5", "-t -w 32 -l 16 -c lzw"}) {
      const std::string v = Make(dir, std::string("tiffcp ") + options + " " + Q(rgb), "v.tif");
      EXPECT_EQ(test::ConvertAndCompare(v, {"/c"}, colours, {PsPath::Level2}), "") << endian << " " << options;
    }
    const std::string planes = Make(dir, "convert " + Q(p) + " -depth 16 -interlace plane" + e, "p16.tif");
    EXPECT_EQ(test::ConvertAndCompare(planes, {"/c"}, colours, {PsPath::Level2}), "") << endian;
    const std::string gray = Make(dir, "convert " + Q(p) + " -colorspace gray -depth 16" + e, "gray16.tif");
    ASSERT_TRUE(test::Contains(test::RunCommand("tiffinfo " + Q(gray)).output, "Bits/Sample: 16"));
    const Raster levels = test::GrayOfRgb(Tiff2Rgba(dir, gray));
    EXPECT_EQ(test::ConvertAndCompare(gray, {}, levels, kBothPaths), "") << endian;
    EXPECT_EQ(test::ConvertAndCompare(gray, {"/i"}, test::Inverted(levels), {PsPath::Level2}), "") << endian;
  }
}

TEST(TiffLayout, TwoAndFourBitRgb) {
  // libtiff's RGBA interface does not take these; ImageMagick decodes them.
  test::TempDir dir;
  const std::string p = Picture(dir);
  for (const char* depth : {"2", "4"}) {
    const std::string tif = Make(dir, "convert " + Q(p) + " -depth " + depth, "low.tif");
    const std::string info = test::RunCommand("tiffinfo " + Q(tif)).output;
    ASSERT_TRUE(test::Contains(info, std::string("Bits/Sample: ") + depth)) << info;
    ASSERT_TRUE(test::Contains(info, "Samples/Pixel: 3")) << info;
    const Raster colours = Decoded(dir, tif, false);
    EXPECT_EQ(test::ConvertAndCompare(tif, {"/c"}, colours, kBothPaths), "") << depth;
    EXPECT_EQ(test::ConvertAndCompare(tif, {}, test::GrayOfRgb(colours), kBothPaths), "") << depth;
    const std::string planes = Make(dir, "convert " + Q(p) + " -interlace plane -compress lzw -depth " + depth, "lowp.tif");
    EXPECT_EQ(test::ConvertAndCompare(planes, {"/c"}, colours, {PsPath::Level2}), "") << depth;
  }
}

TEST(TiffLayout, PlanesInEveryCompression) {
  test::TempDir dir;
  const std::string p = Picture(dir);
  const Raster colours = Tiff2Rgba(dir, p);
  for (const char* c : {"none", "lzw", "lzw:2", "packbits", "zip", "zip:2"}) {
    for (const char* rows : {"", " -r 3"}) {
      const std::string tif = Make(dir, std::string("tiffcp -p separate -c ") + c + rows + " " + Q(p), "sep.tif");
      EXPECT_EQ(test::ConvertAndCompare(tif, {"/c"}, colours, kBothPaths), "") << c << rows;
      EXPECT_EQ(test::ConvertAndCompare(tif, {}, test::GrayOfRgb(colours), {PsPath::Level2}), "") << c << rows;
    }
  }
  // ImageMagick's own planes.
  const std::string im = Make(dir, "convert " + Q(p) + " -interlace plane", "im-sep.tif");
  ASSERT_TRUE(test::Contains(test::RunCommand("tiffinfo " + Q(im)).output, "separate image planes"));
  EXPECT_EQ(test::ConvertAndCompare(im, {"/c", "/zLZW"}, colours, kBothPaths), "");
}

TEST(TiffLayout, TilesInEveryCompression) {
  test::TempDir dir;
  const std::string p = Picture(dir);
  const Raster colours = Tiff2Rgba(dir, p);
  for (const char* c : {"none", "lzw", "lzw:2", "packbits", "zip", "zip:2"}) {
    for (const char* tiles : {"-t", "-t -w 16 -l 16", "-t -w 32 -l 48 -p separate"}) {
      const std::string tif =
          Make(dir, std::string("tiffcp ") + tiles + " -c " + c + " " + Q(p), "tiles.tif");
      EXPECT_EQ(test::ConvertAndCompare(tif, {"/c"}, colours, kBothPaths), "") << c << " " << tiles;
    }
  }
  const std::string im = Make(dir, "convert " + Q(p) + " -define tiff:tile-geometry=16x32", "im-tiles.tif");
  ASSERT_TRUE(test::Contains(test::RunCommand("tiffinfo " + Q(im)).output, "Tile Width: 16"));
  EXPECT_EQ(test::ConvertAndCompare(im, {"/c"}, colours, kBothPaths), "");
  EXPECT_EQ(test::ConvertAndCompare(im, {"/zRLE"}, test::GrayOfRgb(colours), kBothPaths), "");
}

TEST(TiffLayout, TiledGrayBilevelAndPalette) {
  test::TempDir dir;
  const std::string p = Picture(dir);
  const std::string gray = Make(dir, "convert " + Q(p) + " -colorspace gray", "g.tif");
  const Raster levels = Decoded(dir, gray, true);
  const std::string gt = Make(dir, "tiffcp -t -w 16 -l 16 -c lzw:2 " + Q(gray), "gt.tif");
  EXPECT_EQ(test::ConvertAndCompare(gt, {}, levels, kBothPaths), "");
  EXPECT_EQ(test::ConvertAndCompare(gt, {"/i"}, test::Inverted(levels), {PsPath::Level2}), "");

  const std::string bilevel = Make(dir, "convert " + Q(p) + " -colorspace gray -threshold 50% -type bilevel", "b.tif");
  const Raster bits = Decoded(dir, bilevel, true);
  const std::string bt = Make(dir, "tiffcp -t -w 16 -l 16 -c packbits " + Q(bilevel), "bt.tif");
  EXPECT_EQ(test::ConvertAndCompare(bt, {}, bits, kBothPaths), "");

  const std::string palette = Make(dir, "convert " + Q(p) + " -colors 16 -type Palette", "pal.tif");
  const std::string pt = Make(dir, "tiffcp -t -w 32 -l 16 -c lzw " + Q(palette), "pt.tif");
  const Raster colours = Tiff2Rgba(dir, palette);
  EXPECT_EQ(test::ConvertAndCompare(pt, {"/c"}, colours, kBothPaths), "");
}

TEST(TiffLayout, AlphaOverWhite) {
  test::TempDir dir;
  const std::string p = Picture(dir);
  // A ramp of opacity across the picture, transparent at the left edge.
  const std::string alpha = " -alpha set -channel A -fx 'i/(w-1)' +channel";
  for (const char* kind : {"unassociated", "associated"}) {
    const std::string tif =
        Make(dir, "convert " + Q(p) + alpha + " -define tiff:alpha=" + kind, std::string(kind) + ".tif");
    ASSERT_TRUE(test::Contains(test::RunCommand("tiffinfo " + Q(tif)).output, std::string(kind).substr(0, 5)));
    const Raster seen = test::PilOverWhite(dir, tif);
    EXPECT_EQ(test::ConvertAndCompareNear(tif, {"/c"}, seen, kBothPaths, 1), "") << kind;
    EXPECT_EQ(test::ConvertAndCompareNear(tif, {}, test::GrayOfRgb(seen), kBothPaths, 1), "") << kind;
    const std::string tiles = Make(dir, "tiffcp -t -p separate -c zip " + Q(tif), "at.tif");
    EXPECT_EQ(test::ConvertAndCompareNear(tiles, {"/c"}, seen, {PsPath::Level2}, 1), "") << kind;
  }
  // 16 bits a sample, through libtiff.
  const std::string deep = Make(dir, "convert " + Q(p) + alpha + " -depth 16", "a16.tif");
  EXPECT_EQ(test::ConvertAndCompareNear(deep, {"/c"}, Tiff2Rgba(dir, deep), kBothPaths, 1), "");
  // Gray and alpha from PIL.
  const std::string la = dir.File("la.tif");
  test::Shell("/usr/bin/python3 -c " +
              Q("import sys\nfrom PIL import Image\n"
                "im = Image.open(sys.argv[1]).convert('L')\n"
                "a = Image.linear_gradient('L').resize(im.size)\n"
                "im.putalpha(a)\n"
                "im.save(sys.argv[2])\n") +
              " " + Q(p) + " " + Q(la));
  ASSERT_TRUE(test::Contains(test::RunCommand("tiffinfo " + Q(la)).output, "Samples/Pixel: 2"));
  const Raster laSeen = test::GrayOfRgb(test::PilOverWhite(dir, la));
  EXPECT_EQ(test::ConvertAndCompareNear(la, {}, laSeen, kBothPaths, 1), "");
}

// YCbCr samples as a TIFF writer stores them, from RGB: the full-range
// conversion with the default coefficients, chroma averaged over each block
// of h x v pixels, each block's h·v luma samples then its Cb and Cr.
std::string YCbCrBlocks(const Raster& rgb, int h, int v) {
  auto y = [&](int x, int r) {
    const uint8_t* c = &rgb.pixels[(size_t(r) * rgb.width + x) * 3];
    return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
  };
  auto clamp = [](double d) { return static_cast<char>(d < 0 ? 0 : d > 255 ? 255 : int(d + 0.5)); };
  std::string out;
  for (int by = 0; by < (rgb.height + v - 1) / v; ++by) {
    for (int bx = 0; bx < (rgb.width + h - 1) / h; ++bx) {
      double cb = 0, cr = 0;
      for (int j = 0; j < v; ++j) {
        for (int i = 0; i < h; ++i) {
          const int x = std::min(bx * h + i, rgb.width - 1), r = std::min(by * v + j, rgb.height - 1);
          const uint8_t* c = &rgb.pixels[(size_t(r) * rgb.width + x) * 3];
          out += clamp(y(x, r));
          cb += (c[2] - y(x, r)) / 1.772 + 128;
          cr += (c[0] - y(x, r)) / 1.402 + 128;
        }
      }
      out += clamp(cb / (h * v));
      out += clamp(cr / (h * v));
    }
  }
  return out;
}

TEST(TiffLayout, YCbCrSubsampledStoredAndCompressed) {
  test::TempDir dir;
  Raster rgb{22, 13, 3, test::Noise(22 * 13 * 3, 31)};
  // Smooth colours, so that the averaged chroma stays near every pixel's.
  for (size_t i = 0; i < rgb.pixels.size(); ++i) rgb.pixels[i] = static_cast<uint8_t>(60 + rgb.pixels[i] / 4 + i % 3 * 20);
  struct Case {
    int h, v;
    uint16_t compression;
  };
  for (const Case& c : std::vector<Case>{{1, 1, 1}, {2, 1, 1}, {2, 2, 1}, {4, 2, 5}, {4, 4, 1}, {2, 2, 32773}}) {
    const std::string blocks = YCbCrBlocks(rgb, c.h, c.v);
    std::string data = blocks;
    if (c.compression == 5) data = test::ReferenceLzw(std::vector<uint8_t>(blocks.begin(), blocks.end()));
    if (c.compression == 32773) {  // PackBits literal runs of up to 128 bytes
      data.clear();
      for (size_t i = 0; i < blocks.size(); i += 128) {
        const size_t n = std::min<size_t>(128, blocks.size() - i);
        data += static_cast<char>(n - 1);
        data += blocks.substr(i, n);
      }
    }
    test::TiffBuilder b;
    b.Image(22, 13, {8, 8, 8}, 6, data, c.compression);
    b.Short(530, {uint32_t(c.h), uint32_t(c.v)});
    const std::string tif = dir.File("ycbcr.tif");
    test::WriteFile(tif, b.Build());
    const Raster seen = Tiff2Rgba(dir, tif);
    const std::string what = std::to_string(c.h) + "x" + std::to_string(c.v) + " " + std::to_string(c.compression);
    EXPECT_EQ(test::ConvertAndCompareNear(tif, {"/c"}, seen, kBothPaths, 2), "") << what;
    EXPECT_EQ(test::ConvertAndCompareNear(tif, {}, test::GrayOfRgb(seen), {PsPath::Level2}, 2), "") << what;
  }
}

TEST(TiffLayout, TileOffsetPastTheFile) {
  // Two 16 x 16 tiles of a 32 x 16 gray picture; the second's offset lies
  // past the end of the file: it prints as filler (0) with the EOF warning.
  test::TempDir dir;
  const std::vector<uint8_t> tile = test::Noise(256, 41);
  test::TiffBuilder b;
  const uint32_t at = b.Data(tile);
  b.Long(256, {32}).Long(257, {16}).Short(258, {8}).Short(259, {1}).Short(262, {1});
  b.Short(277, {1}).Long(322, {16}).Long(323, {16}).Long(324, {at, 1000000}).Long(325, {256, 256});
  const std::string tif = dir.File("past.tif");
  test::WriteFile(tif, b.Build());
  Raster expected{32, 16, 1, std::vector<uint8_t>(32 * 16, 0)};
  for (int r = 0; r < 16; ++r)
    for (int x = 0; x < 16; ++x) expected.pixels[size_t(r) * 32 + x] = tile[size_t(r) * 16 + x];
  EXPECT_EQ(test::ConvertAndCompare(tif, {}, expected, kBothPaths), "");
  test::CommandResult r = test::RunKestrav({"/o", tif, dir.File("past.ps")});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(test::Contains(r.output, "Warning: Unexpected EOF encountered.\n")) << r.output;
}

TEST(TiffLayout, BigTiffFromTiffcp) {
  // libtiff 4's tiffcp -8: version 43, 8-byte offsets and counts (LONG8
  // strip and tile tables), read like the classic file.
  test::TempDir dir;
  const std::string p = Picture(dir);
  const Raster colours = Tiff2Rgba(dir, p);
  for (const char* options : {"-c none", "-c lzw:2 -r 4", "-c packbits -B", "-c zip -t -w 16 -l 16", "-p separate -c lzw"}) {
    const std::string tif = Make(dir, std::string("tiffcp -8 ") + options + " " + Q(p), "big.tif");
    const std::string dump = test::RunCommand("tiffdump " + Q(tif)).output;
    ASSERT_TRUE(test::Contains(dump, "BigTIFF")) << dump;
    EXPECT_EQ(test::ConvertAndCompare(tif, {"/c"}, colours, kBothPaths), "") << options;
    EXPECT_EQ(test::ConvertAndCompare(tif, {}, test::GrayOfRgb(colours), {PsPath::Level2}), "") << options;
  }
  const std::string palette = Make(dir, "convert " + Q(p) + " -colors 16 -type Palette", "pal.tif");
  const std::string big = Make(dir, "tiffcp -8 -c lzw " + Q(palette), "bigpal.tif");
  EXPECT_EQ(test::ConvertAndCompare(big, {"/c"}, Tiff2Rgba(dir, palette), kBothPaths), "");
  // The same document as from the classic file.
  const std::string classic = Make(dir, "tiffcp -c lzw " + Q(palette), "pal-classic.tif");
  test::TempDir a, b;
  test::CommandResult ra = test::RunKestrav({"/c", big, "out.ps"}, a.path());
  test::CommandResult rb = test::RunKestrav({"/c", classic, "out.ps"}, b.path());
  ASSERT_EQ(ra.status, 0) << ra.output;
  ASSERT_EQ(rb.status, 0) << rb.output;
  auto body = [](const std::string& d) { return d.substr(std::min(d.size(), d.find("%%Pages:"))); };
  EXPECT_EQ(body(test::ReadFile(a.File("out.ps"))), body(test::ReadFile(b.File("out.ps"))));
}

// After the output refuses a write, the tile and plane paths decode no
// further: where the reader left its input shows it. A 1500 x 1500 picture
// in 256 x 256 tiles (a band of tiles is a sixth of the file) and in three
// planes of 5-row strips (the third plane starts at two thirds of the file),
// with 64 KB of document taken.
TEST(TiffLayout, RefusedWriteEndsTheDecoding) {
  test::TempDir dir;
  test::Shell("cd " + Q(dir.path()) + " && convert -size 1500x1500 gradient:red-blue -depth 8 -compress None rgb.tif && "
              "tiffcp -t rgb.tif tiled.tif && tiffcp -p separate -r 5 rgb.tif planar.tif");
  struct Case {
    const char* file;
    double limit;  // of the file's size
  } cases[] = {{"tiled.tif", 0.5}, {"planar.tif", 0.75}};
  for (const Case& c : cases) {
    std::string bytes = test::ReadFile(dir.File(c.file));
    ASSERT_GT(bytes.size(), 6000000u) << c.file;
    for (uint16_t colour : {uint16_t(Gray), uint16_t(Colour)}) {
      test::UniqueFile in = test::MemoryFile(bytes);
      test::LimitedSink sink;
      sink.budget = 65536;
      FILE* out = test::OpenLimitedFile(sink);
      ASSERT_NE(out, nullptr);
      RunCounters counters;
      ReaderArgs args;
      args.in = in.get();
      args.out = out;
      args.title = "out.ps";
      args.colourFlags = colour;
      args.counters = &counters;
      ReadTiff(args);
      const long at = std::ftell(in.get());
      std::fclose(out);
      EXPECT_GT(sink.refused, 0u) << c.file;
      EXPECT_LT(at, static_cast<long>(c.limit * static_cast<double>(bytes.size())))
          << c.file << (colour == Colour ? " /c" : "") << ": read up to " << at << " of " << bytes.size();
    }
  }
}

}  // namespace
}  // namespace kestrav
