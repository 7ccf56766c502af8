// Decoding test files with PIL (python3-pil), the independent decoder of the
// Targa, PCX and PAM tests: what a viewer built on it shows for the file, with
// any alpha composited over white.
#pragma once

#include <string>

#include "readers/bitmap_test_util.h"

namespace kestrav::test {

// The file decoded by PIL as RGB. A picture with alpha (or a palette with
// transparency) is composited over white by PIL's alpha_composite.
inline Raster DecodeWithPil(const std::string& path) {
  const std::string ppm = path + ".pil.ppm";
  const std::string script =
      "import sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1]); im.load()\n"
      "im = im.convert('RGBA')\n"
      "paper = Image.new('RGBA', im.size, (255, 255, 255, 255))\n"
      "Image.alpha_composite(paper, im).convert('RGB').save(sys.argv[2], 'PPM')\n";
  const std::string py = path + ".pil.py";
  WriteFile(py, script);
  CommandResult r = RunCommand("/usr/bin/python3 " + ShellQuote(py) + " " + ShellQuote(path) + " " + ShellQuote(ppm));
  Raster rgb;
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(ReadNetpbm(ppm, rgb)) << path;
  return rgb;
}

// The file decoded by PIL as straight RGBA (4 bytes a pixel, alpha last), for
// building the picture composited over white by the rounded formula.
inline Raster DecodeRgbaWithPil(const std::string& path) {
  const std::string raw = path + ".pil.rgba";
  const std::string py = path + ".pil-rgba.py";
  WriteFile(py,
            "import sys\n"
            "from PIL import Image\n"
            "im = Image.open(sys.argv[1]); im.load()\n"
            "im = im.convert('RGBA')\n"
            "open(sys.argv[2], 'wb').write(b'%d %d\\n' % im.size + im.tobytes())\n");
  CommandResult r = RunCommand("/usr/bin/python3 " + ShellQuote(py) + " " + ShellQuote(path) + " " + ShellQuote(raw));
  EXPECT_EQ(r.status, 0) << r.output;
  std::string bytes = ReadFile(raw);
  Raster rgba;
  rgba.channels = 4;
  size_t eol = bytes.find('\n');
  if (eol == std::string::npos || std::sscanf(bytes.c_str(), "%d %d", &rgba.width, &rgba.height) != 2) {
    ADD_FAILURE() << "no RGBA from PIL for " << path;
    return rgba;
  }
  rgba.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(eol + 1), bytes.end());
  EXPECT_EQ(rgba.pixels.size(), size_t(rgba.width) * rgba.height * 4) << path;
  return rgba;
}

// Straight RGBA composited over white: a·c + (255 − a)·255 over 255, rounded.
inline Raster OverWhitePaper(const Raster& rgba) {
  Raster rgb{rgba.width, rgba.height, 3, {}};
  for (size_t i = 0; i + 3 < rgba.pixels.size(); i += 4) {
    const unsigned a = rgba.pixels[i + 3];
    for (int c = 0; c < 3; ++c)
      rgb.pixels.push_back(static_cast<uint8_t>((rgba.pixels[i + c] * a + 255u * (255u - a) + 127u) / 255u));
  }
  return rgb;
}

// Whether two rasters differ by at most `tolerance` in every sample.
inline bool NearRaster(const Raster& a, const Raster& b, int tolerance) {
  if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.pixels.size() != b.pixels.size())
    return false;
  for (size_t i = 0; i < a.pixels.size(); ++i)
    if (std::abs(int(a.pixels[i]) - int(b.pixels[i])) > tolerance) return false;
  return true;
}

}  // namespace kestrav::test
