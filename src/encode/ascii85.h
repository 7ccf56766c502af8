// ASCII85 stage: turns encoder output (or raw bytes) into ASCII85 text.
#pragma once

#include <cstdint>

#include "base/common.h"

namespace kestrav {

// Kept between the calls of one stream; the finishing call zeroes it.
struct Ascii85State {
  uint8_t carry[3] = {0, 0, 0};  // bytes of an incomplete 4-byte group, in input order
  uint16_t carried = 0;          // how many of them (0-3)
  uint16_t column = 0;           // characters on the current output line (0-75, step 5)
};

// EncodeData: encodes the carried bytes followed by `count` bytes of `source`
// in complete 4-byte groups and carries the 0-3 bytes left over. The carried
// bytes are written into the (up to) 3 bytes in front of `source`, which must
// be writable. A line feed follows every 80 characters; a zero group is "!!!!!"
// (never "z"). EncodeFinish (source and count ignored): encodes what is
// carried, ends the line and writes "~>". Returns the number of characters
// written to `dest`.
uint32_t Ascii85Encode(Ascii85State& state, uint8_t* source, uint8_t* dest, uint32_t count,
                       EncodeMode mode);

// The loops that format whole lines, chosen by what the processor has; each
// makes the same text. Ascii85EncodeWith runs the one named, which must be
// one Ascii85LoopHere says this processor and build have (the tests run each).
enum class Ascii85Loop : uint8_t { Plain, Sse41, Avx2 };
bool Ascii85LoopHere(Ascii85Loop loop);
uint32_t Ascii85EncodeWith(Ascii85Loop loop, Ascii85State& state, uint8_t* source, uint8_t* dest, uint32_t count,
                           EncodeMode mode);

// Largest output of one EncodeData call for `count` new bytes (with up to 3
// carried and the line feeds), and of the EncodeFinish call.
uint32_t Ascii85MaxOutput(uint32_t count);

}  // namespace kestrav
