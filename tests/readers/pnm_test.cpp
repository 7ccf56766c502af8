#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "support/document.h"
#include "support/raster_ops.h"
#include "support/render.h"
#include "support/bytes.h"
#include "support/text.h"

namespace kestrav {
namespace {

using test::PsPath;
using test::GrayOfRgb;
using test::Inverted;
using test::Raster;

const std::vector<PsPath> kGrayPaths = {PsPath::Level2, PsPath::Level1};
const std::vector<PsPath> kColourPaths = {PsPath::Level2, PsPath::Level1};
const std::vector<PsPath> kGrayFallbackPaths = {PsPath::Level2NoColourImage, PsPath::Level1NoColourImage};

std::string Netpbm(const test::TempDir& dir, const std::string& name, const std::string& command) {
  std::string path = dir.File(name);
  test::CommandResult r = test::RunCommand(command + " > " + test::ShellQuote(path));
  EXPECT_EQ(r.status, 0) << command << ": " << r.output;
  return path;
}



// A P5/P6 file of our own: header text, then the sample bytes.
std::string Pnm(const std::string& header, const std::vector<uint8_t>& samples) {
  return header + std::string(samples.begin(), samples.end());
}

using test::Noise;

TEST(PnmReader, NetpbmFilesRenderExactly) {
  test::TempDir dir;
  std::string pgm = Netpbm(dir, "ramp.pgm", "pgmramp -diag 37 23");
  std::string ppm = Netpbm(dir, "pat.ppm", "ppmpat -madras 41 19");
  std::string pbm = Netpbm(dir, "dots.pbm", "pgmramp -lr 29 11 | pgmtopbm -fs");
  Raster gray, rgb, bits;
  ASSERT_TRUE(test::ReadNetpbm(pgm, gray));
  ASSERT_TRUE(test::ReadNetpbm(ppm, rgb));
  ASSERT_TRUE(test::ReadNetpbm(pbm, bits));

  EXPECT_EQ(test::ConvertAndCompare(pgm, {}, gray, kGrayPaths), "");
  EXPECT_EQ(test::ConvertAndCompare(pgm, {"/i"}, Inverted(gray), kGrayPaths), "");
  EXPECT_EQ(test::ConvertAndCompare(ppm, {}, GrayOfRgb(rgb, false), kGrayPaths), "");
  EXPECT_EQ(test::ConvertAndCompare(ppm, {"/c"}, rgb, kColourPaths), "");
  EXPECT_EQ(test::ConvertAndCompare(ppm, {"/c"}, GrayOfRgb(rgb, true), kGrayFallbackPaths), "");
  EXPECT_EQ(test::ConvertAndCompare(ppm, {"/c", "/L2"}, rgb, {PsPath::Level2}), "");
  // PBM bits are sent as stored and a 1 prints white: netpbm's black is white
  // here unless /i is given.
  EXPECT_EQ(test::ConvertAndCompare(pbm, {}, Inverted(bits), kGrayPaths), "");
  EXPECT_EQ(test::ConvertAndCompare(pbm, {"/i"}, bits, kGrayPaths), "");
  EXPECT_EQ(test::ConvertAndCompare(pbm, {"/L2"}, Inverted(bits), {PsPath::Level2}), "");
}

TEST(PnmReader, ColourWithInversionWarns) {
  test::TempDir dir;
  std::string ppm = Netpbm(dir, "pat.ppm", "ppmpat -gingham2 10 10");
  Raster rgb;
  ASSERT_TRUE(test::ReadNetpbm(ppm, rgb));
  EXPECT_EQ(test::ConvertAndCompare(ppm, {"/c", "/i"}, rgb, kColourPaths), "");
  test::CommandResult r = test::RunKestrav({"/c", "/i", ppm, dir.File("x.ps")});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(test::Contains(r.output, "Warning: Output file has RGB format. Inversion is not applicable.\n"));
}

TEST(PnmReader, HeaderForms) {
  test::TempDir dir;
  std::vector<uint8_t> samples = Noise(6 * 4, 3);
  for (auto& s : samples) s &= 15;
  struct Case {
    const char* header;
  } cases[] = {
      {"P5\n# a comment with several words\n6 4\n255\n"},
      {"P5 6 4 15\n"},  // samples are sent unscaled
      {"P5\n#\r6 4 255\n"},
  };
  for (const auto& c : cases) {
    std::string path = dir.File("h.pgm");
    test::WriteFile(path, Pnm(c.header, samples));
    EXPECT_EQ(test::ConvertAndCompare(path, {}, Raster{6, 4, 1, samples}, kGrayPaths), "") << c.header;
  }
}

TEST(PnmReader, Refusals) {
  test::TempDir dir;
  struct Case {
    std::string bytes;
    int status;
    const char* message;
    bool describes;
  } cases[] = {
      {"P5 4 2 65535\n" + std::string(16, 'x'), 244, "Error: Invalid header parameters.\n", false},
      {"P5 4 2 0\n" + std::string(8, 'x'), 244, "Error: Invalid header parameters.\n", false},
      {"P3 1 1 255\n1 2 3\n", 243, "Error: PxM is ASCII type. Unsupported.\n", false},
      {"P5 0 2 255\n", 247, "Error: Invalid dimension parameters.\n", true},
      {"P5 4 0 255\n", 247, "Error: Invalid dimension parameters.\n", true},
      {"P5 -4 2 255\n", 247, "Error: Invalid dimension parameters.\n", true},
      {"P6 21846 1 255\n", 247, "Error: Invalid dimension parameters.\n", true},
      {"P5 70000 1 255\n", 247, "Error: Invalid dimension parameters.\n", true},
      {"P5 " + std::string(81, '1') + " 2 255\n", 244, "Error: Invalid header parameters.\n", false},
      {"P5\n# the file ends in here", 251, "Error: Image file is truncated.\n", false},
      {"P", 251, "Error: Image file is truncated.\n", false},
      {"P5 4 2 255\n" + std::string(8, 'x'), 250, "Error: Image is Gray or biLevel. Option /c is not available.\n", true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    std::string in = dir.File("bad.pgm"), out = dir.File("bad.ps");
    test::WriteFile(in, c.bytes);
    std::vector<std::string> args;
    if (c.status == 250) args.push_back("/c");
    args.push_back(in);
    args.push_back(out);
    test::CommandResult r = test::RunKestrav(args);
    EXPECT_EQ(r.status, c.status) << i << ": " << r.output;
    EXPECT_TRUE(test::Contains(r.output, c.message)) << i << ": " << r.output;
    EXPECT_EQ(r.output.find("PGM-") != std::string::npos || r.output.find("PPM-") != std::string::npos,
              c.describes)
        << i << ": " << r.output;
    EXPECT_FALSE(std::filesystem::exists(out)) << i;
  }
}

TEST(PnmReader, OtherMagicGoesOn) {
  test::TempDir dir;
  std::string in = dir.File("p7.pam"), out = dir.File("p7.ps");
  // (The third byte is no Targa image type either.)
  test::WriteFile(in, std::string("P7_WIDTH 1 HEIGHT 1\n"));
  test::CommandResult r = test::RunKestrav({in, out});
  EXPECT_EQ(r.status, 235);
  EXPECT_TRUE(test::Contains(r.output, "Error: Couldn't translate to PostScript file - "));
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(PnmReader, TruncatedDataGivesFillerRows) {
  test::TempDir dir;
  std::vector<uint8_t> rgb = Noise(7 * 3 * 5, 11);
  std::string path = dir.File("cut.ppm");
  // Two whole rows and part of the third.
  test::WriteFile(path, Pnm("P6 7 5 255\n", std::vector<uint8_t>(rgb.begin(), rgb.begin() + 7 * 3 * 2 + 5)));
  Raster expected{7, 5, 3, std::vector<uint8_t>(7 * 3 * 5, 0)};
  std::copy(rgb.begin(), rgb.begin() + 7 * 3 * 2, expected.pixels.begin());
  for (const auto& options : std::vector<std::vector<std::string>>{{"/c"}, {"/c", "/L2"}})
    EXPECT_EQ(test::ConvertAndCompare(path, options, expected, {PsPath::Level2}, 0), "");
  EXPECT_EQ(test::ConvertAndCompare(path, {"/c"}, expected, kColourPaths, 0), "");
  test::CommandResult r = test::RunKestrav({"/c", path, dir.File("cut.ps")});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(test::Contains(r.output, "Warning: Unexpected EOF encountered.\nAll done !\n"))
      << r.output;
}

TEST(PnmReader, DescriptionLines) {
  test::TempDir dir;
  struct Case {
    std::string bytes, line;
  } cases[] = {
      {"P4 10 2\n" + std::string(4, '\0'), "PBM-10x2x2g Image-biLevel Compression-No\n"},
      {"P5 3 2 255\n" + std::string(6, 'a'), "PGM-3x2x256g Image-Gray Compression-No\n"},
      {"P6 3 2 255\n" + std::string(18, 'a'), "PPM-3x2x16Mc Image-RGB Compression-No\n"},
  };
  for (const auto& c : cases) {
    std::string in = dir.File("d.pnm");
    test::WriteFile(in, c.bytes);
    test::CommandResult r = test::RunKestrav({in, dir.File("d.ps")});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(test::Contains(r.output, c.line)) << r.output;
    std::filesystem::remove(dir.File("d.ps"));
  }
}

TEST(PnmReader, BinaryRefusedWithHex) {
  test::TempDir dir;
  std::string in = dir.File("g.pgm");
  test::WriteFile(in, std::string("P5 1 1 255\n\x10"));
  test::CommandResult r = test::RunKestrav({"/b", in, dir.File("g.ps")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(test::Contains(r.output, "Error: Both options /zHEX (or /zA85) and /b is not available.\n"));
}

}  // namespace
}  // namespace kestrav
