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

// The loops RunLengthEncode chooses from by what the processor has; each
// makes the same bytes. RunLengthEncodeWith codes `count` bytes (EncodeData)
// with the one named and sets `written` (the tests run each): false, with
// nothing written, when this processor or build lacks it.
enum class RunLengthLoop : uint8_t { Plain, Avx2 };
bool RunLengthEncodeWith(RunLengthLoop loop, const uint8_t* source, uint8_t* dest, uint32_t count,
                         uint32_t& written);

// Room one call needs for `count` input bytes: its largest output (4 bytes
// per 3, plus 2) and 32 bytes the encoder may write past it.
uint32_t RunLengthMaxOutput(uint32_t count);

}  // namespace kestrav
