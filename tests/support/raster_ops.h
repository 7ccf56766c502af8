// Test support: what a picture prints as after the conversions the program
// applies, for building expected rasters.
#pragma once

#include <cstdint>

#include "base/common.h"
#include "support/document.h"
#include "support/render.h"

namespace kestrav::test {

// /i on gray or bilevel data: every sample complemented.
inline Raster Inverted(Raster r) {
  for (auto& v : r.pixels) v = static_cast<uint8_t>(255 - v);
  return r;
}

// An RGB raster converted to gray by a reader (GrayOf), or by the document's
// own PostScript on the colour fallback paths (PostScriptGray).
inline Raster GrayOfRgb(const Raster& rgb, bool postScript = false) {
  Raster g{rgb.width, rgb.height, 1, {}};
  for (size_t i = 0; i + 2 < rgb.pixels.size(); i += 3) {
    const uint8_t r = rgb.pixels[i], gr = rgb.pixels[i + 1], b = rgb.pixels[i + 2];
    g.pixels.push_back(postScript ? PostScriptGray(r, gr, b) : GrayOf(r, gr, b));
  }
  return g;
}

inline Raster PostScriptGrayOf(const Raster& rgb) { return GrayOfRgb(rgb, true); }

}  // namespace kestrav::test
