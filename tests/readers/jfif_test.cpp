#include "readers/jfif.h"

#include <gtest/gtest.h>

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


using Conversion = test::EpsConversion;

struct CjpegCase {
  std::string name;
  int width, height;
  std::string options;
  bool grayFile;
};

void PrintTo(const CjpegCase& c, std::ostream* os) { *os << c.name; }

class JfifCjpegFiles : public ::testing::TestWithParam<std::tuple<CjpegCase, Encoding>> {};

TEST_P(JfifCjpegFiles, PrintExactly) {
  const CjpegCase& c = std::get<0>(GetParam());
  const std::vector<std::string>& encoding = std::get<1>(GetParam()).options;
  test::TempDir dir;
  std::string ppm = SourcePpm(dir, c.width, c.height, static_cast<unsigned>(c.width)),
              jpeg = dir.File("c.jpg");
  Shell("cjpeg " + c.options + " " + test::ShellQuote(ppm) + " > " + test::ShellQuote(jpeg));
  const Raster gray = Djpeg(dir, jpeg, true);
  Conversion r = test::ConvertToEps(dir, jpeg, encoding);
  ASSERT_EQ(r.run.status, 0) << r.run.output;
  EXPECT_FALSE(test::Contains(r.run.output, "Warning: Image")) << r.run.output;
  EXPECT_EQ(test::RenderAndCompare(r.eps, gray, kPaths), "");
  const bool hex = encoding.front() == "/zHEX";
  if (hex) {
    std::vector<std::string> opts = encoding;
    opts.push_back("/i");
    r = test::ConvertToEps(dir, jpeg, opts);
    ASSERT_EQ(r.run.status, 0) << r.run.output;
    EXPECT_EQ(test::RenderAndCompare(r.eps, Inverted(gray), kPaths), "") << "/i";
  }
  if (c.grayFile) return;
  const Raster colour = Djpeg(dir, jpeg, false);
  std::vector<std::string> opts = encoding;
  opts.push_back("/c");
  r = test::ConvertToEps(dir, jpeg, opts);
  ASSERT_EQ(r.run.status, 0) << r.run.output;
  EXPECT_FALSE(test::Contains(r.run.output, "Warning: Image")) << r.run.output;
  EXPECT_EQ(test::RenderAndCompare(r.eps, colour, kPaths), "") << "/c";
  EXPECT_EQ(test::RenderAndCompare(r.eps, PostScriptGrayOf(colour), kColourFallbackPaths), "") << "/c";
  if (!hex) return;
  // /i does not apply to RGB output.
  opts.push_back("/i");
  r = test::ConvertToEps(dir, jpeg, opts);
  ASSERT_EQ(r.run.status, 0) << r.run.output;
  EXPECT_TRUE(test::Contains(r.run.output, "Warning: Output file has RGB format. Inversion is not applicable."))
      << r.run.output;
  EXPECT_EQ(test::RenderAndCompare(r.eps, colour, {PsPath::Level2}), "") << "/c /i";
}

const CjpegCase kCjpegCases[] = {
    {"Colour", 37, 21, "", false},
    {"Quality95", 16, 16, "-quality 95", false},
    {"Progressive", 29, 11, "-progressive", false},
    {"NoSubsampling", 23, 17, "-sample 1x1", false},
    {"Gray", 31, 9, "-grayscale", true},
    {"GrayProgressive", 19, 13, "-grayscale -progressive", true},
};
const CjpegCase kCjpegBinaryCases[] = {kCjpegCases[0], kCjpegCases[2], kCjpegCases[4]};

INSTANTIATE_TEST_SUITE_P(Options, JfifCjpegFiles,
                         ::testing::Combine(::testing::ValuesIn(kCjpegCases),
                                            ::testing::ValuesIn(kEncodings)),
                         CaseName<CjpegCase>);
INSTANTIATE_TEST_SUITE_P(Binary, JfifCjpegFiles,
                         ::testing::Combine(::testing::ValuesIn(kCjpegBinaryCases),
                                            ::testing::ValuesIn(kBinaryEncodings)),
                         CaseName<CjpegCase>);

TEST(JfifReader, DescriptionLinesAndProgress) {
  test::TempDir dir;
  std::string ppm = SourcePpm(dir, 37, 21, 5), colour = dir.File("c.jpg"), gray = dir.File("g.jpg");
  Shell("cjpeg " + test::ShellQuote(ppm) + " > " + test::ShellQuote(colour));
  Shell("cjpeg -grayscale " + test::ShellQuote(ppm) + " > " + test::ShellQuote(gray));
  // The progress line (one per row here) is for a terminal only.
  test::CommandResult onTerminal = test::RunOnTerminal(
      test::ShellQuote(KESTRAV_EXE) + " /sEPS " + test::ShellQuote(colour) + " " +
      test::ShellQuote(dir.File("t.eps")));
  EXPECT_EQ(onTerminal.status, 0) << onTerminal.output;
  EXPECT_TRUE(test::Contains(onTerminal.output, "JFIF-37x21x16Mc Image-YCbCr Compression-JPEG\n/  5%\r\\ 10%\r"))
      << onTerminal.output;
  Conversion r = test::ConvertToEps(dir, colour, {});
  EXPECT_TRUE(test::Contains(r.run.output, "JFIF-37x21x16Mc Image-YCbCr Compression-JPEG\nAll done !\n"))
      << r.run.output;
  // A gray file with /c is refused after its description line.
  r = test::ConvertToEps(dir, gray, {"/c"});
  EXPECT_EQ(r.run.status, 256 - 6) << r.run.output;
  EXPECT_TRUE(test::Contains(r.run.output, "JFIF-37x21x256g Image-Gray Compression-JPEG\n"))
      << r.run.output;
  EXPECT_TRUE(test::Contains(r.run.output, "Error: Image is Gray or biLevel. Option /c is not available."))
      << r.run.output;
  EXPECT_FALSE(std::filesystem::exists(r.eps));
}

// CMYK as ImageMagick writes it (YCCK with Adobe's marker, complemented
// inks) and as a plain CMYK file: what PIL shows in RGB (its CMYK to RGB), in
// gray that RGB's gray.
TEST(JfifReader, CmykFilesPrintWhatPilShows) {
  test::TempDir dir;
  std::string ppm = SourcePpm(dir, 23, 14, 6);
  const struct {
    const char* name;
    std::string make;
    const char* space;
  } cases[] = {
      {"ImageMagick", "convert " + test::ShellQuote(ppm) + " -colorspace CMYK " + test::ShellQuote(dir.File("c.jpg")),
       "YCCK"},
      {"ImageMagick quality 100", "convert " + test::ShellQuote(ppm) + " -colorspace CMYK -quality 100 " +
       test::ShellQuote(dir.File("c.jpg")), "YCCK"},
      {"PIL", "/usr/bin/python3 -c 'import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).convert(\"CMYK\")"
              ".save(sys.argv[2], quality=95)' " + test::ShellQuote(ppm) + " " + test::ShellQuote(dir.File("c.jpg")),
       "CMYK"},
  };
  for (const auto& c : cases) {
    Shell(c.make);
    const std::string jpeg = dir.File("c.jpg"), shownPath = dir.File("shown.ppm");
    Shell("/usr/bin/python3 -c 'import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).convert(\"RGB\")"
          ".save(sys.argv[2])' " + test::ShellQuote(jpeg) + " " + test::ShellQuote(shownPath));
    Raster shown;
    ASSERT_TRUE(test::ReadNetpbm(shownPath, shown)) << c.name;
    Raster gray{shown.width, shown.height, 1, {}};
    for (size_t i = 0; i < shown.pixels.size(); i += 3)
      gray.pixels.push_back(GrayOf(shown.pixels[i], shown.pixels[i + 1], shown.pixels[i + 2]));
    Conversion r = test::ConvertToEps(dir, jpeg, {"/c"});
    ASSERT_EQ(r.run.status, 0) << c.name << r.run.output;
    EXPECT_TRUE(test::Contains(r.run.output, std::string("JFIF-23x14x16Mc Image-") + c.space + " Compression-JPEG\n"))
        << r.run.output;
    EXPECT_EQ(test::RenderAndCompare(r.eps, shown, kPaths), "") << c.name;
    EXPECT_EQ(test::RenderAndCompare(r.eps, PostScriptGrayOf(shown), kColourFallbackPaths), "") << c.name;
    EXPECT_EQ(test::ConvertAndCompare(jpeg, {}, gray, kPaths), "") << c.name;
    EXPECT_EQ(test::ConvertAndCompare(jpeg, {"/i", "/zLZW", "/b"}, Inverted(gray), kPaths), "") << c.name;
  }
}

TEST(JfifChecks, CmykToRgb) {
  // Complemented inks (Adobe): white is 255 255 255 255; plain inks: 0 0 0 0.
  const struct {
    std::vector<uint8_t> cmyk;
    bool adobe;
    std::vector<uint8_t> rgb;
  } cases[] = {
      {{255, 255, 255, 255}, true, {255, 255, 255}}, {{0, 0, 0, 0}, false, {255, 255, 255}},
      {{0, 255, 255, 255}, true, {0, 255, 255}},     {{255, 0, 0, 0}, false, {0, 255, 255}},
      {{255, 255, 255, 0}, true, {0, 0, 0}},         {{128, 64, 200, 100}, true, {50, 25, 78}},
      {{127, 191, 55, 155}, false, {50, 25, 78}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> row = c.cmyk;
    JfifCmykToRgb(row.data(), 1, c.adobe);
    EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + 3), c.rgb) << int(c.cmyk[0]) << " " << c.adobe;
  }
}

TEST(JfifReader, TwelveBitFileIsAnUnsupportedSubtype) {
  // A baseline file of cjpeg with its SOF0 precision byte set to 12: the 8-bit
  // library reads no 12-bit samples.
  test::TempDir dir;
  std::string ppm = SourcePpm(dir, 8, 8, 8), jpeg = dir.File("ok.jpg"), twelve = dir.File("12.jpg");
  Shell("cjpeg " + test::ShellQuote(ppm) + " > " + test::ShellQuote(jpeg));
  std::string bytes = test::ReadFile(jpeg);
  const size_t sof = bytes.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  ASSERT_EQ(bytes[sof + 4], 8);
  bytes[sof + 4] = 12;
  test::WriteFile(twelve, bytes);
  Conversion r = test::ConvertToEps(dir, twelve, {});
  EXPECT_EQ(r.run.status, 256 - 3) << r.run.output;
  EXPECT_TRUE(test::Contains(r.run.output, "Error: Unsupported image subtype.")) << r.run.output;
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
    Conversion r = test::ConvertToEps(dir, cut, opts);
    ASSERT_EQ(r.run.status, 0) << r.run.output;
    EXPECT_TRUE(test::Contains(r.run.output, "Warning: Image file may be malformed.")) << r.run.output;
    EXPECT_FALSE(test::Contains(r.run.output, "Premature")) << "a libjpeg message was shown";
    EXPECT_EQ(test::RenderAndCompare(r.eps, expected, kPaths), "") << colour;
  }
}

TEST(JfifReader, FailureAfterTheRowsGivesWarning) {
  // The data stops at half, and a table with a bad length follows it: libjpeg
  // fills the rows and then fails when it finishes. All rows are sent.
  test::TempDir dir;
  std::string ppm = SourcePpm(dir, 40, 32, 11), jpeg = dir.File("full.jpg"), bad = dir.File("bad.jpg");
  Shell("cjpeg " + test::ShellQuote(ppm) + " > " + test::ShellQuote(jpeg));
  std::string bytes = test::ReadFile(jpeg);
  const size_t scan = bytes.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  test::WriteFile(bad, bytes.substr(0, scan + (bytes.size() - scan) / 2) +
                           std::string("\xFF\xC4\x00\x05\x00\xFF\xFF\xFF\xD9", 9));
  Conversion r = test::ConvertToEps(dir, bad, {"/c"});
  ASSERT_EQ(r.run.status, 0) << r.run.output;
  EXPECT_TRUE(test::Contains(r.run.output, "Warning: Image file may be malformed.")) << r.run.output;
  EXPECT_FALSE(test::Contains(r.run.output, "Bogus")) << "a libjpeg message was shown";
  EXPECT_EQ(test::RenderAndCompare(r.eps, Djpeg(dir, bad, false), kPaths), "");

  // A later scan of a progressive file that is broken fails before any row.
  Shell("cjpeg -progressive " + test::ShellQuote(ppm) + " > " + test::ShellQuote(jpeg));
  bytes = test::ReadFile(jpeg);
  const size_t second = bytes.find("\xFF\xDA", bytes.find("\xFF\xDA") + 2);
  ASSERT_NE(second, std::string::npos);
  bytes.replace(second + 2, 3, std::string("\x00\x08\x09", 3));
  test::WriteFile(bad, bytes);
  r = test::ConvertToEps(dir, bad, {});
  EXPECT_EQ(r.run.status, 256 - 4) << r.run.output;
  EXPECT_TRUE(test::Contains(r.run.output, "Error: Image file is malformed.")) << r.run.output;
  EXPECT_FALSE(std::filesystem::exists(r.eps));
}

TEST(JfifReader, MarkerLongerThanTheRestOfTheFile) {
  // A comment whose length runs past the end of the file: after the picture
  // (the end-of-image marker left out) the picture prints as djpeg shows it,
  // whether the length passes the end by an even or an odd count; before the
  // tables the file has no picture.
  test::TempDir dir;
  std::string ppm = SourcePpm(dir, 24, 16, 5), jpeg = dir.File("ok.jpg");
  Shell("cjpeg " + test::ShellQuote(ppm) + " > " + test::ShellQuote(jpeg));
  const std::string good = test::ReadFile(jpeg);
  ASSERT_EQ(good.substr(good.size() - 2), "\xFF\xD9");
  const std::string body = good.substr(0, good.size() - 2);
  const size_t tables = good.find("\xFF\xDB");
  ASSERT_NE(tables, std::string::npos);
  const struct {
    std::string name, bytes;
    int status;
  } cases[] = {
      {"after the picture, even", body + test::HexBytes("FF FE FF 00  61 62 63"), 0},
      {"after the picture, odd", body + test::HexBytes("FF FE FF 01  61 62 63"), 0},
      {"before the tables", good.substr(0, tables) + test::HexBytes("FF FE FF 00") + good.substr(tables, 40), 256 - 4},
  };
  for (const auto& c : cases) {
    std::string path = dir.File("long.jpg");
    test::WriteFile(path, c.bytes);
    Conversion r = test::ConvertToEps(dir, path, {"/c"});
    EXPECT_EQ(r.run.status, c.status) << c.name << ": " << r.run.output;
    if (c.status != 0) {
      EXPECT_TRUE(test::Contains(r.run.output, "Error: Image file is malformed.")) << c.name << r.run.output;
      EXPECT_FALSE(std::filesystem::exists(r.eps)) << c.name;
      continue;
    }
    EXPECT_EQ(test::RenderAndCompare(r.eps, Djpeg(dir, path, false), kPaths), "") << c.name;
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
    Conversion r = test::ConvertToEps(dir, path, {});
    EXPECT_EQ(r.run.status, c.status) << c.name << ": " << r.run.output;
    EXPECT_TRUE(test::Contains(r.run.output, "Error: " + c.message + "."))
        << c.name << ": " << r.run.output;
    EXPECT_FALSE(test::Contains(r.run.output, "JFIF-")) << c.name << ": no description line expected";
    EXPECT_FALSE(test::Contains(r.run.output, "JPEG datastream")) << "a libjpeg message was shown";
    EXPECT_FALSE(std::filesystem::exists(r.eps)) << c.name;
  }
}

TEST(JfifReader, RowsLongerThan65535BytesAreRefused) {
  test::TempDir dir;
  std::string ppm = SourcePpm(dir, 21846, 1, 9), jpeg = dir.File("wide.jpg");
  Shell("cjpeg " + test::ShellQuote(ppm) + " > " + test::ShellQuote(jpeg));
  Conversion r = test::ConvertToEps(dir, jpeg, {"/c"});
  EXPECT_EQ(r.run.status, 256 - 9) << r.run.output;
  EXPECT_TRUE(test::Contains(r.run.output, "Error: Invalid dimension parameters.")) << r.run.output;
  // In gray the row is 21846 bytes.
  r = test::ConvertToEps(dir, jpeg, {});
  EXPECT_EQ(r.run.status, 0) << r.run.output;
}

// ---- EXIF Orientation. ----

// A JPEG written by PIL from `ppm` with the EXIF Orientation `orientation`,
// and what PIL shows for it (ImageOps.exif_transpose): in colour, PIL's own
// decoding; in gray, libjpeg's gray decoding (djpeg) turned the same way.
struct OrientedJpeg {
  std::string path;
  Raster colour, gray;
};

OrientedJpeg PilOriented(const test::TempDir& dir, const std::string& ppm, int orientation) {
  OrientedJpeg o;
  o.path = dir.File("o" + std::to_string(orientation) + ".jpg");
  Shell("/usr/bin/python3 -c 'import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
        "exif = Image.Exif()\nexif[0x0112] = int(sys.argv[3])\nim.save(sys.argv[2], quality=90, exif=exif)' " +
        test::ShellQuote(ppm) + " " + test::ShellQuote(o.path) + " " + std::to_string(orientation));
  const std::string pgm = dir.File("djpeg.pgm"), colour = dir.File("pil.ppm"), gray = dir.File("pil.pgm");
  Shell("djpeg -grayscale -pnm " + test::ShellQuote(o.path) + " > " + test::ShellQuote(pgm));
  Shell("/usr/bin/python3 -c 'import sys\nfrom PIL import Image, ImageOps\nj = Image.open(sys.argv[1])\n"
        "ImageOps.exif_transpose(j).convert(\"RGB\").save(sys.argv[3])\ng = Image.open(sys.argv[2])\n"
        "g.info[\"exif\"] = j.info[\"exif\"]\nImageOps.exif_transpose(g).save(sys.argv[4])' " +
        test::ShellQuote(o.path) + " " + test::ShellQuote(pgm) + " " + test::ShellQuote(colour) + " " +
        test::ShellQuote(gray));
  EXPECT_TRUE(test::ReadNetpbm(colour, o.colour));
  EXPECT_TRUE(test::ReadNetpbm(gray, o.gray));
  return o;
}

class JfifExifOrientation : public ::testing::TestWithParam<int> {};

TEST_P(JfifExifOrientation, PrintsWhatViewersShow) {
  const int orientation = GetParam();
  test::TempDir dir;
  // Not square, so that a turn that should not be (or a missing one) shows.
  OrientedJpeg o = PilOriented(dir, SourcePpm(dir, 37, 21, 3), orientation);
  const bool turned = orientation >= 5;
  ASSERT_EQ(o.colour.width, turned ? 21 : 37);
  ASSERT_EQ(o.gray.height, turned ? 37 : 21);
  EXPECT_EQ(test::ConvertAndCompare(o.path, {}, o.gray, kPaths), "");
  EXPECT_EQ(test::ConvertAndCompare(o.path, {"/zLZW", "/b"}, o.gray, kPaths), "");
  EXPECT_EQ(test::ConvertAndCompare(o.path, {"/c"}, o.colour, kPaths), "");
  EXPECT_EQ(test::ConvertAndCompare(o.path, {"/c", "/zA85"}, o.colour, {PsPath::Level2}), "");
  EXPECT_EQ(test::ConvertAndCompare(o.path, {"/c"}, PostScriptGrayOf(o.colour), kColourFallbackPaths), "");
}

INSTANTIATE_TEST_SUITE_P(Values, JfifExifOrientation, ::testing::Range(1, 9),
                         [](const ::testing::TestParamInfo<int>& i) { return "Orientation" + std::to_string(i.param); });

TEST(JfifExif, OrientationOfTheApp1Data) {
  // "Exif" 00 00, then a TIFF header: byte order, 42, the first directory's
  // offset, its entry count and 12-byte entries (tag, type, count, value).
  const std::string exif = "45 78 69 66 00 00 ";
  const struct {
    std::string name, hex;
    uint16_t expected;
  } cases[] = {
      {"big-endian SHORT 6", exif + "4D 4D 00 2A 00 00 00 08  00 01  01 12 00 03 00 00 00 01 00 06 00 00", 6},
      {"little-endian SHORT 8", exif + "49 49 2A 00 08 00 00 00  01 00  12 01 03 00 01 00 00 00 08 00 00 00", 8},
      {"after other tags", exif + "49 49 2A 00 08 00 00 00  02 00  0F 01 02 00 04 00 00 00 41 42 43 00"
                                  "  12 01 03 00 01 00 00 00 03 00 00 00", 3},
      {"LONG 5", exif + "4D 4D 00 2A 00 00 00 08  00 01  01 12 00 04 00 00 00 01 00 00 00 05", 5},
      {"directory further on", exif + "4D 4D 00 2A 00 00 00 0C  FF FF FF FF  00 01  01 12 00 03 00 00 00 01 00 07 00 00",
       7},
      {"value 0", exif + "4D 4D 00 2A 00 00 00 08  00 01  01 12 00 03 00 00 00 01 00 00 00 00", 1},
      {"value 9", exif + "4D 4D 00 2A 00 00 00 08  00 01  01 12 00 03 00 00 00 01 00 09 00 00", 1},
      {"no orientation tag", exif + "4D 4D 00 2A 00 00 00 08  00 01  01 0F 00 03 00 00 00 01 00 06 00 00", 1},
      {"entry cut", exif + "4D 4D 00 2A 00 00 00 08  00 01  01 12 00 03 00 00 00 01 00", 1},
      {"directory past the end", exif + "4D 4D 00 2A 00 00 FF 08  00 01", 1},
      {"entry count past the end", exif + "4D 4D 00 2A 00 00 00 08  7F FF  01 0F 00 03 00 00 00 01 00 06 00 00", 1},
      {"not 42", exif + "4D 4D 00 2B 00 00 00 08  00 01  01 12 00 03 00 00 00 01 00 06 00 00", 1},
      {"bad byte order", exif + "4D 49 00 2A 00 00 00 08  00 01  01 12 00 03 00 00 00 01 00 06 00 00", 1},
      {"XMP, not Exif", "68 74 74 70 3A 2F 2F 6E 73", 1},
      {"Exif only", "45 78 69 66 00", 1},
      {"empty", "", 1},
  };
  for (const auto& c : cases) {
    const test::Bytes b = test::FromHex(c.hex);
    EXPECT_EQ(ExifOrientation(b.data(), b.size()), c.expected) << c.name;
  }
}

// ---- Files that would take the machine: hand-written headers. ----

// Whether this build runs under AddressSanitizer, which reserves more address
// space than any `ulimit -v` a test sets.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// A progressive JPEG header of `width` x `height` and three components (the
// first sampled 2 x 2): SOI; DQT of all 1s; SOF2; a DC Huffman table of one
// 1-bit code for the value 0; then `scans` DC scans of all components, each
// with 4 bytes of zero data; EOI. libjpeg reads it as a picture of zero
// coefficients; a decoder needs the whole picture's coefficients before its
// first row.
std::string ProgressiveHeader(uint16_t width, uint16_t height, int scans) {
  char size[16];
  std::snprintf(size, sizeof size, "%02X %02X %02X %02X", height >> 8, height & 0xFF, width >> 8, width & 0xFF);
  std::string hex = "FF D8  FF DB 00 43 00" + std::string(64 * 3, ' ');
  for (int i = 0; i < 64; ++i) hex += " 01";
  hex += " FF C2 00 11 08 " + std::string(size) + " 03  01 22 00  02 11 00  03 11 00";
  hex += " FF C4 00 14 00  01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  00";
  for (int i = 0; i < scans; ++i) hex += " FF DA 00 0C 03 01 00 02 00 03 00 00 00 00  00 00 00 00";
  hex += " FF D9";
  return test::HexBytes(hex);
}

// Runs the program with `options` on `input` in a child shell whose address
// space is limited to `kilobytes` (unless the build is sanitized) and whose
// time to two minutes, so that a regression fails instead of taking the machine.
test::CommandResult RunLimited(const std::string& options, const std::string& input, const std::string& output,
                               long kilobytes) {
  std::string limit = kAddressSanitizer ? "" : "ulimit -v " + std::to_string(kilobytes) + "; ";
  return test::RunCommand("sh -c " +
                          test::ShellQuote(limit + "exec timeout 120 " + test::ShellQuote(KESTRAV_EXE) + " /sEPS " +
                                           options + " " + test::ShellQuote(input) + " " +
                                           test::ShellQuote(output)) +
                          " 2>&1");
}

TEST(JfifReader, HugeProgressivePictureIsRefusedBeforeItsMemory) {
  // 64250 x 64250 would need about 12 GB of coefficients; the address space
  // here holds 600 MB.
  test::TempDir dir;
  std::string bomb = dir.File("bomb.jpg"), eps = dir.File("bomb.eps");
  test::WriteFile(bomb, ProgressiveHeader(64250, 64250, 1));
  ASSERT_LT(test::ReadFile(bomb).size(), 400u);
  for (const char* mode : {"", "/c"}) {
    test::CommandResult r = RunLimited(mode, bomb, eps, 600000);
    EXPECT_EQ(r.status, 256 - 1) << mode << r.output;
    EXPECT_TRUE(test::Contains(r.output, "Image-YCbCr Compression-JPEG\n")) << r.output;
    EXPECT_TRUE(test::Contains(r.output, "Error: Not enough of memory for work.")) << r.output;
    EXPECT_FALSE(std::filesystem::exists(eps)) << mode;
  }
}

TEST(JfifReader, ProgressivePictureOf8000By8000Converts) {
  // The largest picture the memory limit is meant to keep: a flat colour
  // 8000 x 8000 written by cjpeg -progressive (192 MB of coefficients at
  // 4:2:0), in an address space of 800 MB.
  test::TempDir dir;
  std::string jpeg = dir.File("big.jpg"), eps = dir.File("big.eps");
  Shell("ppmmake rgb:80/40/20 8000 8000 | cjpeg -progressive > " + test::ShellQuote(jpeg));
  test::CommandResult r = RunLimited("/zLZW /b", jpeg, eps, 800000);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(test::Contains(r.output, "All done !")) << r.output;
  EXPECT_TRUE(std::filesystem::exists(eps));
}

TEST(JfifReader, FileOfTooManyScansIsRefused) {
  // 16 x 16 with one scan more than the limit: the refusal comes before any
  // row. The limit itself still converts (scans of zero data change nothing:
  // every pixel is 128 gray, the picture of zero coefficients).
  test::TempDir dir;
  std::string many = dir.File("many.jpg"), eps = dir.File("many.eps");
  test::WriteFile(many, ProgressiveHeader(16, 16, static_cast<int>(kJfifMaxScans) + 1));
  test::CommandResult r = RunLimited("", many, eps, 600000);
  EXPECT_EQ(r.status, 256 - 4) << r.output;
  EXPECT_TRUE(test::Contains(r.output, "Error: Image file is malformed.")) << r.output;
  EXPECT_FALSE(std::filesystem::exists(eps));

  std::string limit = dir.File("limit.jpg");
  test::WriteFile(limit, ProgressiveHeader(16, 16, static_cast<int>(kJfifMaxScans)));
  Raster gray = Djpeg(dir, limit, true);
  ASSERT_EQ(gray.pixels.size(), 256u);
  Conversion c = test::ConvertToEps(dir, limit, {});
  ASSERT_EQ(c.run.status, 0) << c.run.output;
  EXPECT_EQ(test::RenderAndCompare(c.eps, gray, kPaths), "");
}

TEST(JfifChecks, OutputForms) {
  const struct {
    JfifOutputForm form;
    uint16_t colourFlags;
    ResultCode expected;
  } cases[] = {
      {{1, 1, 1, 640, 480}, Gray, 0},      {{1, 1, 1, 640, 480}, Colour, -6},
      {{2, 3, 3, 640, 480}, Colour, 0},    {{2, 3, 3, 21845, 480}, Colour, 0},
      {{2, 3, 3, 21846, 480}, Colour, -9}, {{1, 1, 1, 65535, 480}, Gray, 0},
      {{1, 1, 1, 65536, 480}, Gray, -9},   {{1, 1, 1, 64, 65536}, Gray, -9},
      {{4, 4, 4, 640, 480}, Colour, 0},    {{4, 4, 4, 640, 480}, Gray, 0},
      {{4, 4, 4, 16383, 480}, Gray, 0},    {{4, 4, 4, 16384, 480}, Colour, -9},
      {{5, 4, 4, 640, 480}, Colour, -3},   {{4, 3, 3, 640, 480}, Colour, -3},
      {{2, 3, 4, 640, 480}, Colour, -3},   {{1, 3, 3, 640, 480}, Gray, -3},
      {{0, 1, 1, 640, 480}, Gray, -3},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(CheckJfifOutput(cases[i].form, cases[i].colourFlags), cases[i].expected) << "case " << i;
  const char* names[] = {"Unknown", "Gray", "RGB", "YCbCr", "CMYK", "YCCK", "Unknown", "Unknown"};
  for (int i = -1; i < 7; ++i) EXPECT_STREQ(JfifColourSpaceName(i), names[i < 0 ? 0 : i]) << i;
}

}  // namespace
}  // namespace kestrav
