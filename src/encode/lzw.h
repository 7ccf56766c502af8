// LZW encoder (the LZWDecode format, early change).
#pragma once

#include <cstdint>

#include "io/common.h"

namespace kestrav {

struct LzwState {
  uint32_t reserved = 0;
};

// EncodeStart: allocates and resets the tables (returns -1 when memory ran
// out, else 0). EncodeData: encodes `count` bytes, keeping partial state.
// EncodeFinish (no source, count 0): writes the pending code, the end-of-data
// code and the last bits. Returns the number of bytes written to `dest`.
int32_t LzwEncode(LzwState& state, const uint8_t* source, uint8_t* dest, uint32_t count,
                  EncodeMode mode);

// Largest output of one call for `count` input bytes.
uint32_t LzwMaxOutput(uint32_t count);

}  // namespace kestrav
