// FillOrder 2: the pixels of each byte stored from its least significant bit
// on. Reversing the bits of every byte gives the usual order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrav {

// Reverses the order of the bits in each of `count` bytes, in place.
void ReverseBitOrder(uint8_t* bytes, size_t count);

}  // namespace kestrav
