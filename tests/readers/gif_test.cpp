#include "readers/gif.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "io/console.h"
#include "readers/reader.h"
#include "readers/gif_lzw_reference.h"
#include "support/document.h"
#include "support/files.h"
#include "support/limited_file.h"
#include "support/encodings.h"
#include "support/raster_ops.h"
#include "support/render.h"
#include "support/text.h"

namespace kestrav {
namespace {

using test::PsPath;
using test::Raster;

using test::CaseName;
using test::Encoding;
using test::kBinaryEncodings;
using test::kEncodings;

const std::vector<PsPath> kGrayPaths = {PsPath::Level2, PsPath::Level1};
const std::vector<PsPath> kIndexedPaths = {PsPath::Level2, PsPath::Level2NoL2Colour, PsPath::Level1,
                                           PsPath::Level1NoL2Colour};
const std::vector<PsPath> kIndexedGrayPaths = {PsPath::Level2NoColourImage, PsPath::Level1NoColourImage};

// A palette picture: one colour index a pixel, rows top first.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> palette;  // 3 bytes an entry
  std::vector<uint8_t> index;
};

Picture RandomPicture(int width, int height, int colours, unsigned seed) {
  std::mt19937 rng(seed);
  Picture p{width, height, {}, {}};
  // Distinct colours, so that a tool that reorders the table keeps every pixel.
  for (int i = 0; i < colours; ++i) {
    p.palette.push_back(static_cast<uint8_t>(rng()));
    p.palette.push_back(static_cast<uint8_t>(rng()));
    p.palette.push_back(static_cast<uint8_t>(i));
  }
  for (int i = 0; i < width * height; ++i) p.index.push_back(static_cast<uint8_t>(rng() % colours));
  return p;
}

uint16_t BitsFor(size_t entries) { return GifBitsForEntries(static_cast<uint16_t>(entries)); }

// What a palette picture prints in gray mode: the gray of the entry, for
// two-colour pictures exact (complemented under /i), for the others reduced
// to the picture's depth (entry 0 complemented under /i).
Raster ExpectedGray(const Picture& p, bool invert) {
  std::vector<uint8_t> pal = p.palette;
  const uint16_t bits = BitsFor(pal.size() / 3);
  if (invert && bits > 1)
    for (int c = 0; c < 3; ++c) pal[c] = static_cast<uint8_t>(~pal[c]);
  pal.resize(std::max<size_t>(pal.size(), 6), 0);
  Raster r{p.width, p.height, 1, {}};
  for (uint8_t i : p.index) {
    uint8_t rgb[3] = {0, 0, 0};
    if (i * 3u + 2 < pal.size()) std::copy(pal.begin() + i * 3, pal.begin() + i * 3 + 3, rgb);
    uint8_t g = GrayOf(rgb[0], rgb[1], rgb[2]);
    switch (bits) {
      case 1: g = invert ? static_cast<uint8_t>(255 - g) : g; break;
      case 2: g = static_cast<uint8_t>(g / 64 * 85); break;
      case 4: g = static_cast<uint8_t>(g / 16 * 17); break;
      default: break;
    }
    r.pixels.push_back(g);
  }
  return r;
}

// What it prints in colour mode: the palette colours (channels 3), or the
// PostScript gray of them on the paths without colour operators (channels 1).
Raster ExpectedColour(const Picture& p, bool invert, int channels) {
  std::vector<uint8_t> pal = p.palette;
  if (invert)
    for (int c = 0; c < 3; ++c) pal[c] = static_cast<uint8_t>(~pal[c]);
  Raster r{p.width, p.height, channels, {}};
  for (uint8_t i : p.index) {
    const uint8_t* rgb = &pal[i * 3u];
    if (channels == 3)
      r.pixels.insert(r.pixels.end(), rgb, rgb + 3);
    else
      r.pixels.push_back(test::PostScriptGray(rgb[0], rgb[1], rgb[2]));
  }
  return r;
}

struct GifbuildOptions {
  bool local = false;  // the table as the image's local table (global: a dummy one)
  bool interlaced = false;
  std::string comment;  // a comment extension before the image
  bool graphicControl = false;
  int transparentIndex = 1;  // the graphic control's
  // The logical screen (-1: the picture's side) and the image's place on it.
  int screenWidth = -1;
  int screenHeight = -1;
  int left = 0;
  int top = 0;
};

// A GIF written by giflib's gifbuild from its text form.
std::string Gifbuild(const test::TempDir& dir, const std::string& name, const Picture& p,
                     const GifbuildOptions& o = {}) {
  std::ostringstream t;
  auto map = [&](const std::vector<uint8_t>& pal) {
    for (size_t i = 0; i < pal.size(); i += 3)
      t << "\trgb " << int(pal[i]) << " " << int(pal[i + 1]) << " " << int(pal[i + 2]) << "\n";
    t << "end\n";
  };
  t << "screen width " << (o.screenWidth < 0 ? p.width : o.screenWidth) << "\nscreen height "
    << (o.screenHeight < 0 ? p.height : o.screenHeight) << "\n";
  t << "screen colors " << (o.local ? 256 : p.palette.size() / 3) << "\nscreen background 0\n";
  t << "screen map\n";
  if (o.local) {
    std::vector<uint8_t> other(256 * 3, 0x55);
    map(other);
  } else {
    map(p.palette);
  }
  if (!o.comment.empty()) t << "comment\n" << o.comment << "\nend\n";
  if (o.graphicControl)
    t << "graphics control\n\tdisposal mode 0\n\tuser input flag off\n\tdelay 5\n\ttransparent index "
      << o.transparentIndex << "\nend\n";
  t << "image # 1\nimage left " << o.left << "\nimage top " << o.top << "\n";
  if (o.local) {
    t << "image map\n";
    map(p.palette);
  }
  if (o.interlaced) t << "image interlaced\n";
  t << "image bits " << p.width << " by " << p.height << " hex\n";
  static const char* hex = "0123456789abcdef";
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      uint8_t v = p.index[static_cast<size_t>(y) * p.width + x];
      t << hex[v >> 4] << hex[v & 15];
    }
    t << "\n";
  }
  std::string text = dir.File(name + ".txt"), gif = dir.File(name);
  test::WriteFile(text, t.str());
  test::CommandResult r =
      test::RunCommand("gifbuild " + test::ShellQuote(text) + " > " + test::ShellQuote(gif));
  EXPECT_EQ(r.status, 0) << r.output;
  return gif;
}

// The picture as a PPM, for the tools that write GIF files from one.
std::string WritePpm(const test::TempDir& dir, const std::string& name, const Picture& p) {
  std::string s = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
  for (uint8_t i : p.index) s.append(reinterpret_cast<const char*>(&p.palette[i * 3u]), 3);
  std::string path = dir.File(name);
  test::WriteFile(path, s);
  return path;
}

// The first image's active colour table of a GIF file, read independently of
// the reader: the pictures other programs write are re-expressed in it.
std::vector<uint8_t> ActiveTable(const std::string& gif) {
  const auto* b = reinterpret_cast<const uint8_t*>(gif.data());
  size_t p = 13;
  std::vector<uint8_t> global;
  if (b[10] & 0x80) {
    size_t n = 3u << ((b[10] & 7) + 1);
    global.assign(b + p, b + p + n);
    p += n;
  }
  while (p < gif.size() && b[p] != 0x2C) {
    if (b[p] == 0x21) {
      p += 2;
      while (p < gif.size() && b[p] != 0) p += b[p] + 1u;
    }
    ++p;
  }
  if (p + 10 > gif.size()) return {};
  uint8_t packed = b[p + 9];
  if (packed & 0x80) {
    size_t n = 3u << ((packed & 7) + 1);
    return std::vector<uint8_t>(b + p + 10, b + p + 10 + n);
  }
  return global;
}

// Whether the first image of a GIF file is stored interlaced.
bool InterlacedFlag(const std::string& gif) {
  const auto* b = reinterpret_cast<const uint8_t*>(gif.data());
  size_t p = 13;
  if (b[10] & 0x80) p += 3u << ((b[10] & 7) + 1);
  while (p < gif.size() && b[p] != 0x2C) {
    if (b[p] == 0x21) {
      p += 2;
      while (p < gif.size() && b[p] != 0) p += b[p] + 1u;
    }
    ++p;
  }
  return p + 10 <= gif.size() && (b[p + 9] & 0x40) != 0;
}

// The picture re-indexed to a GIF file's own table (tools may reorder or pad it).
Picture AsWritten(const Picture& p, const std::string& gifPath) {
  Picture q = p;
  q.palette = ActiveTable(test::ReadFile(gifPath));
  for (size_t k = 0; k < p.index.size(); ++k) {
    const uint8_t* rgb = &p.palette[p.index[k] * 3u];
    bool found = false;
    for (size_t e = 0; e + 2 < q.palette.size() && !found; e += 3)
      if (std::equal(rgb, rgb + 3, q.palette.begin() + e)) {
        q.index[k] = static_cast<uint8_t>(e / 3);
        found = true;
      }
    EXPECT_TRUE(found) << "colour of pixel " << k << " not in the written table";
  }
  return q;
}

using Conversion = test::EpsConversion;

// Whether the first two entries of a picture's palette are both gray.
bool GrayEntries(const Picture& p) {
  std::vector<uint8_t> pal = p.palette;
  pal.resize(std::max<size_t>(pal.size(), 6), 0);
  for (int e = 0; e < 2; ++e)
    if (pal[e * 3] != pal[e * 3 + 1] || pal[e * 3 + 1] != pal[e * 3 + 2]) return false;
  return true;
}

// Converts in gray and colour with one encoding (and with /i too when it is
// ASCIIHex) and renders on every path.
void ExpectPrintsExactly(const std::string& gif, const Picture& p, const std::vector<std::string>& encoding) {
  test::TempDir dir;
  const bool biLevel = BitsFor(p.palette.size() / 3) == 1;
  for (std::vector<std::string> opts : test::OptionSetsFor(encoding)) {
    std::string name;
    for (const auto& o : opts) name += " " + o;
    const bool invert = std::find(opts.begin(), opts.end(), "/i") != opts.end();
    Conversion c = test::ConvertToEps(dir, gif, opts);
    ASSERT_EQ(c.run.status, 0) << name << ": " << c.run.output;
    EXPECT_FALSE(test::Contains(c.run.output, "Warning: Unexpected")) << name << c.run.output;
    EXPECT_FALSE(test::Contains(c.run.output, "Warning: Image")) << name << c.run.output;
    EXPECT_EQ(test::RenderAndCompare(c.eps, ExpectedGray(p, invert), kGrayPaths), "") << name << " gray";
    opts.push_back("/c");
    c = test::ConvertToEps(dir, gif, opts);
    if (biLevel && GrayEntries(p)) {
      // Two grays have no colour to print.
      EXPECT_EQ(c.run.status, 256 - 6) << name << ": " << c.run.output;
      continue;
    }
    ASSERT_EQ(c.run.status, 0) << name << ": " << c.run.output;
    EXPECT_EQ(test::RenderAndCompare(c.eps, ExpectedColour(p, invert, 3), kIndexedPaths), "")
        << name << " colour";
    EXPECT_EQ(test::RenderAndCompare(c.eps, ExpectedColour(p, invert, 1), kIndexedGrayPaths), "")
        << name << " colour fallback";
  }
}

// What two independent decoders show for a GIF file: netpbm's giftopnm and
// PIL, as RGB rasters.
Raster Giftopnm(const test::TempDir& dir, const std::string& gif) {
  std::string ppm = dir.File("giftopnm.ppm");
  test::CommandResult r =
      test::RunCommand("giftopnm " + test::ShellQuote(gif) + " > " + test::ShellQuote(ppm) + " 2>/dev/null");
  EXPECT_EQ(r.status, 0) << r.output;
  Raster raster;
  EXPECT_TRUE(test::ReadNetpbm(ppm, raster)) << gif;
  // giftopnm writes PGM or PBM for a picture of grays only.
  if (raster.channels == 1) {
    Raster rgb{raster.width, raster.height, 3, {}};
    for (uint8_t v : raster.pixels) rgb.pixels.insert(rgb.pixels.end(), 3, v);
    return rgb;
  }
  return raster;
}

Raster Pil(const test::TempDir& dir, const std::string& gif) {
  std::string ppm = dir.File("pil.ppm");
  test::CommandResult r = test::RunCommand(
      "/usr/bin/python3 -c 'import sys; from PIL import Image; "
      "Image.open(sys.argv[1]).convert(\"RGB\").save(sys.argv[2], \"PPM\")' " +
      test::ShellQuote(gif) + " " + test::ShellQuote(ppm));
  EXPECT_EQ(r.status, 0) << r.output;
  Raster raster;
  EXPECT_TRUE(test::ReadNetpbm(ppm, raster)) << gif;
  return raster;
}

struct GifbuildCase {
  std::string name;
  int width, height, colours;
  bool local;
};

void PrintTo(const GifbuildCase& c, std::ostream* os) { *os << c.name; }

class GifGifbuildFiles : public ::testing::TestWithParam<std::tuple<GifbuildCase, Encoding>> {};

TEST_P(GifGifbuildFiles, PrintExactly) {
  const GifbuildCase& c = std::get<0>(GetParam());
  test::TempDir dir;
  Picture p = RandomPicture(c.width, c.height, c.colours, static_cast<unsigned>(c.width * 31 + c.colours));
  GifbuildOptions o;
  o.local = c.local;
  o.graphicControl = c.colours > 4;
  o.comment = c.colours == 16 ? "made by gifbuild" : "";
  std::string gif = Gifbuild(dir, "b.gif", p, o);
  // gifbuild writes tables of 2^k entries: the unused ones are black. The
  // graphic control's transparent index 1 prints as paper.
  Picture written = AsWritten(p, gif);
  if (o.graphicControl) std::fill(written.palette.begin() + 3, written.palette.begin() + 6, 255);
  ExpectPrintsExactly(gif, written, std::get<1>(GetParam()).options);
}

const GifbuildCase kGifbuildCases[] = {
    {"Colours2", 13, 5, 2, false},      {"Colours4", 9, 4, 4, false},     {"Colours3Local", 7, 3, 3, true},
    {"Colours16", 11, 6, 16, false},    {"Colours8Local", 5, 7, 8, true}, {"Colours256", 17, 5, 256, false},
    {"Colours32Local", 6, 4, 32, true}, {"OnePixel", 1, 1, 2, false},
};
const GifbuildCase kGifbuildBinaryCases[] = {kGifbuildCases[0], kGifbuildCases[3], kGifbuildCases[5]};

INSTANTIATE_TEST_SUITE_P(Tables, GifGifbuildFiles,
                         ::testing::Combine(::testing::ValuesIn(kGifbuildCases),
                                            ::testing::ValuesIn(kEncodings)),
                         CaseName<GifbuildCase>);
INSTANTIATE_TEST_SUITE_P(Binary, GifGifbuildFiles,
                         ::testing::Combine(::testing::ValuesIn(kGifbuildBinaryCases),
                                            ::testing::ValuesIn(kBinaryEncodings)),
                         CaseName<GifbuildCase>);

struct MagickCase {
  std::string name;
  int width, height, colours;
  std::vector<std::string> extra;
};

void PrintTo(const MagickCase& c, std::ostream* os) { *os << c.name; }

class GifImageMagickFiles : public ::testing::TestWithParam<std::tuple<MagickCase, Encoding>> {};

TEST_P(GifImageMagickFiles, PrintExactly) {
  const MagickCase& c = std::get<0>(GetParam());
  test::TempDir dir;
  Picture p = RandomPicture(c.width, c.height, c.colours, static_cast<unsigned>(c.width * 7 + c.colours));
  std::string ppm = WritePpm(dir, "src.ppm", p), gif = dir.File("im.gif");
  std::string cmd = "convert " + test::ShellQuote(ppm);
  for (const auto& e : c.extra) cmd += " " + test::ShellQuote(e);
  test::CommandResult r = test::RunCommand(cmd + " " + test::ShellQuote(gif));
  ASSERT_EQ(r.status, 0) << r.output;
  ExpectPrintsExactly(gif, AsWritten(p, gif), std::get<1>(GetParam()).options);
}

const MagickCase kMagickCases[] = {
    {"Colours2", 21, 9, 2, {}},    {"Colours4", 19, 7, 4, {"-set", "comment", "four colours"}},
    {"Colours16", 23, 11, 16, {}}, {"Colours256", 37, 29, 256, {"-set", "comment", "a comment"}},
    {"Colours5", 3, 2, 5, {}},
};
const MagickCase kMagickBinaryCases[] = {kMagickCases[3]};

INSTANTIATE_TEST_SUITE_P(Colours, GifImageMagickFiles,
                         ::testing::Combine(::testing::ValuesIn(kMagickCases),
                                            ::testing::ValuesIn(kEncodings)),
                         CaseName<MagickCase>);
INSTANTIATE_TEST_SUITE_P(Binary, GifImageMagickFiles,
                         ::testing::Combine(::testing::ValuesIn(kMagickBinaryCases),
                                            ::testing::ValuesIn(kBinaryEncodings)),
                         CaseName<MagickCase>);

// Two-colour pictures print their palette's colours: black and white as
// 1-bit data (complemented for white then black), any other two grays as gray
// samples, and in colour mode two colours that are not both gray in colour.
struct TwoColourCase {
  std::string name;
  std::vector<uint8_t> palette;
};

void PrintTo(const TwoColourCase& c, std::ostream* os) { *os << c.name; }

class GifTwoColourFiles : public ::testing::TestWithParam<TwoColourCase> {};

TEST_P(GifTwoColourFiles, PrintTheirPalettesColours) {
  test::TempDir dir;
  Picture p = RandomPicture(13, 6, 2, 77);
  p.palette = GetParam().palette;
  std::string gif = Gifbuild(dir, "two.gif", p);
  ExpectPrintsExactly(gif, AsWritten(p, gif), {"/zHEX"});
  ExpectPrintsExactly(gif, AsWritten(p, gif), {"/zLZW", "/b"});
  // The colours are what giftopnm shows.
  Conversion c = test::ConvertToEps(dir, gif, {"/c"});
  if (GrayEntries(p)) return;
  ASSERT_EQ(c.run.status, 0) << c.run.output;
  EXPECT_EQ(test::RenderAndCompare(c.eps, Giftopnm(dir, gif), {PsPath::Level2, PsPath::Level1}), "");
}

const TwoColourCase kTwoColourCases[] = {
    {"BlackWhite", {0, 0, 0, 255, 255, 255}},
    {"WhiteBlack", {255, 255, 255, 0, 0, 0}},
    {"TwoGrays", {40, 40, 40, 200, 200, 200}},
    {"WhiteGray", {255, 255, 255, 128, 128, 128}},
    {"RedWhite", {255, 0, 0, 255, 255, 255}},
    {"BlueYellow", {0, 0, 255, 255, 255, 0}},
    {"BlackGreen", {0, 0, 0, 0, 160, 0}},
};

INSTANTIATE_TEST_SUITE_P(Palettes, GifTwoColourFiles, ::testing::ValuesIn(kTwoColourCases),
                         [](const ::testing::TestParamInfo<TwoColourCase>& i) { return i.param.name; });

TEST(GifReader, OneColourPicturesPrintTheirColour) {
  // ImageMagick writes a picture of one colour with a table of two entries,
  // the colour and black.
  test::TempDir dir;
  for (const char* colour : {"red", "white", "gray60", "rgb(20,90,200)"}) {
    std::string gif = dir.File("one.gif");
    test::CommandResult r =
        test::RunCommand("convert -size 9x5 " + test::ShellQuote(std::string("xc:") + colour) + " " + test::ShellQuote(gif));
    ASSERT_EQ(r.status, 0) << r.output;
    const Raster shown = Giftopnm(dir, gif);
    Raster gray{shown.width, shown.height, 1, {}};
    for (size_t i = 0; i < shown.pixels.size(); i += 3)
      gray.pixels.push_back(GrayOf(shown.pixels[i], shown.pixels[i + 1], shown.pixels[i + 2]));
    EXPECT_EQ(test::ConvertAndCompare(gif, {}, gray, kGrayPaths), "") << colour;
    EXPECT_EQ(test::ConvertAndCompare(gif, {"/i"}, Inverted(gray), kGrayPaths), "") << colour;
    const bool grayColour = shown.pixels[0] == shown.pixels[1] && shown.pixels[1] == shown.pixels[2];
    if (grayColour)
      EXPECT_EQ(test::ConvertToEps(dir, gif, {"/c"}).run.status, 256 - 6) << colour;
    else
      EXPECT_EQ(test::ConvertAndCompare(gif, {"/c"}, shown, kIndexedPaths), "") << colour;
  }
}

// Interlaced images, from ImageMagick (-interlace GIF) and giflib's
// gifbuild, of heights that end the passes in every way.
TEST(GifReader, InterlacedImagesPrintInRowOrder) {
  test::TempDir dir;
  for (int height : {1, 2, 3, 4, 5, 7, 8, 9, 13, 17, 33}) {
    Picture p = RandomPicture(11, height, 16, static_cast<unsigned>(100 + height));
    std::string ppm = WritePpm(dir, "src.ppm", p), gif = dir.File("il.gif");
    test::CommandResult r = test::RunCommand("convert " + test::ShellQuote(ppm) + " -interlace GIF " + test::ShellQuote(gif));
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(InterlacedFlag(test::ReadFile(gif))) << "not interlaced";
    // ImageMagick's own reading of its file of 3 rows differs from the
    // picture it was given; what giftopnm and PIL show is the reference.
    const Raster shown = Giftopnm(dir, gif);
    std::string why;
    EXPECT_TRUE(test::SameRaster(shown, Pil(dir, gif), &why)) << height << ": giftopnm and PIL differ: " << why;
    EXPECT_EQ(test::ConvertAndCompare(gif, {"/c"}, shown, kIndexedPaths), "") << height;
    // In gray a 16-entry table prints 4-bit levels.
    ASSERT_EQ(BitsFor(ActiveTable(test::ReadFile(gif)).size() / 3), 4);
    Raster gray{shown.width, shown.height, 1, {}};
    for (size_t i = 0; i < shown.pixels.size(); i += 3)
      gray.pixels.push_back(static_cast<uint8_t>(GrayOf(shown.pixels[i], shown.pixels[i + 1], shown.pixels[i + 2]) / 16 * 17));
    EXPECT_EQ(test::ConvertAndCompare(gif, {"/zLZW", "/b"}, gray, kGrayPaths), "") << height;
    GifbuildOptions o;
    o.interlaced = true;
    std::string built = Gifbuild(dir, "b.gif", p, o);
    EXPECT_TRUE(InterlacedFlag(test::ReadFile(built)));
    EXPECT_TRUE(test::SameRaster(ExpectedColour(AsWritten(p, built), false, 3), Giftopnm(dir, built), &why))
        << height << ": gifbuild's file: " << why;
    ExpectPrintsExactly(built, AsWritten(p, built), {"/zLZW", "/b"});
  }
}

TEST(GifReader, LargeInterlacedImageMakesTheSameDocumentAsItsPlainTwin) {
  // 2600 x 1700 indices are more than the 4 MB held in memory: the rows go
  // through a temporary file. The document is the one of the same picture
  // stored without interlacing (same output name, so the same title), with
  // an encoder whose output does not depend on how the rows are handed to it.
  test::TempDir dir;
  std::string plain = dir.File("plain.gif"), interlaced = dir.File("il.gif");
  test::CommandResult r = test::RunCommand("convert -size 2600x1700 -seed 3 plasma:fractal +dither -colors 200 " +
                                           test::ShellQuote(plain) + " && convert " + test::ShellQuote(plain) +
                                           " -interlace GIF " + test::ShellQuote(interlaced));
  ASSERT_EQ(r.status, 0) << r.output;
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"/c", "/zLZW", "/b"}, std::vector<std::string>{"/zLZW", "/b"}}) {
    Conversion a = test::ConvertToEps(dir, plain, options);
    ASSERT_EQ(a.run.status, 0) << a.run.output;
    const std::string first = test::ReadFile(a.eps);
    Conversion b = test::ConvertToEps(dir, interlaced, options);
    ASSERT_EQ(b.run.status, 0) << b.run.output;
    const std::string second = test::ReadFile(b.eps);
    auto withoutDate = [](std::string d) {
      size_t at = d.find("%%CreationDate:");
      return at == std::string::npos ? d : d.erase(at, d.find('\n', at) - at);
    };
    EXPECT_TRUE(withoutDate(first) == withoutDate(second)) << options[0];
  }
}

// The transparent colour of a graphic control extension prints as paper.
TEST(GifReader, TransparentColourPrintsAsPaper) {
  test::TempDir dir;
  for (int colours : {2, 4, 16, 256}) {
    Picture p = RandomPicture(9, 5, colours, static_cast<unsigned>(200 + colours));
    const int transparent = colours / 2 - (colours > 2 ? 1 : 0);
    std::string gif = dir.File("t.gif");
    // PIL writes the extension with the transparent index asked for.
    std::string ppm = WritePpm(dir, "src.ppm", p);
    std::string pal;
    for (uint8_t v : p.palette) pal += std::to_string(v) + ",";
    std::string data;
    for (uint8_t v : p.index) data += std::to_string(v) + ",";
    test::CommandResult r = test::RunCommand(
        "/usr/bin/python3 -c 'import sys\nfrom PIL import Image\nim = Image.new(\"P\", (9, 5))\n"
        "im.putpalette([" + pal + "])\nim.putdata([" + data + "])\n"
        "im.save(sys.argv[1], transparency=" + std::to_string(transparent) + ", optimize=False)' " +
        test::ShellQuote(gif));
    ASSERT_EQ(r.status, 0) << r.output;
    Picture q = AsWritten(p, gif);
    // What PIL shows composited over white.
    std::string shownPath = dir.File("shown.ppm");
    r = test::RunCommand("/usr/bin/python3 -c 'import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert(\"RGBA\")\n"
                         "w = Image.new(\"RGBA\", im.size, (255, 255, 255, 255))\n"
                         "Image.alpha_composite(w, im).convert(\"RGB\").save(sys.argv[2])' " +
                         test::ShellQuote(gif) + " " + test::ShellQuote(shownPath));
    ASSERT_EQ(r.status, 0) << r.output;
    Raster shown;
    ASSERT_TRUE(test::ReadNetpbm(shownPath, shown));
    // The written table's entry for the transparent pixels is white in what
    // the document prints.
    Picture paper = q;
    int written = -1;
    for (size_t k = 0; k < p.index.size(); ++k)
      if (p.index[k] == transparent) written = q.index[k];
    if (written >= 0)
      for (int c = 0; c < 3; ++c) paper.palette[written * 3 + c] = 255;
    Raster expected = ExpectedColour(paper, false, 3);
    std::string why;
    EXPECT_TRUE(test::SameRaster(expected, shown, &why)) << colours << ": PIL shows otherwise: " << why;
    if (!GrayEntries(paper) || colours > 2) {
      EXPECT_EQ(test::ConvertAndCompare(gif, {"/c"}, shown, kIndexedPaths), "") << colours;
    }
    EXPECT_EQ(test::ConvertAndCompare(gif, {}, ExpectedGray(paper, false), kGrayPaths), "") << colours;
  }
}

TEST(GifReader, LongCommentIsSkippedWhole) {
  // 30000 characters are written as 118 sub-blocks; block introducers in the
  // text must not be taken for blocks.
  test::TempDir dir;
  Picture p = RandomPicture(15, 6, 16, 5);
  std::string comment;
  while (comment.size() < 30000) comment += "a;b,c!d";
  std::string ppm = WritePpm(dir, "src.ppm", p), gif = dir.File("c.gif");
  test::CommandResult r = test::RunCommand("convert " + test::ShellQuote(ppm) + " -set comment " +
                                           test::ShellQuote(comment) + " " + test::ShellQuote(gif));
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_GT(test::ReadFile(gif).size(), 30000u);
  ExpectPrintsExactly(gif, AsWritten(p, gif), {"/zHEX"});
}

TEST(GifReader, OnlyTheFirstImageIsConverted) {
  test::TempDir dir;
  Picture first = RandomPicture(14, 6, 16, 21), second = RandomPicture(14, 6, 16, 22);
  std::string a = WritePpm(dir, "a.ppm", first), b = WritePpm(dir, "b.ppm", second),
              gif = dir.File("anim.gif");
  test::CommandResult r = test::RunCommand("convert -delay 10 " + test::ShellQuote(a) + " " +
                                           test::ShellQuote(b) + " -loop 0 " + test::ShellQuote(gif));
  ASSERT_EQ(r.status, 0) << r.output;
  ExpectPrintsExactly(gif, AsWritten(first, gif), {"/zHEX"});
}

TEST(GifReader, DescriptionLines) {
  test::TempDir dir;
  Picture two = RandomPicture(640, 2, 2, 1);
  Picture many = RandomPicture(32, 20, 256, 2);
  Conversion c = test::ConvertToEps(dir, Gifbuild(dir, "two.gif", two), {});
  EXPECT_TRUE(test::Contains(c.run.output, "GIF87a-640x2x2g Image-biLevel Compress-LZW\n"))
      << c.run.output;
  c = test::ConvertToEps(dir, Gifbuild(dir, "many.gif", many), {"/c"});
  EXPECT_TRUE(test::Contains(c.run.output, "GIF87a-32x20x256c Image-Index Compress-LZW\n"))
      << c.run.output;
}

// ---- The first image on its logical screen. ----

// What a GIF shows with its first image at its place: the image as giftopnm
// decodes it, its transparent pixels composited over white, padded with white
// (netpbm's pnmpad) to the picture's size.
Raster PlacedOnPaper(const test::TempDir& dir, const std::string& gif, int pictureWidth, int pictureHeight, int left,
                     int top) {
  const std::string image = dir.File("image.ppm"), alpha = dir.File("alpha.pbm"), shown = dir.File("shown.ppm");
  // giftopnm refuses an image that reaches past its screen: it is given a
  // copy whose screen is the picture (it writes the image alone either way).
  std::string copy = test::ReadFile(gif);
  const int sides[2] = {pictureWidth, pictureHeight};
  for (int k = 0; k < 2; ++k) {
    copy[6 + 2 * k] = static_cast<char>(sides[k] & 0xFF);
    copy[7 + 2 * k] = static_cast<char>(sides[k] >> 8);
  }
  const std::string decodable = dir.File("decodable.gif");
  test::WriteFile(decodable, copy);
  test::CommandResult r = test::RunCommand("giftopnm -alphaout=" + test::ShellQuote(alpha) + " " +
                                           test::ShellQuote(decodable) + " | ppmtoppm > " + test::ShellQuote(image));
  EXPECT_EQ(r.status, 0) << r.output;
  Raster decoded;
  EXPECT_TRUE(test::ReadNetpbm(image, decoded)) << gif;
  const std::string q = test::ShellQuote(image);
  r = test::RunCommand("ppmmake white " + std::to_string(decoded.width) + " " + std::to_string(decoded.height) +
                       " | pamcomp -alpha=" + test::ShellQuote(alpha) + " " + q + " - | pnmpad -white -left " +
                       std::to_string(left) + " -top " + std::to_string(top) + " -right " +
                       std::to_string(pictureWidth - left - decoded.width) + " -bottom " +
                       std::to_string(pictureHeight - top - decoded.height) + " > " + test::ShellQuote(shown));
  EXPECT_EQ(r.status, 0) << r.output;
  Raster raster;
  EXPECT_TRUE(test::ReadNetpbm(shown, raster)) << gif;
  return raster;
}

Raster GrayOfRaster(const Raster& rgb, bool postScript) {
  Raster gray{rgb.width, rgb.height, 1, {}};
  for (size_t i = 0; i + 2 < rgb.pixels.size(); i += 3) {
    const uint8_t r = rgb.pixels[i], g = rgb.pixels[i + 1], b = rgb.pixels[i + 2];
    gray.pixels.push_back(postScript ? test::PostScriptGray(r, g, b) : GrayOf(r, g, b));
  }
  return gray;
}

// Renders a placed GIF in colour on every path (unless `colour` is false),
// and in gray when its table holds gray levels that print exactly at any
// depth the picture may take.
void ExpectPrintsOnPaper(const std::string& what, const std::string& gif, const Raster& shown, bool grayTable,
                         bool colour = true) {
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"/zLZW", "/b"}, std::vector<std::string>{"/zRLE"}}) {
    std::vector<std::string> opts = extra;
    opts.push_back("/c");
    if (colour) {
      EXPECT_EQ(test::ConvertAndCompare(gif, opts, shown, kIndexedPaths), "") << what;
      EXPECT_EQ(test::ConvertAndCompare(gif, opts, GrayOfRaster(shown, true), kIndexedGrayPaths), "") << what;
    }
    if (grayTable) {
      EXPECT_EQ(test::ConvertAndCompare(gif, extra, GrayOfRaster(shown, false), kGrayPaths), "") << what;
    }
  }
}

struct PlacedCase {
  std::string name;
  int screenWidth, screenHeight, left, top, width, height, colours;
  bool white;        // the table holds a white entry
  bool interlaced;
  int transparent;   // the graphic control's transparent index, or -1
};

void PrintTo(const PlacedCase& c, std::ostream* os) { *os << c.name; }

class GifPlacedImages : public ::testing::TestWithParam<PlacedCase> {};

// A table of distinct colours, none of them white unless asked for (the
// last entry), or of gray levels that 2-, 4- and 8-bit samples print exactly.
Picture PlacedPicture(const PlacedCase& c, bool gray, unsigned seed) {
  Picture p = RandomPicture(c.width, c.height, c.colours, seed);
  for (int e = 0; e < c.colours; ++e) {
    uint8_t* rgb = &p.palette[e * 3u];
    if (gray) {
      const int level = c.colours <= 4 ? (e % 3) * 85 : c.colours <= 16 ? (e % 15) * 17 : e % 255;
      rgb[0] = rgb[1] = rgb[2] = static_cast<uint8_t>(level);
    } else {
      rgb[0] = static_cast<uint8_t>(rgb[0] % 255);
    }
  }
  if (c.white) std::fill(p.palette.end() - 3, p.palette.end(), 255);
  return p;
}

TEST_P(GifPlacedImages, PrintOnPaperWhereTheImageDoesNotCover) {
  const PlacedCase& c = GetParam();
  test::TempDir dir;
  const int pictureWidth = std::max(c.screenWidth, c.left + c.width);
  const int pictureHeight = std::max(c.screenHeight, c.top + c.height);
  for (bool gray : {false, true}) {
    Picture p = PlacedPicture(c, gray, static_cast<unsigned>(c.width * 7 + c.colours + gray));
    GifbuildOptions o;
    o.screenWidth = c.screenWidth;
    o.screenHeight = c.screenHeight;
    o.left = c.left;
    o.top = c.top;
    o.interlaced = c.interlaced;
    o.graphicControl = c.transparent >= 0;
    o.transparentIndex = c.transparent;
    std::string gif = Gifbuild(dir, "placed.gif", p, o);
    const Raster shown = PlacedOnPaper(dir, gif, pictureWidth, pictureHeight, c.left, c.top);
    ASSERT_EQ(shown.width, pictureWidth);
    // Two gray entries have no colour to print (refused with /c).
    ExpectPrintsOnPaper(c.name + (gray ? " gray table" : ""), gif, shown, gray, !(gray && c.colours == 2));
  }
}

const PlacedCase kPlacedCases[] = {
    {"TwoColoursNoWhite", 12, 9, 3, 2, 5, 4, 2, false, false, -1},
    {"TwoColoursWithWhite", 8, 8, 1, 1, 6, 5, 2, true, false, -1},
    {"FourColours", 10, 7, 0, 3, 9, 4, 4, false, false, -1},
    {"SixteenColours", 20, 6, 4, 0, 11, 6, 16, false, false, -1},
    {"FullTableNoWhite", 15, 12, 2, 3, 9, 7, 256, false, false, -1},
    {"FullTableWithWhite", 15, 12, 6, 1, 9, 7, 256, true, false, -1},
    {"TransparentIndex", 14, 10, 5, 4, 7, 5, 16, false, false, 3},
    {"TransparentIndexFullTable", 14, 10, 2, 2, 7, 5, 256, false, false, 200},
    {"Interlaced", 17, 20, 3, 5, 11, 13, 16, false, true, -1},
    {"InterlacedFullTable", 17, 20, 0, 2, 11, 13, 256, false, true, -1},
    {"ReachingPastTheScreen", 6, 4, 2, 1, 9, 5, 8, false, false, -1},
    {"ScreenOfNoSize", 0, 0, 3, 2, 7, 5, 16, false, false, -1},
    {"ScreenOfNoSizeAtOrigin", 0, 0, 0, 0, 7, 5, 16, false, false, -1},
    {"SmallerScreenAtOrigin", 4, 3, 0, 0, 7, 5, 4, false, false, -1},
    {"WideMargins", 300, 3, 250, 1, 9, 2, 32, false, false, -1},
};

INSTANTIATE_TEST_SUITE_P(Cases, GifPlacedImages, ::testing::ValuesIn(kPlacedCases),
                         [](const ::testing::TestParamInfo<PlacedCase>& i) { return i.param.name; });

// ImageMagick writes the screen and the offset given with -page.
TEST(GifReader, ImageMagickPageOffsetsPrintOnPaper) {
  test::TempDir dir;
  struct Case {
    int width, height, colours;
    std::string page;
    int pictureWidth, pictureHeight, left, top;
  };
  const Case cases[] = {{5, 4, 3, "12x9+3+2", 12, 9, 3, 2},
                        {9, 6, 16, "20x10+11+0", 20, 10, 11, 0},
                        {7, 7, 200, "10x30+0+20", 10, 30, 0, 20}};
  for (const Case& c : cases) {
    Picture p = RandomPicture(c.width, c.height, c.colours, static_cast<unsigned>(c.colours));
    for (size_t e = 0; e < p.palette.size(); e += 3) p.palette[e] = static_cast<uint8_t>(p.palette[e] % 255);
    std::string ppm = WritePpm(dir, "src.ppm", p), gif = dir.File("page.gif");
    test::CommandResult r = test::RunCommand("convert " + test::ShellQuote(ppm) + " -page " + c.page + " " +
                                             test::ShellQuote(gif));
    ASSERT_EQ(r.status, 0) << r.output;
    const Raster shown = PlacedOnPaper(dir, gif, c.pictureWidth, c.pictureHeight, c.left, c.top);
    ExpectPrintsOnPaper(c.page, gif, shown, false);
    Conversion conv = test::ConvertToEps(dir, gif, {"/c"});
    EXPECT_TRUE(test::Contains(conv.run.output, "-" + std::to_string(c.pictureWidth) + "x" +
                                                    std::to_string(c.pictureHeight) + "x"))
        << conv.run.output;
  }
}

// A placed image cut short: the image area keeps its filler (index 0) and
// warning 1, the paper around it stays paper; with not one row of the image
// there is nothing to print.
TEST(GifReader, PlacedImageCutShort) {
  test::TempDir dir;
  PlacedCase c{"", 24, 12, 4, 3, 16, 6, 4, false, false, -1};
  Picture p = PlacedPicture(c, false, 9);
  p.palette[0] = p.palette[1] = p.palette[2] = 0;  // the filler prints black
  for (int x = 0; x < c.width; ++x) p.index[x] = 1;  // a first row that is not entry 0
  GifbuildOptions o;
  o.screenWidth = c.screenWidth;
  o.screenHeight = c.screenHeight;
  o.left = c.left;
  o.top = c.top;
  std::string full = test::ReadFile(Gifbuild(dir, "full.gif", p, o));
  // The image data: the descriptor ends 10 bytes after the separator, then the
  // minimum code size and the sub-blocks.
  const size_t separator = full.find(',', 13 + 3 * 4);
  ASSERT_NE(separator, std::string::npos);
  const size_t data = separator + 11;
  Raster complete = PlacedOnPaper(dir, dir.File("full.gif"), 24, 12, 4, 3);
  for (int rows : {0, 1, 3}) {
    // LZW data of the first rows and one more, as their own GIF; the last
    // bytes cut off take at most a part of that one more row.
    Picture part = p;
    part.height = rows + 1;
    part.index.resize(static_cast<size_t>(part.width) * part.height);
    std::string partBytes = test::ReadFile(Gifbuild(dir, "part.gif", part, o));
    // Keep the part's data without its end code: cut the last sub-block.
    std::string cut = full.substr(0, data) + partBytes.substr(data, partBytes.size() - data - 4);
    if (rows == 0) cut = full.substr(0, data + 3);
    const std::string path = dir.File("cut.gif");
    test::WriteFile(path, cut);
    Conversion conv = test::ConvertToEps(dir, path, {"/c"});
    if (rows == 0) {
      EXPECT_EQ(conv.run.status, 256 - 5) << conv.run.output;
      continue;
    }
    ASSERT_EQ(conv.run.status, 0) << conv.run.output;
    EXPECT_TRUE(test::Contains(conv.run.output, "Warning: Unexpected EOF")) << conv.run.output;
    Raster expected = complete;
    for (int y = c.top; y < c.top + c.height; ++y)
      for (int x = c.left; x < c.left + c.width; ++x) {
        // The row the cut went through is not looked at; the rows after it
        // are filler.
        const bool filler = y - c.top >= rows + 1;
        if (filler) std::fill_n(&expected.pixels[(static_cast<size_t>(y) * 24 + x) * 3], 3, 0);
      }
    std::string why;
    Raster rendered;
    ASSERT_TRUE(test::RenderEps(conv.eps, 24, 12, 3, rendered, &why)) << why;
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 24; ++x) {
        const bool inImage = x >= c.left && x < c.left + c.width && y >= c.top && y < c.top + c.height;
        const bool decided = !inImage || y - c.top < rows || y - c.top >= rows + 1;
        if (!decided) continue;
        for (int k = 0; k < 3; ++k)
          EXPECT_EQ(rendered.At(x, y, k), expected.At(x, y, k)) << rows << " rows, at " << x << "," << y;
      }
  }
}

// ---- A refused write. ----

// The last percentage of the progress line that a console shows.
double LastProgress(const std::string& console) {
  double last = -1;
  size_t at = 0;
  while ((at = console.find("%\r", at)) != std::string::npos) {
    size_t start = console.find_last_of("\\/", at);
    if (start != std::string::npos) last = std::stod(console.substr(start + 1, at - start - 1));
    at += 2;
  }
  return last;
}

// After the output refuses a write the reader decodes no further: not the
// rest of the 255-byte sub-block it is in either. A uniform picture of
// 2000 x 1500 pixels, as PIL writes it, takes 3400 bytes of data whose later
// sub-blocks each decode to more than ten of the decoder's chunks; each
// chunk's progress line shows how far decoding went.
TEST(GifReader, RefusedWriteEndsTheDecodingAtOnce) {
  test::TempDir dir;
  const std::string path = dir.File("uniform.gif");
  test::CommandResult r = test::RunCommand(
      "/usr/bin/python3 -c 'import sys\nfrom PIL import Image\nim = Image.new(\"P\", (2000, 1500), 0)\n"
      "im.putpalette([0, 0, 0, 255, 255, 255])\nim.save(sys.argv[1], interlace=False)' " +
      test::ShellQuote(path));
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_FALSE(InterlacedFlag(test::ReadFile(path)));
  std::string bytes = test::ReadFile(path);
  // The same picture on a screen one pixel wider: its rows are sent one by one.
  std::string placed = bytes;
  placed[6] = static_cast<char>(2001 & 0xFF);
  placed[7] = static_cast<char>(2001 >> 8);
  for (const std::string* file : {&bytes, &placed}) {
    const double rowBytes = file == &bytes ? 2000 / 4.0 : 2001 / 4.0 + 0.75;  // 2 bits a pixel
    for (uint64_t budget : {60000u, 110000u, 150000u, 210000u, 320000u}) {
      test::UniqueFile in = test::MemoryFile(*const_cast<std::string*>(file));
      test::LimitedSink sink;
      sink.budget = budget;
      FILE* out = test::OpenLimitedFile(sink);
      ASSERT_NE(out, nullptr);
      RunCounters counters;
      ReaderArgs args;
      args.in = in.get();
      args.out = out;
      args.title = "uniform.ps";
      args.counters = &counters;
      SetProgressShown(true);
      std::fflush(stdout);
      testing::internal::CaptureStdout();
      ReadGif(args);
      std::fflush(stdout);
      const std::string console = testing::internal::GetCapturedStdout();
      SetProgressShown(false);
      std::fclose(out);
      EXPECT_GT(sink.refused, 0u) << budget;
      // The image bytes handed to the output before it refused, as a part of
      // the picture, against the part decoded when the last line was shown.
      const double sent = 100.0 * counters.imageBytes / (rowBytes * 1500);
      const double shown = LastProgress(console);
      EXPECT_GE(shown, 0) << console;
      EXPECT_LE(shown, sent + 0.5) << (file == &bytes ? "plain" : "placed") << ", budget " << budget
                                   << ": decoding went on after the refused write";
    }
  }
}

// ---- Files of our own making, for the cases no tool writes. ----

// LZW data that a decoder takes one pixel per code: a clear code before the
// table would make the codes wider.
std::vector<uint8_t> PlainLzw(const std::vector<uint8_t>& pixels, int minCodeSize, bool endCode = true,
                              bool openingClear = true) {
  const uint16_t clear = static_cast<uint16_t>(1u << minCodeSize);
  const int width = minCodeSize + 1;
  const size_t run = clear - 2;
  std::vector<uint8_t> bytes;
  uint32_t acc = 0;
  int bits = 0;
  auto put = [&](uint16_t code) {
    acc |= static_cast<uint32_t>(code) << bits;
    bits += width;
    while (bits >= 8) {
      bytes.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      bits -= 8;
    }
  };
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (i % run == 0 && (i > 0 || openingClear)) put(clear);
    put(pixels[i]);
  }
  if (endCode) put(static_cast<uint16_t>(clear + 1));
  if (bits) bytes.push_back(static_cast<uint8_t>(acc));
  return bytes;
}

struct RawGif {
  std::string signature = "GIF87a";
  std::vector<uint8_t> palette;  // global table; its size must be 2^k entries
  std::vector<uint8_t> beforeImage;
  uint16_t width = 0, height = 0;
  uint8_t packed = 0;
  uint8_t minCodeSize = 2;
  std::vector<uint8_t> data;
  size_t blockSize = 255;
  bool terminate = true;
};

std::string Bytes(const RawGif& g) {
  std::string s = g.signature;
  auto u16 = [&](uint16_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
  };
  u16(g.width);
  u16(g.height);
  int sizeField = 0;
  while ((2u << sizeField) < g.palette.size() / 3) ++sizeField;
  s += static_cast<char>(g.palette.empty() ? 0 : 0x80 | sizeField);
  s += '\0';
  s += '\0';
  s.append(g.palette.begin(), g.palette.end());
  s.append(g.beforeImage.begin(), g.beforeImage.end());
  s += ',';
  u16(0);
  u16(0);
  u16(g.width);
  u16(g.height);
  s += static_cast<char>(g.packed);
  s += static_cast<char>(g.minCodeSize);
  for (size_t i = 0; i < g.data.size(); i += g.blockSize) {
    size_t n = std::min(g.blockSize, g.data.size() - i);
    s += static_cast<char>(n);
    s.append(g.data.begin() + static_cast<std::ptrdiff_t>(i),
             g.data.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  if (g.terminate) s += std::string("\0;", 2);
  return s;
}

RawGif RawFrom(const Picture& p, int minCodeSize = 4) {
  RawGif g;
  g.palette = p.palette;
  g.width = static_cast<uint16_t>(p.width);
  g.height = static_cast<uint16_t>(p.height);
  g.minCodeSize = static_cast<uint8_t>(minCodeSize);
  g.data = PlainLzw(p.index, minCodeSize);
  return g;
}

std::string Write(const test::TempDir& dir, const std::string& name, const RawGif& g) {
  std::string path = dir.File(name);
  test::WriteFile(path, Bytes(g));
  return path;
}

TEST(GifReader, CodesSplitAcrossSubBlocksOfAnySize) {
  test::TempDir dir;
  Picture p = RandomPicture(29, 7, 16, 3);
  RawGif g = RawFrom(p, 4);
  for (size_t blockSize : {1, 2, 3, 7, 254, 255}) {
    g.blockSize = blockSize;
    std::string gif = Write(dir, "split.gif", g);
    Conversion c = test::ConvertToEps(dir, gif, {});
    ASSERT_EQ(c.run.status, 0) << c.run.output;
    EXPECT_FALSE(test::Contains(c.run.output, "Warning")) << blockSize << c.run.output;
    EXPECT_EQ(test::RenderAndCompare(c.eps, ExpectedGray(p, false), {PsPath::Level2}), "") << blockSize;
  }
}

TEST(GifReader, OpeningClearCodeInAOneByteSubBlock) {
  test::TempDir dir;
  Picture p = RandomPicture(9, 3, 256, 8);
  RawGif g = RawFrom(p, 8);
  g.blockSize = 1;
  Conversion c = test::ConvertToEps(dir, Write(dir, "one.gif", g), {"/c"});
  ASSERT_EQ(c.run.status, 0) << c.run.output;
  EXPECT_FALSE(test::Contains(c.run.output, "Warning")) << c.run.output;
  EXPECT_EQ(test::RenderAndCompare(c.eps, ExpectedColour(p, false, 3), {PsPath::Level2}), "");
}

TEST(GifReader, ExtensionsOfEveryKindAreSkipped) {
  test::TempDir dir;
  Picture p = RandomPicture(10, 4, 4, 9);
  RawGif g = RawFrom(p, 2);
  g.signature = "GIF89a";
  auto add = [&](std::initializer_list<int> bytes) {
    for (int b : bytes) g.beforeImage.push_back(static_cast<uint8_t>(b));
  };
  add({0x21, 0xF9, 4, 0, 0, 0, 0, 0});                      // graphic control
  add({0x21, 0x01, 3, 'a', 'b', 'c', 2, ';', ',', 0});      // plain text
  add({0x21, 0xFF, 2, 'X', 'Y', 3, ';', ';', ';', 0});      // application
  add({0x21, 0x42, 2, ';', ',', 1, ';', 0});                // a label of no known kind
  add({0x00, 0x17});                                        // stray bytes between blocks
  for (int i = 0; i < 150; ++i) add({0x21, 0xFE, 1, ';'});  // comments with sub-blocks...
  g.beforeImage.pop_back();
  g.beforeImage.pop_back();
  g.beforeImage.pop_back();
  g.beforeImage.pop_back();
  add({0x21, 0xFE});
  for (int i = 0; i < 150; ++i) add({1, ';'});  // ...and one of 150 sub-blocks
  add({0});
  Conversion c = test::ConvertToEps(dir, Write(dir, "ext.gif", g), {"/c"});
  ASSERT_EQ(c.run.status, 0) << c.run.output;
  EXPECT_FALSE(test::Contains(c.run.output, "Warning")) << c.run.output;
  EXPECT_EQ(test::RenderAndCompare(c.eps, ExpectedColour(p, false, 3), {PsPath::Level2}), "");
}

// Hand-made files (giflib's encoder always opens with a clear code and clears
// a full table): the image data from the plain encoder of the tests, with the
// choice made here. Each prints what giftopnm and PIL show.
struct HandLzwCase {
  std::string name;
  int width, height, colours;
  test::EncoderOptions encoder;
};

void PrintTo(const HandLzwCase& c, std::ostream* os) { *os << c.name; }

class GifHandLzwFiles : public ::testing::TestWithParam<HandLzwCase> {};

TEST_P(GifHandLzwFiles, PrintWhatOtherDecodersShow) {
  const HandLzwCase& c = GetParam();
  test::TempDir dir;
  Picture p = RandomPicture(c.width, c.height, c.colours, static_cast<unsigned>(c.width + c.colours));
  const int minCodeSize = std::max(2, static_cast<int>(BitsFor(p.palette.size() / 3)));
  RawGif g = RawFrom(p, minCodeSize);
  g.data = test::PlainGifLzwEncode(p.index, minCodeSize, c.encoder);
  std::string gif = Write(dir, "hand.gif", g);
  const Raster expected = ExpectedColour(p, false, 3);
  std::string why;
  EXPECT_TRUE(test::SameRaster(expected, Giftopnm(dir, gif), &why)) << "giftopnm: " << why;
  EXPECT_TRUE(test::SameRaster(expected, Pil(dir, gif), &why)) << "PIL: " << why;
  Conversion r = test::ConvertToEps(dir, gif, {"/c"});
  ASSERT_EQ(r.run.status, 0) << r.run.output;
  EXPECT_FALSE(test::Contains(r.run.output, "Warning")) << r.run.output;
  EXPECT_EQ(test::RenderAndCompare(r.eps, expected, kIndexedPaths), "");
  r = test::ConvertToEps(dir, gif, {});
  ASSERT_EQ(r.run.status, 0) << r.run.output;
  EXPECT_EQ(test::RenderAndCompare(r.eps, ExpectedGray(p, false), kGrayPaths), "");
}

const HandLzwCase kHandLzwCases[] = {
    // No opening clear code; the table is cleared when full.
    {"NoOpeningClear", 10, 4, 16, {false, true, 0}},
    {"NoOpeningClearLarge", 160, 90, 16, {false, true, 0}},
    // A full table and no clear code: 16 colours of noise fill it after some
    // 6000 pixels; the rest is coded with the table as it is.
    {"DeferredClear", 160, 120, 16, {true, false, 0}},
    {"DeferredClear256", 130, 200, 256, {true, false, 0}},
    {"DeferredClearNoOpeningClear", 170, 110, 4, {false, false, 0}},
};

INSTANTIATE_TEST_SUITE_P(Cases, GifHandLzwFiles, ::testing::ValuesIn(kHandLzwCases),
                         [](const ::testing::TestParamInfo<HandLzwCase>& i) { return i.param.name; });

TEST(GifReader, MinimumCodeSizeAboveElevenHasNothingToPrint) {
  test::TempDir dir;
  Picture p = RandomPicture(6, 2, 4, 17);
  RawGif g = RawFrom(p, 2);
  g.minCodeSize = 12;
  Conversion c = test::ConvertToEps(dir, Write(dir, "size12.gif", g), {"/c"});
  // Not one row decodes: the picture is refused rather than printed as filler.
  EXPECT_EQ(c.run.status, 251) << c.run.output;
  EXPECT_TRUE(test::Contains(c.run.output, "Error: Image file is truncated.")) << c.run.output;
  EXPECT_FALSE(std::filesystem::exists(c.eps));
}

TEST(GifReader, MoreDataThanPixelsIsDroppedWithWarning) {
  test::TempDir dir;
  Picture p = RandomPicture(7, 3, 4, 12);
  Picture longer = p;
  longer.height = 5;
  longer.index.resize(7 * 5, 3);
  RawGif g = RawFrom(longer, 2);
  g.height = 3;
  Conversion c = test::ConvertToEps(dir, Write(dir, "more.gif", g), {});
  ASSERT_EQ(c.run.status, 0) << c.run.output;
  EXPECT_TRUE(test::Contains(c.run.output, "Warning: Image file may be malformed.")) << c.run.output;
  EXPECT_EQ(test::RenderAndCompare(c.eps, ExpectedGray(p, false), kGrayPaths), "");
}

TEST(GifReader, TruncatedDataIsPaddedWithWarning) {
  test::TempDir dir;
  Picture p = RandomPicture(12, 6, 16, 13);
  RawGif g = RawFrom(p, 4);
  g.terminate = false;
  std::string bytes = Bytes(g);
  // Cut inside the data: about the first half of the pixels survive.
  const size_t keep = bytes.size() - g.data.size() / 2;
  std::string path = dir.File("cut.gif");
  test::WriteFile(path, bytes.substr(0, keep));
  Conversion c = test::ConvertToEps(dir, path, {"/c"});
  ASSERT_EQ(c.run.status, 0) << c.run.output;
  EXPECT_TRUE(test::Contains(c.run.output, "Warning: Unexpected EOF encountered.")) << c.run.output;
  // The document is complete and renders; the pixels before the cut are kept.
  Raster actual;
  std::string log;
  ASSERT_TRUE(test::RenderEps(c.eps, p.width, p.height, 3, actual, &log)) << log;
  Raster expected = ExpectedColour(p, false, 3);
  for (int x = 0; x < p.width * 3; ++x) EXPECT_EQ(actual.pixels[x], expected.pixels[x]) << x;
  // Without an end code at the end of the file the image is also padded.
  g.terminate = true;
  g.data = PlainLzw(std::vector<uint8_t>(p.index.begin(), p.index.end() - 5), 4, false);
  c = test::ConvertToEps(dir, Write(dir, "noend.gif", g), {});
  ASSERT_EQ(c.run.status, 0) << c.run.output;
  EXPECT_TRUE(test::Contains(c.run.output, "Warning: Unexpected EOF encountered.")) << c.run.output;
}

TEST(GifReader, TruncatedInterlacedImageKeepsTheRowsItHas) {
  test::TempDir dir;
  Picture p = RandomPicture(12, 16, 16, 31);
  RawGif g = RawFrom(p, 4);
  // The data in pass order, cut after the first two passes (rows 0, 8, 4, 12).
  std::vector<uint8_t> order;
  for (uint32_t k = 0; k < 4; ++k) {
    const uint32_t y = GifInterlacedRow(k, 16);
    order.insert(order.end(), p.index.begin() + y * 12, p.index.begin() + y * 12 + 12);
  }
  g.data = PlainLzw(order, 4, false);
  g.packed = 0x40;
  Conversion c = test::ConvertToEps(dir, Write(dir, "cut.gif", g), {"/c"});
  ASSERT_EQ(c.run.status, 0) << c.run.output;
  EXPECT_TRUE(test::Contains(c.run.output, "Warning: Unexpected EOF encountered.")) << c.run.output;
  Picture expected = p;
  for (uint32_t y = 0; y < 16; ++y)
    if (y % 4 != 0) std::fill(expected.index.begin() + y * 12, expected.index.begin() + y * 12 + 12, 0);
  EXPECT_EQ(test::RenderAndCompare(c.eps, ExpectedColour(expected, false, 3), kIndexedPaths), "");
}

TEST(GifReader, ValidFileEndingAtTheDecoderBufferEdgeKeepsItsEnd) {
  // With /zFAX the decoder stops for room once a call has written
  // 7200 - 4096 = 3104 pixels. Here the last data sub-block holds codes of
  // long strings that reach that mark with the code of the last pixel, which
  // takes the block's last byte; that byte also holds the whole end code (it
  // can, as codes are 7 bits wide). The end code must still be decoded: no
  // warning, and every pixel as written.
  //
  // Codes (minimum code size 2): t times clear 4, 0, 0 (to move the bit
  // alignment), clear 4 and 0 a few times (to make the pixel count whole
  // rows), then the chain clear, 0, 6, 7, 8, ... K, where code c is the next
  // free code and writes c - 4 pixels of index 0; then the end code 5.
  const uint32_t kRoom = 7200 - 4096;
  const uint16_t kWidth = 100;
  struct Coded {
    uint16_t code;
    int width;
    uint32_t pixels;
    uint32_t lastBit = 0;  // index of the code's last bit in the stream
  };
  bool built = false;
  for (int t = 0; t < 8 && !built; ++t)
    for (uint16_t k = 60; k < 127 && !built; ++k) {
      std::vector<Coded> chain;
      int width = 3;
      uint16_t last = 5;
      chain.push_back({4, 3, 0});
      chain.push_back({0, 3, 1});
      for (uint16_t c = 6; c <= k; ++c) {
        chain.push_back({c, width, static_cast<uint32_t>(c - 4)});
        ++last;
        if (((last + 1) & last) == 0 && width < 12) ++width;
      }
      std::vector<Coded> codes;
      for (int i = 0; i < t; ++i) {
        codes.push_back({4, 3, 0});
        codes.push_back({0, 3, 1});
        codes.push_back({0, 3, 1});
      }
      uint32_t pixels = 2u * t;
      for (const auto& c : chain) pixels += c.pixels;
      for (uint32_t extra = (kWidth - pixels % kWidth) % kWidth; extra > 0; --extra) {
        codes.push_back({4, 3, 0});
        codes.push_back({0, 3, 1});
      }
      codes.insert(codes.end(), chain.begin(), chain.end());
      codes.push_back({5, width, 0});
      uint32_t bit = 0;
      for (auto& c : codes) {
        bit += static_cast<uint32_t>(c.width);
        c.lastBit = bit - 1;
      }
      const Coded& end = codes.back();
      const Coded& lastPixel = codes[codes.size() - 2];
      const uint32_t lastByte = end.lastBit / 8;
      // The end code whole in the last byte, and the last pixel code ending there.
      if (end.lastBit - static_cast<uint32_t>(end.width) + 1 < lastByte * 8 ||
          lastPixel.lastBit < lastByte * 8)
        continue;
      // The last sub-block: from the byte where the codes completed in it
      // first reach the mark, if only the last pixel code reaches it.
      for (uint32_t start = lastByte; start + 255 > lastByte && start > 0 && !built; --start) {
        uint32_t inBlock = 0;
        for (const auto& c : codes)
          if (c.lastBit >= start * 8) inBlock += c.pixels;
        if (inBlock < kRoom) continue;
        if (inBlock - lastPixel.pixels >= kRoom) break;
        // Pack and cut: sub-blocks of 255 bytes up to `start`, then the rest.
        std::vector<uint8_t> bytes;
        uint32_t acc = 0;
        int bits = 0;
        for (const auto& c : codes) {
          acc |= static_cast<uint32_t>(c.code) << bits;
          bits += c.width;
          while (bits >= 8) {
            bytes.push_back(static_cast<uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
          }
        }
        if (bits) bytes.push_back(static_cast<uint8_t>(acc));
        ASSERT_EQ(bytes.size(), lastByte + 1);
        std::string gif = "GIF87a";
        auto u16 = [&](uint16_t v) {
          gif += static_cast<char>(v & 0xFF);
          gif += static_cast<char>(v >> 8);
        };
        uint32_t total = 0;
        for (const auto& c : codes) total += c.pixels;
        const uint16_t height = static_cast<uint16_t>(total / kWidth);
        u16(kWidth);
        u16(height);
        gif += std::string("\x81\0\0", 3);
        gif += std::string("\x10\x20\x30\xF0\xE0\xD0\x00\x00\x00\x00\x00\x00", 12);
        gif += ',';
        u16(0);
        u16(0);
        u16(kWidth);
        u16(height);
        gif += std::string("\0\x02", 2);
        for (uint32_t i = 0; i < start; i += 255) {
          uint32_t n = std::min<uint32_t>(255, start - i);
          gif += static_cast<char>(n);
          gif.append(bytes.begin() + i, bytes.begin() + i + n);
        }
        gif += static_cast<char>(bytes.size() - start);
        gif.append(bytes.begin() + start, bytes.end());
        gif += std::string("\0;", 2);

        test::TempDir dir;
        std::string path = dir.File("edge.gif");
        test::WriteFile(path, gif);
        Conversion c = test::ConvertToEps(dir, path, {"/c", "/zFAX"});
        ASSERT_EQ(c.run.status, 0) << c.run.output;
        EXPECT_FALSE(test::Contains(c.run.output, "Warning")) << "K " << k << c.run.output;
        Picture p{kWidth, height, {0x10, 0x20, 0x30, 0xF0, 0xE0, 0xD0, 0, 0, 0, 0, 0, 0}, {}};
        p.index.assign(total, 0);
        EXPECT_EQ(test::RenderAndCompare(c.eps, ExpectedColour(p, false, 3), {PsPath::Level2}), "");
        built = true;
      }
    }
  EXPECT_TRUE(built) << "no code stream of this shape found";
}

TEST(GifReader, Refusals) {
  test::TempDir dir;
  Picture p = RandomPicture(8, 3, 4, 15);
  struct Case {
    std::string name;
    std::string bytes;
    std::vector<std::string> options;
    int status;
    std::string message;
  };
  RawGif noTable = RawFrom(p, 2);
  noTable.palette.clear();
  RawGif zeroWidth = RawFrom(p, 2);
  zeroWidth.width = 0;
  RawGif biLevel = RawFrom(RandomPicture(8, 3, 2, 16), 2);
  biLevel.palette = {255, 255, 255, 40, 40, 40};  // two grays: nothing to print in colour
  RawGif trailerFirst = RawFrom(p, 2);
  trailerFirst.beforeImage = {';'};
  RawGif cutExtension = RawFrom(p, 2);
  std::string cutExt = Bytes(cutExtension).substr(0, 13 + 12) + std::string(
                                                                    "\x21\xFE\x05"
                                                                    "ab",
                                                                    5);
  std::string full = Bytes(RawFrom(p, 2));
  const Case cases[] = {
      {"no table", Bytes(noTable), {}, 256 - 4, "Image file is malformed"},
      {"zero width", Bytes(zeroWidth), {}, 256 - 9, "Invalid dimension parameters"},
      {"bilevel /c", Bytes(biLevel), {"/c"}, 256 - 6, "Image is Gray or biLevel. Option /c is not available"},
      {"trailer first", Bytes(trailerFirst), {}, 256 - 4, "Image file is malformed"},
      {"extension cut", cutExt, {}, 256 - 4, "Image file is malformed"},
      {"screen cut", full.substr(0, 9), {}, 256 - 5, "Image file is truncated"},
      {"table cut", full.substr(0, 20), {}, 256 - 5, "Image file is truncated"},
      {"descriptor cut", full.substr(0, 13 + 12 + 5), {}, 256 - 5, "Image file is truncated"},
      {"no introducer", full.substr(0, 13 + 12), {}, 256 - 5, "Image file is truncated"},
      {"signature start", "GIF8", {}, 256 - 5, "Image file is truncated"},
  };
  for (const auto& c : cases) {
    std::string path = dir.File("bad.gif");
    test::WriteFile(path, c.bytes);
    Conversion r = test::ConvertToEps(dir, path, c.options);
    EXPECT_EQ(r.run.status, c.status) << c.name << ": " << r.run.output;
    EXPECT_TRUE(test::Contains(r.run.output, "Error: " + c.message + "."))
        << c.name << ": " << r.run.output;
    EXPECT_FALSE(std::filesystem::exists(r.eps)) << c.name;
  }
}

// ---- The packer and the checks, driven directly. ----

TEST(GifPixelPacker, PacksRowsAcrossChunks) {
  struct Case {
    uint16_t bits, width;
    std::vector<uint8_t> pixels;  // two rows
    std::vector<uint8_t> packed;
  } cases[] = {
      {1, 10, {1, 0, 1, 1, 0, 0, 0, 1, 1, 1, /**/ 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, {0xB1, 0xC0, 0x40, 0x40}},
      {2, 5, {3, 2, 1, 0, 3, /**/ 1, 1, 1, 1, 2}, {0xE4, 0xC0, 0x55, 0x80}},
      {4, 3, {0xA, 0xB, 0xC, /**/ 0x1, 0x2, 0x3}, {0xAB, 0xC0, 0x12, 0x30}},
      {1, 3, {1, 1, 1, /**/ 0, 0, 1}, {0xE0, 0x20}},
      {4, 2, {5, 6, /**/ 7, 8}, {0x56, 0x78}},
      {8, 3, {9, 8, 7, /**/ 6, 5, 4}, {9, 8, 7, 6, 5, 4}},
  };
  for (const auto& c : cases) {
    for (size_t cut = 0; cut <= c.pixels.size(); ++cut) {
      GifPixelPacker p;
      ResetGifPacker(p, c.bits, c.width);
      std::vector<uint8_t> a(c.pixels.begin(), c.pixels.begin() + cut),
          b(c.pixels.begin() + cut, c.pixels.end());
      std::vector<uint8_t> out;
      uint16_t n = PackGifPixels(p, a.data(), static_cast<uint16_t>(a.size()));
      out.insert(out.end(), a.begin(), a.begin() + n);
      n = PackGifPixels(p, b.data(), static_cast<uint16_t>(b.size()));
      out.insert(out.end(), b.begin(), b.begin() + n);
      EXPECT_EQ(out, c.packed) << "bits " << c.bits << " width " << c.width << " cut " << cut;
    }
  }
}

TEST(GifChecks, InterlacedRowOrder) {
  // The rows of the data in picture rows, pass by pass.
  const struct {
    uint32_t height;
    std::vector<uint32_t> rows;
  } cases[] = {
      {1, {0}},
      {2, {0, 1}},
      {3, {0, 2, 1}},
      {5, {0, 4, 2, 1, 3}},
      {9, {0, 8, 4, 2, 6, 1, 3, 5, 7}},
      {12, {0, 8, 4, 2, 6, 10, 1, 3, 5, 7, 9, 11}},
  };
  for (const auto& c : cases) {
    std::vector<uint32_t> rows;
    for (uint32_t k = 0; k < c.height; ++k) rows.push_back(GifInterlacedRow(k, c.height));
    EXPECT_EQ(rows, c.rows) << c.height;
    EXPECT_EQ(GifInterlacedRow(c.height, c.height), c.height);
  }
}

TEST(GifChecks, DepthAndRefusals) {
  const struct {
    uint16_t entries, bits;
  } depths[] = {{0, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 4}, {16, 4}, {17, 8}, {256, 8}};
  for (const auto& d : depths) EXPECT_EQ(GifBitsForEntries(d.entries), d.bits) << d.entries;

  GifImageDescriptor ok;
  ASSERT_TRUE(
      ParseGifImageDescriptor(std::vector<uint8_t>{1, 0, 2, 0, 0x40, 0x01, 0x20, 0x00, 0x87}.data(), 9, ok));
  EXPECT_EQ(ok.width, 320);
  EXPECT_EQ(ok.height, 32);
  EXPECT_TRUE(ok.HasLocalTable());
  EXPECT_EQ(ok.LocalEntries(), 256);
  EXPECT_FALSE(ok.Interlaced());
  GifImageDescriptor shortOne;
  EXPECT_FALSE(ParseGifImageDescriptor(std::vector<uint8_t>(8, 0).data(), 8, shortOne));

  GifImageDescriptor interlaced = ok;
  interlaced.packed = 0x40;
  GifImageDescriptor noHeight = ok;
  noHeight.height = 0;
  using F = TwoColourForm;
  const struct {
    GifImageDescriptor d;
    uint16_t entries, colourFlags;
    TwoColourForm twoColour;
    ResultCode expected;
  } checks[] = {
      {ok, 16, Gray, F::Bilevel, 0},
      {ok, 16, Colour, F::Bilevel, 0},
      {ok, 0, Gray, F::Bilevel, -4},
      {interlaced, 0, Gray, F::Bilevel, -4},
      {interlaced, 16, Colour, F::Bilevel, 0},
      {noHeight, 16, Colour, F::Bilevel, -9},
      // Two colours in colour mode: printed in colour unless both are gray.
      {ok, 2, Colour, F::Bilevel, -6},
      {ok, 2, Colour, F::BilevelInverted, -6},
      {ok, 2, Colour, F::Gray, -6},
      {ok, 2, Colour, F::Indexed, 0},
      {ok, 2, Gray, F::Gray, 0},
      {ok, 2, Gray, F::Bilevel, 0},
  };
  for (const auto& c : checks)
    EXPECT_EQ(CheckGifImage(c.d, GifPictureOf(c.d, 0, 0), c.entries, c.colourFlags, c.twoColour), c.expected);
}

}  // namespace
}  // namespace kestrav
