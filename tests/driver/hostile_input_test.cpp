// Inputs that leave nothing to print or nowhere to write: pictures whose data
// end before their first row, an output that refuses writes halfway, and a
// directory given as the input.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "driver/driver_test_util.h"
#include "support/bytes.h"
#include "support/render.h"
#include "support/text.h"

namespace kestrav {
namespace {

using test::CommandResult;
using test::Contains;
using test::Pgm;
using test::ReadFile;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;
using test::WriteFile;
namespace fs = std::filesystem;

const std::string kTruncatedData = std::string(KESTRAV_TEST_DATA) + "/truncated/";

CommandResult Sh(const TempDir& dir, const std::string& script) {
  return RunCommand("cd " + ShellQuote(dir.path()) + " && K=" + ShellQuote(KESTRAV_EXE) + " && " + script);
}

// Files with a complete header claiming a large picture and not one byte of
// image data (made by tests/data/truncated/make_header_only.py): refused, no
// document left, however the document would be written.
TEST(HeaderOnlyFiles, AreRefusedWithoutADocument) {
  const char* files[] = {"header-only.bmp", "header-only.gif", "header-only.ico", "header-only.jpg",
                         "header-only.pcx", "header-only.pgm", "header-only.tga", "header-only.tif"};
  // Hex only: the other filters refuse rows this long before the data.
  const char* optionSets[] = {"", "/sEPS /i", "/A4E /R"};
  for (const char* name : files) {
    for (const char* options : optionSets) {
      TempDir dir;
      CommandResult r = Sh(dir, "\"$K\" " + std::string(options) + " " + ShellQuote(kTruncatedData + name) + " out.ps");
      EXPECT_EQ(r.status, 251) << name << " " << options << "\n" << r.output;
      EXPECT_TRUE(Contains(r.output, "Error: Image file is truncated.")) << name << "\n" << r.output;
      EXPECT_FALSE(fs::exists(dir.File("out.ps"))) << name << " " << options;
    }
  }
}

// A picture with real rows that is cut short keeps its filler and warning 1;
// one cut within its first row has nothing to print.
TEST(CutShortPictures, RowsBeforeTheCutKeepTheFiller) {
  const std::string pgm = Pgm(8, 4);
  const size_t header = pgm.size() - 32;
  struct Case {
    size_t dataBytes;
    int status;
    const char* message;
  } cases[] = {
      {0, 251, "Error: Image file is truncated."},
      {7, 251, "Error: Image file is truncated."},
      {8, 0, "Warning: Unexpected EOF encountered."},
      {12, 0, "Warning: Unexpected EOF encountered."},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir.File("cut.pgm"), pgm.substr(0, header + c.dataBytes));
    test::EpsConversion conv = test::ConvertToEps(dir, dir.File("cut.pgm"), {});
    EXPECT_EQ(conv.run.status, c.status) << c.dataBytes << "\n" << conv.run.output;
    EXPECT_TRUE(Contains(conv.run.output, c.message)) << c.dataBytes << "\n" << conv.run.output;
    EXPECT_EQ(fs::exists(conv.eps), c.status == 0) << c.dataBytes;
    if (c.status != 0) continue;
    // The rows that were read, then black filler rows.
    const std::string kept = pgm.substr(header, c.dataBytes / 8 * 8);
    test::Raster expected;
    expected.width = 8;
    expected.height = 4;
    expected.pixels.assign(kept.begin(), kept.end());
    expected.pixels.resize(32, 0);
    EXPECT_EQ(test::RenderAndCompare(conv.eps, expected, {test::PsPath::Level2, test::PsPath::Level1}), "")
        << c.dataBytes;
  }
}

// A progressive JPEG is read whole before its first row: one cut in a later
// scan still prints what its first scans hold, with warning 2.
TEST(CutShortPictures, ProgressiveJpegCutInALaterScanIsKept) {
  TempDir dir;
  WriteFile(dir.File("in.pgm"), Pgm(64, 48));
  ASSERT_EQ(Sh(dir, "cjpeg -progressive in.pgm > full.jpg").status, 0);
  const std::string full = ReadFile(dir.File("full.jpg"));
  WriteFile(dir.File("cut.jpg"), full.substr(0, full.size() * 8 / 10));
  test::EpsConversion conv = test::ConvertToEps(dir, dir.File("cut.jpg"), {});
  EXPECT_EQ(conv.run.status, 0) << conv.run.output;
  EXPECT_TRUE(Contains(conv.run.output, "Warning: Image file may be malformed.")) << conv.run.output;
  EXPECT_TRUE(fs::exists(conv.eps));
}

// A file size limit (as a full disk does) refuses a write long before the end:
// the conversion stops there, reports the output it could not write, exits
// with 1 and leaves no partial document. The input is standard input on a
// descriptor the shell keeps, so its offset afterwards shows how far the
// conversion read: less than half the picture. The picture is noise, so that
// no filter packs much of it into the bytes the limit lets through. At 64 KiB
// the refusal comes while everything runs on one thread; at 3000 KiB the rows
// are encoded and the document written on threads of their own by then.
TEST(RefusedWrites, StopTheConversionAtOnce) {
  TempDir dir;
  struct Case {
    int side;
    int limitKib;
  } cases[] = {{1500, 64}, {4000, 3000}};
  for (const Case& c : cases) {
    const test::Bytes noise = test::Noise(size_t(c.side) * c.side, 3);
    WriteFile(dir.File("big.pgm"), "P5\n" + std::to_string(c.side) + " " + std::to_string(c.side) + "\n255\n" +
                                       std::string(noise.begin(), noise.end()));
    const char* optionSets[] = {"", "/zRLE /b", "/zLZW", "/zFAX /b"};
    for (const char* options : optionSets) {
      SCOPED_TRACE(testing::Message() << c.side << " x " << c.side << " " << options << " under "
                                      << c.limitKib << " KiB");
      CommandResult r = Sh(dir, "rm -f out.ps; exec 3< big.pgm; (ulimit -f " + std::to_string(c.limitKib) +
                                    "; trap '' XFSZ; \"$K\" " + std::string(options) +
                                    " - out.ps <&3 > messages; echo $? > status); "
                                    "sed -n 's/^pos:[[:space:]]*//p' /proc/self/fdinfo/3 > offset");
      ASSERT_EQ(r.status, 0) << r.output;
      const std::string messages = ReadFile(dir.File("messages"));
      EXPECT_EQ(std::stoi(ReadFile(dir.File("status"))), 1) << messages;
      EXPECT_TRUE(Contains(messages, "Error: Can't write file - out.ps")) << messages;
      EXPECT_FALSE(Contains(messages, "All done"));
      EXPECT_FALSE(fs::exists(dir.File("out.ps")));
      const long offset = std::stol(ReadFile(dir.File("offset")));
      EXPECT_LT(offset, long(c.side) * c.side / 2) << "read up to " << offset;
    }
  }
}

// A directory opens like a file on Linux but has no bytes: it is an input
// that cannot be read, named or as standard input.
TEST(DirectoryInput, CannotBeOpened) {
  TempDir dir;
  fs::create_directory(dir.File("pictures"));
  CommandResult named = Sh(dir, "\"$K\" pictures out.ps");
  EXPECT_EQ(named.status, 1) << named.output;
  EXPECT_TRUE(Contains(named.output, "Error: Can't open file - pictures")) << named.output;
  EXPECT_FALSE(fs::exists(dir.File("out.ps")));
  CommandResult standard = Sh(dir, "\"$K\" - out.ps < pictures");
  EXPECT_EQ(standard.status, 1) << standard.output;
  EXPECT_TRUE(Contains(standard.output, "Error: Can't open file - ")) << standard.output;
  EXPECT_FALSE(fs::exists(dir.File("out.ps")));
}

}  // namespace
}  // namespace kestrav
