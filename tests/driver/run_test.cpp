// The program as a user runs it: messages, exit statuses, and what is left on
// disk after each kind of run.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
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
using test::RunKestrav;
using test::ShellQuote;
using test::TempDir;
using test::Titles;
using test::WriteFile;
namespace fs = std::filesystem;

// Text no reader claims: among other things its third byte is no Targa image
// type.
const std::string kJunk = "This file is not a picture of any kind.\n";

// Names in the folder, sorted.
std::vector<std::string> Listing(const std::string& dir) {
  // directory_iterator promises no order and leaves out "." and "..", so the names are sorted
  // before tests compare them with a literal list. An empty folder gives an empty vector.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// lstat looks at the name itself and does not follow a symbolic link, so a link counts as present
// even when its target is gone. Any failure of the call, not just a missing name, reads as false.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(Run, NoArgumentsPrintsTheBanner) {
  // Box drawing in a UTF-8 locale, plain ASCII in any other; never a byte of
  // a DOS code page.
  struct Case {
    const char* locale;
    bool utf8;
  };
  for (const Case& c : {Case{"C.UTF-8", true}, Case{"C", false}, Case{"POSIX", false}}) {
    // The shell applies the LC_ALL assignment to this one command. LC_ALL outranks LC_CTYPE and
    // LANG, so the locale the tests run under cannot change the result.
    CommandResult r = RunCommand(std::string("LC_ALL=") + c.locale + " " + ShellQuote(KESTRAV_EXE));
    EXPECT_EQ(r.status, 1) << c.locale;
    EXPECT_EQ(r.output, Banner(c.utf8) + "\n" + kHint) << c.locale;
  }
  // LC_CTYPE alone decides, as the character set is all the banner needs.
  CommandResult r = RunCommand("env -u LC_ALL LANG=C LC_CTYPE=C.UTF-8 " + ShellQuote(KESTRAV_EXE));
  // env removes LC_ALL because it would outrank LC_CTYPE if the session had it set. LANG=C asks
  // for the ASCII form, so the UTF-8 banner can only come from LC_CTYPE.
  EXPECT_EQ(r.output, Banner(true) + "\n" + kHint);
}

TEST(Run, HelpText) {
  const std::string help =
      "usage: kestrav [options] [d:path]in-Image-file [[d:path][out-PostScript-file]]\n"
      "Available in-Image-file: bmp,gif,ico,jpg/jfif,pcx,pbm,pgm,ppm,png,rle,tga,tif\n"
      "Available options are:  ( * = default )\n"
      "/zFAX -  with FAX (Modified Huffman) filter   /R   - 90 rotate\n"
      "/zLZW -  with LZW (Lempel-Ziv-Welch) filter   /b   - binary output\n"
      "/zRLE -  with RLE (Run-Length-Encode) filter  /cr  - turn on compress ratio\n"
      "/zA85 -  with A85 (ASCII-85) filter           /t   - turn on time of encoding\n"
      "/zHEX - *with HEX (ASCII-Hex) filter          /wo  - turn off warning messages\n"
      "/sPS  - *set out as PS                        /o   - overwrite output file\n"
      "/sEPS -  set out as EPS                       /n=x - Ico image number [x=1:7]\n"
      "/L2   -  PostScript level-2 only              /h,? - this Help\n"
      "/g    - *grayscale\n"
      "/c    -  color\n"
      "/i    -  background inversion\n"
      "/AD   - *scale to image size\n"
      "/A4E  -  scale to A4 Europe standard (210mm x 297mm)\n"
      "/A4U  -  scale to A4 USA standard (8.5\" x 11\")\n"
      "For more complete information, please read the manual page: man kestrav\n";
  // in.pgm is never created here, yet no open error is expected: help has to be answered before
  // the input is looked at. These short forms end with status 1, unlike --help below.
  for (const char* option : {"/h", "/?", "-h"}) {
    TempDir dir;
    CommandResult r = RunKestrav({option, "in.pgm"}, dir.path());
    EXPECT_EQ(r.status, 1) << option;
    EXPECT_EQ(r.output, Titles() + help) << option;
    EXPECT_TRUE(Listing(dir.path()).empty());
  }
  // The GNU spelling prints the same and succeeds, wherever it stands.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"/c", "--help", "in.pgm"}}) {
    TempDir dir;
    CommandResult r = RunKestrav(args, dir.path());
    EXPECT_EQ(r.status, 0) << args.size();
    EXPECT_EQ(r.output, Titles() + help) << args.size();
    EXPECT_TRUE(Listing(dir.path()).empty());
  }
}

TEST(Run, VersionPrintsTheVersionAndTheLicence) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, std::vector<std::string>{"/zLZW", "--version", "x.gif"}}) {
    TempDir dir;
    CommandResult r = RunKestrav(args, dir.path());
    EXPECT_EQ(r.status, 0);
    // The whole output is compared, so the usual title block must not come first. x.gif does not
    // exist, which must not matter once --version is seen.
    EXPECT_EQ(r.output, "kestrav 4.10\n" + TitleLine(1) + "\n");
    EXPECT_TRUE(Listing(dir.path()).empty());
  }
}

// One faulty command line and its expected error. The title lines, the hint and the bell are the
// same for each case, so the test adds them around the message.
struct MessageCase {
  std::vector<std::string> args;
  std::string message;  // the line after the title lines
};

TEST(Run, CommandLineErrorsPrintOneMessageAndWriteNothing) {
  // 256 characters are too many for either name. The 253-character case passes as an input name
  // but fails as an output name: the derived name adds ".ps", and 253 + 3 is 256 again.
  const std::string longName(256, 'n');
  // Some cases also fix the order of the checks: /c with /g and no file reports the missing name,
  // while the same pair with in.pgm reports the conflict. The A4 case quotes -A4U with the dash it
  // was typed with, whereas a second /z option is reported as plain /z.
  const std::vector<MessageCase> cases = {
      {{"/help"}, "Error: Unknown command line option: /help\n"},
      {{"/zfax", "in.pgm"}, "Error: Unknown command line option: /zfax\n"},
      {{"/n=8", "in.pgm"}, "Error: Unknown command line option: /n=8\n"},
      {{"in.pgm", "out.ps", "/c"}, "Error: Unknown command line option: /c\n"},
      {{"/zLZW", "/zRLE", "in.pgm"}, "Error: Multiple declaration for /z option.\n"},
      {{"/c", "/c", "in.pgm"}, "Error: Multiple declaration for /c option.\n"},
      {{"/A4E", "-A4U", "in.pgm"}, "Error: Multiple declaration for -A4U option.\n"},
      {{"/c", "/g", "in.pgm"}, "Error: /c and /g are mutually exclusive options.\n"},
      {{"/b", "in.pgm"}, "Error: Both options /zHEX (or /zA85) and /b is not available.\n"},
      {{"/sEPS", "/A4E", "in.pgm"},
       "Error: Option /sEPS is not available with /R or /A4x options.\n"},
      {{"/sEPS", "/R", "in.pgm"},
       "Error: Option /sEPS is not available with /R or /A4x options.\n"},
      {{"/c", "/g"}, "Error: No 'in-Image-file' name given.\n"},
      {{longName}, "Error: Name of 'in-Image-file' is too large.\n"},
      {{"in.pgm", longName}, "Error: Name of 'out-PostScript-file' is too large.\n"},
      {{std::string(253, 'p')}, "Error: Name of 'out-PostScript-file' is too large.\n"},
  };
  for (const MessageCase& c : cases) {
    TempDir dir;
    // A readable picture is in place, so the cases that name in.pgm can fail only because of their
    // options, and the listing below would show an output file if one had been created.
    WriteFile(dir.File("in.pgm"), Pgm(3, 2));
    CommandResult r = RunKestrav(c.args, dir.path());
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.output, Titles() + c.message + kHint + "\a");
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"in.pgm"}) << c.message;
  }
}

TEST(Run, InputThatCannotBeOpened) {
  TempDir dir;
  CommandResult r = RunKestrav({"/c", "No/Such.pgm"}, dir.path());
  EXPECT_EQ(r.status, 1);
  // The bell comes before the line feed and the hint here, while the command line errors above end
  // with it. Comparing the full output pins that difference.
  EXPECT_EQ(r.output, Titles() + "Error: Can't open file - No/Such.pgm\a\n" + kHint);
  EXPECT_TRUE(Listing(dir.path()).empty());

  // A name that ends in a separator names no file at all.
  fs::create_directory(dir.File("pics"));
  r = RunKestrav({"pics/"}, dir.path());
  EXPECT_EQ(r.status, 1);
  // No title lines are expected, unlike for the missing file above, so this name has to be turned
  // down before they are printed.
  EXPECT_EQ(r.output, "Error: Can't open file - pics/\a\n" + kHint);
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"pics"});
}

TEST(Run, FileNoReaderTakes) {
  const std::vector<std::string> contents = {
      kJunk,
      "xyz",
      "",
      std::string(40, '\0') + "zz",
  };
  for (const std::string& content : contents) {
    TempDir dir;
    WriteFile(dir.File("Junk.bin"), content);
    CommandResult r = RunKestrav({"/c", "Junk.bin"}, dir.path());
    // A process exit status keeps only eight bits, so 235 is the same as -21: 256 - 21. It tells
    // an unrecognised file apart from the plain status 1 of a usage or open error.
    EXPECT_EQ(r.status, 235) << r.output;
    EXPECT_EQ(r.output,
              Titles() + "Error: Couldn't translate to PostScript file - Junk.bin\n" + kHint + "\a");
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"Junk.bin"});
  }
}

TEST(Run, ConversionErrorDeletesTheOutput) {
  TempDir dir;
  // The header is a well-formed P5 one with a width of 0. The file is therefore recognised and
  // fails on its dimensions, instead of ending as an unknown format with status 235.
  WriteFile(dir.File("flat.pgm"), "P5\n0 2\n255\n");
  CommandResult r = RunKestrav({"flat.pgm", "out.ps"}, dir.path());
  EXPECT_EQ(r.status, 256 - 9);
  EXPECT_TRUE(EndsWith(r.output, "\aError: Invalid dimension parameters.\n" + kHint)) << r.output;
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"flat.pgm"});
}

TEST(Run, SuccessfulConversion) {
  TempDir dir;
  WriteFile(dir.File("pic.pgm"), Pgm(5, 3));
  CommandResult r = RunKestrav({"pic.pgm"}, dir.path());
  EXPECT_EQ(r.status, 0);
  // rfind with a start position of 0 can match only at the very beginning, so this is a prefix
  // test. The text between the titles and the last line is left open.
  EXPECT_EQ(r.output.rfind(Titles(), 0), 0u) << r.output;
  EXPECT_TRUE(EndsWith(r.output, "All done !\n")) << r.output;
  EXPECT_FALSE(test::Contains(r.output, "Warning"));
  std::string doc = ReadFile(dir.File("pic.ps"));
  EXPECT_EQ(doc.rfind("%!PS-Adobe-3.0\n", 0), 0u);
  // The title carries the derived output name, not the input name pic.pgm.
  EXPECT_TRUE(test::Contains(doc, "%%Title: pic.ps\n"));
  EXPECT_TRUE(test::Contains(doc, "%%EOF"));
}

TEST(Run, AbsolutePaths) {
  TempDir dir;
  fs::create_directory(dir.File("pics"));
  fs::create_directory(dir.File("work"));
  fs::create_directory(dir.File("out"));
  const std::string input = dir.File("pics/cat.pgm");
  // Options start with a slash too, so the input must really be an absolute path for this test to
  // show that the two are told apart.
  ASSERT_EQ(input[0], '/');
  WriteFile(input, Pgm(4, 4));

  // The derived output goes to the current directory.
  CommandResult r = RunKestrav({"/i", input}, dir.File("work"));
  EXPECT_EQ(r.status, 0) << r.output;
  // The derived name drops the input's directory and swaps the extension: .../pics/cat.pgm becomes
  // cat.ps in work.
  EXPECT_EQ(Listing(dir.File("work")), std::vector<std::string>{"cat.ps"});

  // An absolute output with wildcards keeps its directory.
  r = RunKestrav({"/sEPS", input, dir.File("out") + "/*.*"}, dir.File("work"));
  EXPECT_EQ(r.status, 0) << r.output;
  // The first star takes the input's base name and the second the extension of the chosen format,
  // so *.* with /sEPS gives cat.eps.
  EXPECT_EQ(Listing(dir.File("out")), std::vector<std::string>{"cat.eps"});

  // A relative path upwards is a file name too.
  r = RunKestrav({"../pics/cat.pgm", "../out/*.x"}, dir.File("work"));
  EXPECT_EQ(r.status, 0) << r.output;
  // An extension written out in the pattern is kept, so *.x gives cat.x. It does not clash with
  // the cat.eps already in that folder, which is why no /o is needed.
  EXPECT_TRUE(Exists(dir.File("out/cat.x")));

  // The name in the messages is the path as given.
  WriteFile(dir.File("pics/junk.bin"), kJunk);
  r = RunKestrav({dir.File("pics/junk.bin")}, dir.File("work"));
  EXPECT_EQ(r.status, 235);
  EXPECT_TRUE(test::Contains(r.output, "Error: Couldn't translate to PostScript file - " +
                                           dir.File("pics/junk.bin") + "\n"))
      << r.output;
}

TEST(Run, ExistingOutputIsKeptWithoutOverwrite) {
  TempDir dir;
  WriteFile(dir.File("pic.pgm"), Pgm(2, 2));
  WriteFile(dir.File("pic.ps"), "keep me");
  CommandResult r = RunKestrav({"pic.pgm"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, Titles() + "Error: File already exists - pic.ps\n" + kHint + "\a");
  EXPECT_EQ(ReadFile(dir.File("pic.ps")), "keep me");
}

TEST(Run, OverwriteReplacesARegularFile) {
  TempDir dir;
  WriteFile(dir.File("pic.pgm"), Pgm(2, 2));
  WriteFile(dir.File("pic.ps"), "old");
  CommandResult r = RunKestrav({"/o", "pic.pgm"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ReadFile(dir.File("pic.ps")).rfind("%!PS-Adobe-3.0", 0), 0u);

  // A failed conversion leaves neither the old nor a new file.
  WriteFile(dir.File("junk.bin"), kJunk);
  // An old output is put in place first, so that its absence below shows a deletion and not merely
  // that no file was written.
  WriteFile(dir.File("junk.ps"), "old");
  r = RunKestrav({"/o", "junk.bin"}, dir.path());
  EXPECT_EQ(r.status, 235);
  EXPECT_FALSE(Exists(dir.File("junk.ps")));
}

TEST(Run, OutputNamingTheInputIsRefused) {
  TempDir dir;
  const std::string picture = Pgm(3, 3);
  WriteFile(dir.File("pic.ps"), picture);  // a PGM that happens to be called .ps
  fs::create_directory(dir.File("sub"));
  fs::create_hard_link(dir.File("pic.ps"), dir.File("sub/link.ps"));
  // A relative link target is resolved from the folder that holds the link, so ../pic.ps leads
  // from sub back to the picture.
  fs::create_symlink("../pic.ps", dir.File("sub/sym.ps"));

  const std::vector<std::vector<std::string>> cases = {
      {"pic.ps"},  // the derived name is the input itself
      {"/o", "pic.ps"},
      {"pic.ps", "./pic.ps"},
      {"/o", "pic.ps", "*.*"},
      {"/o", "pic.ps", "sub/link.ps"},
      {"/o", "pic.ps", "sub/sym.ps"},
      {"/o", dir.File("pic.ps"), dir.File("sub/../pic.ps")},
  };
  // All cases share one folder, so each depends on the earlier ones having left the picture and
  // both links untouched. The cases without /o expect this same message, not "File already
  // exists", so the comparison with the input has to come first.
  for (const auto& args : cases) {
    CommandResult r = RunKestrav(args, dir.path());
    EXPECT_EQ(r.status, 1) << args.back();
    std::string expectedName = args.back();
    // The pattern *.* is reported in its expanded form, pic.ps. Other names appear as typed, such
    // as ./pic.ps or sub/link.ps, even though they lead to the same file.
    if (args.back() == "pic.ps" || args.back() == "*.*") expectedName = "pic.ps";
    EXPECT_EQ(r.output, Titles() + "Error: Output file is the input file - " + expectedName + "\n" +
                            kHint + "\a");
    EXPECT_EQ(ReadFile(dir.File("pic.ps")), picture);
    EXPECT_TRUE(Exists(dir.File("sub/link.ps")));
    // Exists does not follow links, so this checks the link itself and not the picture behind it.
    EXPECT_TRUE(Exists(dir.File("sub/sym.ps")));
  }
}

TEST(Run, DirectoryAsOutput) {
  TempDir dir;
  WriteFile(dir.File("pic.pgm"), Pgm(2, 2));
  // Empty, so that deleting it would succeed.
  fs::create_directory(dir.File("outdir"));
  fs::create_directory(dir.File("d.ps"));
  CommandResult r = RunKestrav({"/o", "pic.pgm", "d.ps"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, Titles() + "Error: Can't open file - d.ps\a\n" + kHint);
  EXPECT_TRUE(fs::is_directory(dir.File("d.ps")));

  // The derived name is a directory.
  WriteFile(dir.File("d.pgm"), Pgm(2, 2));
  r = RunKestrav({"/o", "d.pgm"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, Titles() + "Error: Can't open file - d.ps\a\n" + kHint);
  EXPECT_TRUE(fs::is_directory(dir.File("d.ps")));

  // With /o the existence check is passed and opening the directory fails. Without /o, in the next
  // run, the same name is reported as already existing, and the bell moves to the end of the
  // output.
  r = RunKestrav({"/o", "pic.pgm", "outdir/"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, Titles() + "Error: Can't open file - outdir/\a\n" + kHint);
  EXPECT_TRUE(fs::is_directory(dir.File("outdir")));

  r = RunKestrav({"pic.pgm", "outdir/"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, Titles() + "Error: File already exists - outdir/\n" + kHint + "\a");
  EXPECT_TRUE(fs::is_directory(dir.File("outdir")));
  // The complete listing also rules out a stray pic.ps or any other file made by the four failed
  // runs.
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"d.pgm", "d.ps", "outdir", "pic.pgm"}));
}

// Runs kestrav with a FIFO in `dir` as output, a reader copying the FIFO to
// `captured` meanwhile. Returns the run's result.
CommandResult RunIntoFifo(const TempDir& dir, const std::vector<std::string>& args,
                          const std::string& captured) {
  // The reader starts in the background first, because opening a FIFO for writing blocks until
  // someone reads from it. The timeout of 20 seconds ends cat if kestrav never opens the FIFO, so
  // the later wait cannot hang. A relative `captured` lands in `dir`, since the command changes
  // there first.
  std::string cmd = "cd " + ShellQuote(dir.path()) + " && (timeout 20 cat fifo.ps > " +
                    ShellQuote(captured) + " & pid=$!; " + ShellQuote(KESTRAV_EXE);
  for (const auto& a : args) cmd += " " + ShellQuote(a);
  // The status is saved before wait, which would replace it with cat's own. Waiting also ensures
  // that cat has finished writing `captured` before the caller reads it.
  cmd += "; st=$?; wait $pid; exit $st)";
  return RunCommand(cmd);
}

TEST(Run, FifoAsOutputIsWrittenAndNeverDeleted) {
  TempDir dir;
  WriteFile(dir.File("pic.pgm"), Pgm(6, 5));
  ASSERT_EQ(::mkfifo(dir.File("fifo.ps").c_str(), 0600), 0);

  // Without /o an existing FIFO is an existing file.
  CommandResult r = RunKestrav({"pic.pgm", "fifo.ps"}, dir.path());
  // This run has no reader attached, and opening the FIFO for writing would block, so the refusal
  // has to come before any attempt to open it.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, Titles() + "Error: File already exists - fifo.ps\n" + kHint + "\a");

  // With /o the document goes through it.
  r = RunIntoFifo(dir, {"/o", "/sEPS", "pic.pgm", "fifo.ps"}, "doc.eps");
  EXPECT_EQ(r.status, 0) << r.output;
  struct stat st;
  // Still a FIFO means it was neither deleted nor replaced by a regular file of the same name.
  ASSERT_EQ(::lstat(dir.File("fifo.ps").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  test::Raster expected, actual;
  ASSERT_TRUE(test::ParseNetpbm(Pgm(6, 5), expected));
  std::string log;
  // The copy taken from the FIFO is rendered and compared with the source pixels, so lost or
  // reordered data would show even if the run reported success.
  ASSERT_TRUE(test::RenderEps(dir.File("doc.eps"), 6, 5, 1, actual, &log)) << log;
  std::string why;
  EXPECT_TRUE(test::SameRaster(expected, actual, &why)) << why;

  // A failed conversion does not delete it either.
  WriteFile(dir.File("bad.pgm"), "P5\n0 2\n255\n");
  r = RunIntoFifo(dir, {"/o", "bad.pgm", "fifo.ps"}, "bad.out");
  EXPECT_EQ(r.status, 256 - 9) << r.output;
  ASSERT_EQ(::lstat(dir.File("fifo.ps").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(Run, FullDiskIsAWriteError) {
  // 600 x 600 makes a document larger than the output's first batch (the
  // failure shows while writing); 40 x 40 one that is only written when
  // closing; 2000 x 2000 one whose writes by then go on a thread of their own.
  struct Case {
    int side;
    // The file size limit handed to ulimit -f, which stands in for a full disk. At two hex digits
    // a pixel, 600 x 600 needs 720000 characters, far beyond 4 KiB, and 2000 x 2000 needs 8000000,
    // beyond 2048 KiB.
    int limitKib;
  } cases[] = {{600, 4}, {40, 4}, {2000, 2048}};
  for (const auto& [side, limitKib] : cases) {
    TempDir dir;
    WriteFile(dir.File("big.pgm"), Pgm(side, side));
    // Passing the limit raises SIGXFSZ, which by default kills the process. With the signal
    // ignored, a setting the started program inherits, the write fails with an error that kestrav
    // can report.
    std::string cmd = "cd " + ShellQuote(dir.path()) + " && trap '' XFSZ && ulimit -f " +
                      std::to_string(limitKib) + " && " + ShellQuote(KESTRAV_EXE) + " /cr big.pgm";
    CommandResult r = RunCommand(cmd);
    EXPECT_EQ(r.status, 1) << side << r.output;
    EXPECT_TRUE(EndsWith(r.output, "Error: Can't write file - big.ps\a\n" + kHint))
        << side << r.output;
    EXPECT_FALSE(test::Contains(r.output, "All done"));
    // /cr was given, so the missing ratio line shows that the statistics are held back when
    // writing fails.
    EXPECT_FALSE(test::Contains(r.output, "Image size"));
    // The partly written big.ps must be gone as well.
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"big.pgm"}) << side;
  }
}

TEST(Run, TruncatedInputWarnsAndKeepsTheDocument) {
  TempDir dir;
  std::string picture = Pgm(8, 6);
  WriteFile(dir.File("cut.pgm"), picture.substr(0, picture.size() - 20));

  CommandResult r = RunKestrav({"cut.pgm"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(EndsWith(r.output, "Warning: Unexpected EOF encountered.\nAll done !\n")) << r.output;
  EXPECT_TRUE(Exists(dir.File("cut.ps")));

  r = RunKestrav({"/wo", "/cr", "cut.pgm", "quiet.ps"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(test::Contains(r.output, "Warning")) << r.output;
  // The sizes describe the full 8 x 6 picture, not the shortened file: 48 pixels, and two hex
  // digits for each make 96.
  EXPECT_TRUE(EndsWith(r.output, "Image size: 48 PostScript size: 96 Ratio: 1.00:2.00\nAll done !\n"))
      << r.output;
  EXPECT_TRUE(Exists(dir.File("quiet.ps")));
}

TEST(Run, TimingAndRatioLines) {
  TempDir dir;
  WriteFile(dir.File("pic.pgm"), Pgm(30, 20));
  CommandResult r = RunKestrav({"/t", "/cr", "/zHEX", "pic.pgm"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  // 30 x 20 pixels are 600 bytes, and hex doubles them to 1200. The tail begins after the number
  // of seconds, the one part that varies between runs.
  const std::string tail =
      " sec\nImage size: 600 PostScript size: 1200 Ratio: 1.00:2.00\nAll done !\n";
  ASSERT_TRUE(EndsWith(r.output, tail)) << r.output;
  // Not on a terminal, so no progress line: the seconds follow the
  // description line.
  EXPECT_FALSE(test::Contains(r.output, '\r')) << r.output;
  size_t at = r.output.rfind("\nEncoding: ");
  // This has to stop the test, because the arithmetic below would wrap around if the position were
  // npos.
  ASSERT_NE(at, std::string::npos) << r.output;
  // 11 is the length of the search text, its line feed and trailing space included. Taking the
  // start, those 11 characters and the tail off the total size leaves just the digits.
  std::string seconds = r.output.substr(at + 11, r.output.size() - tail.size() - at - 11);
  ASSERT_FALSE(seconds.empty());
  EXPECT_EQ(seconds.find_first_not_of("0123456789"), std::string::npos) << seconds;
  // Even a conversion this quick must report at least one second, never 0.
  EXPECT_GE(std::stoul(seconds), 1u);
  EXPECT_FALSE(test::Contains(r.output, "not effective"));
}

TEST(Run, TitleWithALineFeed) {
  TempDir dir;
  WriteFile(dir.File("pic.pgm"), Pgm(3, 3));
  const std::string name = "two\nlines\x7f.ps";
  CommandResult r = RunKestrav({"/sEPS", "pic.pgm", name}, dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  std::string doc = ReadFile(dir.File(name));
  // A raw line feed would end the comment line and leave the rest of the name to be run as
  // PostScript. It and the DEL character each become a question mark in the title, while the file
  // on disk keeps its exact name.
  EXPECT_TRUE(test::Contains(doc, "%%Title: two?lines?.ps\n"));
  EXPECT_FALSE(test::Contains(doc, "two\nlines"));
  test::Raster expected, actual;
  ASSERT_TRUE(test::ParseNetpbm(Pgm(3, 3), expected));
  std::string log;
  ASSERT_TRUE(test::RenderEps(dir.File(name), 3, 3, 1, actual, &log)) << log;
  std::string why;
  EXPECT_TRUE(test::SameRaster(expected, actual, &why)) << why;
}

TEST(Run, ShortPictureReachesItsReader) {
  // Eight bytes: shorter than several readers' first read, yet a whole PBM.
  TempDir dir;
  // The length counts 3 bytes for the magic line, 4 for the dimensions and 1 for the pixel data,
  // whose top bit is the single pixel.
  WriteFile(dir.File("dot.pbm"), std::string("P4\n1 1\n\x80", 8));
  CommandResult r = RunKestrav({"dot.pbm"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(EndsWith(r.output, "All done !\n")) << r.output;
}

TEST(Run, SeveralIconsNeedAnIconNumber) {
  // An icon directory of three entries (their contents do not matter here).
  std::string ico("\0\0\1\0\3\0", 6);
  ico += std::string(3 * 16, '\0');
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"icons.ico"}, std::vector<std::string>{"/n=5", "icons.ico"}}) {
    TempDir dir;
    WriteFile(dir.File("icons.ico"), ico);
    CommandResult r = RunKestrav(args, dir.path());
    // /n=5 is a valid option but exceeds the three icons, and it gets the same answer as no number
    // at all. The status is 236.
    EXPECT_EQ(r.status, 256 - 20) << r.output;
    EXPECT_EQ(r.output,
              Titles() + "Info: There are 3 Ico-Images. Do use /n=x option.\n" + kHint + "\a");
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"icons.ico"});
  }
}

// A little-endian TIFF whose only directory entry is (tag, type, count, 26).
std::string OneFieldTiff(uint16_t tag, uint16_t type, uint32_t count) {
  // Ten bytes: the byte order mark and magic number, the directory offset 8, and an entry count of
  // 1. The length is given because the text contains zero bytes.
  std::string t("II*\0\x08\0\0\0\x01\0", 10);
  auto put16 = [&t](uint16_t v) {
    t += static_cast<char>(v & 0xFF);
    t += static_cast<char>(v >> 8);
  };
  auto put32 = [&](uint32_t v) {
    // The low half goes first, as little-endian order requires: 26 is stored as 1A 00 00 00.
    put16(static_cast<uint16_t>(v));
    put16(static_cast<uint16_t>(v >> 16));
  };
  put16(tag);
  put16(type);
  put32(count);
  // The value offset points just past the directory: 8 bytes of header, 2 of count, 12 of entry
  // and 4 for the next-directory offset make 26.
  put32(26);
  put32(0);  // no next directory
  // Eight zero bytes are exactly room for two LONG values. A larger count, such as 16384 SHORTs,
  // claims far more data than the file holds.
  return t + std::string(8, '\0');
}

TEST(Run, RefusedTiffTagDeletesTheOutput) {
  struct Case {
    uint16_t tag, type;
    uint32_t count;
    int status;
  };
  // ImageWidth as two LONGs; StripOffsets with too many values. Tag 256 has
  // a low byte of 0 and still exits with a failure status.
  for (const Case& c : {Case{256, 4, 2, 1}, Case{273, 3, 16384, 273 & 0xFF}}) {
    TempDir dir;
    WriteFile(dir.File("bad.tif"), OneFieldTiff(c.tag, c.type, c.count));
    CommandResult r = RunKestrav({"bad.tif"}, dir.path());
    // For tag 273 the status is its low byte, 17. The same rule would turn tag 256 into 0, which a
    // shell reads as success, so 1 is expected there.
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_EQ(r.output, Titles() + "\aError: TIF failed in Tag number " + std::to_string(c.tag) +
                            ".\n" + kHint);
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"bad.tif"});
  }
}

}  // namespace
}  // namespace kestrav
