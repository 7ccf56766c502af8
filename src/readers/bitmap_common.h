// Pieces shared by the BMP, ICO and TGA readers: the single-byte source over
// the reader's input buffer that the run-length decoders read from, and the
// conversion of palette indices to gray samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "io/buffer.h"
#include "io/common.h"
#include "io/input.h"

namespace kestrav {

// Hands out the input one byte at a time from the reader's input buffer.
// Whenever the buffer is used up it is refilled from its start with at most
// `fill` bytes (fill receives the count read); a refill that yields no byte is
// the end of the input, and every later call reports it again.
struct ByteSource {
  FILE* file = nullptr;
  uint8_t* buffer = nullptr;
  uint16_t fill = 0;
  uint16_t position = 0;
  bool ended = false;

  // Before the first byte: fill and position at the buffer's size, so that
  // the first call reads the buffer full.
  void Reset(FILE* in, ByteBuffer& buf) {
    file = in;
    buffer = buf.data();
    fill = position = static_cast<uint16_t>(buf.size());
    ended = false;
  }

  // False at the end of the input.
  bool Next(uint8_t& byte) {
    if (position >= fill) {
      if (ended) return false;
      uint16_t n = fill;
      ReadInput(buffer, file, n);
      fill = n;
      position = 0;
      if (n == 0) {
        ended = true;
        return false;
      }
    }
    byte = buffer[position++];
    return true;
  }
};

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
