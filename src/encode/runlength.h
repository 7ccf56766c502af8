// RunLength encoder (the RunLengthDecode format).
#pragma once

#include <cstdint>

#include "io/common.h"

namespace kestrav {

struct RunLengthState {
  uint32_t reserved = 0;
};

// EncodeData: encodes `count` bytes, keeping partial state for the next call;
// EncodeFinish (no source, count 0): writes what is left and the end-of-data
// byte. Returns the number of bytes written to `dest`.
uint32_t RunLengthEncode(RunLengthState& state, const uint8_t* source, uint8_t* dest,
                         uint32_t count, EncodeMode mode);

// Largest output of one call for `count` input bytes.
uint32_t RunLengthMaxOutput(uint32_t count);

}  // namespace kestrav
