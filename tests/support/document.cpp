#include "support/document.h"

#include <cstdio>
#include <memory>

#include "io/palette.h"
#include "io/row_output.h"

namespace kestrav::test {

ResultCode WriteDocument(const std::string& path, const DocumentSpec& spec) {
  struct Closer {
    void operator()(FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<FILE, Closer> out(std::fopen(path.c_str(), "wb"));
  if (!out) return rc::NoMemory;
  PsImageParams p;
  p.rowOrder = TopDown;
  p.width = spec.width;
  p.height = spec.height;
  p.bits = spec.bits;
  p.paletteCount = static_cast<uint16_t>(spec.palette.size() / 3);
  p.filter = spec.filter;
  p.outputFlags = spec.outputFlags;
  p.out = out.get();
  p.title = path.c_str();
  p.kind = spec.kind;
  p.eps = spec.eps;
  WriteDocumentHeader(p);
  std::vector<uint8_t> palette = spec.palette;
  if (spec.kind == ImageKind::Indexed) {
    // No reader sends a 1-bit picture as Indexed, and WritePalette writes
    // nothing for it; the procedures still handle one, so a test can give its
    // palette by writing it with a wider depth.
    uint16_t paletteBits = spec.bits == 1 ? 8 : spec.bits;
    WritePalette(spec.colourFlags, paletteBits, out.get(), palette.data(), p.paletteCount);
  }
  RunCounters counters;
  bool binary = IsBinary(spec.outputFlags);
  RowOutput ro(out.get(), spec.filter, binary, counters);
  uint32_t rowBytes = PsRowBytes(spec.kind, spec.width, spec.bits);
  ResultCode r = SetupBuffers(ro, 0, rowBytes, 0);
  if (r != rc::Ok) return r;
  for (uint32_t y = 0; y < spec.height; ++y)
    EmitRow(ro, spec.data.data() + y * rowBytes, static_cast<uint16_t>(rowBytes),
            static_cast<uint16_t>(rowBytes), EmitData);
  EmitRow(ro, nullptr, 0, 0, EmitFinish);
  ReleaseBuffers(ro, true);
  WriteDocumentTrailer(out.get(), binary, spec.eps != 0);
  return rc::Ok;
}

uint8_t PostScriptGray(uint8_t r, uint8_t g, uint8_t b) {
  float v = static_cast<float>(r) * 0.299f;
  v = v + static_cast<float>(g) * 0.587f;
  v = v + static_cast<float>(b) * 0.114f;
  return static_cast<uint8_t>(v);
}

Raster ExpectedIndexed(const DocumentSpec& spec, int channels) {
  Raster r;
  r.width = spec.width;
  r.height = spec.height;
  r.channels = channels;
  uint32_t rowBytes = PsRowBytes(ImageKind::Indexed, spec.width, spec.bits);
  unsigned perByte = 8u / spec.bits;
  for (uint32_t y = 0; y < spec.height; ++y)
    for (uint32_t x = 0; x < spec.width; ++x) {
      uint8_t byte = spec.data[y * rowBytes + x / perByte];
      unsigned shift = 8u - spec.bits * (x % perByte + 1);
      unsigned index = (byte >> shift) & ((1u << spec.bits) - 1u);
      uint8_t rgb[3] = {0, 0, 0};
      if (index * 3 + 2 < spec.palette.size())
        for (int c = 0; c < 3; ++c) rgb[c] = spec.palette[index * 3 + c];
      if (channels == 3)
        r.pixels.insert(r.pixels.end(), rgb, rgb + 3);
      else
        r.pixels.push_back(PostScriptGray(rgb[0], rgb[1], rgb[2]));
    }
  return r;
}

std::string RenderAndCompare(const std::string& path, const Raster& expected,
                             const std::vector<PsPath>& paths) {
  std::string doc = ReadFile(path);
  for (PsPath which : paths) {
    std::string variant = doc;
    if (!SelectPsPath(variant, which)) return std::string("no switch for ") + PsPathName(which);
    std::string variantPath = path + "." + PsPathName(which) + ".eps";
    WriteFile(variantPath, variant);
    Raster actual;
    std::string log, why;
    if (!RenderEps(variantPath, expected.width, expected.height, expected.channels, actual, &log))
      return std::string("Ghostscript failed on ") + PsPathName(which) + ": " + log;
    if (!SameRaster(expected, actual, &why)) return std::string(PsPathName(which)) + ": " + why;
  }
  return "";
}

}  // namespace kestrav::test
