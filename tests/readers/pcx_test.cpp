/*
 * Checks the PCX reader from both ends: whole files are converted to EPS, rendered and compared
 * pixel by pixel, and the header check and line decoder are also called directly. Input comes from
 * external tools run on generated pictures, or from RawPcx headers and bytes assembled by hand.
 * Expected rasters are computed from the source picture and the file's palette, from hand-traced
 * bytes, or from another decoder's output. Paths with colour operators are compared with RGB
 * rasters and the fallback paths with one-channel grays, so each comparison needs the raster that
 * belongs to its path list. Each test works in its own temporary directory, and a file must be
 * converted before the next one is written under the same name.
 */
#include "readers/pcx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "readers/reader.h"
#include "support/bytes.h"
#include "support/document.h"
#include "support/encodings.h"
#include "support/files.h"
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
const std::vector<PsPath> kRgbPaths = {PsPath::Level2, PsPath::Level1};
const std::vector<PsPath> kIndexedPaths = {PsPath::Level2, PsPath::Level2NoL2Colour, PsPath::Level1,
                                           PsPath::Level1NoL2Colour};
// Kept apart from the lists above because these paths print colour pictures as gray: they are
// compared with one-channel rasters built with PostScriptGray, not with RGB ones.
const std::vector<PsPath> kColourFallbackPaths = {PsPath::Level2NoColourImage, PsPath::Level1NoColourImage};

// An RGB picture with a few distinct colours (a palette picture for the tools).
Raster RandomPicture(int width, int height, int colours, unsigned seed) {
  // The standard fixes the output of mt19937 for a given seed, so a case gets the same picture on
  // each run and a failure can be repeated.
  std::mt19937 rng(seed);
  std::vector<uint8_t> palette;
  for (int i = 0; i < colours; ++i) {
    palette.push_back(static_cast<uint8_t>(rng()));
    palette.push_back(static_cast<uint8_t>(rng()));
    // The third component steps evenly from 0 to 255, so up to 256 entries differ whatever the
    // random bytes are: five colours give 0, 63, 127, 191 and 255. The max() avoids a division by
    // zero when there is one colour.
    palette.push_back(static_cast<uint8_t>(i * 255 / std::max(1, colours - 1)));
  }
  Raster r{width, height, 3, {}};
  for (int i = 0; i < width * height; ++i) {
    // Entries are drawn at random, so a small picture may use fewer colours than asked for. A 1x1
    // picture made with two colours shows just one of them.
    size_t k = rng() % colours;
    r.pixels.insert(r.pixels.end(), palette.begin() + k * 3, palette.begin() + k * 3 + 3);
  }
  return r;
}

// Binary PPM takes exactly one whitespace byte after the maximum value. The pixel bytes follow at
// once, so a further separator here would shift each component. The raster must have three
// channels.
std::string Ppm(const Raster& r) {
  return "P6\n" + std::to_string(r.width) + " " + std::to_string(r.height) + "\n255\n" +
         std::string(r.pixels.begin(), r.pixels.end());
}

// The layout of a PCX file and its colour table, read independently of the
// reader, to say what each pixel of the source must print as.
struct Layout {
  int bits = 0, planes = 0;
  // Three bytes per entry. It stays empty for 8-bit files of several planes, whose pixels carry
  // their own colours.
  std::vector<uint8_t> palette;
};

// Reads fixed header offsets without a length check, so the string must hold a full header, and
// for 8 bits x 1 plane also the 768 palette bytes at its end. Four planes of one bit take 3 x 16 =
// 48 bytes, the whole header palette; three planes take 24.
Layout LayoutOf(const std::string& pcx) {
  Layout l;
  // The cast to unsigned keeps a byte of 0x80 or more from becoming a negative count where char is
  // signed.
  l.bits = static_cast<uint8_t>(pcx[3]);
  l.planes = static_cast<uint8_t>(pcx[65]);
  if (l.bits == 8 && l.planes == 1)
    l.palette.assign(pcx.end() - 768, pcx.end());
  else if (l.bits == 1)
    l.palette.assign(pcx.begin() + 16, pcx.begin() + 16 + 3 * (1 << l.planes));
  else if ((l.bits == 2 || l.bits == 4) && l.planes == 1)
    l.palette.assign(pcx.begin() + 16, pcx.begin() + 16 + 3 * (1 << l.bits));
  // A two-colour header palette left black is black and white (netpbm's rule).
  if (l.bits == 1 && l.planes == 1 && std::all_of(l.palette.begin(), l.palette.end(), [](uint8_t v) { return v == 0; }))
    l.palette = {0, 0, 0, 255, 255, 255};
  return l;
}

// The depth of the palette indices sent (three planes make 4-bit indices),
// or 24 for RGB.
int SentDepth(const Layout& l) {
  const int total = l.bits * l.planes;
  // Handled before the product is used, because 8 x 4 = 32 must also answer 24: the fourth plane
  // is not a colour component. Below 8 bits the product is the depth, with 1 x 3 raised to 4.
  if (l.bits == 8) return l.planes == 1 ? 8 : 24;
  return total == 3 ? 4 : total;
}

// Whether every colour of the palette is a gray (a two-colour picture of grays
// has no colour output).
bool GrayPalette(const Layout& l) {
  // The bound is written e + 2 < size, not size - 2, so that an empty palette does not wrap the
  // unsigned size. An empty palette counts as gray, which is why the caller looks at the depth
  // first.
  for (size_t e = 0; e + 2 < l.palette.size(); e += 3)
    if (l.palette[e] != l.palette[e + 1] || l.palette[e + 1] != l.palette[e + 2]) return false;
  return true;
}

// Returns the first matching entry, so a colour held twice resolves to its lower index. Callers
// pass the layout with its original palette and apply the index to their own complemented copy.
// Searching the complemented copy would miss the pixels of entry 0.
size_t IndexOf(const Layout& l, const uint8_t* rgb) {
  for (size_t e = 0; e + 2 < l.palette.size(); e += 3)
    if (std::equal(rgb, rgb + 3, l.palette.begin() + static_cast<std::ptrdiff_t>(e))) return e / 3;
  // Records the failure without stopping. Index 0 then lets the caller finish its raster.
  ADD_FAILURE() << "colour not in the file's palette";
  return 0;
}

// Gray mode: RGB pictures as the gray of each pixel; palette pictures as the
// gray of their (under /i complemented) entry at their depth; two-colour
// pictures as the gray of their entry, complemented under /i.
Raster ExpectedGray(const Raster& src, const Layout& l, bool invert) {
  Raster r{src.width, src.height, 1, {}};
  std::vector<uint8_t> pal = l.palette;
  const int total = SentDepth(l);
  // Complements the first three bytes, which are entry 0 alone; the other entries keep their
  // colours. Depth 1 is left out because there the finished gray is complemented below, and doing
  // both would cancel out for entry 0.
  if (invert && (total == 2 || total == 4 || total == 8))
    for (int c = 0; c < 3; ++c) pal[c] = static_cast<uint8_t>(~pal[c]);
  for (size_t i = 0; i < src.pixels.size(); i += 3) {
    const uint8_t* rgb = &src.pixels[i];
    uint8_t g = 0;
    if (total == 24) {
      g = GrayOf(rgb[0], rgb[1], rgb[2]);
      if (invert) g = static_cast<uint8_t>(~g);
    } else {
      size_t k = IndexOf(l, rgb);
      g = GrayOf(pal[k * 3], pal[k * 3 + 1], pal[k * 3 + 2]);
      // Cuts the gray to 4 bits and spreads it back over 0 to 255: 200 / 16 = 12, and 12 x 17 =
      // 204. The integer division must come first.
      if (total == 4) g = static_cast<uint8_t>(g / 16 * 17);
      // The same for 2 bits, with four levels 0, 85, 170 and 255: 130 / 64 = 2, and 2 x 85 = 170.
      if (total == 2) g = static_cast<uint8_t>(g / 64 * 85);
      if (total == 1 && invert) g = static_cast<uint8_t>(255 - g);
    }
    r.pixels.push_back(g);
  }
  return r;
}

// Colour mode: the colours (palette entry 0 complemented under /i), or their
// PostScript gray on the paths without colour operators.
Raster ExpectedColour(const Raster& src, const Layout& l, bool invert, int channels) {
  Raster r{src.width, src.height, channels, {}};
  std::vector<uint8_t> pal = l.palette;
  const int total = SentDepth(l);
  // Depth 1 is included here, unlike in gray mode: with /c a two-colour picture also has just its
  // entry 0 complemented. RGB pixels have no palette and pass through unchanged.
  if (invert && total != 24)
    for (int c = 0; c < 3; ++c) pal[c] = static_cast<uint8_t>(~pal[c]);
  for (size_t i = 0; i < src.pixels.size(); i += 3) {
    const uint8_t* rgb = &src.pixels[i];
    // Looks the pixel up in the original palette, then points into the possibly complemented copy,
    // so that the code below serves palette and RGB pictures alike.
    if (total != 24) rgb = &pal[IndexOf(l, rgb) * 3];
    if (channels == 3)
      r.pixels.insert(r.pixels.end(), rgb, rgb + 3);
    else
      r.pixels.push_back(test::PostScriptGray(rgb[0], rgb[1], rgb[2]));
  }
  return r;
}

using Conversion = test::EpsConversion;

void MustRunCommand(const std::string& command) {
  test::CommandResult r = test::RunCommand(command);
  // A fatal assertion leaves just the function it stands in. The calling test is marked as failed
  // but carries on with its next statement.
  ASSERT_EQ(r.status, 0) << command << ": " << r.output;
}

// Converts in gray and colour with one encoding (and with /i too when it is
// ASCIIHex) and renders on every path.
void ExpectPrintsExactly(const std::string& pcx, const Raster& src,
                         const std::vector<std::string>& encoding) {
  test::TempDir dir;
  const Layout l = LayoutOf(test::ReadFile(pcx));
  const int total = SentDepth(l);
  // Taken by value because /c is appended to the set further down, after the gray conversion has
  // run without it.
  for (std::vector<std::string> opts : test::OptionSetsFor(encoding)) {
    std::string name;
    for (const auto& o : opts) name += " " + o;
    const bool invert = std::find(opts.begin(), opts.end(), "/i") != opts.end();
    Conversion c = test::ConvertToEps(dir, pcx, opts);
    ASSERT_EQ(c.run.status, 0) << name << ": " << c.run.output;
    // The input is well formed, so a warning of early end of data or of a malformed image would
    // mean the reader lost its place even if the pixels happened to match.
    EXPECT_FALSE(test::Contains(c.run.output, "Warning: Unexpected")) << name << c.run.output;
    EXPECT_FALSE(test::Contains(c.run.output, "Warning: Image")) << name << c.run.output;
    EXPECT_EQ(test::RenderAndCompare(c.eps, ExpectedGray(src, l, invert), kGrayPaths), "") << name << " gray";
    // Nothing is left to compare for this option set, since /c is refused for such files.
    if (total == 1 && GrayPalette(l)) continue;
    opts.push_back("/c");
    c = test::ConvertToEps(dir, pcx, opts);
    ASSERT_EQ(c.run.status, 0) << name << ": " << c.run.output;
    // RGB output ignores /i and says so. The check below works both ways: the warning must appear
    // in this case and must be absent in the others.
    const bool rgbInversion = invert && total == 24;
    EXPECT_EQ(c.run.output.find("Warning: Output file has RGB format. Inversion is not applicable.") !=
                  std::string::npos,
              rgbInversion)
        << name << c.run.output;
    // When the inversion was not applied the expected colours are the plain ones, so /i must not
    // reach ExpectedColour for a 24-bit file.
    const bool inverted = invert && !rgbInversion;
    EXPECT_EQ(test::RenderAndCompare(c.eps, ExpectedColour(src, l, inverted, 3),
                                     total == 24 ? kRgbPaths : kIndexedPaths),
              "")
        << name << " colour";
    EXPECT_EQ(test::RenderAndCompare(c.eps, ExpectedColour(src, l, inverted, 1), kColourFallbackPaths), "")
        << name << " colour fallback";
  }
}

// Returns the path of the PCX file the command wrote, next to a PPM of the same name plus .ppm.
// Reusing a name within one directory replaces both files.
std::string Tool(const test::TempDir& dir, const Raster& src, const std::string& command,
                 const std::string& name) {
  std::string ppm = dir.File(name + ".ppm"), pcx = dir.File(name);
  test::WriteFile(ppm, Ppm(src));
  // IN and OUT in the command stand for the two files. One pass over the
  // command: a path may hold either word itself.
  std::string cmd;
  for (size_t i = 0; i < command.size();) {
    // compare() clamps its length at the end of the string, so the last characters are tested
    // without reading past it. Capital IN or OUT anywhere in a command is replaced, so a command
    // must not hold them in another sense.
    if (command.compare(i, 2, "IN") == 0) {
      cmd += test::ShellQuote(ppm);
      i += 2;
    } else if (command.compare(i, 3, "OUT") == 0) {
      cmd += test::ShellQuote(pcx);
      i += 3;
    } else {
      cmd += command[i++];
    }
  }
  test::CommandResult r = test::RunCommand(cmd);
  EXPECT_EQ(r.status, 0) << cmd << ": " << r.output;
  return pcx;
}

struct ToolCase {
  std::string name;
  int width, height, colours;
  std::string command;
  int bits, planes;  // the layout the tool is known to write
};

// GoogleTest finds this overload by argument-dependent lookup and names the case in its messages.
// Without it the struct would be printed as raw bytes.
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

class PcxToolFiles : public ::testing::TestWithParam<std::tuple<ToolCase, Encoding>> {};

TEST_P(PcxToolFiles, PrintExactly) {
  const ToolCase& c = std::get<0>(GetParam());
  test::TempDir dir;
  // The seed is derived from the case, so cases of different size get different pictures that stay
  // the same between runs. Width 13 with 2 colours gives 13 x 13 + 2 = 171.
  Raster src = RandomPicture(c.width, c.height, c.colours, static_cast<unsigned>(c.width * 13 + c.colours));
  std::string pcx = Tool(dir, src, c.command, "t.pcx");
  Layout l = LayoutOf(test::ReadFile(pcx));
  // Fatal, because a tool that picked another layout would leave the wanted one untested while the
  // comparison below still passed.
  ASSERT_EQ(l.bits, c.bits) << c.command << " " << c.colours;
  ASSERT_EQ(l.planes, c.planes) << c.command << " " << c.colours;
  ExpectPrintsExactly(pcx, src, std::get<1>(GetParam()).options);
}

// The colour count or an option steers the tool to a layout: 2 colours fit one plane, 11 and 16
// take four, 200 need 8 bits, and 700 exceed the 256 entries a palette can hold. Most widths leave
// a partly filled last byte in packed rows: 11 pixels of 2 bits are 22 bits, and 9 pixels of 4
// bits are 36.
const ToolCase kToolCases[] = {
    {"ppmtopcxBilevel", 13, 5, 2, "ppmtopcx IN > OUT", 1, 1},
    {"ppmtopcxFourPlanes", 29, 7, 16, "ppmtopcx IN > OUT", 1, 4},
    {"ppmtopcxFourPlanes11", 9, 4, 11, "ppmtopcx IN > OUT", 1, 4},
    {"ppmtopcxEightBit", 31, 6, 200, "ppmtopcx IN > OUT", 8, 1},
    {"ppmtopcxEightBitForced", 14, 5, 7, "ppmtopcx -8bit IN > OUT", 8, 1},
    {"ppmtopcxRgb", 41, 19, 700, "ppmtopcx IN > OUT", 8, 3},
    {"ppmtopcxRgbForced", 15, 4, 3, "ppmtopcx -24bit IN > OUT", 8, 3},
    {"ppmtopcxOnePixel", 1, 1, 2, "ppmtopcx IN > OUT", 1, 1},
    {"ImageMagickRgb", 17, 6, 300, "convert IN OUT", 8, 3},
    {"ImageMagickPalette", 12, 5, 40, "convert IN -type Palette OUT", 8, 1},
    {"ImageMagickPalette5", 11, 3, 5, "convert IN -type Palette OUT", 8, 1},
    {"ppmtopcxPacked2", 13, 5, 4, "ppmtopcx -packed IN > OUT", 2, 1},
    {"ppmtopcxPacked2Odd", 11, 3, 3, "ppmtopcx -packed IN > OUT", 2, 1},
    {"ppmtopcxPacked4", 29, 7, 16, "ppmtopcx -packed IN > OUT", 4, 1},
    {"ppmtopcxPacked4Odd", 9, 4, 11, "ppmtopcx -packed IN > OUT", 4, 1},
    {"ppmtopcxTwoPlanes", 13, 5, 4, "ppmtopcx -planes=2 IN > OUT", 1, 2},
    {"ppmtopcxThreePlanes", 29, 7, 8, "ppmtopcx -planes=3 IN > OUT", 1, 3},
    {"ppmtopcxThreePlanesOdd", 9, 4, 6, "ppmtopcx -planes=3 IN > OUT", 1, 3},
};
// Picks cases by position: bilevel, four planes, 8-bit palette and RGB. Inserting or moving
// entries in kToolCases changes this choice without an error. It must also stay below that table,
// since objects in one source file are initialised in order.
const ToolCase kToolBinaryCases[] = {kToolCases[0], kToolCases[1], kToolCases[3], kToolCases[5]};

INSTANTIATE_TEST_SUITE_P(Layouts, PcxToolFiles,
                         ::testing::Combine(::testing::ValuesIn(kToolCases), ::testing::ValuesIn(kEncodings)),
                         CaseName<ToolCase>);
// A second instantiation of the same suite. Its own prefix keeps the test names distinct from
// those of the Layouts group.
INSTANTIATE_TEST_SUITE_P(Binary, PcxToolFiles,
                         ::testing::Combine(::testing::ValuesIn(kToolBinaryCases),
                                            ::testing::ValuesIn(kBinaryEncodings)),
                         CaseName<ToolCase>);

TEST(PcxReader, DescriptionLines) {
  test::TempDir dir;
  // The colour count in the line follows from the file's depth, not from the colours present. A
  // 21x4 picture has 84 pixels, yet an 8-bit file reports 256c, and a two-colour picture forced to
  // 24 bits reports 16Mc.
  const struct {
    int colours;
    std::string command, line;
  } cases[] = {
      {2, "ppmtopcx IN > OUT", "PCX-21x4x2g Image-biLevel Compression-RLE\n"},
      {16, "ppmtopcx IN > OUT", "PCX-21x4x16c Image-Index Compression-RLE\n"},
      {100, "ppmtopcx IN > OUT", "PCX-21x4x256c Image-Index Compression-RLE\n"},
      {2, "ppmtopcx -24bit IN > OUT", "PCX-21x4x16Mc Image-RGB Compression-RLE\n"},
  };
  for (const auto& c : cases) {
    std::string pcx = Tool(dir, RandomPicture(21, 4, c.colours, 1), c.command, "d.pcx");
    Conversion r = test::ConvertToEps(dir, pcx, {});
    EXPECT_TRUE(test::Contains(r.run.output, c.line)) << r.run.output;
  }
}

// ---- Files of our own making. ----

struct RawPcx {
  uint8_t version = 5, encoding = 1, bits = 8, planes = 1;
  // The maxima are inclusive, so the width is xMax - xMin + 1 and the defaults describe a 1x1
  // picture.
  uint16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  uint16_t bytesPerLine = 0;
  // Must hold at most 48 bytes. Bytes copies all of it from offset 16, and a longer one would run
  // on towards the plane count at offset 65.
  std::vector<uint8_t> headerPalette = std::vector<uint8_t>(48, 0);
  std::vector<uint8_t> data;     // the encoded scan lines
  std::vector<uint8_t> trailer;  // marker and 768 palette bytes, when wanted
};

// Writes the fields as they are, without checking or deriving any, so that a test can describe a
// header that contradicts itself or its data.
std::string Bytes(const RawPcx& p) {
  std::string s(128, '\0');
  s[0] = 0x0A;
  s[1] = static_cast<char>(p.version);
  s[2] = static_cast<char>(p.encoding);
  s[3] = static_cast<char>(p.bits);
  // Low byte first, as PCX stores its 16-bit fields: 639 = 0x027F is written as 7F 02.
  auto u16 = [&](size_t at, uint16_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
  };
  u16(4, p.xMin);
  u16(6, p.yMin);
  u16(8, p.xMax);
  u16(10, p.yMax);
  std::copy(p.headerPalette.begin(), p.headerPalette.end(), s.begin() + 16);
  s[65] = static_cast<char>(p.planes);
  u16(66, p.bytesPerLine);
  s.append(p.data.begin(), p.data.end());
  s.append(p.trailer.begin(), p.trailer.end());
  return s;
}

std::string Write(const test::TempDir& dir, const RawPcx& p, const std::string& name = "raw.pcx") {
  std::string path = dir.File(name);
  test::WriteFile(path, Bytes(p));
  return path;
}

RawPcx Bilevel(uint16_t width, uint16_t height, uint16_t bytesPerLine, std::vector<uint8_t> data) {
  RawPcx p;
  p.bits = 1;
  // Inclusive maximum: width 12 is stored as 11. A width of 0 would wrap to 65535, so the
  // zero-width refusal sets xMin and xMax itself.
  p.xMax = static_cast<uint16_t>(width - 1);
  p.yMax = static_cast<uint16_t>(height - 1);
  p.bytesPerLine = bytesPerLine;
  p.data = std::move(data);
  return p;
}

// A bilevel raster from packed rows (1 prints white).
Raster FromBits(int width, int height, const std::vector<uint8_t>& rows, int rowBytes) {
  // The leftmost pixel is the top bit of each byte. With width 12, pixels 8 to 11 come from the
  // upper half of the second byte and its lower half is ignored.
  Raster r{width, height, 1, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      r.pixels.push_back(((rows[y * rowBytes + x / 8] >> (7 - x % 8)) & 1) ? 255 : 0);
  return r;
}

TEST(PcxReader, RunCutAtLineEndAndLiteralBytes) {
  // Width 12 (2 bytes a row): a run of 5 0xAA fills row 0 and is cut there;
  // row 1 takes the next bytes: a literal 0x0F and a run of one 0xF0.
  test::TempDir dir;
  // A byte of 0xC0 or more is a run whose low six bits are the count, so 0xC5 repeats the next
  // byte 5 times. That is why the data bytes 0xF0 and 0xC3 are written as runs of one behind 0xC1,
  // while 0x3C can stand alone.
  RawPcx p = Bilevel(12, 3, 2, {0xC5, 0xAA, 0x0F, 0xC1, 0xF0, 0x3C, 0xC1, 0xC3});
  Conversion c = test::ConvertToEps(dir, Write(dir, p), {});
  ASSERT_EQ(c.run.status, 0) << c.run.output;
  EXPECT_FALSE(test::Contains(c.run.output, "Warning")) << c.run.output;
  EXPECT_EQ(
      test::RenderAndCompare(c.eps, FromBits(12, 3, {0xAA, 0xAA, 0x0F, 0xF0, 0x3C, 0xC3}, 2), kGrayPaths),
      "");
  c = test::ConvertToEps(dir, Write(dir, p), {"/i"});
  EXPECT_EQ(
      test::RenderAndCompare(c.eps, FromBits(12, 3, {0x55, 0x55, 0xF0, 0x0F, 0xC3, 0x3C}, 2), kGrayPaths),
      "");
}

TEST(PcxReader, LiteralC0IsDataWithWarning) {
  test::TempDir dir;
  // By its bits 0xC0 is a run of length zero. It is expected to print as a pixel byte, so row 0 is
  // C0 01 and the run C2 FF fills row 1. Were it taken as an empty run, it would swallow the 0x01
  // and shift the rest.
  RawPcx p = Bilevel(16, 2, 2, {0xC0, 0x01, 0xC2, 0xFF});
  Conversion c = test::ConvertToEps(dir, Write(dir, p), {});
  ASSERT_EQ(c.run.status, 0) << c.run.output;
  EXPECT_TRUE(test::Contains(c.run.output, "Warning: Image file may be malformed.")) << c.run.output;
  EXPECT_EQ(test::RenderAndCompare(c.eps, FromBits(16, 2, {0xC0, 0x01, 0xFF, 0xFF}, 2), kGrayPaths), "");
}

TEST(PcxReader, RunsSpanPlanesAndExtraBytesPerLineAreNotSent) {
  // 24 bits, width 3, 4 bytes a plane: each line is 12 bytes, planes red,
  // green, blue; the fourth byte of each plane is decoded and dropped.
  test::TempDir dir;
  RawPcx p;
  p.bits = 8;
  p.planes = 3;
  p.xMax = 2;
  p.yMax = 1;
  p.bytesPerLine = 4;
  p.data = {
      0xC6, 0x10,              // red 10 10 10 10, green 10 10 ..
      0x20, 0x30,              // .. 20 30
      0xC5, 0x40,              // blue 40 40 40 40: a run of 5 cut at the line end
      0x01, 0x02, 0x03, 0x04,  // line 2: red
      0xC9, 0x05,              // green and blue 05, the ninth byte dropped
  };
  Raster rgb{3,
             2,
             3,
             {0x10, 0x10, 0x40, 0x10, 0x10, 0x40, 0x10, 0x20, 0x40, 0x01, 0x05, 0x05, 0x02, 0x05, 0x05, 0x03,
              0x05, 0x05}};
  Conversion c = test::ConvertToEps(dir, Write(dir, p), {"/c"});
  ASSERT_EQ(c.run.status, 0) << c.run.output;
  EXPECT_FALSE(test::Contains(c.run.output, "Warning")) << c.run.output;
  EXPECT_EQ(test::RenderAndCompare(c.eps, rgb, kRgbPaths), "");
  Raster gray{3, 2, 1, {}};
  for (size_t i = 0; i < rgb.pixels.size(); i += 3)
    gray.pixels.push_back(GrayOf(rgb.pixels[i], rgb.pixels[i + 1], rgb.pixels[i + 2]));
  c = test::ConvertToEps(dir, Write(dir, p), {});
  EXPECT_EQ(test::RenderAndCompare(c.eps, gray, kGrayPaths), "");
}

TEST(PcxReader, FourPlanesMakeFourBitIndices) {
  // Width 9, 2 bytes a plane. Plane k holds bit k of each pixel index.
  test::TempDir dir;
  RawPcx p;
  p.bits = 1;
  p.planes = 4;
  p.xMax = 8;
  p.yMax = 0;
  p.bytesPerLine = 2;
  // Indices 0 1 2 3 4 5 6 7 15 -> plane 0: 0101 0101 1, plane 1: 0011 0011 1,
  // plane 2: 0000 1111 1, plane 3: 0000 0000 1.
  p.data = {0x55, 0x80, 0x33, 0x80, 0x0F, 0x80, 0x00, 0x80};
  std::mt19937 rng(5);
  // Random entries make a wrong plane order visible: exchanging planes 0 and 1 would turn index 1
  // into 2 and print another entry.
  for (auto& b : p.headerPalette) b = static_cast<uint8_t>(rng());
  const int indices[] = {0, 1, 2, 3, 4, 5, 6, 7, 15};
  Raster colour{9, 1, 3, {}}, gray{9, 1, 1, {}}, fallback{9, 1, 1, {}};
  for (int i : indices) {
    // The seventh pixel has bits 0, 1, 1, 0 in planes 0 to 3, so its index is 2 + 4 = 6 and its
    // colour starts at palette byte 18.
    const uint8_t* e = &p.headerPalette[i * 3];
    colour.pixels.insert(colour.pixels.end(), e, e + 3);
    // Gray mode sends 4-bit samples, so the expected gray is cut to 16 levels. The fallback gray
    // below is not cut, because there the full palette colour is converted to gray while printing.
    gray.pixels.push_back(static_cast<uint8_t>(GrayOf(e[0], e[1], e[2]) / 16 * 17));
    fallback.pixels.push_back(test::PostScriptGray(e[0], e[1], e[2]));
  }
  Conversion c = test::ConvertToEps(dir, Write(dir, p), {"/c"});
  ASSERT_EQ(c.run.status, 0) << c.run.output;
  EXPECT_EQ(test::RenderAndCompare(c.eps, colour, kIndexedPaths), "");
  EXPECT_EQ(test::RenderAndCompare(c.eps, fallback, kColourFallbackPaths), "");
  c = test::ConvertToEps(dir, Write(dir, p), {});
  ASSERT_EQ(c.run.status, 0) << c.run.output;
  EXPECT_EQ(test::RenderAndCompare(c.eps, gray, kGrayPaths), "");
}

TEST(PcxReader, OddWidthSendsUnusedNibbleAsZeroInColour) {
  // Width 1 with every plane bit set: pixel 0 is index 15, and so would be
  // the padding pixel after it.
  test::TempDir dir;
  RawPcx p;
  p.bits = 1;
  p.planes = 4;
  p.bytesPerLine = 1;
  // 0xFF is at least 0xC0 and so needs the 0xC1 prefix. Each pair fills the single byte of one
  // plane.
  p.data = {0xC1, 0xFF, 0xC1, 0xFF, 0xC1, 0xFF, 0xC1, 0xFF};
  // The last byte is 47 x 5 = 235, so nothing wraps. Entry 15 is 225, 230, 235.
  for (size_t i = 0; i < p.headerPalette.size(); ++i) p.headerPalette[i] = static_cast<uint8_t>(i * 5);
  Conversion c = test::ConvertToEps(dir, Write(dir, p), {"/c"});
  ASSERT_EQ(c.run.status, 0) << c.run.output;
  // The hex data must end in F for index 15 and 0 for the unused half, followed by the end mark of
  // ASCIIHex. The padding pixel's own index would have given FF. This is checked in the file's
  // text because the padding lies outside the printed picture.
  EXPECT_TRUE(test::Contains(test::ReadFile(c.eps), "\nF0\n>"));
  const uint8_t* e = &p.headerPalette[15 * 3];
  EXPECT_EQ(test::RenderAndCompare(c.eps, Raster{1, 1, 3, {e[0], e[1], e[2]}}, kIndexedPaths), "");
}

RawPcx EightBit(uint16_t width, uint16_t height, uint8_t marker, unsigned seed) {
  RawPcx p;
  p.bits = 8;
  p.xMax = static_cast<uint16_t>(width - 1);
  p.yMax = static_cast<uint16_t>(height - 1);
  p.bytesPerLine = width;
  std::mt19937 rng(seed);
  for (int i = 0; i < width * height; ++i) {
    // Values below 0xC0 are literals, so the encoded data equals the decoded pixels and
    // EightBitColours can index by it directly. Palette entries from 192 on are never used by such
    // a picture.
    uint8_t v = static_cast<uint8_t>(rng() % 0xC0);
    p.data.push_back(v);
  }
  // The marker must come first and be followed by exactly 768 bytes, because the palette is
  // located from the end of the file.
  p.trailer.push_back(marker);
  for (int i = 0; i < 768; ++i) p.trailer.push_back(static_cast<uint8_t>(rng()));
  return p;
}

Raster EightBitColours(const RawPcx& p, int width, int height, int channels) {
  Raster r{width, height, channels, {}};
  for (int i = 0; i < width * height; ++i) {
    // The 1 skips the marker byte: pixel value 2 uses trailer bytes 7 to 9. Pixel i is data byte i
    // across rows because bytesPerLine equals the width.
    const uint8_t* e = &p.trailer[1 + p.data[i] * 3u];
    if (channels == 3)
      r.pixels.insert(r.pixels.end(), e, e + 3);
    else
      r.pixels.push_back(GrayOf(e[0], e[1], e[2]));
  }
  return r;
}

TEST(PcxReader, PaletteMarkerTenIsAccepted) {
  test::TempDir dir;
  // The marker also seeds the picture, so the two rounds differ in pixels and palette. The
  // neighbouring value 0x0B is refused in the Refusals test.
  for (uint8_t marker : {0x0C, 0x0A}) {
    RawPcx p = EightBit(7, 3, marker, marker);
    Conversion c = test::ConvertToEps(dir, Write(dir, p), {"/c"});
    ASSERT_EQ(c.run.status, 0) << c.run.output;
    EXPECT_EQ(test::RenderAndCompare(c.eps, EightBitColours(p, 7, 3, 3), kIndexedPaths), "") << int(marker);
    c = test::ConvertToEps(dir, Write(dir, p), {});
    EXPECT_EQ(test::RenderAndCompare(c.eps, EightBitColours(p, 7, 3, 1), kGrayPaths), "") << int(marker);
  }
}

TEST(PcxReader, TruncatedDataIsPaddedWithWarning) {
  // 1 bit, width 8: one byte a row. The data ends in row 3 of 6: rows 1-2
  // come from the file, row 3 is sent as it stands and rows 4-6 are filler.
  test::TempDir dir;
  RawPcx p = Bilevel(8, 6, 1, {0x81, 0x42, 0xC3});  // the run byte 0xC3 lacks its value
  Conversion c = test::ConvertToEps(dir, Write(dir, p), {});
  ASSERT_EQ(c.run.status, 0) << c.run.output;
  EXPECT_TRUE(test::Contains(c.run.output, "Warning: Unexpected EOF encountered.")) << c.run.output;
  Raster actual;
  std::string log;
  // Rendered directly instead of with RenderAndCompare, since the content of row 3 is not
  // specified here. The assertion is fatal because the loops below index into the result.
  ASSERT_TRUE(test::RenderEps(c.eps, 8, 6, 1, actual, &log)) << log;
  Raster head = FromBits(8, 2, {0x81, 0x42}, 1);
  for (size_t i = 0; i < head.pixels.size(); ++i) EXPECT_EQ(actual.pixels[i], head.pixels[i]) << i;
  // Starts at pixel 24, the first of row 4, and expects the filler to print black. Pixels 16 to 23
  // are compared with nothing.
  for (size_t i = 8 * 3; i < actual.pixels.size(); ++i) EXPECT_EQ(actual.pixels[i], 0) << i;
}

TEST(PcxReader, Refusals) {
  test::TempDir dir;
  RawPcx good = Bilevel(16, 2, 2, {0xC4, 0x55});
  // Each change is applied to a fresh copy of the good file, so a case differs from it just in the
  // fields it sets and cases do not affect each other.
  auto with = [&](auto change) {
    RawPcx p = good;
    change(p);
    return Bytes(p);
  };
  // Holds 128 header bytes, 10 pixels and 769 trailer bytes, 907 in all. The palette cut case
  // keeps 130 of them, the header and two pixels.
  std::string eight = Bytes(EightBit(5, 2, 0x0C, 1));
  std::string badMarker = eight;
  // The marker stands just before the 768 palette bytes, hence 769 from the end.
  badMarker[badMarker.size() - 769] = 0x0B;
  const struct {
    std::string name, bytes;
    std::vector<std::string> options;
    // Written as 256 - n because an exit status keeps the low eight bits: a result of -8 is seen
    // as 248.
    int status;
    std::string message, line;
  } cases[] = {
      {"2 bits x 2 planes",
       with([](RawPcx& p) {
         // The description line is expected even for a refused layout. Its colour count is 2 to
         // the power bits x planes: 2 x 2 gives 16c, 4 x 2 gives 256c, and 16 planes give 64Kc.
         p.bits = 2;
         p.planes = 2;
       }),
       {},
       256 - 8,
       "Invalid bit/plane parameters",
       "PCX-16x2x16c Image-Unknown Compression-RLE\n"},
      {"4 bits x 2 planes",
       with([](RawPcx& p) {
         p.bits = 4;
         p.planes = 2;
       }),
       {},
       256 - 8,
       "Invalid bit/plane parameters",
       "PCX-16x2x256c Image-Unknown Compression-RLE\n"},
      {"1 bit x 5 planes",
       with([](RawPcx& p) { p.planes = 5; }),
       {},
       256 - 8,
       "Invalid bit/plane parameters",
       "PCX-16x2x32c Image-Unknown Compression-RLE\n"},
      {"16 planes",
       with([](RawPcx& p) { p.planes = 16; }),
       {},
       256 - 8,
       "Invalid bit/plane parameters",
       "PCX-16x2x64Kc Image-Unknown Compression-RLE\n"},
      {"not encoded",
       with([](RawPcx& p) { p.encoding = 0; }),
       {},
       256 - 10,
       "Unsupported compression type",
       "PCX-16x2x2g Image-biLevel Compression-None\n"},
      {"bilevel /c",
       Bytes(good),
       {"/c"},
       256 - 6,
       "Image is Gray or biLevel. Option /c is not available",
       "PCX-16x2x2g Image-biLevel Compression-RLE\n"},
      {"zero width",
       with([](RawPcx& p) {
         // 4 - 5 + 1 gives width 0. In the next case yMin 9 with yMax 1 gives 1 - 9 + 1 = -7, and
         // the line shows the negative number as it is.
         p.xMin = 5;
         p.xMax = 4;
       }),
       {},
       256 - 9,
       "Invalid dimension parameters",
       "PCX-0x2x2g"},
      {"negative height",
       with([](RawPcx& p) { p.yMin = 9; }),
       {},
       256 - 9,
       "Invalid dimension parameters",
       "PCX-16x-7x2g"},
      {"wide rows", with([](RawPcx& p) { p.bytesPerLine = 1; }), {}, 256 - 4, "Image file is malformed", ""},
      {"rgb row too long",
       with([](RawPcx& p) {
         p.bits = 8;
         p.planes = 3;
         // Inclusive, so the width is 21846 and an RGB row takes 3 x 21846 = 65538 bytes, past the
         // 65535 of 16 bits. One pixel less gives exactly 65535, which the direct header test
         // accepts.
         p.xMax = 21845;
         p.bytesPerLine = 21846;
       }),
       {"/c"},
       256 - 9,
       "Invalid dimension parameters",
       ""},
      {"palette marker", badMarker, {}, 256 - 4, "Image file is malformed", ""},
      {"palette cut", eight.substr(0, 130), {}, 256 - 5, "Image file is truncated", ""},
      {"header cut", Bytes(good).substr(0, 40), {}, 256 - 5, "Image file is truncated", ""},
      {"one byte", std::string("\x0A", 1), {}, 256 - 5, "Image file is truncated", ""},
  };
  for (const auto& c : cases) {
    std::string path = dir.File("bad.pcx");
    test::WriteFile(path, c.bytes);
    Conversion r = test::ConvertToEps(dir, path, c.options);
    EXPECT_EQ(r.run.status, c.status) << c.name << ": " << r.run.output;
    EXPECT_TRUE(test::Contains(r.run.output, "Error: " + c.message + "."))
        << c.name << ": " << r.run.output;
    EXPECT_TRUE(test::Contains(r.run.output, c.line)) << c.name << ": " << r.run.output;
    // A refused conversion must not leave an output file behind, whether the header, the options
    // or the palette was at fault.
    EXPECT_FALSE(std::filesystem::exists(r.eps)) << c.name;
  }
}

// ---- The header check and the line decoder, driven directly. ----

TEST(PcxHeader, ParseAndCheck) {
  std::string bytes = Bytes(Bilevel(640, 480, 80, {}));
  PcxHeader h;
  ASSERT_TRUE(ParsePcxHeader(reinterpret_cast<const uint8_t*>(bytes.data()), kPcxHeaderBytes, h));
  EXPECT_EQ(h.Width(), 640);
  EXPECT_EQ(h.Height(), 480);
  EXPECT_EQ(h.bytesPerLine, 80);
  // One byte short of a header must fail even though the memory behind the pointer holds it: the
  // given length decides.
  EXPECT_FALSE(ParsePcxHeader(reinterpret_cast<const uint8_t*>(bytes.data()), kPcxHeaderBytes - 1, h));

  auto header = [](uint8_t bits, uint8_t planes, uint16_t width, uint16_t bpl, uint8_t encoding = 1) {
    PcxHeader h;
    h.manufacturer = 0x0A;
    h.encoding = encoding;
    h.bitsPerPlane = bits;
    h.planes = planes;
    // Width 0 wraps to an xMax of 65535. The table expects -9 for it, as for a width of 40000.
    h.xMax = static_cast<uint16_t>(width - 1);
    h.yMax = 9;
    h.bytesPerLine = bpl;
    return h;
  };
  // Pairs on either side of each limit. At one bit, 17 pixels need 3 bytes a line, so 3 passes and
  // 2 gives -4. The 8 x 2 layout alone gives -8 but with a wrong encoding -10 or -11, which fixes
  // the order of the checks: compression before layout. The 21846 limit applies in colour, and the
  // same header passes in gray.
  const struct {
    PcxHeader h;
    uint16_t colourFlags;
    ResultCode expected;
  } cases[] = {
      {header(1, 1, 17, 3), Gray, 0},          {header(1, 1, 17, 2), Gray, -4},
      {header(1, 1, 17, 3), Colour, -6},       {header(1, 4, 17, 3), Colour, 0},
      {header(1, 4, 17, 2), Colour, -4},       {header(8, 1, 17, 17), Colour, 0},
      {header(8, 1, 17, 16), Gray, -4},        {header(8, 3, 17, 17), Colour, 0},
      {header(8, 3, 21845, 21845), Colour, 0}, {header(8, 3, 21846, 21846), Colour, -9},
      {header(8, 3, 21846, 21846), Gray, 0},   {header(8, 2, 17, 17), Gray, -8},
      {header(8, 2, 17, 17, 0), Gray, -10},    {header(8, 2, 17, 17, 7), Gray, -11},
      {header(1, 1, 0, 3), Gray, -9},          {header(1, 1, 40000, 5000), Gray, -9},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(CheckPcxHeader(cases[i].h, cases[i].colourFlags), cases[i].expected) << "case " << i;

  // Bytes that are present must fit and missing ones are not held against the file, so a lone 0x0A
  // matches, but an empty input does not. With three bytes, version 1 or encoding 2 is enough to
  // fail. The explicit length 2 is needed because a zero byte would otherwise end the string.
  const struct {
    std::string bytes;
    bool matches;
  } signatures[] = {
      {"\x0A", true},          {std::string("\x0A\x00", 2), true},
      {"\x0A\x05\x01", true},  {"\x0A\x03\x01", true},
      {"\x0A\x01\x01", false}, {"\x0A\x05\x02", false},
      {"\x0B\x05\x01", false}, {"", false},
  };
  for (const auto& s : signatures)
    EXPECT_EQ(PcxSignatureMatches(reinterpret_cast<const uint8_t*>(s.bytes.data()), s.bytes.size()),
              s.matches)
        << s.bytes.size();
}

TEST(PcxLineDecoder, LinesAcrossWindowRefills) {
  // A window of 5 bytes: runs and literals cross its refills.
  std::string bytes = std::string("\xC3\x11\x22\xC9\x33\xC0\x44\x55\xC2", 9) + std::string("\x66\x77", 2);
  // The decoder's source is given the raw handle and the buffer, so both are declared before it
  // and outlive it.
  test::UniqueFile in = test::MemoryFile(bytes);
  ByteBuffer buffer;
  // Eleven input bytes cannot fit in two fills of five, so decoding two lines has to refill the
  // window and keep its position.
  ASSERT_TRUE(buffer.Allocate(5));
  PcxLineDecoder d;
  d.source.Reset(in.get(), buffer);
  uint8_t line[6];
  // The line is filled with three 0x11, the literal 0x22 and two 0x33. The other seven of that run
  // are discarded and not carried into the next line.
  ASSERT_EQ(DecodePcxLine(d, line, 6), 0);
  EXPECT_EQ(std::vector<uint8_t>(line, line + 6), (std::vector<uint8_t>{0x11, 0x11, 0x11, 0x22, 0x33, 0x33}));
  EXPECT_FALSE(d.sawLiteralC0);
  // The flag belongs to the decoder, not to one line, and turns true here because this line holds
  // the 0xC0.
  ASSERT_EQ(DecodePcxLine(d, line, 6), 0);  // the run of 9 was cut at 2
  EXPECT_EQ(std::vector<uint8_t>(line, line + 6), (std::vector<uint8_t>{0xC0, 0x44, 0x55, 0x66, 0x66, 0x77}));
  EXPECT_TRUE(d.sawLiteralC0);
  uint8_t before[6];
  std::copy(line, line + 6, before);
  // The input is used up, so the result is 1 instead of 0, and the caller's line must keep its
  // former bytes.
  EXPECT_EQ(DecodePcxLine(d, line, 6), 1);
  EXPECT_EQ(std::vector<uint8_t>(line, line + 6), std::vector<uint8_t>(before, before + 6));
}

// ---- Two-colour pictures print their palette's colours. ----

// The file decoded by netpbm's pcxtoppm, as RGB.
Raster Pcxtoppm(const std::string& pcx) {
  // The expectation comes from a separate decoder, so an error in the reader cannot also enter the
  // expected picture. The result lies beside the input and is replaced when the same path is
  // decoded again.
  const std::string ppm = pcx + ".ppm";
  test::CommandResult r = test::RunCommand("pcxtoppm " + test::ShellQuote(pcx) + " > " + test::ShellQuote(ppm));
  EXPECT_EQ(r.status, 0) << r.output;
  Raster rgb;
  EXPECT_TRUE(test::ReadNetpbm(ppm, rgb)) << pcx;
  return rgb;
}

TEST(PcxReader, TwoColourPalettesPrintTheirColours) {
  test::TempDir dir;
  // Bit pattern of the rows (width 12): 1 bits are palette entry 1.
  const std::vector<uint8_t> rows = test::FromBits("10110000 1111 0000|01001111 0000 0000|11111111 1111 0000");
  RawPcx p = Bilevel(12, 3, 2, {});
  for (uint8_t b : rows) {
    // The bytes B0 F0 4F 00 FF F0 become B0, C1 F0, 4F, 00, C1 FF, C1 F0. A bare 0xF0 would be
    // read as a run of 48.
    if (b >= 0xC0) p.data.push_back(0xC1);
    p.data.push_back(b);
  }
  const struct {
    const char* name;
    std::vector<uint8_t> entries;  // header palette entries 0 and 1
    bool colour;                   // the colours are not grays: /c prints them
  } cases[] = {
      {"left black", {}, false},
      {"black white", {0, 0, 0, 255, 255, 255}, false},
      {"white black", {255, 255, 255, 0, 0, 0}, false},
      {"two grays", {9, 9, 9, 200, 200, 200}, false},
      {"one gray twice", {90, 90, 90, 90, 90, 90}, false},
      {"red blue", {255, 0, 0, 0, 0, 255}, true},
      {"black yellow", {0, 0, 0, 255, 255, 0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the all-black palette, so the case without entries leaves the header
    // untouched.
    RawPcx q = p;
    std::copy(c.entries.begin(), c.entries.end(), q.headerPalette.begin());
    const std::string file = Write(dir, q, "two.pcx");
    const Raster rgb = Pcxtoppm(file);
    const Raster gray = test::GrayOfRgb(rgb);
    EXPECT_EQ(test::ConvertAndCompare(file, {}, gray, kGrayPaths), "");
    // In gray the whole picture is complemented, both entries alike, unlike the colour case below.
    EXPECT_EQ(test::ConvertAndCompare(file, {"/i"}, test::Inverted(gray), kGrayPaths), "");
    EXPECT_EQ(test::ConvertAndCompare(file, {"/zFAX", "/b"}, gray, kGrayPaths), "");
    if (!c.colour) {
      test::CommandResult r = test::RunKestrav({"/c", file, dir.File("refused.ps")});
      // A palette of two grays has no colour output, so /c must end with -6, seen as 250.
      EXPECT_EQ(r.status, 256 - 6) << r.output;
      continue;
    }
    EXPECT_EQ(test::ConvertAndCompare(file, {"/c"}, rgb, kIndexedPaths), "");
    EXPECT_EQ(test::ConvertAndCompare(file, {"/c"}, test::PostScriptGrayOf(rgb), kColourFallbackPaths), "");
    // /i complements palette entry 0, as for every palette picture.
    Raster inverted = rgb;
    // Compares against rgb while changing the copy, so a pixel already complemented is not tested
    // again. For red and blue, red 255,0,0 becomes 0,255,255 and blue stays. Reading entries is
    // valid because the cases that get here list both.
    for (size_t i = 0; i < rgb.pixels.size(); i += 3)
      if (std::equal(&rgb.pixels[i], &rgb.pixels[i] + 3, c.entries.begin()))
        for (int k = 0; k < 3; ++k) inverted.pixels[i + k] = static_cast<uint8_t>(255 - c.entries[k]);
    EXPECT_EQ(test::ConvertAndCompare(file, {"/c", "/i"}, inverted, kIndexedPaths), "");
  }
}

// PIL and netpbm write bilevel PCX files with their own header palettes (PIL
// leaves entries 0 and 1 black); each prints what pcxtoppm shows. (ImageMagick
// 6.9 writes bilevel pictures as 24-bit files.)
TEST(PcxReader, BilevelFilesOfOtherWriters) {
  test::TempDir dir;
  const std::string src = dir.File("src.pbm");
  // Width 37 is 4 x 8 + 5, so the last byte of each row has three unused bits.
  MustRunCommand("convert -size 37x23 gradient:white-black -draw 'circle 18,11 18,3' -monochrome " +
                 test::ShellQuote(src));
  const struct {
    const char* name;
    std::string command;  // SRC, OUT
  } cases[] = {
      {"pil", "/usr/bin/python3 -c \"import sys; from PIL import Image; Image.open(sys.argv[1]).convert('1')"
              ".save(sys.argv[2])\" SRC OUT"},
      {"ppmtopcx", "pnmtopnm -plain SRC | ppmtopcx > OUT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.File(std::string(c.name) + ".pcx");
    std::string cmd = c.command;
    cmd.replace(cmd.find("SRC"), 3, test::ShellQuote(src));
    cmd.replace(cmd.find("OUT"), 3, test::ShellQuote(file));
    MustRunCommand(cmd);
    const Layout l = LayoutOf(test::ReadFile(file));
    // The test is about one-bit files. A writer that chose another layout must fail here and not
    // pass as a picture of a different kind.
    ASSERT_EQ(l.bits * l.planes, 1);
    const Raster gray = test::GrayOfRgb(Pcxtoppm(file));
    EXPECT_EQ(test::ConvertAndCompare(file, {}, gray, kGrayPaths), "");
    EXPECT_EQ(test::ConvertAndCompare(file, {"/i"}, test::Inverted(gray), kGrayPaths), "");
  }
}

// ImageMagick writes a picture with alpha as 8 bits x 4 planes (red, green,
// blue, alpha): it prints composited over white, a x c + (255 - a) x 255 over
// 255 rounded, on ImageMagick's own decoding of the file's straight RGBA.
TEST(PcxReader, RgbaFourPlanesOverWhite) {
  test::TempDir dir;
  const struct {
    const char* name;
    std::string alpha;  // the -fx expression of the alpha channel
    int width, height;
  } cases[] = {{"ramp", "i/w", 37, 23}, {"rows", "j/h", 20, 9}, {"half", "0.5", 7, 3}, {"odd", "(i+j)%3/2", 13, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.File(std::string(c.name) + ".pcx");
    MustRunCommand("convert -size " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                   " gradient:red-blue -fill yellow -draw 'circle 5,3 5,1' -alpha set -channel A -fx '" + c.alpha +
                   "' +channel " + test::ShellQuote(file));
    const Layout l = LayoutOf(test::ReadFile(file));
    ASSERT_EQ(l.bits, 8);
    ASSERT_EQ(l.planes, 4);
    const std::string raw = dir.File("rgba.raw");
    MustRunCommand("convert " + test::ShellQuote(file) + " -depth 8 rgba:" + test::ShellQuote(raw));
    const std::string rgba = test::ReadFile(raw);
    // Fatal, because the loop below reads four bytes per pixel and relies on the size being a
    // multiple of four that matches the raster.
    ASSERT_EQ(rgba.size(), size_t(c.width) * c.height * 4);
    Raster rgb{c.width, c.height, 3, {}};
    for (size_t i = 0; i < rgba.size(); i += 4) {
      // Each byte is made unsigned before the arithmetic, since char may be signed. For component
      // 200 at alpha 128: 25600 + 255 x 127 = 57985, plus 127 is 58112, and divided by 255 gives
      // 227. Alpha 0 gives 255, white.
      const unsigned a = uint8_t(rgba[i + 3]);
      for (int k = 0; k < 3; ++k)
        rgb.pixels.push_back(static_cast<uint8_t>((uint8_t(rgba[i + k]) * a + 255u * (255u - a) + 127u) / 255u));
    }
    EXPECT_EQ(test::ConvertAndCompare(file, {}, test::GrayOfRgb(rgb), kGrayPaths), "");
    EXPECT_EQ(test::ConvertAndCompare(file, {"/i"}, test::Inverted(test::GrayOfRgb(rgb)), kGrayPaths), "");
    EXPECT_EQ(test::ConvertAndCompare(file, {"/c"}, rgb, kRgbPaths), "");
    // Repeats the colour comparison with LZW in binary form, so the composited rows are also
    // checked through another encoding.
    EXPECT_EQ(test::ConvertAndCompare(file, {"/c", "/zLZW", "/b"}, rgb, kRgbPaths), "");
    EXPECT_EQ(test::ConvertAndCompare(file, {"/c"}, test::PostScriptGrayOf(rgb), kColourFallbackPaths), "");
  }
  // Uses the file the first case left in the directory, so the ramp case must stay in the table at
  // 37x23. The line names the alpha layout as Image-RGBA but still counts 16M colours, as for
  // three planes.
  test::CommandResult r = test::RunKestrav({dir.File("ramp.pcx"), dir.File("ramp.ps")});
  EXPECT_TRUE(test::Contains(r.output, "PCX-37x23x16Mc Image-RGBA Compression-RLE\n")) << r.output;
}

}  // namespace
}  // namespace kestrav
