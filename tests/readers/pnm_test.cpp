/*
 * Runs the converter on PBM, PGM, PPM and PAM input and checks the printed pixels, exit statuses
 * and messages. Input comes either from netpbm and ImageMagick commands run through a shell or
 * from bytes written by hand into a temporary directory. The expected raster is netpbm's own
 * reading of the same input, or a table worked out by hand, so the reader is not measured against
 * itself except where the table uses the program's gray formula. An empty string from the
 * comparison means that the rendered pages matched. Negative program codes show up as exit
 * statuses modulo 256, so -12 is seen as 244.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "readers/pnm.h"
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
// For colour output rendered where the colour image operator is not available. The page then comes
// out gray, so these paths are compared with a gray raster even under /c.
const std::vector<PsPath> kGrayFallbackPaths = {PsPath::Level2NoColourImage, PsPath::Level1NoColourImage};

// Runs a netpbm command line and keeps its standard output as a file in the test's directory.
// Calling it again with the same name overwrites the earlier file. The path is returned even when
// the command fails, because a gtest ASSERT cannot be used in a function that returns a value; the
// failure is recorded and the caller goes on.
std::string Netpbm(const test::TempDir& dir, const std::string& name, const std::string& command) {
  std::string path = dir.File(name);
  // In a pipeline the redirection applies to the last command, so callers can pass several stages
  // joined by | and get the final picture.
  test::CommandResult r = test::RunCommand(command + " > " + test::ShellQuote(path));
  EXPECT_EQ(r.status, 0) << command << ": " << r.output;
  return path;
}



// A P5/P6 file of our own: header text, then the sample bytes.
std::string Pnm(const std::string& header, const std::vector<uint8_t>& samples) {
  // The iterator range carries the length, so zero bytes among the samples are kept and do not end
  // the string.
  return header + std::string(samples.begin(), samples.end());
}

using test::Noise;

// One gray, one colour and one two-level picture, each with sides that are not multiples of 8, go
// through the options that fit their kind. The rasters are read from the very files that are
// converted.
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
  // Without /c the program turns the colours to gray itself; with /c on the fallback paths the
  // gray is made when the page is rendered. The flag of GrayOfRgb selects which of the two results
  // to expect, so false and true must not be swapped.
  EXPECT_EQ(test::ConvertAndCompare(ppm, {}, GrayOfRgb(rgb, false), kGrayPaths), "");
  EXPECT_EQ(test::ConvertAndCompare(ppm, {"/c"}, rgb, kColourPaths), "");
  EXPECT_EQ(test::ConvertAndCompare(ppm, {"/c"}, GrayOfRgb(rgb, true), kGrayFallbackPaths), "");
  // /L2 output is compared on the Level 2 path alone, here and for the PBM below.
  EXPECT_EQ(test::ConvertAndCompare(ppm, {"/c", "/L2"}, rgb, {PsPath::Level2}), "");
  // A PBM 1 bit is black, as netpbm shows it; /i prints the negative.
  EXPECT_EQ(test::ConvertAndCompare(pbm, {}, bits, kGrayPaths), "");
  EXPECT_EQ(test::ConvertAndCompare(pbm, {"/i"}, Inverted(bits), kGrayPaths), "");
  EXPECT_EQ(test::ConvertAndCompare(pbm, {"/L2"}, bits, {PsPath::Level2}), "");
  EXPECT_EQ(test::ConvertAndCompare(pbm, {"/zFAX", "/b"}, bits, kGrayPaths), "");
}

// The expected raster is the plain one, not its inverse: /i has no effect on RGB output, and the
// run still succeeds with a warning. The second run is there to read that warning, since the
// comparison only hands back its own verdict.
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
  // Keeping samples within 0..15 lets the same bytes serve headers with maxval 255 and with maxval
  // 15.
  for (auto& s : samples) s &= 15;
  std::vector<uint8_t> times17 = samples;  // maxval 15 scaled to 255
  // 255 / 15 is exactly 17, so a sample of 7 prints as 119 and 15 prints as 255, with no rounding
  // involved.
  for (auto& s : times17) s = static_cast<uint8_t>(s * 17);
  struct Case {
    const char* header;
    // A reference to one of the two vectors above, not a copy, so both must stay alive and
    // unchanged while the table is in use.
    const std::vector<uint8_t>& prints;
  } cases[] = {
      {"P5\n# a comment with several words\n6 4\n255\n", samples},
      {"P5 6 4 15\n", times17},
      {"P5\n#\r6 4 255\n", samples},
      // Comments before any header number.
      {"P5 6# width\n4 #height\n# and a line\n255\n", samples},
      {"P5#\n6\n#\n#\n4\n15\n", times17},
  };
  for (const auto& c : cases) {
    std::string path = dir.File("h.pgm");
    test::WriteFile(path, Pnm(c.header, samples));
    EXPECT_EQ(test::ConvertAndCompare(path, {}, Raster{6, 4, 1, c.prints}, kGrayPaths), "") << c.header;
  }
}

// Input that must be turned down, with the status and message for each reason. The statuses are
// -12 for header numbers (244), -9 for dimensions (247), -5 for a file that ends too early (251)
// and -6 for /c on a gray picture (250). The P6 width of 21846 is the first whose RGB row, 65538
// bytes, goes past 65535.
TEST(PnmReader, Refusals) {
  test::TempDir dir;
  struct Case {
    std::string bytes;
    int status;
    const char* message;
    // Whether the description line is printed before the refusal. Bad dimensions and the /c
    // refusal are reported after it; a bad maxval, an overlong number or a header cut short are
    // reported before it.
    bool describes;
  } cases[] = {
      {"P5 4 2 65536\n" + std::string(16, 'x'), 244, "Error: Invalid header parameters.\n", false},
      {"P5 4 2 0\n" + std::string(8, 'x'), 244, "Error: Invalid header parameters.\n", false},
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
    // Only the last case needs /c, as the option itself is what gets refused there; its file is a
    // valid gray picture. The other files must fail without any option.
    if (c.status == 250) args.push_back("/c");
    args.push_back(in);
    args.push_back(out);
    test::CommandResult r = test::RunKestrav(args);
    EXPECT_EQ(r.status, c.status) << i << ": " << r.output;
    EXPECT_TRUE(test::Contains(r.output, c.message)) << i << ": " << r.output;
    EXPECT_EQ(r.output.find("PGM-") != std::string::npos || r.output.find("PPM-") != std::string::npos,
              c.describes)
        << i << ": " << r.output;
    // A refused picture must not leave an output file behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(out)) << i;
  }
}

// P7 counts as a PAM only with the right byte after it. Here an underscore follows, so the file is
// not reported as a damaged PAM but ends in the general message that no translation was possible.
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
  // A row is 7 x 3 = 21 bytes and the file holds 47: two rows of 42 bytes and 5 bytes of the
  // third. The partial row is expected to be dropped whole, so rows three to five are all zero,
  // including the pixels whose bytes were present.
  Raster expected{7, 5, 3, std::vector<uint8_t>(7 * 3 * 5, 0)};
  std::copy(rgb.begin(), rgb.begin() + 7 * 3 * 2, expected.pixels.begin());
  for (const auto& options : std::vector<std::vector<std::string>>{{"/c"}, {"/c", "/L2"}})
    EXPECT_EQ(test::ConvertAndCompare(path, options, expected, {PsPath::Level2}, 0), "");
  EXPECT_EQ(test::ConvertAndCompare(path, {"/c"}, expected, kColourPaths, 0), "");
  test::CommandResult r = test::RunKestrav({"/c", path, dir.File("cut.ps")});
  // Missing sample data is a warning and the conversion finishes with status 0, unlike a header
  // cut short, which is refused with 251.
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(test::Contains(r.output, "Warning: Unexpected EOF encountered.\nAll done !\n"))
      << r.output;
}

// Checks the one-line summary of the picture. PBM rows are padded to whole bytes, so 10 pixels
// take 2 bytes and the two rows take 4.
TEST(PnmReader, DescriptionLines) {
  test::TempDir dir;
  struct Case {
    std::string bytes, line;
    // The wide PGM ends with -9, yet its description must already have been printed.
    int status = 0;
  } cases[] = {
      {"P4 10 2\n" + std::string(4, '\0'), "PBM-10x2x2g Image-biLevel Compression-No\n"},
      {"P5 3 2 255\n" + std::string(6, 'a'), "PGM-3x2x256g Image-Gray Compression-No\n"},
      {"P6 3 2 255\n" + std::string(18, 'a'), "PPM-3x2x16Mc Image-RGB Compression-No\n"},
      // Sides past 32767 print as they are, not as negative 16-bit numbers (the
      // row is then too long to convert).
      {"P5 40000 1 255\n" + std::string(40000, 'a'), "PGM-40000x1x256g Image-Gray Compression-No\n", 256 - 9},
  };
  for (const auto& c : cases) {
    std::string in = dir.File("d.pnm");
    test::WriteFile(in, c.bytes);
    test::CommandResult r = test::RunKestrav({in, dir.File("d.ps")});
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_TRUE(test::Contains(r.output, c.line)) << r.output;
    // Clears the output for the next case. Removing a file that does not exist is not an error,
    // which matters for a case that fails to convert.
    std::filesystem::remove(dir.File("d.ps"));
  }
}

// Only /b is given, yet the message names /zHEX: with no encoding option hex is in force, and it
// excludes binary data. The same /b is accepted together with /zFAX in the first test.
TEST(PnmReader, BinaryRefusedWithHex) {
  test::TempDir dir;
  std::string in = dir.File("g.pgm");
  test::WriteFile(in, std::string("P5 1 1 255\n\x10"));
  test::CommandResult r = test::RunKestrav({"/b", in, dir.File("g.ps")});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(test::Contains(r.output, "Error: Both options /zHEX (or /zA85) and /b is not available.\n"));
}

// ---- Files as netpbm and ImageMagick write them, decoded by netpbm. ----

// What netpbm shows for `file` at 8 bits: `pamdepth 255` of its colour
// (or gray) channels, as a P5/P6 raster.
Raster Netpbm8(const test::TempDir& dir, const std::string& file) {
  Raster r;
  // The intermediate file has a fixed name and is overwritten by each call. That does no harm,
  // because the picture is read into memory before returning.
  const std::string out = Netpbm(dir, "netpbm8.pnm", "pamtopnm " + test::ShellQuote(file) + " | pamdepth 255");
  EXPECT_TRUE(test::ReadNetpbm(out, r)) << file;
  return r;
}

TEST(PnmReader, PgmMaxvalsScaledTo255) {
  test::TempDir dir;
  const std::string ramp = Netpbm(dir, "ramp.pgm", "pgmramp -diag 37 23");
  // 255 and 256 sit on either side of the format's change from one byte to two bytes a sample, and
  // 1 and 65535 are the ends of the allowed range.
  for (int maxval : {1, 15, 100, 255, 256, 1023, 65535}) {
    SCOPED_TRACE(maxval);
    const std::string file =
        Netpbm(dir, "m" + std::to_string(maxval) + ".pgm", "pamdepth " + std::to_string(maxval) + " " + test::ShellQuote(ramp));
    // The reference is taken from the rescaled file, not from the original ramp, since pamdepth
    // with a small maxval has already merged levels that cannot be recovered.
    const Raster gray = Netpbm8(dir, file);
    EXPECT_EQ(test::ConvertAndCompare(file, {}, gray, kGrayPaths), "");
    EXPECT_EQ(test::ConvertAndCompare(file, {"/i"}, Inverted(gray), kGrayPaths), "");
  }
  const std::string pat = Netpbm(dir, "pat.ppm", "ppmpat -madras 41 19");
  for (int maxval : {7, 100, 4095, 65535}) {
    SCOPED_TRACE(maxval);
    const std::string file =
        Netpbm(dir, "m" + std::to_string(maxval) + ".ppm", "pamdepth " + std::to_string(maxval) + " " + test::ShellQuote(pat));
    const Raster rgb = Netpbm8(dir, file);
    EXPECT_EQ(test::ConvertAndCompare(file, {}, GrayOfRgb(rgb, false), kGrayPaths), "");
    EXPECT_EQ(test::ConvertAndCompare(file, {"/c"}, rgb, kColourPaths), "");
    EXPECT_EQ(test::ConvertAndCompare(file, {"/c"}, GrayOfRgb(rgb, true), kGrayFallbackPaths), "");
  }
}

// Scaling is v x 255 / maxval to the nearest whole number, with halves going up: 50 of 100 is
// 127.5 and gives 128, while 99 of 100 is 252.45 and gives 252. The pairs around the middle of 257
// and 65535 catch a version that truncates or rounds too early.
TEST(PnmReader, ScaleIsRounded) {
  const struct {
    uint32_t v, maxval;
    uint8_t scaled;
  } cases[] = {
      {0, 1, 0},     {1, 1, 255},     {7, 15, 119},   {8, 15, 136},   {1, 100, 3},  {50, 100, 128},
      {99, 100, 252}, {255, 255, 255}, {128, 257, 127}, {129, 257, 128}, {65535, 65535, 255}, {32767, 65535, 127},
      {32768, 65535, 128}, {20, 15, 255},  // above maxval: maxval
  };
  for (const auto& c : cases) EXPECT_EQ(PnmSampleTo8(c.v, c.maxval), c.scaled) << c.v << "/" << c.maxval;
}

// The plain forms, as pnmtoplainpnm writes them, print what the binary file
// they came from prints.
TEST(PnmReader, PlainFormsOfPnmtoplainpnm) {
  test::TempDir dir;
  const struct {
    const char* name;
    std::string command;
    bool rgb;
  } cases[] = {
      {"p1.pbm", "pgmramp -lr 29 11 | pgmtopbm -fs | pnmtoplainpnm", false},
      {"p2.pgm", "pgmramp -diag 37 23 | pnmtoplainpnm", false},
      {"p2-15.pgm", "pgmramp -diag 37 23 | pamdepth 15 | pnmtoplainpnm", false},
      {"p2-65535.pgm", "pgmramp -diag 37 23 | pamdepth 65535 | pnmtoplainpnm", false},
      {"p3.ppm", "ppmpat -madras 41 19 | pnmtoplainpnm", true},
      {"p3-1000.ppm", "ppmpat -madras 41 19 | pamdepth 1000 | pnmtoplainpnm", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Netpbm(dir, c.name, c.command);
    // Makes sure the file really is in plain form; otherwise the case would pass by testing the
    // binary reader again. For the gray and two-level cases the digit in the file name tells which
    // magic to expect.
    ASSERT_EQ(test::ReadFile(file).substr(0, 2), c.rgb ? "P3" : c.name[1] == '1' ? "P1" : "P2");
    const Raster shown = Netpbm8(dir, file);
    if (!c.rgb) {
      EXPECT_EQ(test::ConvertAndCompare(file, {}, shown, kGrayPaths), "");
      EXPECT_EQ(test::ConvertAndCompare(file, {"/i"}, Inverted(shown), kGrayPaths), "");
      // Gray and two-level pictures stop here, because /c is refused for them.
      continue;
    }
    EXPECT_EQ(test::ConvertAndCompare(file, {}, GrayOfRgb(shown, false), kGrayPaths), "");
    EXPECT_EQ(test::ConvertAndCompare(file, {"/c"}, shown, kColourPaths), "");
  }
}

TEST(PnmReader, PlainSamplesAndComments) {
  test::TempDir dir;
  const struct {
    const char* bytes;
    // Worked by hand: with maxval 4 the sample 2 is 127.5 and prints as 128, and so does 5 of 10.
    // In P1 a 0 is white, so 0110 becomes 255, 0, 0, 255. Two of the cases end directly on their
    // last digit, so the end of the file must also end a number.
    Raster prints;
  } cases[] = {
      // P1 digits need no white space between them; comments anywhere.
      {"P1\n# c\n4 2\n0110\n1#x\n001", {4, 2, 1, {255, 0, 0, 255, 0, 255, 255, 0}}},
      {"P2 3 1 4 0 2\n4", {3, 1, 1, {0, 128, 255}}},
      {"P2 2 1 10\n# a comment\n  10\t5 ", {2, 1, 1, {255, 128}}},
      {"P3 1 1 255 255 0 128", {1, 1, 1, {GrayOf(255, 0, 128)}}},
  };
  for (const auto& c : cases) {
    const std::string file = dir.File("plain.pnm");
    test::WriteFile(file, std::string(c.bytes));
    EXPECT_EQ(test::ConvertAndCompare(file, {}, c.prints, kGrayPaths), "") << c.bytes;
  }
  // Cut short: the rows that are there, then filler, and the EOF warning.
  const std::string cut = dir.File("cut.pgm");
  test::WriteFile(cut, std::string("P2 2 3 255\n1 2\n3 4\n5"));
  // Five samples fill two rows and half of the third. The lone 5 is dropped with its row, as in
  // binary files, and both pixels become 0.
  EXPECT_EQ(test::ConvertAndCompare(cut, {}, Raster{2, 3, 1, {1, 2, 3, 4, 0, 0}}, kGrayPaths), "");
  test::CommandResult r = test::RunKestrav({cut, dir.File("cut.ps")});
  EXPECT_TRUE(test::Contains(r.output, "Warning: Unexpected EOF encountered.")) << r.output;
  // A letter among the samples is malformed.
  const std::string junk = dir.File("junk.pgm");
  test::WriteFile(junk, std::string("P2 2 1 255\n1 x\n"));
  r = test::RunKestrav({junk, dir.File("junk.ps")});
  // A malformed sample is an error, -4, and leaves no output, in contrast to samples that are
  // merely missing.
  EXPECT_EQ(r.status, 256 - 4) << r.output;
  EXPECT_FALSE(std::filesystem::exists(dir.File("junk.ps")));
}

// PAM of every tuple type netpbm and ImageMagick write, with alpha composited
// over white: out = a x c + (255 - a) x 255 over 255, rounded, on the samples
// scaled to 8 bits.
TEST(PnmReader, PamTupleTypes) {
  test::TempDir dir;
  const std::string ramp = Netpbm(dir, "ramp.pgm", "pgmramp -diag 37 23");
  // Same size as the ramp and the mask, because pamstack joins its inputs pixel by pixel.
  const std::string pat = Netpbm(dir, "pat.ppm", "ppmpat -madras 37 23");
  // Alpha rises from left to right, so one picture covers transparent, partly transparent and
  // opaque pixels.
  const std::string mask = Netpbm(dir, "mask.pgm", "pgmramp -lr 37 23");
  const std::string bits = Netpbm(dir, "bits.pbm", "pgmramp -lr 37 23 | pgmtopbm -fs");
  const std::string q = test::ShellQuote(ramp), qp = test::ShellQuote(pat), qm = test::ShellQuote(mask),
                    qb = test::ShellQuote(bits);
  const struct {
    const char* name;
    std::string command;
    const char* tuple;
    bool rgb, alpha;
  } cases[] = {
      {"gray", "pamtopam < " + q, "GRAYSCALE", false, false},
      {"gray-15", "pamdepth 15 " + q + " | pamtopam", "GRAYSCALE", false, false},
      {"gray-65535", "pamdepth 65535 " + q + " | pamtopam", "GRAYSCALE", false, false},
      {"rgb", "pamtopam < " + qp, "RGB", true, false},
      {"rgb-65535", "pamdepth 65535 " + qp + " | pamtopam", "RGB", true, false},
      {"bw", "pamtopam < " + qb, "BLACKANDWHITE", false, false},
      {"gray-alpha", "pamstack -tupletype GRAYSCALE_ALPHA " + q + " " + qm, "GRAYSCALE_ALPHA", false, true},
      {"rgb-alpha", "pamstack -tupletype RGB_ALPHA " + qp + " " + qm, "RGB_ALPHA", true, true},
      {"rgb-alpha-1000", "pamstack -tupletype RGB_ALPHA " + qp + " " + qm + " | pamdepth 1000", "RGB_ALPHA", true,
       true},
      {"bw-alpha", "pamstack -tupletype BLACKANDWHITE_ALPHA " + qb + " " + qb, "BLACKANDWHITE_ALPHA", false, true},
      {"im-rgba", "convert " + qp + " -alpha set -channel A -fx 'i/w' +channel pam:-", "RGB_ALPHA", true, true},
      {"im-gray", "convert " + q + " pam:-", "GRAYSCALE", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Netpbm(dir, std::string(c.name) + ".pam", c.command);
    // Confirms that the tool wrote the tuple type the case is about. The newline after the name
    // keeps RGB from matching RGB_ALPHA, and GRAYSCALE from matching GRAYSCALE_ALPHA.
    ASSERT_TRUE(test::Contains(test::ReadFile(file).substr(0, 120), std::string("TUPLTYPE ") + c.tuple + "\n"));
    Raster shown = Netpbm8(dir, file);
    if (c.alpha) {
      Raster alpha;
      // Netpbm8 gives the colour channels without blending, so alpha is fetched separately.
      // Channels count from 0: alpha is number 3 after red, green and blue, and number 1 after
      // gray.
      const std::string a = Netpbm(dir, "alpha.pgm",
                                   "pamchannel -infile " + test::ShellQuote(file) + " -tupletype GRAYSCALE " +
                                       (c.rgb ? "3" : "1") + " | pamdepth 255 | pamtopnm");
      ASSERT_TRUE(test::ReadNetpbm(a, alpha));
      const int n = c.rgb ? 3 : 1;
      for (size_t i = 0; i < alpha.pixels.size(); ++i)
        for (int k = 0; k < n; ++k) {
          // Colour samples are interleaved, n to a pixel, while alpha has one value per pixel. The
          // reference changes the expected raster in place, so all comparisons below see the
          // blended picture.
          uint8_t& v = shown.pixels[i * n + k];
          const unsigned al = alpha.pixels[i];
          // Adding 127 before dividing rounds to nearest. For v = 100 and alpha 128: 12800 + 32385
          // + 127 = 45312, divided by 255 gives 177. Alpha 0 gives 255 whatever the colour, and
          // alpha 255 gives v back.
          v = static_cast<uint8_t>((v * al + 255u * (255u - al) + 127u) / 255u);
        }
    }
    if (!c.rgb) {
      EXPECT_EQ(test::ConvertAndCompare(file, {}, shown, kGrayPaths), "");
      EXPECT_EQ(test::ConvertAndCompare(file, {"/i"}, Inverted(shown), kGrayPaths), "");
      continue;
    }
    EXPECT_EQ(test::ConvertAndCompare(file, {}, GrayOfRgb(shown, false), kGrayPaths), "");
    EXPECT_EQ(test::ConvertAndCompare(file, {"/c"}, shown, kColourPaths), "");
    EXPECT_EQ(test::ConvertAndCompare(file, {"/c"}, GrayOfRgb(shown, true), kGrayFallbackPaths), "");
  }
}

// Header lines of PAM by hand. A missing DEPTH, a maxval above 65535 and an unknown keyword all
// give -12, a header that ends before ENDHDR gives -5, and a tuple type or depth that cannot be
// printed gives -3.
TEST(PnmReader, PamHeaders) {
  test::TempDir dir;
  const struct {
    std::string bytes;
    int status;
    const char* line;
  } cases[] = {
      {"P7\n# made by hand\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\nab", 0,
       "PAM-2x1x256g Image-Gray Compression-No\n"},
      // Without a tuple type the depth says what the samples are.
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\nabc", 0, "PAM-1x1x16Mc Image-RGB Compression-No\n"},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\nabcd", 0,
       "PAM-1x1x16Mc Image-RGBA Compression-No\n"},
      // Tuple types this program does not print, and depths that do not fit the type: -3.
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\nabcd", 256 - 3, ""},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\nab", 256 - 3, ""},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\nabcde", 256 - 3, ""},
      {"P7\nWIDTH 1\nHEIGHT 1\nMAXVAL 255\nENDHDR\na", 256 - 12, ""},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 70000\nENDHDR\na", 256 - 12, ""},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nSIZE 3\nENDHDR\na", 256 - 12, ""},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\n", 256 - 5, ""},
  };
  for (const auto& c : cases) {
    const std::string file = dir.File("h.pam"), out = dir.File("h.ps");
    test::WriteFile(file, c.bytes);
    test::CommandResult r = test::RunKestrav({file, out});
    EXPECT_EQ(r.status, c.status) << c.bytes << r.output;
    EXPECT_TRUE(test::Contains(r.output, c.line)) << c.bytes << r.output;
    // The output must exist exactly when the status is 0, which checks success and refusal in one
    // line.
    EXPECT_EQ(std::filesystem::exists(out), c.status == 0) << c.bytes;
    // Needed for the check above: a file left by an accepted header would make the next refused
    // one look as if it had written output.
    std::filesystem::remove(out);
  }
}

}  // namespace
}  // namespace kestrav
