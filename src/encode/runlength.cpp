#include "encode/runlength.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kestrav {

namespace {

constexpr uint32_t kMaxRecord = 128;
constexpr uint8_t kEndOfData = 128;

// Copies `n` bytes a word at a time and the rest in 4, 2 and 1: literal
// records are mostly a few bytes long, too short for a block move to pay.
inline void CopyShort(uint8_t* to, const uint8_t* from, uint32_t n) {
  for (; n >= 8; n -= 8, to += 8, from += 8) {
    uint64_t w;
    std::memcpy(&w, from, 8);
    std::memcpy(to, &w, 8);
  }
  if (n & 4) {
    uint32_t w;
    std::memcpy(&w, from, 4);
    std::memcpy(to, &w, 4);
    to += 4;
    from += 4;
  }
  if (n & 2) {
    uint16_t w;
    std::memcpy(&w, from, 2);
    std::memcpy(to, &w, 2);
    to += 2;
    from += 2;
  }
  if (n & 1) *to = *from;
}

// Writes `n` literal bytes in records of at most 128.
uint8_t* PutLiteral(const uint8_t* from, uint32_t n, uint8_t* out) {
  while (n > 0) {
    uint32_t piece = std::min(n, kMaxRecord);
    *out++ = static_cast<uint8_t>(piece - 1);
    CopyShort(out, from, piece);
    out += piece;
    from += piece;
    n -= piece;
  }
  return out;
}

// The first i >= j that starts a pair of equal bytes (i + 1 < count), or
// count when there is none; 8 neighbour pairs are compared at a time.
uint32_t FindPair(const uint8_t* s, uint32_t j, uint32_t count) {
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

}  // namespace

uint32_t RunLengthEncode(RunLengthState&, const uint8_t* source, uint8_t* dest, uint32_t count,
                         EncodeMode mode) {
  if (mode == EncodeFinish) {
    dest[0] = kEndOfData;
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
    uint32_t i = FindPair(source, j, count);
    if (i == count) break;
    uint8_t b = source[i];
    uint32_t k = i + 2;
    while (k < count && source[k] == b) ++k;
    out = PutLiteral(source + literalStart, i - literalStart, out);
    uint32_t run = k - i;
    for (; run >= kMaxRecord; run -= kMaxRecord) {
      *out++ = static_cast<uint8_t>(257 - kMaxRecord);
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
  out = PutLiteral(source + literalStart, count - literalStart, out);
  return static_cast<uint32_t>(out - dest);
}

uint32_t RunLengthMaxOutput(uint32_t count) {
  // Two equal bytes and a single one cost 4 bytes per 3; a short tail costs
  // at most 2 more ("AB" makes 3 bytes). The finishing call writes 1.
  uint64_t size = uint64_t(count) * 4 / 3 + 2;
  return static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
}

}  // namespace kestrav
