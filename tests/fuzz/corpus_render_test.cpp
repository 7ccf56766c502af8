// Every picture of the reader fuzz corpora converted with several option sets
// by the program, and each document it keeps (below a size bound, so that
// the replay stays short in the sanitizer build too) printed by Ghostscript
// on the Level-2 path and on the forced Level-1 path: a document the program
// calls good must print without a PostScript error on each path it carries.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/render.h"

namespace kestrav {
namespace {

namespace fs = std::filesystem;
using test::CommandResult;
using test::PsPath;
using test::ReadFile;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;
using test::WriteFile;

constexpr size_t kRenderedSize = 2u << 20;  // larger documents are converted, not printed
constexpr uint64_t kRenderedPixels = 4000000;  // nor are larger pictures (filler compresses well)

// Width times height from the description line ("TIF-6132x8455x16Mc Image-...");
// 0 when there is none.
uint64_t DescribedPixels(const std::string& messages) {
  static const std::regex kSides("[A-Z0-9]+-([0-9]+)x([0-9]+)x");
  std::smatch m;
  if (!std::regex_search(messages, m, kSides)) return 0;
  return std::stoull(m[1].str()) * std::stoull(m[2].str());
}

const std::vector<std::string> kOptionSets[] = {
    {}, {"/c"}, {"/zLZW", "/b", "/c"}, {"/zFAX", "/i"}, {"/zA85", "/sEPS", "/R", "/c"}, {"/zRLE", "/A4E", "/n=2"},
};

// Prints `document` with Ghostscript on `path`; returns "" or what went wrong.
std::string Print(const TempDir& dir, std::string document, PsPath path) {
  if (!test::SelectPsPath(document, path)) return "";  // a document without the Level-1 choice
  const std::string file = dir.File(path == PsPath::Level2 ? "l2.ps" : "l1.ps");
  WriteFile(file, document);
  CommandResult r = RunCommand("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " + ShellQuote(file) +
                               " -c quit 2>&1");
  if (r.status != 0 || r.output.find("Error") != std::string::npos)
    return std::string(path == PsPath::Level2 ? "Level 2" : "Level 1") + ": status " +
           std::to_string(r.status) + "\n" + r.output.substr(0, 600);
  return "";
}

class CorpusRender : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusRender, EveryKeptDocumentPrintsOnBothPaths) {
  const fs::path corpus = fs::path(KESTRAV_SOURCE) / "tests/fuzz/corpus" / GetParam();
  TempDir dir;
  int converted = 0;
  std::set<std::string> seen;  // a seed is kept behind several option bytes; printed once
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (!entry.is_regular_file() || entry.path().filename() == "RECIPE.txt") continue;
    // The first three bytes choose the harness's options; the picture follows.
    const std::string bytes = ReadFile(entry.path().string());
    if (bytes.size() < 3 || !seen.insert(bytes.substr(3)).second) continue;
    WriteFile(dir.File("in.img"), bytes.substr(3));
    for (const auto& options : kOptionSets) {
      // A file size limit well above the printed size: a picture that only
      // claims to be huge (filler for gigabytes) ends at the refused write.
      std::string line = "cd " + ShellQuote(dir.path()) + " && rm -f out.ps && ulimit -f " +
                         std::to_string(4 * kRenderedSize / 512) + " && trap '' XFSZ && " + ShellQuote(KESTRAV_EXE);
      std::string shown;
      for (const auto& o : options) {
        line += " " + o;
        shown += " " + o;
      }
      line += " in.img out.ps > messages 2>&1";
      RunCommand(line);
      const std::string where = entry.path().filename().string() + " [" + shown + " ]";
      if (!fs::exists(dir.File("out.ps"))) continue;  // refused: nothing to print
      ++converted;
      if (fs::file_size(dir.File("out.ps")) > kRenderedSize ||
          DescribedPixels(ReadFile(dir.File("messages"))) > kRenderedPixels)
        continue;
      const std::string document = ReadFile(dir.File("out.ps"));
      for (PsPath path : {PsPath::Level2, PsPath::Level1})
        EXPECT_EQ(Print(dir, document, path), "") << where << "\n" << ReadFile(dir.File("messages"));
    }
  }
  EXPECT_GT(converted, 0) << "no picture of " << GetParam() << " converted";
}

INSTANTIATE_TEST_SUITE_P(Readers, CorpusRender,
                         ::testing::Values("bmp", "gif", "ico", "jfif", "pcx", "pnm", "tga", "tiff"));

}  // namespace
}  // namespace kestrav
