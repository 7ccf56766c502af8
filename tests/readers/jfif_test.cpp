#include "readers/jfif.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "readers/reader.h"
#include "support/document.h"
#include "support/render.h"

namespace kestrav {
namespace {

using test::PsPath;
using test::Raster;

// Whether a filter's data prints exactly in this build, on both paths: a
// small PGM picture is the probe.
bool FilterPrints(const std::string& filter) {
  test::TempDir dir;
  std::string pgm = dir.File("probe.pgm");
  test::WriteFile(pgm, std::string("P5\n3 2\n255\n\x00\x40\x80\xC0\xFF\x10", 17));
  Raster r{3, 2, 1, {0x00, 0x40, 0x80, 0xC0, 0xFF, 0x10}};
  return test::ConvertAndCompare(pgm, {filter}, r, {PsPath::Level2, PsPath::Level1}) == "";
}

// The data filters conversions are tried with: ASCIIHex, and every other one
// that prints in this build.
const std::vector<std::string>& Filters() {
  static const std::vector<std::string> filters = [] {
    std::vector<std::string> f = {"/zHEX"};
    for (const char* z : {"/zRLE", "/zLZW", "/zFAX", "/zA85"})
      if (FilterPrints(z)) f.push_back(z);
    return f;
  }();
  return filters;
}

const std::vector<PsPath> kPaths = {PsPath::Level2, PsPath::Level1};
const std::vector<PsPath> kColourFallbackPaths = {PsPath::Level2NoColourImage, PsPath::Level1NoColourImage};

// A smooth RGB picture with some noise: JPEG's kind of picture.
std::string SourcePpm(const test::TempDir& dir, int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      s += static_cast<char>(x * 255 / std::max(1, width - 1));
      s += static_cast<char>(y * 255 / std::max(1, height - 1));
      s += static_cast<char>(rng() % 64 + 96);
    }
  std::string path = dir.File("src.ppm");
  test::WriteFile(path, s);
  return path;
}

std::string Shell(const std::string& command) {
  test::CommandResult r = test::RunCommand(command);
  EXPECT_EQ(r.status, 0) << command << ": " << r.output;
  return r.output;
}

// libjpeg's own decoding of a file, through djpeg: the pixels the document
// must print (gray: libjpeg's gray conversion).
Raster Djpeg(const test::TempDir& dir, const std::string& jpeg, bool gray) {
  std::string out = dir.File(gray ? "ref.pgm" : "ref.ppm");
  test::RunCommand(std::string("djpeg ") + (gray ? "-grayscale -pnm " : "-ppm ") + test::ShellQuote(jpeg) +
                   " > " + test::ShellQuote(out));
  Raster r;
  EXPECT_TRUE(test::ReadNetpbm(out, r)) << jpeg;
  return r;
}

Raster Inverted(Raster r) {
  for (auto& v : r.pixels) v = static_cast<uint8_t>(~v);
  return r;
}

Raster PostScriptGrayOf(const Raster& rgb) {
  Raster g{rgb.width, rgb.height, 1, {}};
  for (size_t i = 0; i < rgb.pixels.size(); i += 3)
    g.pixels.push_back(test::PostScriptGray(rgb.pixels[i], rgb.pixels[i + 1], rgb.pixels[i + 2]));
  return g;
}

struct Conversion {
  test::CommandResult run;
  std::string eps;
};

Conversion Convert(const test::TempDir& dir, const std::string& input, std::vector<std::string> options) {
  Conversion c;
  c.eps = dir.File("out.eps");
  std::remove(c.eps.c_str());
  options.push_back("/sEPS");
  options.push_back(input);
  options.push_back(c.eps);
  c.run = test::RunKestrav(options);
  return c;
}

struct CjpegCase {
  std::string name;
  int width, height;
  std::string options;
  bool grayFile;
  bool binary;
};

class JfifCjpegFiles : public ::testing::TestWithParam<CjpegCase> {};

TEST_P(JfifCjpegFiles, PrintExactly) {
  const CjpegCase& c = GetParam();
  test::TempDir dir;
  std::string ppm = SourcePpm(dir, c.width, c.height, static_cast<unsigned>(c.width)), jpeg = dir.File("c.jpg");
  Shell("cjpeg " + c.options + " " + test::ShellQuote(ppm) + " > " + test::ShellQuote(jpeg));
  const Raster gray = Djpeg(dir, jpeg, true);
  const Raster colour = c.grayFile ? Raster{} : Djpeg(dir, jpeg, false);
  std::vector<std::vector<std::string>> optionSets;
  for (const std::string& filter : Filters()) {
    optionSets.push_back({filter});
    if (c.binary && filter != "/zHEX" && filter != "/zA85") optionSets.push_back({filter, "/b"});
  }
  for (const auto& opts : optionSets) {
    std::string what = "cjpeg " + c.options;
    for (const auto& o : opts) what += " " + o;
    Conversion r = Convert(dir, jpeg, opts);
    ASSERT_EQ(r.run.status, 0) << what << r.run.output;
    EXPECT_EQ(r.run.output.find("Warning: Image"), std::string::npos) << what << r.run.output;
    EXPECT_EQ(test::RenderAndCompare(r.eps, gray, kPaths), "") << what;
    if (c.grayFile) continue;
    std::vector<std::string> colourOpts = opts;
    colourOpts.push_back("/c");
    r = Convert(dir, jpeg, colourOpts);
    ASSERT_EQ(r.run.status, 0) << what << r.run.output;
    EXPECT_EQ(r.run.output.find("Warning: Image"), std::string::npos) << what << r.run.output;
    EXPECT_EQ(test::RenderAndCompare(r.eps, colour, kPaths), "") << what << " /c";
    EXPECT_EQ(test::RenderAndCompare(r.eps, PostScriptGrayOf(colour), kColourFallbackPaths), "") << what << " /c";
  }
  Conversion r = Convert(dir, jpeg, {"/i"});
  ASSERT_EQ(r.run.status, 0) << r.run.output;
  EXPECT_EQ(test::RenderAndCompare(r.eps, Inverted(gray), kPaths), "") << "/i";
  if (c.grayFile) return;
  // /i does not apply to RGB output.
  r = Convert(dir, jpeg, {"/c", "/i"});
  ASSERT_EQ(r.run.status, 0) << r.run.output;
  EXPECT_NE(r.run.output.find("Warning: Output file has RGB format. Inversion is not applicable."),
            std::string::npos)
      << r.run.output;
  EXPECT_EQ(test::RenderAndCompare(r.eps, colour, {PsPath::Level2}), "") << "/c /i";
}

INSTANTIATE_TEST_SUITE_P(
    Options, JfifCjpegFiles,
    ::testing::Values(CjpegCase{"Colour", 37, 21, "", false, true},
                      CjpegCase{"Quality95", 16, 16, "-quality 95", false, false},
                      CjpegCase{"Progressive", 29, 11, "-progressive", false, true},
                      CjpegCase{"NoSubsampling", 23, 17, "-sample 1x1", false, false},
                      CjpegCase{"Gray", 31, 9, "-grayscale", true, true},
                      CjpegCase{"GrayProgressive", 19, 13, "-grayscale -progressive", true, false}),
    [](const ::testing::TestParamInfo<CjpegCase>& i) { return i.param.name; });

TEST(JfifReader, DescriptionLinesAndProgress) {
  test::TempDir dir;
  std::string ppm = SourcePpm(dir, 37, 21, 5), colour = dir.File("c.jpg"), gray = dir.File("g.jpg");
  Shell("cjpeg " + test::ShellQuote(ppm) + " > " + test::ShellQuote(colour));
  Shell("cjpeg -grayscale " + test::ShellQuote(ppm) + " > " + test::ShellQuote(gray));
  Conversion r = Convert(dir, colour, {});
  EXPECT_NE(r.run.output.find("JFIF-37x21x16Mc Image-YCbCr Compression-JPEG\n/  5%\r\\ 10%\r"), std::string::npos)
      << r.run.output;
  // A gray file with /c is refused after its description line.
  r = Convert(dir, gray, {"/c"});
  EXPECT_EQ(r.run.status, 256 - 6) << r.run.output;
  EXPECT_NE(r.run.output.find("JFIF-37x21x256g Image-Gray Compression-JPEG\n"), std::string::npos) << r.run.output;
  EXPECT_NE(r.run.output.find("Error: Image is Gray or biLevel. Option /c is not available."), std::string::npos)
      << r.run.output;
  EXPECT_FALSE(std::filesystem::exists(r.eps));
}

TEST(JfifReader, CmykFileIsRefused) {
  test::TempDir dir;
  std::string ppm = SourcePpm(dir, 12, 8, 6), jpeg = dir.File("cmyk.jpg");
  Shell("convert " + test::ShellQuote(ppm) + " -colorspace CMYK " + test::ShellQuote(jpeg));
  Conversion r = Convert(dir, jpeg, {"/c"});
  EXPECT_EQ(r.run.status, 256 - 3) << r.run.output;
  // ImageMagick stores CMYK with Adobe's YCCK transform.
  EXPECT_TRUE(r.run.output.find("JFIF-12x8x16Mc Image-YCCK Compression-JPEG\n") != std::string::npos ||
              r.run.output.find("JFIF-12x8x16Mc Image-CMYK Compression-JPEG\n") != std::string::npos)
      << r.run.output;
  EXPECT_NE(r.run.output.find("Error: Unsupported image subtype."), std::string::npos) << r.run.output;
  EXPECT_FALSE(std::filesystem::exists(r.eps));
  // libjpeg makes no gray from CMYK: it fails when decompression starts.
  r = Convert(dir, jpeg, {});
  EXPECT_EQ(r.run.status, 256 - 4) << r.run.output;
  EXPECT_NE(r.run.output.find("Error: Image file is malformed."), std::string::npos) << r.run.output;
  EXPECT_FALSE(std::filesystem::exists(r.eps));
}

TEST(JfifReader, TruncatedFileGivesAllRowsAndWarning) {
  test::TempDir dir;
  std::string ppm = SourcePpm(dir, 64, 48, 7), jpeg = dir.File("full.jpg"), cut = dir.File("cut.jpg");
  Shell("cjpeg " + test::ShellQuote(ppm) + " > " + test::ShellQuote(jpeg));
  std::string bytes = test::ReadFile(jpeg);
  // Cut in the middle of the entropy-coded data, after the start of scan.
  const size_t scan = bytes.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  test::WriteFile(cut, bytes.substr(0, scan + (bytes.size() - scan) / 2));
  for (bool colour : {false, true}) {
    Raster expected = Djpeg(dir, cut, !colour);
    std::vector<std::string> opts;
    if (colour) opts.push_back("/c");
    Conversion r = Convert(dir, cut, opts);
    ASSERT_EQ(r.run.status, 0) << r.run.output;
    EXPECT_NE(r.run.output.find("Warning: Image file may be malformed."), std::string::npos) << r.run.output;
    EXPECT_EQ(r.run.output.find("Premature"), std::string::npos) << "a libjpeg message was shown";
    EXPECT_EQ(test::RenderAndCompare(r.eps, expected, kPaths), "") << colour;
  }
}

TEST(JfifReader, Refusals) {
  test::TempDir dir;
  std::string ppm = SourcePpm(dir, 8, 8, 8), jpeg = dir.File("ok.jpg");
  Shell("cjpeg " + test::ShellQuote(ppm) + " > " + test::ShellQuote(jpeg));
  std::string good = test::ReadFile(jpeg);
  const struct {
    std::string name, bytes;
    int status;
    std::string message;
  } cases[] = {
      {"one byte", std::string("\xFF", 1), 256 - 4, "Image file is malformed"},
      {"marker only", std::string("\xFF\xD8", 2), 256 - 4, "Image file is malformed"},
      {"garbage header", std::string("\xFF\xD8\xFF\x01garbage and more garbage", 26), 256 - 4,
       "Image file is malformed"},
      {"header cut", good.substr(0, 30), 256 - 4, "Image file is malformed"},
  };
  for (const auto& c : cases) {
    std::string path = dir.File("bad.jpg");
    test::WriteFile(path, c.bytes);
    Conversion r = Convert(dir, path, {});
    EXPECT_EQ(r.run.status, c.status) << c.name << ": " << r.run.output;
    EXPECT_NE(r.run.output.find("Error: " + c.message + "."), std::string::npos) << c.name << ": " << r.run.output;
    EXPECT_EQ(r.run.output.find("JFIF-"), std::string::npos) << c.name << ": no description line expected";
    EXPECT_EQ(r.run.output.find("JPEG datastream"), std::string::npos) << "a libjpeg message was shown";
    EXPECT_FALSE(std::filesystem::exists(r.eps)) << c.name;
  }
}

TEST(JfifReader, RowsLongerThan65535BytesAreRefused) {
  test::TempDir dir;
  std::string ppm = SourcePpm(dir, 21846, 1, 9), jpeg = dir.File("wide.jpg");
  Shell("cjpeg " + test::ShellQuote(ppm) + " > " + test::ShellQuote(jpeg));
  Conversion r = Convert(dir, jpeg, {"/c"});
  EXPECT_EQ(r.run.status, 256 - 9) << r.run.output;
  EXPECT_NE(r.run.output.find("Error: Invalid dimension parameters."), std::string::npos) << r.run.output;
  // In gray the row is 21846 bytes.
  r = Convert(dir, jpeg, {});
  EXPECT_EQ(r.run.status, 0) << r.run.output;
}

TEST(JfifReader, OtherFilesAreDeclinedAndRewound) {
  const std::string cases[] = {"", std::string("\xFF\xD9 not a start"), "P5 1 1 255 x", std::string("\xFE", 1)};
  for (std::string bytes : cases) {
    FILE* in = bytes.empty() ? std::tmpfile() : fmemopen(bytes.data(), bytes.size(), "rb");
    FILE* out = std::tmpfile();
    ASSERT_TRUE(in && out);
    RunCounters counters;
    ReaderArgs args;
    args.in = in;
    args.out = out;
    args.counters = &counters;
    EXPECT_EQ(ReadJfif(args), rc::NotMine) << bytes.size();
    EXPECT_EQ(std::ftell(in), 0);
    EXPECT_EQ(std::ftell(out), 0);
    std::fclose(in);
    std::fclose(out);
  }
}

TEST(JfifChecks, OutputForms) {
  const struct {
    JfifOutputForm form;
    uint16_t colourFlags;
    ResultCode expected;
  } cases[] = {
      {{1, 1, 1, 640, 480}, Gray, 0},
      {{1, 1, 1, 640, 480}, Colour, -6},
      {{2, 3, 3, 640, 480}, Colour, 0},
      {{2, 3, 3, 21845, 480}, Colour, 0},
      {{2, 3, 3, 21846, 480}, Colour, -9},
      {{1, 1, 1, 65535, 480}, Gray, 0},
      {{1, 1, 1, 65536, 480}, Gray, -9},
      {{1, 1, 1, 64, 65536}, Gray, -9},
      {{4, 4, 4, 640, 480}, Colour, -3},
      {{5, 4, 4, 640, 480}, Colour, -3},
      {{2, 3, 4, 640, 480}, Colour, -3},
      {{1, 3, 3, 640, 480}, Gray, -3},
      {{0, 1, 1, 640, 480}, Gray, -3},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(CheckJfifOutput(cases[i].form, cases[i].colourFlags), cases[i].expected) << "case " << i;
  const char* names[] = {"Unknown", "Gray", "RGB", "YCbCr", "CMYK", "YCCK", "Unknown", "Unknown"};
  for (int i = -1; i < 7; ++i) EXPECT_STREQ(JfifColourSpaceName(i), names[i < 0 ? 0 : i]) << i;
}

}  // namespace
}  // namespace kestrav
