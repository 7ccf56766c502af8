#include "ps/document.h"

namespace kestrav {

uint32_t PsRowBytes(ImageKind kind, uint16_t width, uint16_t bits) {
  if (kind == ImageKind::Rgb) return width * 3u;
  switch (bits) {
    case 8: return width;
    case 4: return (width + 1u) / 2;
    case 2: return (width + 3u) / 4;
    case 1: return (width + 7u) / 8;
  }
  return 0;
}

void WriteDocumentHeader(const PsImageParams&) {}
void WriteDocumentTrailer(FILE*, bool, bool) {}

}  // namespace kestrav
