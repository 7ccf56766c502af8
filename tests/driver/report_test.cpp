#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/messages.h"
#include "driver/run.h"
#include "support/render.h"

namespace kestrav {
namespace {

const std::string kHint = "For Help /h,?\n";

// Runs ReportOutcome into a string.
std::string Report(const ConversionOptions& options, const RunOutcome& outcome, int* status) {
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  *status = ReportOutcome(f, options, outcome);
  std::fclose(f);
  std::string text(data, size);
  std::free(data);
  return text;
}

ConversionOptions Options(const char* input = "in.pgm", const char* output = "out.ps") {
  ConversionOptions o;
  std::strcpy(o.inputPath, input);
  std::strcpy(o.outputPath, output);
  return o;
}

RunOutcome Outcome(ResultCode result, uint32_t imageBytes = 0, uint32_t psBytes = 0) {
  RunOutcome r;
  r.reader.result = result;
  r.counters.imageBytes = imageBytes;
  r.counters.psBytes = psBytes;
  return r;
}

struct ErrorText {
  ResultCode code;
  const char* text;
};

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
    EXPECT_EQ(status, c.code);
    EXPECT_TRUE(ConversionFailed(Outcome(c.code))) << c.code;
  }
}

struct WarningText {
  ResultCode code;
  const char* text;
};

TEST(ReportOutcome, WarningsKeepTheOutputAndEndInAllDone) {
  const std::vector<WarningText> cases = {
      {1, "Unexpected EOF encountered"},
      {2, "Image file may be malformed"},
      {3, "Unexpecting value of EOL occured"},
      {4, "Output file has RGB format. Inversion is not applicable"},
  };
  for (const WarningText& c : cases) {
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

TEST(ReportOutcome, NoReaderAndSeveralIcons) {
  int status = 0;
  EXPECT_EQ(Report(Options("pics/Cat.bin"), Outcome(-21), &status),
            "Error: Couldn't translate to PostScript file - PICS/CAT.BIN\n" + kHint + "\a");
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
    r.reader.tagFailed = 1;
    int status = 0;
    EXPECT_EQ(Report(Options(), r, &status),
              "\aError: TIF failed in Tag number " + std::to_string(tag) + ".\n" + kHint);
    EXPECT_EQ(status & 0xFFFF, tag);
    EXPECT_TRUE(ConversionFailed(r));
    EXPECT_NE(ExitStatusOf(status), 0) << tag;
  }
}

TEST(ReportOutcome, StatisticsLines) {
  struct Case {
    ResultCode result;
    uint32_t imageBytes, psBytes;
    bool timing, ratio, warningsOff;
    uint32_t start, end;
    std::string expected;
  };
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

TEST(ReportOutcome, WriteFailureIsAnErrorUnlessTheReaderFailedFirst) {
  ConversionOptions o = Options("in.pgm", "dir/Out.ps");
  o.showRatio = 1;
  for (ResultCode result : {0, 1}) {
    RunOutcome r = Outcome(result, 10, 20);
    r.writeFailed = true;
    int status = 0;
    EXPECT_EQ(Report(o, r, &status), "Error: Can't write file - DIR/OUT.PS\a\n" + kHint);
    EXPECT_EQ(status, 1);
  }
  RunOutcome r = Outcome(-5);
  r.writeFailed = true;
  int status = 0;
  EXPECT_EQ(Report(o, r, &status), "\aError: Image file is truncated.\n" + kHint);
  EXPECT_EQ(status, -5);
}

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
  ASSERT_EQ(kHelpLineCount, 18u);
  EXPECT_STREQ(kHelpLines[0],
               "usage: kestrav [options] [d:path]in-Image-file [[d:path][out-PostScript-file]]");
  // Lines 4 to 11 hold two columns; the second starts at the 47th character.
  for (size_t line = 4; line <= 11; ++line) {
    std::string text = kHelpLines[line - 1];
    ASSERT_GT(text.size(), 47u) << line;
    EXPECT_EQ(text[46], '/') << line << ": " << text;
    EXPECT_EQ(text[45], ' ') << line << ": " << text;
    EXPECT_EQ(text[0], '/') << line;
  }
  EXPECT_STREQ(kHelpLines[16], "/A4U  -  scale to A4 USA standard (8.5\" x 11\")");
  EXPECT_STREQ(kHelpLines[17], "For more complete information, please read the USE.DOC file");
}

TEST(Messages, TitleLinesNameTheProgramAndAreNotStoredPlain) {
  ASSERT_EQ(kTitleLineCount, 2u);
  std::string first = TitleLine(0);
  std::string second = TitleLine(1);
  EXPECT_NE(first.find("KESTRAV"), std::string::npos);
  EXPECT_NE(first.find("4.10"), std::string::npos);
  EXPECT_FALSE(second.empty());
  for (const std::string& line : {first, second}) {
    EXPECT_EQ(line.find('\n'), std::string::npos);
    for (char c : line) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << line;
  }
  // Neither line can be found as text in the program.
  std::string program = test::ReadFile(KESTRAV_EXE);
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(program.find(first), std::string::npos);
  EXPECT_EQ(program.find(second), std::string::npos);
  EXPECT_EQ(program.find(first.substr(0, 16)), std::string::npos);

  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  PrintTitleLines(f);
  std::fclose(f);
  EXPECT_EQ(std::string(data, size), first + "\n" + second + "\n");
  std::free(data);
}

TEST(Messages, BannerIsABoxOfCodePage437Lines) {
  std::string banner = kBanner;
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = banner.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(banner.substr(start, nl - start));
  lines.push_back(banner.substr(start));  // printed with "%s\n": no line feed of its own
  ASSERT_GE(lines.size(), 3u);
  const size_t width = lines[0].size();
  const auto byte = [](const std::string& s, size_t i) { return static_cast<unsigned char>(s[i]); };
  EXPECT_EQ(byte(lines.front(), 0), 0xC9);
  EXPECT_EQ(byte(lines.front(), width - 1), 0xBB);
  EXPECT_EQ(byte(lines.back(), 0), 0xC8);
  EXPECT_EQ(byte(lines.back(), width - 1), 0xBC);
  for (size_t i = 1; i + 1 < width; ++i) {
    EXPECT_EQ(byte(lines.front(), i), 0xCD);
    EXPECT_EQ(byte(lines.back(), i), 0xCD);
  }
  for (size_t l = 1; l + 1 < lines.size(); ++l) {
    ASSERT_EQ(lines[l].size(), width) << l;
    EXPECT_EQ(byte(lines[l], 0), 0xBA);
    EXPECT_EQ(byte(lines[l], width - 1), 0xBA);
  }
  EXPECT_NE(banner.find("KESTRAV"), std::string::npos);
  EXPECT_NE(banner.find("4.10"), std::string::npos);
}

}  // namespace
}  // namespace kestrav
