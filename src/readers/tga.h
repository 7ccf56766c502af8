// The TGA reader's header record, its check, the pixel decoding and the
// run-length decoder, exposed so that tests can drive them directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/common.h"
#include "io/input.h"
#include "io/pixels.h"

namespace kestrav {

constexpr size_t kTgaHeaderSize = 18;
// Longest row read or decoded through the input window.
constexpr uint32_t kTgaMaxRowBytes = kInputWindowSize;

struct TgaHeader {
  uint8_t idLength = 0;
  uint8_t colourMapType = 0;
  uint8_t imageType = 0;
  uint16_t colourMapFirst = 0;  // the pixel value of the map's first entry
  uint16_t colourMapLength = 0;
  uint8_t colourMapEntrySize = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t pixelDepth = 0;  // 15 is kept as read; the check's users take it as 16
  uint8_t descriptor = 0;
};

// The validation result of a parsed header: 0, -3, -9 or -14.
ResultCode CheckTgaHeader(const TgaHeader& header);

// How stored pixels carry alpha. The descriptor's attribute bits (its low
// four) say whether they do: then a 32-bit pixel's fourth byte and a 16-bit
// pixel's top bit (1 opaque) are alpha, composited over white. A 16-bit gray
// pixel (types 3 and 11) is a gray byte and an alpha byte.
enum TgaPixelForm : uint8_t { kTgaOpaque = 0, kTgaAlpha = 1, kTgaGrayAlpha = 2 };

// Decodes one pixel of `depth` bits (8, 16, 24, 32; 15 as 16) from `source`
// into `dest` (1 byte for depth 8 and for gray + alpha, else red, green,
// blue). False at the end of the input.
bool DecodeTgaPixel(ByteSource& source, uint8_t depth, uint8_t* dest, TgaPixelForm form = kTgaOpaque);

// Decodes a colour-map entry or pixel of 16, 24 or 32 bits from memory into
// red, green, blue; with `alpha`, composited over white by its alpha.
void DecodeTgaColour(const uint8_t* bytes, uint8_t depth, uint8_t* rgb, bool alpha = false);

// Run-length decoder state, kept from one row to the next: packets may cross
// row boundaries.
struct TgaRleState {
  bool active = false;   // a packet is unfinished from the row before
  bool run = false;      // run packet (else raw)
  uint16_t count = 0;    // pixels in the packet, 1 to 128
  uint16_t delivered = 0;
  uint8_t pixel[3] = {};  // the run packet's pixel
};

// Decodes `width` pixels into `row`. Returns 0, or 1 when the input ended.
ResultCode DecodeTgaRleRow(TgaRleState& state, ByteSource& source, uint8_t depth, uint16_t width,
                           uint8_t* row, TgaPixelForm form = kTgaOpaque);

}  // namespace kestrav
