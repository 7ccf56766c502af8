// Helpers of the BMP, ICO and TGA reader tests: byte builders, running a
// reader on bytes in memory, and taking the image data back out of the
// document it wrote.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/buffer.h"
#include "base/common.h"
#include "io/input.h"
#include "io/pixels.h"
#include "readers/reader.h"
#include "support/raster_ops.h"
#include "support/render.h"

namespace kestrav::test {

// "03 41 00 00" -> the bytes 0x03 0x41 0x00 0x00 (blanks ignored).
inline std::string HexBytes(const std::string& text) {
  std::string out, digits;
  for (char ch : text)
    if (std::isxdigit(static_cast<unsigned char>(ch))) digits += ch;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  return out;
}

// "0101 1100" -> one byte per 8 bits, first bit in the high bit (blanks ignored).
inline std::string Bits(const std::string& text) {
  std::string out;
  int n = 0, acc = 0;
  for (char ch : text) {
    if (ch != '0' && ch != '1') continue;
    acc = acc << 1 | (ch - '0');
    if (++n == 8) {
      out += static_cast<char>(acc);
      n = acc = 0;
    }
  }
  if (n) out += static_cast<char>(acc << (8 - n));
  return out;
}

// Little-endian byte builder.
struct LeBytes {
  std::string s;
  LeBytes& U8(unsigned v) { s += static_cast<char>(v & 0xFF); return *this; }
  LeBytes& U16(unsigned v) { return U8(v).U8(v >> 8); }
  LeBytes& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  LeBytes& Raw(const std::string& b) { s += b; return *this; }
  LeBytes& Zeros(size_t n) { s.append(n, '\0'); return *this; }
};

struct FileCloser {
  void operator()(FILE* f) const { if (f) std::fclose(f); }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// A read stream over a copy of `bytes`.
inline UniqueFile MemoryFile(std::string& bytes) {
  if (bytes.empty()) return UniqueFile(std::tmpfile());
  return UniqueFile(fmemopen(bytes.data(), bytes.size(), "rb"));
}

// A byte source over `bytes` with a buffer of `bufferSize` bytes, so that a
// test can make the refills happen where it wants.
struct TestByteSource {
  std::string bytes;
  UniqueFile file;
  ByteBuffer buffer;
  ByteSource source;
  TestByteSource(const std::string& b, size_t bufferSize) : bytes(b) {
    file = MemoryFile(bytes);
    buffer.Allocate(bufferSize);
    source.Reset(file.get(), buffer);
  }
};

struct ReaderRun {
  ResultCode result = 0;
  std::string console;   // what the reader printed
  std::string document;  // what it wrote to the output
};

struct ReaderOptions {
  FilterType filter = Hex;
  uint16_t colourFlags = Gray;
  uint16_t outputFlags = 0;
  uint16_t eps = 1;
};

// Runs `reader` over `bytes` with its output in a temporary file.
inline ReaderRun RunReader(const std::function<ResultCode(const ReaderArgs&)>& reader,
                           std::string bytes, const ReaderOptions& o = {}) {
  ReaderRun run;
  UniqueFile in = MemoryFile(bytes);
  UniqueFile out(std::tmpfile());
  RunCounters counters;
  ReaderArgs args;
  args.in = in.get();
  args.out = out.get();
  args.title = "test.eps";
  args.filter = o.filter;
  args.colourFlags = o.colourFlags;
  args.outputFlags = o.outputFlags;
  args.eps = o.eps;
  args.counters = &counters;
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  run.result = reader(args);
  std::fflush(stdout);
  run.console = testing::internal::GetCapturedStdout();
  std::fflush(out.get());
  std::rewind(out.get());
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, out.get())) > 0) run.document.append(buf, n);
  return run;
}

// The first line the reader printed (its description line), without the
// progress lines that follow it.
inline std::string DescriptionLine(const std::string& console) {
  size_t end = console.find('\n');
  return end == std::string::npos ? console : console.substr(0, end + 1);
}

// The `count` image bytes of an ASCIIHex document: the data end with ">"
// just before the trailer (or at the end of the file) and take 2 digits per
// byte, a line feed after every 39 bytes and one before ">" when the last line
// is not full. Returns what could be decoded (empty when the layout differs).
inline std::vector<uint8_t> HexDataOf(const std::string& doc, size_t count) {
  size_t end = doc.find("\n\n%vmstatus");
  if (end == std::string::npos) end = doc.size();
  size_t length = 2 * count + count / 39 + (count % 39 ? 1 : 0) + 1;
  if (end < length || doc[end - 1] != '>') return {};
  std::string text = doc.substr(end - length, length - 1);
  std::vector<uint8_t> bytes;
  std::string digits;
  for (char ch : text) {
    if (ch == '\n') continue;
    if (!std::isxdigit(static_cast<unsigned char>(ch))) return {};
    digits += ch;
  }
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  if (bytes.size() != count) return {};
  return bytes;
}

inline std::vector<uint8_t> V(const std::string& bytes) {
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Raster helpers for the rendered comparisons.
inline Raster GrayRaster(int w, int h, const std::vector<uint8_t>& pixels) {
  Raster r;
  r.width = w;
  r.height = h;
  r.channels = 1;
  r.pixels = pixels;
  return r;
}
inline Raster RgbRaster(int w, int h, const std::vector<uint8_t>& pixels) {
  Raster r = GrayRaster(w, h, pixels);
  r.channels = 3;
  return r;
}

// The gray raster Ghostscript shows for an RGB raster converted by the reader.
inline Raster ToGray(const Raster& rgb) {
  Raster g;
  g.width = rgb.width;
  g.height = rgb.height;
  g.channels = 1;
  for (size_t i = 0; i + 2 < rgb.pixels.size(); i += 3)
    g.pixels.push_back(GrayOf(rgb.pixels[i], rgb.pixels[i + 1], rgb.pixels[i + 2]));
  return g;
}


// ---------------------------------------------------------------------------
// End-to-end checks: files written by other programs, converted by kestrav and
// rendered by Ghostscript on every print-time path.

const std::vector<PsPath> kGrayPaths = {PsPath::Level2, PsPath::Level1};
const std::vector<PsPath> kRgbPaths = {PsPath::Level2, PsPath::Level1};
const std::vector<PsPath> kIndexedPaths = {PsPath::Level2, PsPath::Level1, PsPath::Level1NoL2Colour,
                                           PsPath::Level2NoL2Colour};
// Colour documents printed where colorimage is missing: the document's own
// PostScript computes the gray.
const std::vector<PsPath> kFallbackPaths = {PsPath::Level2NoColourImage, PsPath::Level1NoColourImage};

// Runs a shell command that must succeed (a writer of test files).
inline void MustRun(const std::string& command) {
  CommandResult r = RunCommand(command);
  ASSERT_EQ(r.status, 0) << command << ": " << r.output;
}

// Decodes an image file into an RGB raster with ImageMagick, or with the
// `decoder` command given ("gm convert").
inline Raster DecodeRgb(const std::string& path, const std::string& decoder = "convert") {
  Raster rgb;
  std::string ppm = path + ".decoded.ppm";
  CommandResult r = RunCommand(decoder + " " + ShellQuote(path) + " -depth 8 ppm:" + ShellQuote(ppm));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(ReadNetpbm(ppm, rgb)) << path;
  if (rgb.channels == 1) {  // a PGM: spread to RGB
    Raster c = rgb;
    c.channels = 3;
    c.pixels.clear();
    for (uint8_t v : rgb.pixels) c.pixels.insert(c.pixels.end(), {v, v, v});
    return c;
  }
  return rgb;
}

// What the gray output of an RGB raster prints: the reader's gray, kept to
// `bits` bits per sample (4: the upper four bits, shown as v * 17).
inline Raster GrayOutput(const Raster& rgb, int bits = 8) {
  Raster g = ToGray(rgb);
  if (bits == 4)
    for (auto& v : g.pixels) v = static_cast<uint8_t>((v / 16) * 17);
  return g;
}


enum class SourceKind { Rgb, Indexed, Gray };

// Converts `file` (whose pixels are `rgb`) in gray and, unless it is a gray
// picture, in colour, with `options` added, and renders every path. `grayBits`
// is the depth of the gray samples sent. Returns "" or what failed.
inline std::string CheckEveryPath(const std::string& file, const Raster& rgb, SourceKind kind,
                                  int grayBits, const std::vector<std::string>& options = {},
                                  int status = 0) {
  std::string failures;
  auto add = [&failures](const std::string& f) {
    if (!f.empty()) failures += f + "\n";
  };
  add(ConvertAndCompare(file, options, GrayOutput(rgb, grayBits), kGrayPaths, status));
  if (kind == SourceKind::Gray) return failures;
  std::vector<std::string> colour = options;
  colour.push_back("/c");
  add(ConvertAndCompare(file, colour, rgb, kind == SourceKind::Rgb ? kRgbPaths : kIndexedPaths, status));
  add(ConvertAndCompare(file, colour, PostScriptGrayOf(rgb), kFallbackPaths, status));
  return failures;
}

// One filter of the other-filter tests, with or without binary output.
struct FilterCase {
  const char* option;
  bool binary;
};
const FilterCase kFilterCases[] = {{"/zRLE", false}, {"/zLZW", false}, {"/zFAX", false}, {"/zA85", false},
                                   {"/zRLE", true},  {"/zLZW", true},  {"/zFAX", true}};
inline std::string FilterCaseName(const testing::TestParamInfo<FilterCase>& info) {
  return std::string(info.param.option + 2) + (info.param.binary ? "Binary" : "Ascii");
}
inline std::vector<std::string> FilterOptions(const FilterCase& f) {
  std::vector<std::string> o = {f.option};
  if (f.binary) o.push_back("/b");
  return o;
}

// The test picture of the files written by other programs: a gradient with a
// disc and a box, so that rows differ and palette pictures have runs.
inline std::string SourcePicture(const TempDir& dir, const std::string& size) {
  std::string path = dir.File("source-" + size + ".ppm");
  MustRun("convert -size " + size + " gradient:red-blue -fill yellow -draw 'circle 18,11 18,3' " +
          "-fill '#208040' -draw 'rectangle 2,2 9,6' -depth 8 ppm:" + ShellQuote(path));
  return path;
}

}  // namespace kestrav::test
