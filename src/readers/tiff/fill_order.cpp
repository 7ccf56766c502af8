/*
 * Flips each byte by one lookup in a 256-entry table built at compile time, so no bit loop runs
 * over the data.
 */
#include "readers/tiff/fill_order.h"

namespace kestrav {

namespace {

struct ReversedBytes {
  uint8_t of[256];
  constexpr ReversedBytes() : of{} {
    for (unsigned b = 0; b < 256; ++b) {
      unsigned r = 0;
      for (unsigned bit = 0; bit < 8; ++bit)
        if (b & (1u << bit)) r |= 0x80u >> bit;
      of[b] = static_cast<uint8_t>(r);
    }
  }
};

constexpr ReversedBytes kReversed;

// 0xC2 is 11000010, which read backwards is 01000011, or 0x43.
static_assert(kReversed.of[0x01] == 0x80 && kReversed.of[0xC2] == 0x43, "bit order reversed");

}  // namespace

void ReverseBitOrder(uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) bytes[i] = kReversed.of[bytes[i]];
}

}  // namespace kestrav
