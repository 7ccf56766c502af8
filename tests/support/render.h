// Test support: run the kestrav program, render its documents with
// Ghostscript, and compare the rendered pixels with the expected ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrav::test {

// A temporary folder removed (with its contents) when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct CommandResult {
  int status = -1;     // exit status (0-255), or -1 when the command did not exit normally
  std::string output;  // standard output (and standard error when asked)
};

// Quotes one argument for /bin/sh.
std::string ShellQuote(const std::string& arg);

// Runs a shell command line, capturing standard output and standard error.
CommandResult RunCommand(const std::string& commandLine);

// Runs a shell command line with a pseudo-terminal as its standard input,
// output and error (raw mode: bytes pass unchanged), capturing what it
// prints there.
CommandResult RunOnTerminal(const std::string& commandLine);

// Runs the kestrav program with these arguments from the folder `cwd`
// (empty: the current folder).
CommandResult RunKestrav(const std::vector<std::string>& args, const std::string& cwd = "");

// Converts `input` with kestrav into dir/out.eps (/sEPS added to `options`).
struct EpsConversion {
  CommandResult run;
  std::string eps;  // the document's path
};
EpsConversion ConvertToEps(const TempDir& dir, const std::string& input, std::vector<std::string> options);

// True when the program `name` is on PATH.
bool HaveTool(const std::string& name);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

// A picture as rendered or expected: 1 (gray) or 3 (RGB) bytes per pixel,
// rows top first.
struct Raster {
  int width = 0;
  int height = 0;
  int channels = 1;
  std::vector<uint8_t> pixels;
  uint8_t At(int x, int y, int c = 0) const {
    return pixels[(static_cast<size_t>(y) * width + x) * channels + c];
  }
};

// Reads a binary PGM (P5, maxval 255), PPM (P6, maxval 255) or PBM (P4,
// expanded to gray with 1 = black as PBM defines it) file.
bool ReadNetpbm(const std::string& path, Raster& raster);
bool ParseNetpbm(const std::string& bytes, Raster& raster);

// Writes a raster as a binary PGM (channels 1) or PPM (channels 3), maxval 255.
void WriteNetpbm(const std::string& path, const Raster& raster);

// How a document is made to take one of its print-time paths.
enum class PsPath {
  Level2,        // as written: Ghostscript has the filters and colour operators
  Level1,        // "/Check_Filter false def" uncommented: the PostScript decoders
  Level1NoL2Colour,   // Level1, and Check_ColorL2 false (indexed: CG8_Clr)
  Level1NoColourImage,  // Level1, and Check_ColorL12 false (RGB: G24, indexed: CG8_Gry)
  Level2NoL2Colour,     // filters, but Check_ColorL2 false (indexed: CG8_Clr filter path)
  Level2NoColourImage,  // filters, but Check_ColorL2 and Check_ColorL12 false (RGB: G24,
                        // indexed: CG8_Gry, each on its filter path)
};
const char* PsPathName(PsPath path);

// Rewrites a document so that it takes `path`. Returns false when the
// document has no such switch (for example a /L2 document asked for Level1).
bool SelectPsPath(std::string& document, PsPath path);

// Renders an EPS document (one device pixel per image pixel) with Ghostscript
// to a gray (channels 1) or RGB (channels 3) raster. On failure returns false
// and puts Ghostscript's output in `log`.
bool RenderEps(const std::string& epsPath, int width, int height, int channels, Raster& raster,
               std::string* log = nullptr);

// Compares two rasters; on a difference describes the first ones in `why`.
bool SameRaster(const Raster& expected, const Raster& actual, std::string* why);

// Renders the EPS document at `path` on each of `paths` (the document edited
// to take it, written beside it) and compares with `expected`. Returns an
// empty string on success, else a description of what failed.
std::string RenderAndCompare(const std::string& path, const Raster& expected,
                             const std::vector<PsPath>& paths);

// Converts `input` with kestrav (with /sEPS added to `options`), then renders
// the document on each of `paths` and compares it with `expected`, as
// RenderAndCompare does. `expectStatus` is the exit status the conversion
// must have. Returns "" or what failed, with the options.
std::string ConvertAndCompare(const std::string& input, const std::vector<std::string>& options,
                              const Raster& expected, const std::vector<PsPath>& paths,
                              int expectStatus = 0);

}  // namespace kestrav::test
