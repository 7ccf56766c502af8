/*
 * Writes a PostScript document from a DocumentPlan and works out the pixels an indexed plan stands
 * for. WriteDocument sends header, palette, rows and trailer to one file in that order.
 * ExpectedIndexed reads the same packed rows with the same PsRowBytes stride, and turns each index
 * into RGB or, through PostScriptGray, into one gray byte.
 */
#include "support/document.h"

#include <cstdio>
#include <memory>

#include "io/palette.h"
#include "io/row_output.h"

namespace kestrav::test {

// plan.data must hold height rows of PsRowBytes bytes each. A file that cannot be opened gives
// rc::NoMemory.
ResultCode WriteDocument(const std::string& path, const DocumentPlan& plan) {
  struct Closer {
    void operator()(FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<FILE, Closer> out(std::fopen(path.c_str(), "wb"));
  if (!out) return rc::NoMemory;
  PsImageParams p;
  p.rowOrder = plan.rowOrder;
  p.orientation = plan.orientation;
  p.width = plan.width;
  p.height = plan.height;
  p.bits = plan.bits;
  p.paletteCount = static_cast<uint16_t>(plan.palette.size() / 3);
  p.filter = plan.filter;
  p.outputFlags = plan.outputFlags;
  p.out = out.get();
  p.title = path.c_str();
  p.kind = plan.kind;
  p.eps = plan.eps;
  WriteDocumentHeader(p);
  std::vector<uint8_t> palette = plan.palette;
  if (plan.kind == ImageKind::Indexed) {
    // No reader sends a 1-bit picture as Indexed, and WritePalette writes
    // nothing for it; the procedures still handle one, so a test can give its
    // palette by writing it with a wider depth.
    uint16_t paletteBits = plan.bits == 1 ? 8 : plan.bits;
    WritePalette(plan.colourFlags, paletteBits, out.get(), palette.data(), p.paletteCount);
  }
  RunCounters counters;
  bool binary = IsBinary(plan.outputFlags);
  RowOutput ro(out.get(), plan.filter, binary, counters);
  uint32_t rowBytes = PsRowBytes(plan.kind, plan.width, plan.bits);
  ResultCode r = SetupBuffers(ro, 0, rowBytes, 0);
  if (r != rc::Ok) return r;
  for (uint32_t y = 0; y < plan.height; ++y)
    SendRow(ro, plan.data.data() + y * rowBytes, static_cast<uint16_t>(rowBytes));
  FinishRows(ro);
  ReleaseBuffers(ro);
  WriteDocumentTrailer(out.get(), binary, plan.eps != 0);
  return rc::Ok;
}

// The weighted sum is cut, not rounded: pure red gives 76.245, returned as 76.
uint8_t PostScriptGray(uint8_t r, uint8_t g, uint8_t b) {
  float v = static_cast<float>(r) * 0.299f;
  v = v + static_cast<float>(g) * 0.587f;
  v = v + static_cast<float>(b) * 0.114f;
  return static_cast<uint8_t>(v);
}

Raster ExpectedIndexed(const DocumentPlan& plan, int channels) {
  Raster r;
  r.width = plan.width;
  r.height = plan.height;
  r.channels = channels;
  uint32_t rowBytes = PsRowBytes(ImageKind::Indexed, plan.width, plan.bits);
  unsigned perByte = 8u / plan.bits;
  for (uint32_t y = 0; y < plan.height; ++y)
    for (uint32_t x = 0; x < plan.width; ++x) {
      uint8_t byte = plan.data[y * rowBytes + x / perByte];
      // The leftmost pixel lies in the highest bits: at 2 bits, x = 5 is the second pixel of its
      // byte, so the shift is 8 - 2 * 2 = 4.
      unsigned shift = 8u - plan.bits * (x % perByte + 1);
      unsigned index = (byte >> shift) & ((1u << plan.bits) - 1u);
      uint8_t rgb[3] = {0, 0, 0};
      // An index past the palette stays black: with two entries (6 bytes), index 2 would need byte
      // 8.
      if (index * 3 + 2 < plan.palette.size())
        for (int c = 0; c < 3; ++c) rgb[c] = plan.palette[index * 3 + c];
      if (channels == 3)
        r.pixels.insert(r.pixels.end(), rgb, rgb + 3);
      else
        r.pixels.push_back(PostScriptGray(rgb[0], rgb[1], rgb[2]));
    }
  return r;
}

}  // namespace kestrav::test
