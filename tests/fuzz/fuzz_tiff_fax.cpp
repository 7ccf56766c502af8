// Fuzz harness of the CCITT strip decoder. Input: a byte choosing the coding
// (low 2 bits: Group 3 one-dimensional, Group 3 two-dimensional, Group 4),
// the size of the input pieces (bits 2-4) and FillOrder 2 (bit 7); the width
// in two bytes, most significant first; then the strip, decoded twice as two
// strips of one image.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "readers/tiff/fax.h"
#include "readers/tiff/fill_order.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestrav;
  if (size < 3) return 0;
  static const uint32_t kPieces[8] = {1, 2, 3, 7, 64, 1000, 65536, 1u << 30};
  const auto coding = static_cast<TiffFaxCoding>(data[0] % 3);
  const uint32_t piece = kPieces[(data[0] >> 2) & 7];
  const auto width = static_cast<uint16_t>(data[1] << 8 | data[2]);
  std::vector<uint8_t> strip(data + 3, data + size);
  if (data[0] & 0x80) ReverseBitOrder(strip.data(), strip.size());

  TiffFaxState state;
  if (StartFaxImage(state, coding, width) != FaxRunning) return 0;
  uint32_t rows = 0;
  for (int pass = 0; pass < 2; ++pass) {
    StartFaxStrip(state);
    TiffFaxStatus status = FaxRunning;
    for (size_t at = 0; status == FaxRunning && rows < 5000; at += piece) {
      const size_t begin = std::min(at, strip.size());
      const auto n = static_cast<uint32_t>(std::min<size_t>(piece, strip.size() - begin));
      const bool last = begin + n >= strip.size();
      uint32_t position = 0;
      while (DecodeFaxRow(state, strip.data() + begin, n, position, last, status) && rows < 5000) ++rows;
      if (status == FaxRunning && last) break;  // cannot happen: the end of a strip ends the decoding
    }
  }
  return 0;
}
