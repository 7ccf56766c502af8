/*
 * Checks the last step of a run: how a finished RunOutcome becomes message lines and a status, and
 * how that status is folded into a process exit code. The outcomes are built by hand with Options
 * and Outcome, and Report captures the printed lines in memory, so whole outputs are compared as
 * one string, bells and line order included. The later tests turn to fixed texts: the help lines,
 * the title lines and the banner. Two of those go further, one searching the built program file,
 * the other converting a tiny picture and reading the LICENSE file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/messages.h"
#include "driver/run.h"
#include "support/memout.h"
#include "support/render.h"
#include "support/text.h"

namespace kestrav {
namespace {

// The last text of every failure message below. The bell is left out because its place differs:
// before "Error:", after the hint, or at the end of the line that names the file.
const std::string kHint = "For Help /h,?\n";

// Runs ReportOutcome into a string.
std::string Report(const ConversionOptions& options, const RunOutcome& outcome, int* status) {
  test::MemOut out;
  *status = ReportOutcome(out.file(), options, outcome);
  return out.Text();
}

// The paths matter only to the messages that quote them. strcpy does not check lengths, so a
// test's path must fit the path arrays of ConversionOptions.
ConversionOptions Options(const char* input = "in.pgm", const char* output = "out.ps") {
  ConversionOptions o;
  std::strcpy(o.inputPath, input);
  std::strcpy(o.outputPath, output);
  return o;
}

// Fields not set here keep RunOutcome's defaults. A test that needs a tag failure, an icon count,
// a write failure or times sets them on the returned value.
RunOutcome Outcome(ResultCode result, uint32_t imageBytes = 0, uint32_t psBytes = 0) {
  RunOutcome r;
  r.reader.result = result;
  r.counters.imageBytes = imageBytes;
  r.counters.psBytes = psBytes;
  return r;
}

// The text is stored without its frame; the test adds the bell, "Error: ", the final full stop and
// the hint.
struct ErrorText {
  ResultCode code;
  const char* text;
};

// Codes -20 and -21 are absent because their messages have another form, tested further down. The
// positive codes 1 to 4 are warnings, so 5 is the first positive code that has to come out as an
// error.
TEST(ReportOutcome, EveryErrorCodeHasItsText) {
  const std::vector<ErrorText> cases = {
      {-1, "Not enough of memory for work"},
      {-2, "Unknown error code.."},
      {-3, "Unsupported image subtype"},
      {-4, "Image file is malformed"},
      {-5, "Image file is truncated"},
      {-6, "Image is Gray or biLevel. Option /c is not available"},
      {-7, "Image is Interlaced. Unsupported"},
      {-8, "Invalid bit/plane parameters"},
      {-9, "Invalid dimension parameters"},
      {-10, "Unsupported compression type"},
      {-11, "Unknown compression type"},
      {-12, "Invalid header parameters"},
      {-13, "PxM is ASCII type. Unsupported"},
      {-14, "Require color table for this image type"},
      {-15, "Unknown PhotometricInterpretation. Unsupported"},
      {-16, "Planar format. Unsupported"},
      {-17, "Lower-order bits in the bytes. Unsupported"},
      {-18, "Tiled Image. Unsupported"},
      {-19, "Internal memory error. Do use another filter"},
      {-22, "Unknown error code.."},
      {-32768, "Unknown error code.."},
      // A positive code outside the table is an error too.
      {5, "Unknown error code.."},
      {32767, "Unknown error code.."},
  };
  for (const ErrorText& c : cases) {
    int status = 0;
    std::string text = Report(Options(), Outcome(c.code, 10, 20), &status);
    EXPECT_EQ(text, "\aError: " + std::string(c.text) + ".\n" + kHint) << c.code;
    // The status is the unfolded result code, -5 and not 251; reducing it to one byte is the work
    // of ExitStatusOf.
    EXPECT_EQ(status, c.code);
    EXPECT_TRUE(ConversionFailed(Outcome(c.code))) << c.code;
  }
}

struct WarningText {
  ResultCode code;
  const char* text;
};

// The byte counts 10 and 20 give a ratio of exactly 2.00, which is still below the "not effective"
// warning, so the reader's warning is the only one expected.
TEST(ReportOutcome, WarningsKeepTheOutputAndEndInAllDone) {
  const std::vector<WarningText> cases = {
      {1, "Unexpected EOF encountered"},
      {2, "Image file may be malformed"},
      {3, "Unexpecting value of EOL occured"},
      {4, "Output file has RGB format. Inversion is not applicable"},
  };
  for (const WarningText& c : cases) {
    // Starting from -1 shows that ReportOutcome really stored the 0, as an untouched status would
    // fail the check.
    int status = -1;
    EXPECT_EQ(Report(Options(), Outcome(c.code, 10, 20), &status),
              "Warning: " + std::string(c.text) + ".\nAll done !\n");
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(ConversionFailed(Outcome(c.code)));
  }
  int status = -1;
  EXPECT_EQ(Report(Options(), Outcome(0, 10, 20), &status), "All done !\n");
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(ConversionFailed(Outcome(0)));
}

// Both messages ring the bell after the hint, not before "Error:" as the table of error texts
// does. The first quotes the input path as given, the second takes its number from
// reader.iconCount.
TEST(ReportOutcome, NoReaderAndSeveralIcons) {
  int status = 0;
  EXPECT_EQ(Report(Options("pics/Cat.bin"), Outcome(-21), &status),
            "Error: Couldn't translate to PostScript file - pics/Cat.bin\n" + kHint + "\a");
  EXPECT_EQ(status, -21);

  RunOutcome icons = Outcome(-20);
  icons.reader.iconCount = 3;
  EXPECT_EQ(Report(Options(), icons, &status),
            "Info: There are 3 Ico-Images. Do use /n=x option.\n" + kHint + "\a");
  EXPECT_EQ(status, -20);
  EXPECT_TRUE(ConversionFailed(icons));
}

TEST(ReportOutcome, RefusedTiffTag) {
  for (int tag : {256, 273, 320, 65535}) {
    RunOutcome r = Outcome(static_cast<ResultCode>(tag));
    // With this flag set, result is read as a tag number and not as a code. Without it a positive
    // value such as 256 would get the unknown error text.
    r.reader.tagFailed = 1;
    int status = 0;
    EXPECT_EQ(Report(Options(), r, &status),
              "\aError: TIF failed in Tag number " + std::to_string(tag) + ".\n" + kHint);
    // Only the low 16 bits are compared, so a tag above 32767 matches even if the status is
    // negative: -1 & 0xFFFF is 65535.
    EXPECT_EQ(status & 0xFFFF, tag);
    EXPECT_TRUE(ConversionFailed(r));
    // 256 is the critical tag, since its low byte is 0 and plain truncation would report success.
    EXPECT_NE(ExitStatusOf(status), 0) << tag;
  }
}

TEST(ReportOutcome, StatisticsLines) {
  // The rows below fill these fields by position, so a field added or moved here shifts the
  // meaning of every row.
  struct Case {
    ResultCode result;
    uint32_t imageBytes, psBytes;
    bool timing, ratio, warningsOff;
    uint32_t start, end;
    std::string expected;
  };
  // The ratio is PostScript bytes over image bytes: 201 / 100 is above 2.00 and warns, even with
  // the ratio line off, and 4294967295 / 4000000000 prints as 1.07. The counts near the top of 32
  // bits would show an overflow in that calculation. Seconds are end minus start plus one, so 1000
  // to 1004 gives 5 and 7 to 8 gives 2.
  const std::vector<Case> cases = {
      // Hex: exactly 2.00, never "not effective".
      {0, 100, 200, false, true, false, 0, 0,
       "Image size: 100 PostScript size: 200 Ratio: 1.00:2.00\nAll done !\n"},
      {0, 100, 201, false, false, false, 0, 0,
       "Warning: Compression type is not effective.\nAll done !\n"},
      {0, 100, 50, false, true, false, 0, 0,
       "Image size: 100 PostScript size: 50 Ratio: 1.00:0.50\nAll done !\n"},
      {0, 3, 1, false, true, false, 0, 0,
       "Image size: 3 PostScript size: 1 Ratio: 1.00:0.33\nAll done !\n"},
      // No image bytes: the ratio is 0.00 and there is no warning.
      {0, 0, 0, false, true, false, 0, 0,
       "Image size: 0 PostScript size: 0 Ratio: 1.00:0.00\nAll done !\n"},
      {0, 0, 500, false, true, false, 0, 0,
       "Image size: 0 PostScript size: 500 Ratio: 1.00:0.00\nAll done !\n"},
      // Under a second counts as one.
      {0, 10, 20, true, false, false, 1000, 1000, "Encoding: 1 sec\nAll done !\n"},
      {0, 10, 20, true, false, false, 1000, 1004, "Encoding: 5 sec\nAll done !\n"},
      // Every line, in order.
      {1, 4000000000u, 4294967295u, true, true, false, 7, 8,
       "Warning: Unexpected EOF encountered.\n"
       "Encoding: 2 sec\n"
       "Image size: 4000000000 PostScript size: 4294967295 Ratio: 1.00:1.07\n"
       "All done !\n"},
      {0, 10, 25, true, true, false, 0, 0,
       "Warning: Compression type is not effective.\n"
       "Encoding: 1 sec\n"
       "Image size: 10 PostScript size: 25 Ratio: 1.00:2.50\n"
       "All done !\n"},
      // /wo silences both warnings, not the statistics.
      {1, 10, 25, true, true, true, 0, 0,
       "Encoding: 1 sec\n"
       "Image size: 10 PostScript size: 25 Ratio: 1.00:2.50\n"
       "All done !\n"},
      {4, 10, 25, false, false, true, 0, 0, "All done !\n"},
  };
  for (const Case& c : cases) {
    ConversionOptions o = Options();
    o.timing = c.timing;
    o.showRatio = c.ratio;
    o.warningsOff = c.warningsOff;
    RunOutcome r = Outcome(c.result, c.imageBytes, c.psBytes);
    r.startTime = c.start;
    r.endTime = c.end;
    int status = -1;
    EXPECT_EQ(Report(o, r, &status), c.expected);
    EXPECT_EQ(status, 0);
  }
}

// A write failure replaces everything else: with showRatio on and a reader warning pending (result
// 1), neither the statistics nor the warning nor "All done" is printed. A negative reader result
// keeps its own message and status, here -5, although writeFailed is set as well.
TEST(ReportOutcome, WriteFailureIsAnErrorUnlessTheReaderFailedFirst) {
  ConversionOptions o = Options("in.pgm", "dir/Out.ps");
  o.showRatio = 1;
  for (ResultCode result : {0, 1}) {
    RunOutcome r = Outcome(result, 10, 20);
    r.writeFailed = true;
    int status = 0;
    EXPECT_EQ(Report(o, r, &status), "Error: Can't write file - dir/Out.ps\a\n" + kHint);
    EXPECT_EQ(status, 1);
  }
  RunOutcome r = Outcome(-5);
  r.writeFailed = true;
  int status = 0;
  EXPECT_EQ(Report(o, r, &status), "\aError: Image file is truncated.\n" + kHint);
  EXPECT_EQ(status, -5);
}

// Negative codes wrap modulo 256, so -5 becomes 256 - 5 = 251, and larger tags lose their high
// bits, so 273 becomes 273 - 256 = 17.
TEST(ExitStatusOf, LowByteAndNoFailureAsSuccess) {
  EXPECT_EQ(ExitStatusOf(0), 0);
  EXPECT_EQ(ExitStatusOf(1), 1);
  EXPECT_EQ(ExitStatusOf(-1), 255);
  EXPECT_EQ(ExitStatusOf(-5), 251);
  EXPECT_EQ(ExitStatusOf(-20), 236);
  EXPECT_EQ(ExitStatusOf(-21), 235);
  EXPECT_EQ(ExitStatusOf(273), 17);
  EXPECT_EQ(ExitStatusOf(259), 3);
  // A tag whose low byte is 0 must not look like success.
  EXPECT_EQ(ExitStatusOf(256), 1);
  EXPECT_EQ(ExitStatusOf(512), 1);
}

TEST(Messages, HelpTextSecondColumnAt47) {
  // Stops the test on a wrong count, because the fixed indexes up to 17 below would otherwise read
  // past the table.
  ASSERT_EQ(kHelpLineCount, 18u);
  EXPECT_STREQ(kHelpLines[0],
               "usage: kestrav [options] [d:path]in-Image-file [[d:path][out-PostScript-file]]");
  // Lines 4 to 11 hold two columns; the second starts at the 47th character.
  for (size_t line = 4; line <= 11; ++line) {
    // Lines are counted from 1 and the array from 0; in the same way the 47th character is
    // text[46], with a space before it at text[45].
    std::string text = kHelpLines[line - 1];
    ASSERT_GT(text.size(), 47u) << line;
    EXPECT_EQ(text[46], '/') << line << ": " << text;
    EXPECT_EQ(text[45], ' ') << line << ": " << text;
    EXPECT_EQ(text[0], '/') << line;
  }
  EXPECT_STREQ(kHelpLines[16], "/A4U  -  scale to A4 USA standard (8.5\" x 11\")");
  EXPECT_STREQ(kHelpLines[17], "For more complete information, please read the manual page: man kestrav");
}

TEST(Messages, TitleLinesNameTheProgramAndAreNotStoredPlain) {
  ASSERT_EQ(kTitleLineCount, 2u);
  std::string first = TitleLine(0);
  std::string second = TitleLine(1);
  EXPECT_TRUE(test::Contains(first, "KESTRAV"));
  EXPECT_TRUE(test::Contains(first, "4.10"));
  EXPECT_FALSE(second.empty());
  for (const std::string& line : {first, second}) {
    // PrintTitleLines adds the line feed itself, so one inside a title line would break the
    // two-line output expected at the end.
    EXPECT_FALSE(test::Contains(line, '\n'));
    for (char c : line) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << line;
  }
  // Neither line can be found as text in the program.
  std::string program = test::ReadFile(KESTRAV_EXE);
  // An unreadable program file would give an empty string, and the searches below would then pass
  // without testing anything.
  ASSERT_FALSE(program.empty());
  EXPECT_FALSE(test::Contains(program, first));
  EXPECT_FALSE(test::Contains(program, second));
  // A piece of 16 characters also catches a title that is stored in plain text but split up or
  // followed by other text.
  EXPECT_FALSE(test::Contains(program, first.substr(0, 16)));

  test::MemOut out;
  PrintTitleLines(out.file());
  EXPECT_EQ(out.Text(), first + "\n" + second + "\n");
}

// Splits a banner into its lines (it has no final line feed of its own).
std::vector<std::string> BannerLines(const std::string& banner) {
  // "a\nb" gives "a" and "b". A banner that did end in a line feed would yield an extra empty last
  // line, and the check of the bottom border would fail on it.
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = banner.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(banner.substr(start, nl - start));
  lines.push_back(banner.substr(start));
  return lines;
}

struct FrameCase {
  bool utf8;
  // Corners (top left, top right, bottom left, bottom right), rule, side.
  std::string topLeft, topRight, bottomLeft, bottomRight, rule, side;
};

TEST(Messages, BannerIsAFramedBox) {
  const std::vector<FrameCase> cases = {
      {true, "\xE2\x95\x94", "\xE2\x95\x97", "\xE2\x95\x9A", "\xE2\x95\x9D", "\xE2\x95\x90",
       "\xE2\x95\x91"},  // U+2554 U+2557 U+255A U+255D U+2550 U+2551
      {false, "+", "+", "+", "+", "-", "|"},
  };
  for (const FrameCase& c : cases) {
    const std::vector<std::string> lines = BannerLines(Banner(c.utf8));
    ASSERT_GE(lines.size(), 3u);
    const std::string& top = lines.front();
    const std::string& bottom = lines.back();
    // Counts the rule characters, not bytes: in UTF-8 each corner and each rule takes 3 bytes, so
    // a top line of 36 bytes has (36 - 3 - 3) / 3 = 10 rules. Rebuilding the line from that count
    // and comparing it whole exposes any other character or leftover byte.
    const size_t rules = (top.size() - c.topLeft.size() - c.topRight.size()) / c.rule.size();
    std::string rule;
    for (size_t i = 0; i < rules; ++i) rule += c.rule;
    EXPECT_EQ(top, c.topLeft + rule + c.topRight) << c.utf8;
    EXPECT_EQ(bottom, c.bottomLeft + rule + c.bottomRight) << c.utf8;
    for (size_t l = 1; l + 1 < lines.size(); ++l) {
      const std::string& line = lines[l];
      // The inner text has one byte per column, so its byte count must equal the number of rules.
      // For 10 rules a line is 16 bytes with UTF-8 sides and 12 with ASCII ones. The assertion
      // also keeps the substr positions below in range.
      ASSERT_EQ(line.size(), rules + 2 * c.side.size()) << l;
      EXPECT_EQ(line.substr(0, c.side.size()), c.side) << l;
      EXPECT_EQ(line.substr(line.size() - c.side.size()), c.side) << l;
      // The text between the sides is plain ASCII.
      for (size_t i = c.side.size(); i < line.size() - c.side.size(); ++i)
        EXPECT_LT(static_cast<unsigned char>(line[i]), 0x80) << line;
    }
    const std::string banner = Banner(c.utf8);
    if (!c.utf8) {
      for (char ch : banner) EXPECT_LT(static_cast<unsigned char>(ch), 0x80);
    }
    EXPECT_TRUE(test::Contains(banner, "KESTRAV 4.10"));
  }
}

TEST(Messages, CopyrightAndLicenceAgree) {
  // The banner, the title lines and the document name one holder and the
  // licence; nothing reserves rights beside "Free software".
  const std::string holder = "2026 the KESTRAV authors";
  const std::string licence = "MIT License";
  test::TempDir dir;
  // A raw bitmap of one pixel, its single row padded to a whole byte. The explicit length of 8
  // covers the 7 header characters and that byte.
  test::WriteFile(dir.File("dot.pbm"), std::string("P4\n1 1\n\x80", 8));
  // No output name is given, so the document is expected under the input's name with the extension
  // .ps, in the same folder.
  test::CommandResult r = test::RunKestrav({"dot.pbm"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string document = test::ReadFile(dir.File("dot.ps"));
  const size_t at = document.find("%%Copyright: ");
  // The substr below needs a real position; called with npos it would throw.
  ASSERT_NE(at, std::string::npos);
  const std::string comment = document.substr(at, document.find('\n', at) - at);
  for (const std::string& text : {Banner(false), Banner(true), TitleLine(1), comment}) {
    EXPECT_TRUE(test::Contains(text, holder)) << text;
    EXPECT_TRUE(test::Contains(text, licence)) << text;
    EXPECT_FALSE(test::Contains(text, "reserved")) << text;
  }
  const std::string licenceFile = test::ReadFile(std::string(KESTRAV_SOURCE) + "/LICENSE");
  // rfind with start position 0 can match only at the beginning, so this checks that the file
  // opens with the licence name on a line of its own.
  EXPECT_EQ(licenceFile.rfind("MIT License\n", 0), 0u);
  EXPECT_TRUE(test::Contains(licenceFile, "Copyright (c) " + holder));
}

}  // namespace
}  // namespace kestrav
