// Pieces shared by the BMP, ICO and TGA readers: the conversion of palette
// indices to gray samples and the size of the palette table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/buffer.h"
#include "base/common.h"
#include "io/input.h"

namespace kestrav {

// Palette indices of one row to gray samples of the same depth, in place.
// 8 bits: the gray of the entry; 4 bits: each nibble becomes the upper four
// bits of its entry's gray. `palette` holds 256 entries (red, green, blue), so
// that every index reads a defined entry.
inline void IndicesToGray(uint8_t* row, size_t n, uint16_t bits, const uint8_t* palette) {
  auto gray = [palette](unsigned i) {
    return GrayOf(palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]);
  };
  if (bits == 8) {
    for (size_t k = 0; k < n; ++k) row[k] = gray(row[k]);
  } else if (bits == 4) {
    for (size_t k = 0; k < n; ++k) {
      unsigned hi = gray(row[k] >> 4) / 16u;
      unsigned lo = gray(row[k] & 0x0F) / 16u;
      row[k] = static_cast<uint8_t>(hi * 16u + lo);
    }
  }
}

// The palette table every reader keeps: 256 entries, zero-filled, so that an
// index past the file's palette reads black.
constexpr size_t kPaletteTableSize = 768;

}  // namespace kestrav
