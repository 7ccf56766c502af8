// Fuzz harness of the Deflate strip decoder. Input: the row length in two
// bytes, most significant first (0 is refused); a byte choosing the size of
// the input pieces; then the strip, decoded twice as two strips of one image.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "readers/tiff/inflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrav;
  if (size < 3) return 0;
  static const uint32_t kPieces[8] = {1, 2, 3, 7, 64, 1000, 65536, 1u << 30};
  const auto rowBytes = static_cast<uint32_t>(data[0] << 8 | data[1]);
  const uint32_t piece = kPieces[data[2] & 7];
  const uint8_t* strip = data + 3;
  const size_t length = size - 3;

  TiffInflateState state;
  if (StartInflateImage(state, rowBytes) != InflateRunning) return 0;
  uint32_t rows = 0;
  for (int pass = 0; pass < 2; ++pass) {
    if (StartInflateStrip(state) != InflateRunning) return 0;
    TiffInflateStatus status = InflateRunning;
    for (size_t at = 0; status == InflateRunning && rows < 100000; at += piece) {
      const size_t begin = std::min(at, length);
      const auto n = static_cast<uint32_t>(std::min<size_t>(piece, length - begin));
      const bool last = begin + n >= length;
      uint32_t position = 0;
      while (InflateRow(state, strip + begin, n, position, last, status) && rows < 100000) ++rows;
      if (status == InflateRunning && last) break;  // cannot happen: the end of a strip ends the decoding
    }
  }
  return 0;
}
