// ASCII85 stage: turns encoder output (or raw bytes) into ASCII85 text.
#pragma once

#include <cstdint>

#include "io/common.h"

namespace kestrav {

struct Ascii85State {
  uint8_t carry[3] = {0, 0, 0};  // bytes of an incomplete 4-byte group
  uint16_t carried = 0;          // how many of them
  uint16_t column = 0;           // characters on the current output line
};

// EncodeData: encodes the carried bytes followed by `count` bytes of `source`
// in complete 4-byte groups and carries the 0-3 bytes left over. The carried
// bytes are written into the (up to) 3 bytes in front of `source`, which must
// be writable. A line feed follows every 80 characters. EncodeFinish (no
// source, count 0): encodes what is carried and writes "~>". Returns the
// number of characters written to `dest`.
uint32_t Ascii85Encode(Ascii85State& state, uint8_t* source, uint8_t* dest, uint32_t count,
                       EncodeMode mode);

// Largest output of one EncodeData or EncodeFinish call for `count` input bytes.
uint32_t Ascii85MaxOutput(uint32_t count);

}  // namespace kestrav
