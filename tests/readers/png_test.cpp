#include "readers/png.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "readers/reader.h"
#include "support/document.h"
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

const std::vector<PsPath> kPaths = {PsPath::Level2, PsPath::Level1};
const std::vector<PsPath> kColourFallbackPaths = {PsPath::Level2NoColourImage, PsPath::Level1NoColourImage};

const std::string kPngFiles = std::string(KESTRAV_TEST_DATA) + "/../readers/png_files.py";

// A PNG written by a tool users have (see png_files.py for each case's
// recipe) and PIL's decoding of it over white. False when the case's tool is
// not installed.
struct ToolPng {
  std::string png;
  Raster colour;     // what colour mode prints
  uint8_t depth = 0;       // IHDR bit depth
  uint8_t colourType = 0;  // IHDR colour type
};

bool MakeToolPng(const test::TempDir& dir, const std::string& name, int width, int height, ToolPng& out) {
  test::CommandResult r = test::RunCommand("/usr/bin/python3 " + test::ShellQuote(kPngFiles) + " " + name + " " +
                                           std::to_string(width) + " " + std::to_string(height) + " " +
                                           test::ShellQuote(dir.path()));
  if (r.status == 77) return false;
  EXPECT_EQ(r.status, 0) << name << ": " << r.output;
  out.png = dir.File("in.png");
  EXPECT_TRUE(test::ReadNetpbm(dir.File("ref.ppm"), out.colour)) << name;
  const std::string bytes = test::ReadFile(out.png);
  EXPECT_GT(bytes.size(), 26u);
  if (bytes.size() > 26) {
    out.depth = static_cast<uint8_t>(bytes[24]);
    out.colourType = static_cast<uint8_t>(bytes[25]);
  }
  return true;
}

// What gray mode prints: gray pictures their own levels (at the file's depth,
// or 8 bits with alpha), RGB the program's gray of the colour, palette
// pictures the gray of each entry kept at the file's depth (a two-colour
// picture, black and white, or 8-bit gray).
Raster ExpectedGray(const ToolPng& p) {
  Raster g{p.colour.width, p.colour.height, 1, {}};
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x) {
      const uint8_t r = p.colour.At(x, y, 0), gr = p.colour.At(x, y, 1), b = p.colour.At(x, y, 2);
      uint8_t v = r;
      if (p.colourType == 2 || p.colourType == 6 || (p.colourType == 3 && p.depth == 1)) v = GrayOf(r, gr, b);
      if (p.colourType == 3 && p.depth > 1) {
        const unsigned levels = (1u << p.depth) - 1;
        v = static_cast<uint8_t>((GrayOf(r, gr, b) >> (8 - p.depth)) * 255u / levels);
      }
      g.pixels.push_back(v);
    }
  return g;
}

// The tools' two-colour palette files here all have colours that are not gray.
bool GrayOnly(const ToolPng& p) { return p.colourType == 0 || p.colourType == 4; }

// A warning of the reader (the program's own remarks on the filter aside).
bool ReaderWarned(const std::string& output) {
  return output.find("Warning: Image") != std::string::npos ||
         output.find("Warning: Unexpected") != std::string::npos ||
         output.find("Warning: Output") != std::string::npos;
}

struct ToolCase {
  std::string name;  // a case of png_files.py
  int width, height;
  // Exit status with /c and Fax data: an RGB row of 6000 pixels is more than
  // the Fax encoder's 16-bit buffer may take (the row output's -19).
  int faxColourStatus = 0;
};

void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

class PngToolFiles : public ::testing::TestWithParam<std::tuple<ToolCase, Encoding>> {};

TEST_P(PngToolFiles, PrintAsPilDecodes) {
  const ToolCase& c = std::get<0>(GetParam());
  const std::vector<std::string>& encoding = std::get<1>(GetParam()).options;
  test::TempDir dir;
  ToolPng p;
  if (!MakeToolPng(dir, c.name, c.width, c.height, p)) GTEST_SKIP() << "tool missing for " << c.name;
  const Raster gray = ExpectedGray(p);

  test::EpsConversion r = test::ConvertToEps(dir, p.png, encoding);
  ASSERT_EQ(r.run.status, 0) << r.run.output;
  EXPECT_FALSE(ReaderWarned(r.run.output)) << r.run.output;
  EXPECT_EQ(test::RenderAndCompare(r.eps, gray, kPaths), "") << "gray";

  // /i complements gray data; a palette picture of 2 bits or more has its
  // entry 0 complemented instead (its own tests below).
  const bool hex = encoding.front() == "/zHEX";
  if (hex && (p.colourType != 3 || p.depth == 1)) {
    std::vector<std::string> opts = encoding;
    opts.push_back("/i");
    r = test::ConvertToEps(dir, p.png, opts);
    ASSERT_EQ(r.run.status, 0) << r.run.output;
    EXPECT_EQ(test::RenderAndCompare(r.eps, test::Inverted(gray), kPaths), "") << "/i";
  }

  std::vector<std::string> opts = encoding;
  opts.push_back("/c");
  r = test::ConvertToEps(dir, p.png, opts);
  if (c.faxColourStatus != 0 && encoding.front() == "/zFAX") {
    EXPECT_EQ(r.run.status, c.faxColourStatus) << r.run.output;
    return;
  }
  if (GrayOnly(p)) {
    EXPECT_EQ(r.run.status, 250) << r.run.output;
    EXPECT_TRUE(test::Contains(r.run.output, "Option /c is not available")) << r.run.output;
    return;
  }
  ASSERT_EQ(r.run.status, 0) << r.run.output;
  EXPECT_FALSE(ReaderWarned(r.run.output)) << r.run.output;
  EXPECT_EQ(test::RenderAndCompare(r.eps, p.colour, kPaths), "") << "/c";
  if (p.colourType != 3) {
    EXPECT_EQ(test::RenderAndCompare(r.eps, test::PostScriptGrayOf(p.colour), kColourFallbackPaths), "")
        << "/c on the gray fallback";
  }
}

const ToolCase kToolCases[] = {
    {"pil_gray1", 21, 7},
    {"pnm_gray2", 13, 9},
    {"pnm_gray4", 11, 6},
    {"pil_gray8", 17, 5},
    {"convert_gray8", 9, 9},
    {"pnm_gray16", 15, 4},
    {"pil_gray8_trns", 19, 6},
    {"pil_gray_alpha8", 10, 7},
    {"pnm_gray_alpha16", 9, 5},
    {"pil_rgb8", 23, 7},
    {"convert_rgb8", 12, 8},
    {"pnm_rgb8", 9, 11},  // pnmtopng stores few colours as a palette
    {"pnm_rgb16", 7, 5},
    {"convert_rgb16", 13, 4},
    {"pil_rgba8", 11, 9},
    {"convert_rgba8", 14, 6},
    {"pnm_rgba16", 9, 7},
    {"pil_rgb8_trns", 13, 5},
    {"pnm_rgb8_trns", 10, 6},
    {"pil_palette2", 19, 5},
    {"pil_palette4", 13, 7},
    {"pil_palette16", 11, 6},
    {"pil_palette256", 37, 9},
    {"pil_palette4_trns", 9, 4},
    {"pil_palette16_trns", 15, 3},
    {"pil_palette256_trns", 33, 5},
    {"convert_palette", 21, 10},
    {"pil_gray1_1x1", 1, 1},
    {"pil_rgb8_1x1", 1, 1},
    {"pil_palette16_1x1", 1, 1},
    // Interlaced: every pass holds some rows and columns only when the
    // picture is at least 8 by 8; smaller ones have empty passes.
    {"convert_gray8_interlaced", 19, 13},
    {"pnm_gray2_interlaced", 11, 10},
    {"pnm_gray16_interlaced", 9, 9},
    {"pnm_gray_alpha16_interlaced", 10, 11},
    {"convert_rgb8_interlaced", 17, 12},
    {"convert_rgb8_interlaced_3x2", 3, 2},
    {"convert_gray8_interlaced_1x1", 1, 1},
    {"pnm_rgb16_interlaced", 9, 8},
    {"convert_rgba8_interlaced", 13, 9},
    {"pnm_rgba16_interlaced", 12, 9},
    {"pnm_rgb8_trns_interlaced", 14, 10},
    {"pil_palette2_interlaced", 21, 9},
    {"pil_palette4_interlaced", 13, 11},
    {"pil_palette16_trns_interlaced", 11, 9},
    {"convert_palette_interlaced", 19, 10},
    // Wide rows: 18000 bytes of RGB, 6000 gray samples.
    {"pil_rgb8_6000x3", 6000, 3, 237},
    {"pil_rgba8_6000x2", 6000, 2, 237},
    {"pnm_gray4_6000x2", 6000, 2},
    {"convert_gray8_interlaced_6000x9", 6000, 9},
};
const ToolCase kToolBinaryCases[] = {kToolCases[3], kToolCases[9], kToolCases[14], kToolCases[22],
                                     kToolCases[34]};

INSTANTIATE_TEST_SUITE_P(Options, PngToolFiles,
                         ::testing::Combine(::testing::ValuesIn(kToolCases), ::testing::ValuesIn(kEncodings)),
                         CaseName<ToolCase>);
INSTANTIATE_TEST_SUITE_P(Binary, PngToolFiles,
                         ::testing::Combine(::testing::ValuesIn(kToolBinaryCases),
                                            ::testing::ValuesIn(kBinaryEncodings)),
                         CaseName<ToolCase>);

// An interlaced picture too large for the row store in memory: assembled in
// a temporary file (1200 x 1200 RGB is 4.3 MB of rows).
const ToolCase kLargeInterlacedCases[] = {{"convert_rgb8_interlaced_1200x1200", 1200, 1200}};
INSTANTIATE_TEST_SUITE_P(TemporaryFile, PngToolFiles,
                         ::testing::Combine(::testing::ValuesIn(kLargeInterlacedCases),
                                            ::testing::Values(kEncodings[2])),
                         CaseName<ToolCase>);

}  // namespace
}  // namespace kestrav
