/*
 * Checks how a list of arguments becomes a CommandLine record: the action chosen, the error number
 * with the argument it names, the two paths and the option bits. Three tables carry the bulk of
 * the cases, one each for errors, output names and flag bits. Their rows go through Parse, which
 * puts the program name in front, and Show adds the row's arguments to a failure. The smaller
 * tests cover help, input without a name part, the test that tells options from file names, and
 * the defaults. The tables also fix precedence, so a new option usually needs a row for its
 * duplicate and its conflicts as well as its bit.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrav {
namespace {

// The pointers in argv lead into the strings of `args`, which are often temporaries gone before
// the result is examined, so the record must hold its own copies of paths and errorArgument. No
// null pointer follows the last argument; the parser has to stop at argc.
CommandLine Parse(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"kestrav"};
  for (const auto& a : args) argv.push_back(a.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// The brackets keep argument boundaries visible, also for an argument that is empty or contains
// spaces.
std::string Show(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += "[" + a + "]";
  return s;
}

// One row of the error table. Besides the numbers below, an `error` of -1 marks a row that must
// end in Help instead of an error.
struct ErrorCase {
  std::vector<std::string> args;
  int error;             // 0: accepted
  std::string argument;  // what errors 1 and 2 name
};

// The rows fix the order of judgement: errors 1 and 2 end the walk over the arguments, then come a
// missing input name (6) and names too long (7, 8), and conflicts (3 to 5) count last. So "/c /g"
// without a file gives 6, and with a file 3.
TEST(ParseCommandLine, ErrorsAndWhatTheyName) {
  // One character over the limit of 255. Derived names count with their extension: 252 letters
  // plus ".ps" make 255 and pass, 253 make 256 and give error 8. An output of 200 + 1 + 54 = 255
  // characters without a "." fails too, because the "." appended to it makes 256.
  const std::string longName(256, 'a');
  // File names go by position: after the input, the next argument is the output whatever it looks
  // like, and a third is refused with error 1, as "c" is in "a b c d". "/b" alone gives error 4
  // because the default filter is Hex, which it conflicts with just as it does with A85.
  const std::vector<ErrorCase> cases = {
      // Options are matched exactly and case-sensitively.
      {{"/help"}, 1, "/help"},
      {{"/zfax", "in.gif"}, 1, "/zfax"},
      {{"/Zfax", "in.gif"}, 1, "/Zfax"},
      {{"/x", "in.gif"}, 1, "/x"},
      {{"/", "in.gif"}, 1, "/"},
      {{"-", "in.gif"}, 0, ""},  // "-" alone is standard input, not an option
      {{"--", "in.gif"}, 1, "--"},
      {{"--helps", "in.gif"}, 1, "--helps"},
      {{"/co", "in.gif"}, 1, "/co"},
      {{"/sps", "in.gif"}, 1, "/sps"},
      {{"/n", "in.gif"}, 1, "/n"},
      // The icon number must be 1 to 7, checked before the duplicate test.
      {{"/n=0", "in.gif"}, 1, "/n=0"},
      {{"/n=8", "in.gif"}, 1, "/n=8"},
      {{"/n=", "in.gif"}, 1, "/n="},
      {{"/n=x", "in.gif"}, 1, "/n=x"},
      {{"/n=-1", "in.gif"}, 1, "/n=-1"},
      {{"/n=99999999999999999999", "in.gif"}, 1, "/n=99999999999999999999"},
      {{"/n=3", "/n=9", "in.gif"}, 1, "/n=9"},
      {{"/n=3", "/n=4", "in.gif"}, 2, "/n=4"},
      // Duplicates: the z and s families are named by their first letter.
      {{"/zLZW", "/zRLE", "in.gif"}, 2, "/z"},
      {{"/zLZW", "/zLZW", "in.gif"}, 2, "/z"},
      {{"-zHEX", "/zA85", "in.gif"}, 2, "/z"},
      {{"/sPS", "/sEPS", "in.gif"}, 2, "/s"},
      {{"/AD", "/A4U", "in.gif"}, 2, "/A4U"},
      {{"/c", "/c", "in.gif"}, 2, "/c"},
      {{"-c", "-c", "in.gif"}, 2, "-c"},
      {{"/cr", "/cr", "in.gif"}, 2, "/cr"},
      {{"/h", "/h"}, -1, ""},  // help ends the walk at the first one
      {{"/wo", "/t", "/o", "/wo", "in.gif"}, 2, "/wo"},
      // Errors in the walk end it: later arguments and conflicts are not seen.
      {{"/c", "/c", "/zfax", "in.gif"}, 2, "/c"},
      {{"/c", "/g", "/x", "in.gif"}, 1, "/x"},
      {{"/x", "/h"}, 1, "/x"},
      // File names are only the last one or two arguments.
      {{"in.gif", "out.ps", "/c"}, 1, "/c"},
      {{"a", "b", "c", "d"}, 1, "c"},
      // Conflicts, the last one that holds wins.
      {{"/c", "/g", "in.gif"}, 3, ""},
      {{"/c", "/g"}, 6, ""},
      {{"/b", "in.gif"}, 4, ""},
      {{"/b", "/zHEX", "in.gif"}, 4, ""},
      {{"/b", "/zA85", "in.gif"}, 4, ""},
      {{"/b", "/c", "/g", "in.gif"}, 4, ""},
      {{"/sEPS", "/A4E", "in.gif"}, 5, ""},
      {{"/sEPS", "/A4U", "in.gif"}, 5, ""},
      {{"/sEPS", "/R", "in.gif"}, 5, ""},
      {{"/R", "/sEPS", "/b", "in.gif"}, 5, ""},
      {{"/sEPS", "/R", "/b", "/c", "/g"}, 6, ""},
      {{"/t"}, 6, ""},
      // Names too long.
      {{longName}, 7, ""},
      {{"/c", "/g", longName}, 7, ""},
      {{"in.gif", longName}, 8, ""},
      {{"/c", "/g", "in.gif", longName}, 8, ""},
      // A derived name can outgrow the record too.
      {{std::string(253, 'b')}, 8, ""},
      {{"in.gif", std::string(200, 'd') + "/" + std::string(54, 'e')}, 8, ""},
      // Accepted.
      {{"/c", "/cr", "in.gif"}, 0, ""},
      {{"/b", "/zLZW", "in.gif"}, 0, ""},
      {{"/b", "/zRLE", "in.gif"}, 0, ""},
      {{"/b", "/zFAX", "in.gif"}, 0, ""},
      {{"/sEPS", "/AD", "in.gif"}, 0, ""},
      {{"/sEPS", "/L2", "/c", "in.gif"}, 0, ""},
      {{"/g", "/i", "in.gif", "out.ps"}, 0, ""},
      {{"/n=3", "in.ico"}, 0, ""},
      {{"in.gif", "/c"}, 0, ""},  // /c is the output name here
      {{std::string(255, 'c')}, 8, ""},
      {{std::string(252, 'c')}, 0, ""},
      {{std::string(255, 'c'), "out.ps"}, 0, ""},
  };
  for (const ErrorCase& c : cases) {
    CommandLine line = Parse(c.args);
    if (c.error == -1) {
      EXPECT_EQ(line.action, CommandLineAction::Help) << Show(c.args);
    } else if (c.error == 0) {
      EXPECT_EQ(line.action, CommandLineAction::Convert) << Show(c.args) << " error " << line.error;
    } else {
      EXPECT_EQ(line.action, CommandLineAction::Error) << Show(c.args);
      EXPECT_EQ(line.error, c.error) << Show(c.args);
      // Errors from 3 up have no argument in the table; the empty text in those rows is not
      // compared.
      if (c.error <= 2) {
        EXPECT_EQ(line.errorArgument, c.argument) << Show(c.args);
      }
    }
  }
}

TEST(ParseCommandLine, BannerHelpAndNamelessInput) {
  std::vector<const char*> none = {"kestrav"};
  EXPECT_EQ(ParseCommandLine(1, none.data()).action, CommandLineAction::Banner);
  EXPECT_EQ(Parse({"/h"}).action, CommandLineAction::Help);
  EXPECT_EQ(Parse({"/?"}).action, CommandLineAction::Help);
  EXPECT_EQ(Parse({"-h"}).action, CommandLineAction::Help);
  // Help ends the walk, so the bad "/zfax" after it is not reported. With the bad option first, as
  // in "/x --help" below, the error wins.
  EXPECT_EQ(Parse({"/h", "/zfax"}).action, CommandLineAction::Help);
  EXPECT_EQ(Parse({"/c", "/h", "in.gif"}).action, CommandLineAction::Help);
  EXPECT_EQ(Parse({"--help"}).action, CommandLineAction::LongHelp);
  EXPECT_EQ(Parse({"/c", "--help", "in.gif"}).action, CommandLineAction::LongHelp);
  EXPECT_EQ(Parse({"--version"}).action, CommandLineAction::Version);
  EXPECT_EQ(Parse({"/c", "--version"}).action, CommandLineAction::Version);
  EXPECT_EQ(Parse({"/x", "--help"}).action, CommandLineAction::Error);

  // An input whose name part is empty cannot be opened.
  for (const std::string name : {"pics/", "C:", "D:\\PICS\\", "/tmp/pics/", ""}) {
    // This is an action of its own, not an error number, and errorArgument gives the whole
    // argument back, directory included.
    CommandLine line = Parse({name});
    EXPECT_EQ(line.action, CommandLineAction::BadInputName) << name;
    EXPECT_EQ(line.errorArgument, name);
  }
}

// A second "/" is what turns a leading "/" into a path. "/help" has just one, so it remains an
// option and the error table expects it to be refused.
TEST(IsOptionArgument, AbsolutePathsAreFileNames) {
  EXPECT_TRUE(IsOptionArgument("/c"));
  EXPECT_TRUE(IsOptionArgument("-c"));
  EXPECT_TRUE(IsOptionArgument("/"));
  EXPECT_TRUE(IsOptionArgument("-x/y"));  // only a leading "/" makes a path
  EXPECT_FALSE(IsOptionArgument("/tmp/cat.gif"));
  EXPECT_FALSE(IsOptionArgument("//"));
  EXPECT_FALSE(IsOptionArgument("cat.gif"));
  EXPECT_FALSE(IsOptionArgument("./-c"));
  EXPECT_FALSE(IsOptionArgument("-"));  // standard input or output
  EXPECT_TRUE(IsOptionArgument("--"));
}

struct OutputCase {
  std::vector<std::string> args;
  std::string output;
};

TEST(ParseCommandLine, OutputNameDerivation) {
  // The directory is taken off before the split at the first ".", so the dot in "pics.d/cat" does
  // not count. In an output argument, "*" as the name takes the input's name and "*" as the
  // extension takes ps or eps: "CAT.GIF" with "D:\OUT\*.*" gives "D:\OUT\" + "CAT" + ".ps". With
  // no extension given, the bare "." stays, as in "OUT.".
  const std::vector<OutputCase> cases = {
      {{"CAT.GIF"}, "CAT.ps"},
      {{"/sEPS", "CAT.GIF"}, "CAT.eps"},
      {{"/sPS", "CAT.GIF"}, "CAT.ps"},
      // The derived output goes to the current directory.
      {{"D:\\PICS\\CAT.GIF"}, "CAT.ps"},
      {{"../pics/cat.gif"}, "cat.ps"},
      {{"/home/user/pics/cat.gif"}, "cat.ps"},
      {{"C:cat.gif"}, "cat.ps"},
      // The input is split at its first ".".
      {{"archive.tar.gz"}, "archive.ps"},
      {{"cat"}, "cat.ps"},
      {{".hidden"}, ".ps"},
      {{"pics.d/cat"}, "cat.ps"},
      // Output arguments.
      {{"CAT.GIF", "D:\\OUT\\*.*"}, "D:\\OUT\\CAT.ps"},
      {{"/sEPS", "CAT.GIF", "D:\\OUT\\*.*"}, "D:\\OUT\\CAT.eps"},
      {{"CAT.GIF", "OUT"}, "OUT."},
      {{"CAT.GIF", "OUT.*"}, "OUT.ps"},
      {{"CAT.GIF", "OUT.EPS"}, "OUT.EPS"},
      {{"CAT.GIF", "*.x"}, "CAT.x"},
      {{"CAT.GIF", "*"}, "CAT."},
      {{"CAT.GIF", "out.tar.gz"}, "out.tar.gz"},
      {{"../pics/cat.gif", "../out/*.*"}, "../out/cat.ps"},
      {{"/tmp/pics/cat.gif", "/tmp/out/*.eps"}, "/tmp/out/cat.eps"},
      {{"cat.gif", "a:b\\c/*.*"}, "a:b\\c/cat.ps"},
      // An output argument without a name part is taken unchanged.
      {{"CAT.GIF", "D:\\OUT\\"}, "D:\\OUT\\"},
      {{"CAT.GIF", "out/"}, "out/"},
      {{"CAT.GIF", "E:"}, "E:"},
      // An option after the input is the output's name.
      {{"in.gif", "/c"}, "/c."},
      {{"in.gif", "-c"}, "-c."},
      // "-" names standard output; after the input "-" a missing output name
      // does too. Only the whole argument "-" is standard input or output.
      {{"cat.gif", "-"}, "-"},
      {{"-"}, "-"},
      {{"/sEPS", "-"}, "-"},
      {{"-", "-"}, "-"},
      {{"-", "out.ps"}, "out.ps"},
      {{"-", "*.*"}, "stdin.ps"},
      {{"/sEPS", "-", "out/*.*"}, "out/stdin.eps"},
      {{"pics/-"}, "-.ps"},
      {{"cat.gif", "out/-"}, "out/-."},
  };
  for (const OutputCase& c : cases) {
    CommandLine line = Parse(c.args);
    // A failed ASSERT leaves the whole test, so the rows after it are not run; the EXPECT lines
    // let the loop go on.
    ASSERT_EQ(line.action, CommandLineAction::Convert) << Show(c.args);
    EXPECT_EQ(std::string(line.options.outputPath), c.output) << Show(c.args);
    // Finds the input by the "/s" prefix, since the options placed before an input in this table
    // all begin that way. A row with another leading option, or with an input path starting with
    // "/s", would compare the wrong argument.
    const std::string& input = c.args[0].rfind("/s", 0) == 0 ? c.args[1] : c.args[0];
    EXPECT_EQ(std::string(line.options.inputPath), input)
        << Show(c.args);
  }
}

// The default colourFlags of 1 is the value that "/g" gives in the flag table, so naming gray
// explicitly changes nothing here.
TEST(ParseCommandLine, DefaultsFillTheRecord) {
  CommandLine line = Parse({"in.pgm"});
  ASSERT_EQ(line.action, CommandLineAction::Convert);
  const ConversionOptions& o = line.options;
  EXPECT_EQ(o.colourFlags, 1);
  EXPECT_EQ(o.filter, Hex);
  EXPECT_EQ(o.timing, 0);
  EXPECT_EQ(o.outputFlags, 0);
  EXPECT_STREQ(o.inputPath, "in.pgm");
  EXPECT_STREQ(o.outputPath, "in.ps");
  EXPECT_EQ(o.overwrite, 0);
  EXPECT_EQ(o.eps, 0);
  EXPECT_EQ(o.showRatio, 0);
  EXPECT_EQ(o.warningsOff, 0);
}

struct FlagCase {
  std::vector<std::string> args;
  uint16_t colourFlags;
  FilterType filter;
  uint16_t outputFlags;
};

TEST(ParseCommandLine, OptionsSetTheirBits) {
  // In colourFlags "/g" is 1, "/c" is 2 and "/i" adds 4, so "/c /i" gives 6. In outputFlags the
  // icon number sits above the three lowest bits: 3 * 8 = 24, 7 * 8 = 56. "/AD" sets no bit, yet
  // the error table counts it as a paper choice, so duplicates cannot be found from these bits
  // alone.
  const std::vector<FlagCase> cases = {
      {{"/g", "x"}, 1, Hex, 0},
      {{"/c", "x"}, 2, Hex, 0},
      {{"/i", "x"}, 5, Hex, 0},
      {{"/c", "/i", "x"}, 6, Hex, 0},
      {{"/zRLE", "x"}, 1, Rle, 0},
      {{"/zLZW", "x"}, 1, Lzw, 0},
      {{"/zFAX", "x"}, 1, Fax, 0},
      {{"/zA85", "x"}, 1, A85, 0},
      {{"/zHEX", "x"}, 1, Hex, 0},
      {{"/AD", "x"}, 1, Hex, 0},
      {{"/A4E", "x"}, 1, Hex, 1},
      {{"/A4U", "x"}, 1, Hex, 2},
      {{"/L2", "x"}, 1, Hex, 4},
      {{"/n=1", "x"}, 1, Hex, 8},
      {{"/n=3", "x"}, 1, Hex, 24},
      {{"/n=7", "x"}, 1, Hex, 56},
      {{"/n=5th", "x"}, 1, Hex, 40},      // the number ends at a non-digit
      {{"/n=65539", "x"}, 1, Hex, 24},    // kept in 16 bits: 65539 is 3
      {{"/zLZW", "/b", "x"}, 1, Lzw, 64},
      {{"/R", "x"}, 1, Hex, 128},
      {{"/A4U", "/L2", "/n=7", "/zFAX", "/b", "/R", "/c", "/i", "x"}, 6, Fax, 2 + 4 + 56 + 64 + 128},
      {{"-A4E", "-R", "x"}, 1, Hex, 129},
  };
  for (const FlagCase& c : cases) {
    CommandLine line = Parse(c.args);
    ASSERT_EQ(line.action, CommandLineAction::Convert) << Show(c.args);
    EXPECT_EQ(line.options.colourFlags, c.colourFlags) << Show(c.args);
    EXPECT_EQ(line.options.filter, c.filter) << Show(c.args);
    EXPECT_EQ(line.options.outputFlags, c.outputFlags) << Show(c.args);
  }

  // These switches have fields of their own instead of bits in outputFlags. "/sEPS" shows twice,
  // in `eps` and in the extension of the derived name.
  CommandLine line = Parse({"/t", "/o", "/cr", "/wo", "/sEPS", "x"});
  ASSERT_EQ(line.action, CommandLineAction::Convert);
  EXPECT_EQ(line.options.timing, 1);
  EXPECT_EQ(line.options.overwrite, 1);
  EXPECT_EQ(line.options.showRatio, 1);
  EXPECT_EQ(line.options.warningsOff, 1);
  EXPECT_EQ(line.options.eps, 1);
  EXPECT_STREQ(line.options.outputPath, "x.eps");
}

}  // namespace
}  // namespace kestrav
