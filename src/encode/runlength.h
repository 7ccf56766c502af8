// RunLength encoder (the RunLengthDecode format).
#pragma once

#include <cstdint>

#include "base/common.h"

namespace kestrav {

// Each block is coded on its own: no run continues from one call into the
// next, so there is nothing to keep. The record exists so that every encoder
// has its place in the conversion's encoder states.
struct RunLengthState {};

// EncodeData: codes `count` bytes as run records (two or more equal bytes,
// up to 128 a record) and literal records (up to 128 bytes); 0 bytes write
// nothing. EncodeFinish (source and count ignored): writes the end-of-data
// byte 128. Returns the number of bytes written to `dest`.
uint32_t RunLengthEncode(RunLengthState& state, const uint8_t* source, uint8_t* dest,
                         uint32_t count, EncodeMode mode);

// Room one call needs for `count` input bytes: its largest output (4 bytes
// per 3, plus 2) and 32 bytes the encoder may write past it.
uint32_t RunLengthMaxOutput(uint32_t count);

}  // namespace kestrav
