// The RunLength encoder as it was before its literal records were copied
// a word at a time, kept as the reference its output is compared with.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "encode/runlength.h"

namespace kestrav::test {



constexpr uint32_t kPlainMaxRecord = 128;
constexpr uint8_t kPlainEndOfData = 128;

// Writes `n` literal bytes in records of at most 128.
inline uint8_t* PlainPutLiteral(const uint8_t* from, uint32_t n, uint8_t* out) {
  while (n > 0) {
    uint32_t piece = std::min(n, kPlainMaxRecord);
    *out++ = static_cast<uint8_t>(piece - 1);
    std::memcpy(out, from, piece);
    out += piece;
    from += piece;
    n -= piece;
  }
  return out;
}

// The first i >= j that starts a pair of equal bytes (i + 1 < count), or
// count when there is none; 8 neighbour pairs are compared at a time.
inline uint32_t PlainFindPair(const uint8_t* s, uint32_t j, uint32_t count) {
  while (j + 9 <= count) {
    uint64_t a, b;
    std::memcpy(&a, s + j, 8);
    std::memcpy(&b, s + j + 1, 8);
    uint64_t x = a ^ b;  // a zero byte where a byte equals its right neighbour
    uint64_t zero = (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
    if (zero != 0) {
      // Bytes are in memory order in a little-endian word: the lowest zero
      // byte is the first pair.
      if constexpr (std::endian::native == std::endian::little) return j + std::countr_zero(zero) / 8;
      break;
    }
    j += 8;
  }
  for (; j + 1 < count; ++j)
    if (s[j] == s[j + 1]) return j;
  return count;
}


inline uint32_t PlainRunLengthEncode(RunLengthState&, const uint8_t* source, uint8_t* dest, uint32_t count,
                         EncodeMode mode) {
  if (mode == EncodeFinish) {
    dest[0] = kPlainEndOfData;
    return 1;
  }
  if (mode != EncodeData || count == 0) return 0;

  // Every two or more equal bytes make run records of up to 128 bytes; a
  // single byte left over after the 128-byte records of a long run is a
  // literal byte, like every byte without an equal neighbour. Literal bytes
  // are written in records of up to 128 as soon as a run follows them.
  uint8_t* out = dest;
  uint32_t literalStart = 0;  // the pending literal: literalStart .. j - 1
  uint32_t j = 0;
  while (j < count) {
    uint32_t i = PlainFindPair(source, j, count);
    if (i == count) break;
    uint8_t b = source[i];
    uint32_t k = i + 2;
    while (k < count && source[k] == b) ++k;
    out = PlainPutLiteral(source + literalStart, i - literalStart, out);
    uint32_t run = k - i;
    for (; run >= kPlainMaxRecord; run -= kPlainMaxRecord) {
      *out++ = static_cast<uint8_t>(257 - kPlainMaxRecord);
      *out++ = b;
    }
    if (run >= 2) {
      *out++ = static_cast<uint8_t>(257 - run);
      *out++ = b;
      run = 0;
    }
    literalStart = k - run;  // the left-over byte, if any, begins the next literal
    j = k;
  }
  out = PlainPutLiteral(source + literalStart, count - literalStart, out);
  return static_cast<uint32_t>(out - dest);
}

}  // namespace kestrav::test
