// Test support: writes a document straight through the header writer, the
// palette writer and the row output path, for pictures no reader makes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/common.h"
#include "ps/document.h"
#include "support/render.h"

namespace kestrav::test {

struct DocumentPlan {
  ImageKind kind = ImageKind::Gray;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t bits = 8;
  std::vector<uint8_t> palette;  // 3 bytes an entry (Indexed)
  std::vector<uint8_t> data;     // height rows of PsRowBytes bytes, in the order sent
  uint16_t rowOrder = TopDown;
  uint16_t orientation = kAsStored;
  FilterType filter = Hex;
  uint16_t colourFlags = Colour;
  uint16_t outputFlags = 0;
  uint16_t eps = 1;
};

// Writes the document to `path`; returns SetupBuffers' result (the document
// is complete only when it is 0).
ResultCode WriteDocument(const std::string& path, const DocumentPlan& plan);

// The gray that the document's own PostScript computes for a palette entry or
// an RGB pixel (0.299 R + 0.587 G + 0.114 B in single precision, truncated).
uint8_t PostScriptGray(uint8_t r, uint8_t g, uint8_t b);

// What an indexed picture prints unturned (rows in the order of plan.data):
// the palette colour of each pixel, black past the end of the palette
// (channels 3), or PostScriptGray of it (channels 1).
Raster ExpectedIndexed(const DocumentPlan& plan, int channels);

}  // namespace kestrav::test
