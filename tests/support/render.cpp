/*
 * Takes a picture from input file to verdict: it runs the converter through the shell, has
 * Ghostscript render the resulting document, parses the rendered netpbm file and compares it
 * sample by sample with an expected Raster. ConvertAndCompare chains the steps, converting inside
 * a TempDir and leaving the rest to RenderAndCompare, which edits a copy of the document for each
 * print path and passes it through RenderEps and SameRaster. These two return a failure as text
 * and success as an empty string, so a test can show the result directly.
 */
#include "support/render.h"

#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kestrav::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kestrav-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy. If it fails,
  // path_ stays empty and the destructor removes nothing.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) != nullptr) path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

// Nothing can be escaped inside single quotes, so a quote in the argument closes the string, adds
// an escaped quote and opens it again: a'b becomes 'a'\''b'. An empty argument still yields '' and
// so keeps its place on the command line.
std::string ShellQuote(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

CommandResult RunCommand(const std::string& commandLine) {
  CommandResult result;
  // The parentheses make the redirections cover the whole line, such as both halves of "cd dir &&
  // program". Input from /dev/null gives a command that reads it end of file at once instead of
  // waiting.
  std::string full = "(" + commandLine + ") 2>&1 </dev/null";
  FILE* pipe = popen(full.c_str(), "r");
  if (pipe == nullptr) return result;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) result.output.append(buf, n);
  int status = pclose(pipe);
  result.status = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  return result;
}

CommandResult RunOnTerminal(const std::string& commandLine) {
  CommandResult result;
  struct termios raw {};
  ::cfmakeraw(&raw);
  struct winsize size {};
  size.ws_row = 24;
  size.ws_col = 80;
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, &raw, &size);
  if (pid < 0) return result;
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", commandLine.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      result.output.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO: the last holder of the terminal's other side has closed it
    }
  }
  ::close(master);
  // The child is reaped only after its output has been read to the end; waiting first could hang
  // on a child blocked by a full terminal buffer.
  int status = 0;
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

CommandResult RunKestrav(const std::vector<std::string>& args, const std::string& cwd) {
  std::string cmd;
  if (!cwd.empty()) cmd = "cd " + ShellQuote(cwd) + " && ";
  cmd += ShellQuote(KESTRAV_EXE);
  for (const auto& a : args) cmd += " " + ShellQuote(a);
  return RunCommand(cmd);
}

EpsConversion ConvertToEps(const TempDir& dir, const std::string& input, std::vector<std::string> options) {
  EpsConversion c;
  c.eps = dir.File("out.eps");
  // A document left by an earlier conversion in the same folder must go, or a run that writes
  // nothing would seem to have produced it.
  std::remove(c.eps.c_str());
  options.push_back("/sEPS");
  options.push_back(input);
  options.push_back(c.eps);
  c.run = RunKestrav(options);
  return c;
}

bool HaveTool(const std::string& name) {
  return RunCommand("command -v " + ShellQuote(name) + " >/dev/null").status == 0;
}

// A file that cannot be opened reads as an empty string, which RenderAndCompare reports as no
// document and ParseNetpbm rejects.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

namespace {

// Skips white space and '#' comments of a netpbm header.
void SkipSpace(const std::string& s, size_t& p) {
  while (p < s.size()) {
    if (s[p] == '#') {
      while (p < s.size() && s[p] != '\n') ++p;
    } else if (std::isspace(static_cast<unsigned char>(s[p]))) {
      ++p;
    } else {
      break;
    }
  }
}

bool ReadNumber(const std::string& s, size_t& p, int& value) {
  SkipSpace(s, p);
  if (p >= s.size() || !std::isdigit(static_cast<unsigned char>(s[p]))) return false;
  value = 0;
  while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p])))
    value = value * 10 + (s[p++] - '0');
  return true;
}

}  // namespace

// Fills the raster's shape and buffer before checking that the data are long enough, so on false
// the raster may already be changed. P4 has no maxval field, hence the check for 255 applies to P5
// and P6 only.
bool ParseNetpbm(const std::string& s, Raster& raster) {
  if (s.size() < 2 || s[0] != 'P' || (s[1] != '4' && s[1] != '5' && s[1] != '6')) return false;
  size_t p = 2;
  int w, h, maxval = 1;
  if (!ReadNumber(s, p, w) || !ReadNumber(s, p, h)) return false;
  if (s[1] != '4' && (!ReadNumber(s, p, maxval) || maxval != 255)) return false;
  // Exactly one byte is passed over, without SkipSpace: the first pixel byte may itself have the
  // value of a space or '#'.
  ++p;  // the single white-space character before the data
  raster.width = w;
  raster.height = h;
  raster.channels = s[1] == '6' ? 3 : 1;
  raster.pixels.assign(static_cast<size_t>(w) * h * raster.channels, 0);
  if (s[1] == '4') {
    // P4 rows are padded to whole bytes, the leftmost pixel in the highest bit. With w = 10 a row
    // takes 2 bytes, and x = 9 is bit 7 - 1 = 6 of the second.
    size_t rowBytes = (static_cast<size_t>(w) + 7) / 8;
    if (s.size() < p + rowBytes * h) return false;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        bool black = (static_cast<uint8_t>(s[p + y * rowBytes + x / 8]) >> (7 - x % 8)) & 1;
        raster.pixels[static_cast<size_t>(y) * w + x] = black ? 0 : 255;
      }
    return true;
  }
  if (s.size() < p + raster.pixels.size()) return false;
  std::copy(s.begin() + static_cast<std::ptrdiff_t>(p),
            s.begin() + static_cast<std::ptrdiff_t>(p + raster.pixels.size()), raster.pixels.begin());
  return true;
}

bool ReadNetpbm(const std::string& path, Raster& raster) { return ParseNetpbm(ReadFile(path), raster); }

void WriteNetpbm(const std::string& path, const Raster& r) {
  std::string bytes = std::string(r.channels == 3 ? "P6\n" : "P5\n") + std::to_string(r.width) + " " +
                      std::to_string(r.height) + "\n255\n";
  bytes.append(r.pixels.begin(), r.pixels.end());
  WriteFile(path, bytes);
}

const char* PsPathName(PsPath path) {
  switch (path) {
    case PsPath::Level2: return "Level2";
    case PsPath::Level1: return "Level1";
    case PsPath::Level1NoL2Colour: return "Level1NoL2Colour";
    case PsPath::Level1NoColourImage: return "Level1NoColourImage";
    case PsPath::Level2NoL2Colour: return "Level2NoL2Colour";
    case PsPath::Level2NoColourImage: return "Level2NoColourImage";
  }
  return "?";
}

// The switches go in only after the marker text, which must match to the letter; Level2 needs no
// edit and so succeeds even on a document without it.
bool SelectPsPath(std::string& doc, PsPath path) {
  if (path == PsPath::Level2) return true;
  const std::string marker = "%\n%/Check_Filter false def % Remove comments to make run without Filters\n%\n";
  size_t at = doc.find(marker);
  if (at == std::string::npos) return false;
  std::string insert;
  switch (path) {
    case PsPath::Level2: break;
    case PsPath::Level1: insert = "/Check_Filter false def\n"; break;
    case PsPath::Level1NoL2Colour: insert = "/Check_Filter false def /Check_ColorL2 false def\n"; break;
    case PsPath::Level1NoColourImage:
      insert = "/Check_Filter false def /Check_ColorL2 false def /Check_ColorL12 false def\n";
      break;
    case PsPath::Level2NoL2Colour: insert = "/Check_ColorL2 false def\n"; break;
    case PsPath::Level2NoColourImage: insert = "/Check_ColorL2 false def /Check_ColorL12 false def\n"; break;
  }
  // The calling line follows the marker; the overrides go just before it.
  doc.insert(at + marker.size(), insert);
  return true;
}

bool RenderEps(const std::string& epsPath, int width, int height, int channels, Raster& raster,
               std::string* log) {
  // Always rendered in RGB: Ghostscript's pgmraw device does not map 8-bit
  // gray samples one to one, its ppmraw device does. A gray raster is the
  // red channel, provided the three channels agree.
  std::string outPath = epsPath + ".ppm";
  // At 72 dots per inch one PostScript point is one device pixel, so -g gives the page in image
  // pixels. The showpage after the file puts out the page for a document that does not do so
  // itself.
  std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -r72 -g" + std::to_string(width) + "x" +
                    std::to_string(height) + " -sDEVICE=ppmraw -sOutputFile=" + ShellQuote(outPath) +
                    " " + ShellQuote(epsPath) + " -c showpage";
  CommandResult r = RunCommand(cmd);
  if (log) *log = r.output;
  if (r.status != 0) return false;
  if (r.output.find("Error") != std::string::npos) return false;
  Raster rgb;
  if (!ReadNetpbm(outPath, rgb) || rgb.channels != 3) return false;
  if (channels == 3) {
    raster = std::move(rgb);
    return true;
  }
  raster.width = rgb.width;
  raster.height = rgb.height;
  raster.channels = 1;
  raster.pixels.resize(static_cast<size_t>(rgb.width) * rgb.height);
  for (size_t i = 0; i < raster.pixels.size(); ++i) {
    const uint8_t* px = &rgb.pixels[i * 3];
    if (px[0] != px[1] || px[0] != px[2]) {
      if (log) *log += "rendered picture is not gray at pixel " + std::to_string(i);
      return false;
    }
    raster.pixels[i] = px[0];
  }
  return true;
}

bool SameRaster(const Raster& expected, const Raster& actual, std::string* why) {
  if (expected.width != actual.width || expected.height != actual.height ||
      expected.channels != actual.channels) {
    if (why) {
      std::ostringstream ss;
      ss << "raster shape differs: expected " << expected.width << "x" << expected.height << "x"
         << expected.channels << ", got " << actual.width << "x" << actual.height << "x"
         << actual.channels;
      *why = ss.str();
    }
    return false;
  }
  // At does no range check and the shape does not fix the buffer's length, so unequal buffers must
  // be turned away before the loops index both by one shape.
  if (expected.pixels.size() != actual.pixels.size()) {
    if (why) *why = "pixel buffer sizes differ";
    return false;
  }
  int shown = 0;
  size_t differing = 0;
  std::ostringstream ss;
  for (int y = 0; y < expected.height; ++y)
    for (int x = 0; x < expected.width; ++x)
      for (int c = 0; c < expected.channels; ++c)
        if (expected.At(x, y, c) != actual.At(x, y, c)) {
          ++differing;
          if (shown++ < 5)
            ss << " (" << x << "," << y << ")[" << c << "] expected " << int(expected.At(x, y, c))
               << " got " << int(actual.At(x, y, c)) << ";";
        }
  if (differing == 0) return true;
  if (why) *why = std::to_string(differing) + " samples differ:" + ss.str();
  return false;
}

// Each path starts from a fresh copy, since SelectPsPath inserts into the string it is given. The
// first failing path ends the run; an empty list of paths checks only that a document was written.
// For out.eps and Level1 the files are out.eps.Level1.eps and, rendered, out.eps.Level1.eps.ppm.
std::string RenderAndCompare(const std::string& path, const Raster& expected,
                             const std::vector<PsPath>& paths) {
  const std::string doc = ReadFile(path);
  if (doc.empty()) return "no document written";
  for (PsPath which : paths) {
    std::string variant = doc;
    if (!SelectPsPath(variant, which)) return std::string("document has no switch for path ") + PsPathName(which);
    std::string variantPath = path + "." + PsPathName(which) + ".eps";
    WriteFile(variantPath, variant);
    Raster actual;
    std::string log, why;
    if (!RenderEps(variantPath, expected.width, expected.height, expected.channels, actual, &log))
      return std::string("Ghostscript failed on path ") + PsPathName(which) + ": " + log;
    if (!SameRaster(expected, actual, &why)) return std::string("path ") + PsPathName(which) + ": " + why;
  }
  return "";
}

// The TempDir goes with this call, and the document and renderings with it, so the returned text
// is what remains to explain a failure. An expected status other than 0 does not end the check:
// the document is still rendered and compared.
std::string ConvertAndCompare(const std::string& input, const std::vector<std::string>& options,
                              const Raster& expected, const std::vector<PsPath>& paths,
                              int expectStatus) {
  TempDir dir;
  EpsConversion converted = ConvertToEps(dir, input, options);
  const CommandResult& conv = converted.run;
  std::string context = " [options:";
  for (const auto& o : options) context += " " + o;
  context += "]";
  if (conv.status != expectStatus)
    return "kestrav exited with " + std::to_string(conv.status) + " (expected " +
           std::to_string(expectStatus) + ")" + context + ": " + conv.output;
  std::string failure = RenderAndCompare(converted.eps, expected, paths);
  return failure.empty() ? failure : failure + context;
}

}  // namespace kestrav::test
