// The program in a pipeline: the document on standard output, the picture on
// standard input, the messages kept out of the document, a reader of the pipe
// that goes away, and the progress line only on a terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/driver_test_util.h"
#include "driver/messages.h"
#include "support/render.h"
#include "support/text.h"

namespace kestrav {
namespace {

using test::CommandResult;
using test::EndsWith;
using test::kHint;
using test::Pgm;
using test::ReadFile;
using test::RunCommand;
using test::ShellQuote;
using test::StartsWith;
using test::TempDir;
using test::Titles;
using test::WriteFile;
namespace fs = std::filesystem;

// Runs `script` with /bin/sh in `dir`, with $K the program.
CommandResult Sh(const TempDir& dir, const std::string& script) {
  return RunCommand("cd " + ShellQuote(dir.path()) + " && K=" + ShellQuote(KESTRAV_EXE) + " && " +
                    script);
}

// The exit status kestrav left in dir/status (written by "...; echo $? > status").
int StatusFile(const TempDir& dir) {
  std::string text = ReadFile(dir.File("status"));
  return text.empty() ? -1 : std::stoi(text);
}

// The Ghostscript command that renders an EPS document read from its
// standard input into `ppm`, one device pixel per image pixel.
std::string GsFromPipe(int width, int height, const std::string& ppm) {
  return "gs -q -dSAFER -dBATCH -dNOPAUSE -r72 -g" + std::to_string(width) + "x" +
         std::to_string(height) + " -sDEVICE=ppmraw -sOutputFile=" + ShellQuote(ppm) +
         " - -c showpage";
}

// A document with the lines that name the moment and the file it was written
// for taken out, so that documents of one picture and options compare equal.
std::string WithoutDateAndTitle(const std::string& document) {
  std::string kept;
  size_t start = 0;
  while (start < document.size()) {
    size_t end = document.find('\n', start);
    end = end == std::string::npos ? document.size() : end + 1;
    std::string line = document.substr(start, end - start);
    if (!StartsWith(line, "%%CreationDate: ") && !StartsWith(line, "%%Title: ") &&
        !StartsWith(line, "%%BeginDocument: "))
      kept += line;
    start = end;
  }
  return kept;
}

// The texts no document may hold: every kind of message line.
void ExpectNoMessages(const std::string& document) {
  for (const std::string& text : {TitleLine(0), TitleLine(1), std::string("All done"),
                                  std::string("Image-"), std::string("Warning"),
                                  std::string("Error"), std::string("%\r")})
    EXPECT_FALSE(test::Contains(document, text)) << text;
}

// One picture file per reader, written by the tools users have from one
// 32x32 RGB picture of 12 colours (exact in every palette format).
struct FormatCase {
  const char* name;
  const char* recipe;  // SRC: the source PPM, OUT: the file
  const char* description;
  bool lossy;          // expected pixels come from djpeg instead of SRC
};

const std::vector<FormatCase> kFormats = {
    {"pcx", "convert SRC pcx:OUT", "PCX-32x32x16Mc Image-RGB Compression-RLE", false},
    {"gif", "convert SRC gif:OUT", "GIF89a-32x32x", false},
    {"bmp", "convert SRC -type TrueColor BMP3:OUT", "BMP(win)-32x32x16Mc Image-RGB", false},
    {"ico", "ppmtowinicon SRC > OUT", "ICO-32x32x16c Image-Index", false},
    {"jpg", "cjpeg SRC > OUT", "JFIF-32x32x16Mc Image-YCbCr Compression-JPEG", true},
    {"ppm", "cp SRC OUT", "PPM-32x32x16Mc Image-RGB Compression-No", false},
    {"tif", "convert SRC -compress LZW tif:OUT", "TIF-32x32x16Mc Image-RGB Compression-LZW", false},
    // ImageMagick's TGA rows follow the descriptor only with an orientation.
    {"tga", "convert SRC -type TrueColor -orient TopLeft tga:OUT", "TGA-32x32x16Mc Image-RGB", false},
};

std::string Fill(std::string recipe, const std::string& src, const std::string& out) {
  for (size_t at; (at = recipe.find("SRC")) != std::string::npos;) recipe.replace(at, 3, ShellQuote(src));
  for (size_t at; (at = recipe.find("OUT")) != std::string::npos;) recipe.replace(at, 3, ShellQuote(out));
  return recipe;
}

class PipeFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PipeFormats, NonSeekableInputToStandardOutput) {
  const FormatCase& c = GetParam();
  TempDir dir;
  const std::string src = dir.File("src.ppm"), file = dir.File(std::string("pic.") + c.name);
  ASSERT_EQ(RunCommand("convert -size 32x32 gradient:red-blue -fill yellow -draw 'circle 16,16 16,8' "
                       "-colors 12 -type TrueColor -depth 8 ppm:" + ShellQuote(src)).status, 0);
  CommandResult made = RunCommand(Fill(c.recipe, src, file));
  ASSERT_EQ(made.status, 0) << made.output;

  // Through cat, so that standard input is a pipe; Ghostscript reads the
  // document from the other pipe.
  CommandResult r = Sh(dir, "(cat " + ShellQuote(file) +
                                " | $K /c /zLZW /sEPS - - 2> messages; echo $? > status) | tee doc.eps | " +
                                GsFromPipe(32, 32, "page.ppm"));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(StatusFile(dir), 0) << ReadFile(dir.File("messages"));
  const std::string messages = ReadFile(dir.File("messages"));
  EXPECT_TRUE(StartsWith(messages, Titles() + c.description)) << messages;
  EXPECT_TRUE(EndsWith(messages, "All done !\n")) << messages;
  const std::string document = ReadFile(dir.File("doc.eps"));
  EXPECT_TRUE(StartsWith(document, "%!PS-Adobe-3.0 EPSF-3.0\n")) << document.substr(0, 80);
  EXPECT_TRUE(test::Contains(document, "%%Title: stdin\n"));
  ExpectNoMessages(document);

  test::Raster expected, actual;
  if (c.lossy) {
    ASSERT_EQ(RunCommand("djpeg -pnm " + ShellQuote(file) + " > " + ShellQuote(dir.File("ref.ppm"))).status, 0);
    ASSERT_TRUE(test::ReadNetpbm(dir.File("ref.ppm"), expected));
  } else {
    ASSERT_TRUE(test::ReadNetpbm(src, expected));
  }
  ASSERT_TRUE(test::ReadNetpbm(dir.File("page.ppm"), actual));
  std::string why;
  EXPECT_TRUE(test::SameRaster(expected, actual, &why)) << why;

  // The reader saw the same bytes as from the named file: the same document.
  r = Sh(dir, "$K /c /zLZW /sEPS " + ShellQuote(file) + " named.eps");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(WithoutDateAndTitle(document), WithoutDateAndTitle(ReadFile(dir.File("named.eps"))));
}

INSTANTIATE_TEST_SUITE_P(EveryReader, PipeFormats, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                           return std::string(info.param.name);
                         });

// Ghostscript's rendering (RGB) of a gray picture: its red channel.
test::Raster RenderedGray(const std::string& ppm) {
  test::Raster rgb, gray;
  if (!test::ReadNetpbm(ppm, rgb) || rgb.channels != 3) return gray;
  gray.width = rgb.width;
  gray.height = rgb.height;
  for (size_t i = 0; i < rgb.pixels.size(); i += 3) gray.pixels.push_back(rgb.pixels[i]);
  return gray;
}

void ExpectRendersAs(const TempDir& dir, const std::string& ppm, int width, int height) {
  test::Raster expected;
  ASSERT_TRUE(test::ParseNetpbm(Pgm(width, height), expected));
  std::string why;
  EXPECT_TRUE(test::SameRaster(expected, RenderedGray(dir.File(ppm)), &why)) << why;
}

TEST(Pipes, SeekableStandardInputWithoutAnOutputName) {
  TempDir dir;
  WriteFile(dir.File("pic.pgm"), Pgm(9, 7));
  CommandResult r = Sh(dir, "($K /sEPS - < pic.pgm 2> messages; echo $? > status) | tee doc.eps | " +
                                GsFromPipe(9, 7, "page.ppm"));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(StatusFile(dir), 0);
  EXPECT_EQ(ReadFile(dir.File("messages")),
            Titles() + "PGM-9x7x256g Image-Gray Compression-No\nAll done !\n");
  ExpectRendersAs(dir, "page.ppm", 9, 7);
  // Nothing but the two files of the shell and the page.
  EXPECT_FALSE(fs::exists(dir.File("-")));
  EXPECT_FALSE(fs::exists(dir.File("stdin.eps")));
}

TEST(Pipes, NamedFileToStandardOutput) {
  TempDir dir;
  WriteFile(dir.File("pic.pgm"), Pgm(6, 4));
  ASSERT_EQ(Sh(dir, "$K /sEPS pic.pgm named.eps").status, 0);
  const std::string named = ReadFile(dir.File("named.eps"));

  // "-", /dev/stdout, /dev/fd/1, and a name of the file the shell opened as
  // standard output: the document alone goes there, the messages to
  // standard error. /o is accepted and has nothing to allow.
  struct Case {
    const char* script;
    const char* title;
  };
  for (const Case& c : {Case{"$K /sEPS pic.pgm - > doc.eps", "pic.pgm"},
                        Case{"$K /o /sEPS pic.pgm - > doc.eps", "pic.pgm"},
                        Case{"$K /sEPS pic.pgm /dev/stdout > doc.eps", "/dev/stdout"},
                        Case{"$K /sEPS pic.pgm /dev/fd/1 > doc.eps", "/dev/fd/1"},
                        Case{"$K /sEPS pic.pgm doc.eps > doc.eps", "doc.eps"},
                        Case{"$K /o /sEPS pic.pgm doc.eps >> doc.eps", "doc.eps"}}) {
    std::remove(dir.File("doc.eps").c_str());
    CommandResult r = Sh(dir, std::string(c.script) + " 2> messages");
    EXPECT_EQ(r.status, 0) << c.script << r.output;
    EXPECT_EQ(ReadFile(dir.File("messages")),
              Titles() + "PGM-6x4x256g Image-Gray Compression-No\nAll done !\n")
        << c.script;
    const std::string document = ReadFile(dir.File("doc.eps"));
    ExpectNoMessages(document);
    EXPECT_TRUE(test::Contains(document, std::string("%%Title: ") + c.title + "\n"))
        << c.script;
    EXPECT_EQ(WithoutDateAndTitle(document), WithoutDateAndTitle(named)) << c.script;
  }

  // Through a pipe into Ghostscript.
  CommandResult r = Sh(dir, "$K /sEPS pic.pgm /dev/stdout 2> messages | " + GsFromPipe(6, 4, "page.ppm"));
  ASSERT_EQ(r.status, 0) << r.output;
  ExpectRendersAs(dir, "page.ppm", 6, 4);

  // Messages stay on standard output when the document goes elsewhere.
  r = Sh(dir, "$K /sEPS pic.pgm other.eps 2> messages");
  EXPECT_EQ(r.output, Titles() + "PGM-6x4x256g Image-Gray Compression-No\nAll done !\n");
  EXPECT_EQ(ReadFile(dir.File("messages")), "");
}

TEST(Pipes, ErrorsOnStandardOutputGoToStandardError) {
  TempDir dir;
  WriteFile(dir.File("junk.bin"), "This file is not a picture of any kind.\n");
  WriteFile(dir.File("flat.pgm"), "P5\n0 2\n255\n");
  CommandResult r = Sh(dir, "(cat junk.bin | $K - > doc.ps 2> messages); echo $?");
  EXPECT_EQ(r.output, "235\n");
  EXPECT_EQ(ReadFile(dir.File("messages")),
            Titles() + "Error: Couldn't translate to PostScript file - -\n" + kHint + "\a");
  EXPECT_EQ(ReadFile(dir.File("doc.ps")), "");

  // An error once the document has started: what was written stays, the
  // status carries the error.
  r = Sh(dir, "($K flat.pgm - > doc.ps 2> messages); echo $?");
  EXPECT_EQ(r.output, std::to_string(256 - 9) + "\n");
  EXPECT_TRUE(EndsWith(ReadFile(dir.File("messages")), "Error: Invalid dimension parameters.\n" + kHint));
  EXPECT_TRUE(fs::exists(dir.File("doc.ps")));
}

TEST(Pipes, TruncatedPictureFromAPipeWarnsAndCompletesTheDocument) {
  TempDir dir;
  const std::string picture = Pgm(12, 10);
  WriteFile(dir.File("cut.pgm"), picture.substr(0, picture.size() - 30));
  CommandResult r = Sh(dir, "(cat cut.pgm | $K /sEPS /zRLE - - 2> messages; echo $? > status) | tee doc.eps | " +
                                GsFromPipe(12, 10, "page.ppm"));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(StatusFile(dir), 0);
  EXPECT_TRUE(EndsWith(ReadFile(dir.File("messages")),
                       "Warning: Unexpected EOF encountered.\nAll done !\n"))
      << ReadFile(dir.File("messages"));
  const std::string document = ReadFile(dir.File("doc.eps"));
  EXPECT_TRUE(EndsWith(document, "%%PageTrailer\n%%EndDocument\n%%Trailer\n"));
  // 30 pixels are missing: row 7, cut short, and rows 8 and 9 are filler 0.
  test::Raster expected;
  ASSERT_TRUE(test::ParseNetpbm(picture, expected));
  for (size_t i = 7 * 12; i < expected.pixels.size(); ++i) expected.pixels[i] = 0;
  std::string why;
  EXPECT_TRUE(test::SameRaster(expected, RenderedGray(dir.File("page.ppm")), &why)) << why;
}

TEST(Pipes, ReaderThatLeavesEarlyIsAWriteFailure) {
  TempDir dir;
  // 30 MB of picture: its hex document is far more than the pipe and the
  // output's batches hold.
  WriteFile(dir.File("big.pgm"), Pgm(6000, 5000));
  const std::string size = std::to_string(ReadFile(dir.File("big.pgm")).size());
  // The reader leaves after 1000 bytes (everything still on one thread) or
  // after 3 MB (the rows are encoded and written on threads of their own).
  for (long taken : {1000L, 3000000L}) {
    SCOPED_TRACE(testing::Message() << "the reader takes " << taken);
    // Standard input is the file itself, so the bytes left unread after the
    // run show how far the conversion went before it stopped.
    CommandResult r = Sh(dir, "{ timeout 120 $K /cr /t - - 2> messages | head -c " + std::to_string(taken) +
                                  " > head.out; echo $? > status; wc -c > unread; } < big.pgm");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string messages = ReadFile(dir.File("messages"));
    EXPECT_TRUE(EndsWith(messages, "Error: Can't write file - -\a\n" + kHint)) << messages;
    EXPECT_FALSE(test::Contains(messages, "All done"));
    EXPECT_FALSE(test::Contains(messages, "Image size"));
    EXPECT_FALSE(test::Contains(messages, "Encoding"));
    EXPECT_EQ(ReadFile(dir.File("head.out")).size(), size_t(taken));
    // Stopped at once: most of the picture was never read.
    const long unread = std::stol(ReadFile(dir.File("unread")));
    EXPECT_GT(unread, std::stol(size) / 2) << "unread " << unread << " of " << size;
  }

  // The exit status of the program itself.
  CommandResult r = Sh(dir, "($K - < big.pgm 2> /dev/null; echo $? > status) | head -c 10 > /dev/null");
  EXPECT_EQ(StatusFile(dir), 1);
  r = Sh(dir, "($K - < big.pgm 2> /dev/null; echo $? > status) | head -c 3000000 > /dev/null");
  EXPECT_EQ(StatusFile(dir), 1);
}

TEST(Pipes, StandardInputCopyLeavesNothingBehind) {
  TempDir dir;
  fs::create_directory(dir.File("tmp"));
  WriteFile(dir.File("pic.pgm"), Pgm(5, 5));
  WriteFile(dir.File("junk.bin"), "xyz");
  for (const char* input : {"pic.pgm", "junk.bin"}) {
    CommandResult r = Sh(dir, std::string("cat ") + input + " | TMPDIR=\"$PWD/tmp\" $K /o - out.ps");
    EXPECT_EQ(r.status, input == std::string("junk.bin") ? 235 : 0) << r.output;
    EXPECT_TRUE(fs::is_empty(dir.File("tmp"))) << input;
  }
  // A temporary folder that cannot hold the copy: the input cannot be opened.
  CommandResult r = Sh(dir, "cat pic.pgm | TMPDIR=\"$PWD/none\" $K - other.ps");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, Titles() + "Error: Can't open file - -\a\n" + kHint);
  EXPECT_FALSE(fs::exists(dir.File("other.ps")));
}

TEST(Pipes, ProgressLineOnlyOnATerminal) {
  TempDir dir;
  WriteFile(dir.File("pic.pgm"), Pgm(40, 30));
  const std::string k = ShellQuote(KESTRAV_EXE);
  // Standard output a file, a pipe: no progress line, every other message.
  for (const char* script : {"$K pic.pgm a.ps > log", "$K pic.pgm b.ps | cat > log"}) {
    ASSERT_EQ(Sh(dir, script).status, 0) << script;
    EXPECT_EQ(ReadFile(dir.File("log")), Titles() + "PGM-40x30x256g Image-Gray Compression-No\nAll done !\n")
        << script;
  }
  // On a terminal: one percentage per row after the first, each ending in a
  // carriage return.
  CommandResult r = test::RunOnTerminal("cd " + ShellQuote(dir.path()) + " && " + k + " pic.pgm c.ps");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(test::Contains(r.output, "PGM-40x30x256g Image-Gray Compression-No\n\\  3%\r/  7%\r\\ 10%\r"))
      << r.output;
  EXPECT_TRUE(EndsWith(r.output, "\\ 97%\r/100%\rAll done !\n")) << r.output;

  // The document on standard output, standard error the terminal: the
  // progress line is there, and never in the document.
  r = test::RunOnTerminal("cd " + ShellQuote(dir.path()) + " && " + k + " pic.pgm - > d.ps");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(EndsWith(r.output, "\\ 97%\r/100%\rAll done !\n")) << r.output;
  ExpectNoMessages(ReadFile(dir.File("d.ps")));
  EXPECT_EQ(WithoutDateAndTitle(ReadFile(dir.File("d.ps"))), WithoutDateAndTitle(ReadFile(dir.File("c.ps"))));
}

TEST(Pipes, FileNamesAsGiven) {
  TempDir dir;
  WriteFile(dir.File("Pic.PGM"), Pgm(2, 2));
  WriteFile(dir.File("Out\x01Old.ps"), "old");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"Mixed\tCase.GIF"}, "Error: Can't open file - Mixed?Case.GIF\a\n" + kHint},
      {{"Pic.PGM", "Out\x01Old.ps"}, "Error: File already exists - Out?Old.ps\n" + kHint + "\a"},
      {{"Pic.PGM", "No/Dir\x7f/X.ps"}, "Error: Can't open file - No/Dir?/X.ps\a\n" + kHint},
      {{"Pic.PGM", "Pic.PGM"}, "Error: Output file is the input file - Pic.PGM\n" + kHint + "\a"},
  };
  for (const Case& c : cases) {
    CommandResult r = test::RunKestrav(c.args, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, Titles() + c.message);
  }
  // The name of a folder part: printed as given too.
  CommandResult r = test::RunKestrav({"Some\nDir/"}, dir.path());
  EXPECT_EQ(r.output, "Error: Can't open file - Some?Dir/\a\n" + kHint);
}

}  // namespace
}  // namespace kestrav
