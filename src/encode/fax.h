// CCITT Group 3 one-dimensional Modified Huffman encoder.
#pragma once

#include <cstdint>

#include "io/common.h"

namespace kestrav {

struct FaxState {
  uint32_t reserved = 0;
};

// EncodeData: encodes `count` bytes of rows `rowBytes` long (1 bits white);
// EncodeFinish (no source, count 0, rowBytes 0): writes the end-of-data mark
// and the pending bits. Returns the number of bytes written to `dest`.
uint32_t FaxEncode(FaxState& state, const uint8_t* source, uint8_t* dest, uint32_t count,
                   uint16_t rowBytes, EncodeMode mode);

// Largest output of one call for `count` input bytes.
uint32_t FaxMaxOutput(uint32_t count);

}  // namespace kestrav
