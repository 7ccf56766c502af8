// Helpers of the reader tests: a little-endian byte builder, a byte source
// over bytes in memory, rasters, and the checks of files written by other
// programs on every print-time path. Bytes, files and running a reader come
// from tests/support.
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
#include "support/bytes.h"
#include "support/files.h"
#include "support/raster_ops.h"
#include "support/reader_run.h"
#include "support/render.h"

namespace kestrav::test {

// Little-endian byte builder.
struct LeBytes {
  std::string s;
  LeBytes& U8(unsigned v) { s += static_cast<char>(v & 0xFF); return *this; }
  LeBytes& U16(unsigned v) { return U8(v).U8(v >> 8); }
  LeBytes& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  LeBytes& Raw(const std::string& b) { s += b; return *this; }
  LeBytes& Zeros(size_t n) { s.append(n, '\0'); return *this; }
};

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
