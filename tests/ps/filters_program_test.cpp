// The filters through the program itself: netpbm's files converted with each
// filter and rendered on each path, the buffer limits of one row, and the
// compression ratio line and its warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/document.h"
#include "support/raster_ops.h"
#include "support/render.h"
#include "support/text.h"

namespace kestrav {
namespace {

using test::Bytes;
using test::PsPath;
using test::Raster;

std::string Netpbm(const test::TempDir& dir, const std::string& name, const std::string& command) {
  std::string path = dir.File(name);
  test::CommandResult r = test::RunCommand(command + " > " + test::ShellQuote(path));
  EXPECT_EQ(r.status, 0) << command << ": " << r.output;
  return path;
}

std::string Pnm(const test::TempDir& dir, const std::string& name, const char* magic, int width,
                int height, const Bytes& samples) {
  std::string path = dir.File(name);
  std::string header =
      std::string(magic) + "\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  test::WriteFile(path, header + std::string(samples.begin(), samples.end()));
  return path;
}

std::string Pgm(const test::TempDir& dir, const std::string& name, int width, int height,
                const Bytes& samples) {
  return Pnm(dir, name, "P5", width, height, samples);
}


struct Option {
  const char* filter;
  bool binary;
};
const Option kOptions[] = {{"/zA85", false}, {"/zRLE", false}, {"/zRLE", true}, {"/zLZW", false},
                           {"/zLZW", true},  {"/zFAX", false}, {"/zFAX", true}};

std::vector<std::string> Args(const Option& o, std::vector<std::string> more = {}) {
  std::vector<std::string> args = {o.filter};
  if (o.binary) args.push_back("/b");
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

class FiltersProgramNetpbm : public testing::TestWithParam<Option> {};

TEST_P(FiltersProgramNetpbm, FilesOnEveryPath) {
  const Option& o = GetParam();
  test::TempDir dir;
  std::string pgm = Netpbm(dir, "ramp.pgm", "pgmramp -diag 301 37");
  std::string ppm = Netpbm(dir, "pat.ppm", "ppmpat -madras 83 29");
  std::string pbm = Netpbm(dir, "text.pbm", "pbmtext -builtin fixed 'KESTRAV 1728 pixels' | pnmpad -white -width 1728");
  Raster gray, rgb, bilevel;
  ASSERT_TRUE(test::ReadNetpbm(pgm, gray));
  ASSERT_TRUE(test::ReadNetpbm(ppm, rgb));
  ASSERT_TRUE(test::ReadNetpbm(pbm, bilevel));
  ASSERT_EQ(bilevel.width, 1728);
  EXPECT_EQ(test::ConvertAndCompare(pgm, Args(o), gray, {PsPath::Level2, PsPath::Level1}), "");
  // A PBM prints as netpbm shows it (a 1 bit is black).
  EXPECT_EQ(test::ConvertAndCompare(pbm, Args(o), bilevel, {PsPath::Level2, PsPath::Level1}), "");
  EXPECT_EQ(test::ConvertAndCompare(ppm, Args(o, {"/c"}), rgb, {PsPath::Level2, PsPath::Level1}), "");
  EXPECT_EQ(test::ConvertAndCompare(ppm, Args(o, {"/c"}), test::PostScriptGrayOf(rgb),
                                    {PsPath::Level2NoColourImage, PsPath::Level1NoColourImage}),
            "");
}

INSTANTIATE_TEST_SUITE_P(EveryFilter, FiltersProgramNetpbm, testing::ValuesIn(kOptions),
                         [](const testing::TestParamInfo<Option>& info) {
                           return std::string(info.param.filter + 2) + (info.param.binary ? "Binary" : "Ascii");
                         });

TEST(FiltersProgram, OnePixelWidePictures) {
  // The smallest rows give the encoders their largest growth (a 1-byte
  // RunLength row makes 2 bytes, a 1-byte fax row up to 6).
  test::TempDir dir;
  Bytes samples = test::Noise(40, 1);
  samples[3] = 0x55;
  samples[4] = 0xAA;
  std::string pgm = Pgm(dir, "column.pgm", 1, 40, samples);
  Raster expected{1, 40, 1, samples};
  for (const Option& o : kOptions) {
    SCOPED_TRACE(std::string(o.filter) + (o.binary ? " /b" : ""));
    EXPECT_EQ(test::ConvertAndCompare(pgm, Args(o), expected, {PsPath::Level2, PsPath::Level1}), "");
  }
}

TEST(FiltersProgram, RowSizeLimits) {
  test::TempDir dir;
  // A 13,000-byte row: with /zFAX its ASCII85 buffer would pass 65535 bytes.
  Bytes rows(13000, 0xFF);  // one white run of 104,000 pixels
  Bytes noise = test::Noise(6500, 2);
  rows.insert(rows.end(), 6500, 0x00);
  rows.insert(rows.end(), noise.begin(), noise.end());
  std::string wide = Pgm(dir, "wide.pgm", 13000, 2, rows);
  std::string out = dir.File("wide.ps");
  test::CommandResult r = test::RunKestrav({"/zFAX", wide, out});
  EXPECT_EQ(r.status, 256 - 19) << r.output;
  EXPECT_TRUE(test::Contains(r.output, "Error: Internal memory error. Do use another filter.\n"))
      << r.output;
  EXPECT_FALSE(std::ifstream(out).good()) << "no half-written output";
  // The same row in a binary document fits, and prints.
  EXPECT_EQ(test::ConvertAndCompare(wide, {"/zFAX", "/b"}, Raster{13000, 2, 1, rows},
                                    {PsPath::Level2, PsPath::Level1}),
            "");

  // A row of 50,001 bytes with /zRLE /b: the RunLength buffer itself is too
  // large.
  std::string wider = Pnm(dir, "wider.ppm", "P6", 16667, 1, test::Noise(50001, 3));
  r = test::RunKestrav({"/zRLE", "/b", "/c", wider, out});
  EXPECT_EQ(r.status, 256 - 19) << r.output;
  EXPECT_FALSE(std::ifstream(out).good());
  // Any row length with /zHEX.
  r = test::RunKestrav({"/zHEX", "/c", wider, out});
  EXPECT_EQ(r.status, 0) << r.output;
}

TEST(FiltersProgram, CompressionRatioAndItsWarning) {
  test::TempDir dir;
  std::string noise = Pgm(dir, "noise.pgm", 1, 300, test::Noise(300, 4));
  struct Case {
    std::vector<std::string> options;
    const char* ratio;  // the ratio line's end, or nullptr for none
    bool warns;
  };
  const Case cases[] = {
      // ASCIIHex doubles the data exactly: 2.00 is not above the limit.
      {{"/zHEX", "/cr"}, "Image size: 300 PostScript size: 600 Ratio: 1.00:2.00\n", false},
      // One-byte RunLength rows make 2 bytes each, then ASCII85 adds a quarter.
      {{"/zRLE", "/cr"}, nullptr, true},
      {{"/zRLE", "/cr", "/wo"}, nullptr, false},
      {{"/zRLE"}, nullptr, true},
      {{"/zFAX", "/b"}, nullptr, true},
      {{"/zLZW", "/b", "/wo"}, nullptr, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back(noise);
    args.push_back(dir.File("o" + std::to_string(n++) + ".ps"));
    test::CommandResult r = test::RunKestrav(args);
    std::string what;
    for (const auto& a : c.options) what += a + " ";
    EXPECT_EQ(r.status, 0) << what << r.output;
    EXPECT_EQ(r.output.find("Warning: Compression type is not effective.\n") != std::string::npos, c.warns)
        << what << r.output;
    if (c.ratio != nullptr) {
      EXPECT_TRUE(test::Contains(r.output, c.ratio)) << what << r.output;
    }
    bool showsRatio = std::find(c.options.begin(), c.options.end(), "/cr") != c.options.end();
    EXPECT_EQ(r.output.find("Ratio: 1.00:") != std::string::npos, showsRatio) << what << r.output;
    EXPECT_TRUE(test::Contains(r.output, "All done !\n")) << what << r.output;
  }
}

}  // namespace
}  // namespace kestrav
