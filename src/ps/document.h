// The PostScript document frame: DSC header, page setup, geometry, image
// matrix, data-source and image procedures, the calling line; and the trailer.
// Readers reach it through their ReaderDocument (readers/reader.h); this
// folder includes only base/, encode/ and io/ (pixels.h).
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/common.h"

namespace kestrav {

enum class ImageKind : uint16_t { Indexed, Rgb, Gray };
enum RowOrder : uint16_t { TopDown = 0, BottomUp = 1 };

// What a reader tells the header writer.
struct PsImageParams {
  uint16_t rowOrder = TopDown;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t bits = 8;          // bits per sample sent: 1, 2, 4 or 8 (8 for Rgb)
  uint16_t paletteCount = 0;  // Indexed only
  FilterType filter = Hex;
  uint16_t outputFlags = 0;
  FILE* out = nullptr;
  const char* title = "";     // the output path
  ImageKind kind = ImageKind::Gray;
  uint16_t eps = 0;
};

// Row length in bytes of the data sent for this picture (0 for a bit depth no
// reader sends).
uint32_t PsRowBytes(ImageKind kind, uint16_t width, uint16_t bits);

// Writes everything before the image data. For an Indexed picture in colour
// mode the palette (WritePalette) must come next, then the data.
void WriteDocumentHeader(const PsImageParams& params);

// Closes the page and the document; called once after FinishRows.
void WriteDocumentTrailer(FILE* out, bool binary, bool eps);

}  // namespace kestrav
