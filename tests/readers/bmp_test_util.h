// Helpers of the BMP and ICO tests: pictures composited over white by
// ImageMagick or PIL, and the rendered comparison that allows their rounding.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "readers/bitmap_test_util.h"

namespace kestrav::test {

// What ImageMagick shows for `path` on white paper.
inline Raster DecodeOverWhite(const std::string& path) {
  Raster rgb;
  std::string ppm = path + ".white.ppm";
  MustRun("convert " + ShellQuote(path) + " -background white -alpha remove -alpha off -depth 8 ppm:" +
          ShellQuote(ppm));
  EXPECT_TRUE(ReadNetpbm(ppm, rgb)) << path;
  return rgb;
}

// The rgb picture `colour` with the alpha `alpha` (a gray raster) composited
// over white by PIL.
inline Raster PilOverWhite(const TempDir& dir, const Raster& colour, const Raster& alpha) {
  std::string c = dir.File("pil-colour.ppm"), a = dir.File("pil-alpha.pgm"), out = dir.File("pil-white.ppm");
  WriteNetpbm(c, colour);
  WriteNetpbm(a, alpha);
  MustRun("/usr/bin/python3 -c \"import sys; from PIL import Image; c = Image.open(sys.argv[1]).convert('RGBA'); "
          "c.putalpha(Image.open(sys.argv[2]).convert('L')); w = Image.new('RGBA', c.size, (255, 255, 255, 255)); "
          "Image.alpha_composite(w, c).convert('RGB').save(sys.argv[3])\" " +
          ShellQuote(c) + " " + ShellQuote(a) + " " + ShellQuote(out));
  Raster r;
  EXPECT_TRUE(ReadNetpbm(out, r));
  return r;
}

// Converts `input` and renders it on each of `paths` like ConvertAndCompare,
// allowing each sample to differ from `expected` by `tolerance` (compositing
// rounds differently from one program to the next).
inline std::string ConvertAndCompareWithin(const std::string& input, const std::vector<std::string>& options,
                                           const Raster& expected, const std::vector<PsPath>& paths,
                                           int tolerance) {
  TempDir dir;
  EpsConversion converted = ConvertToEps(dir, input, options);
  std::string context = " [" + input + " options:";
  for (const auto& o : options) context += " " + o;
  context += "]";
  if (converted.run.status != 0) return "kestrav exited with " + std::to_string(converted.run.status) + context;
  const std::string doc = ReadFile(converted.eps);
  for (PsPath which : paths) {
    std::string variant = doc;
    if (!SelectPsPath(variant, which)) return std::string("no switch for path ") + PsPathName(which) + context;
    std::string variantPath = converted.eps + "." + PsPathName(which) + ".eps";
    WriteFile(variantPath, variant);
    Raster actual;
    std::string log;
    if (!RenderEps(variantPath, expected.width, expected.height, expected.channels, actual, &log))
      return std::string("Ghostscript failed on path ") + PsPathName(which) + ": " + log;
    if (actual.pixels.size() != expected.pixels.size()) return "raster shape differs" + context;
    for (size_t i = 0; i < actual.pixels.size(); ++i)
      if (std::abs(int(actual.pixels[i]) - int(expected.pixels[i])) > tolerance)
        return std::string("path ") + PsPathName(which) + ": sample " + std::to_string(i) + " is " +
               std::to_string(actual.pixels[i]) + ", expected " + std::to_string(expected.pixels[i]) + context;
  }
  return "";
}

// Gray and colour output of a true-colour picture within `tolerance`.
inline std::string CheckTrueColourWithin(const std::string& file, const Raster& rgb, int tolerance,
                                         const std::vector<std::string>& options = {}) {
  std::string failures;
  auto add = [&failures](const std::string& f) {
    if (!f.empty()) failures += f + "\n";
  };
  std::vector<std::string> colour = options;
  colour.push_back("/c");
  add(ConvertAndCompareWithin(file, options, GrayOutput(rgb), kGrayPaths, tolerance));
  add(ConvertAndCompareWithin(file, colour, rgb, kRgbPaths, tolerance));
  add(ConvertAndCompareWithin(file, colour, PostScriptGrayOf(rgb), kFallbackPaths, tolerance));
  return failures;
}

}  // namespace kestrav::test
