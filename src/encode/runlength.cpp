#include "encode/runlength.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// Literal records of up to this many bytes are copied as one fixed-size
// block; the bytes past the record are written over by the next record (or
// lie in the slack RunLengthMaxOutput counts).
constexpr uint32_t kShortLiteral = 32;

// Writes `n` literal bytes in records of at most 128; `end` is the end of the
// source block, which a fixed-size copy never reads past.
uint8_t* PutLongLiteral(const uint8_t* from, uint32_t n, uint8_t* out, const uint8_t* end);

inline uint8_t* PutLiteral(const uint8_t* from, uint32_t n, uint8_t* out, const uint8_t* end) {
  if (n <= kShortLiteral && end - from >= std::ptrdiff_t(kShortLiteral)) [[likely]] {
    // Nothing but the record's length and bytes counts: with n = 0 the output
    // does not advance and the next record writes over this one.
    *out = static_cast<uint8_t>(n - 1);
    std::memcpy(out + 1, from, kShortLiteral);
    return out + n + (n != 0);
  }
  return PutLongLiteral(from, n, out, end);
}

// Records of up to 128 bytes, copied in blocks of 32 (the last block may
// write past the record, into the next one or the slack) where the source
// has the bytes, else to their length.
[[gnu::noinline]] uint8_t* PutLongLiteral(const uint8_t* from, uint32_t n, uint8_t* out, const uint8_t* end) {
  while (n > 0) {
    uint32_t piece = std::min(n, kMaxRecord);
    *out++ = static_cast<uint8_t>(piece - 1);
    if (end - from >= std::ptrdiff_t((piece + kShortLiteral - 1) / kShortLiteral * kShortLiteral)) {
      for (uint32_t k = 0; k < piece; k += kShortLiteral) std::memcpy(out + k, from + k, kShortLiteral);
    } else {
      CopyShort(out, from, piece);
    }
    out += piece;
    from += piece;
    n -= piece;
  }
  return out;
}

// Bit b: s[b] equals s[b + 1], for b < n <= 64 (s[n] is read, not past it).
inline uint64_t PairBits(const uint8_t* s, uint32_t n) {
#ifdef __SSE2__
  if (n == 64) {
    uint64_t bits = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * k));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * k + 1));
      bits |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)))) << (16 * k);
    }
    return bits;
  }
#endif
  uint64_t bits = 0;
  for (uint32_t b = 0; b < n; ++b) bits |= uint64_t(s[b] == s[b + 1]) << b;
  return bits;
}

// Writes the records of a run of `run` bytes b; returns the left-over byte
// count (1 when a run longer than 128 leaves a single byte, else 0).
inline uint32_t PutRun(uint8_t b, uint32_t run, uint8_t*& out) {
  for (; run >= kMaxRecord; run -= kMaxRecord) [[unlikely]] {
    *out++ = static_cast<uint8_t>(257 - kMaxRecord);
    *out++ = b;
  }
  if (run >= 2) [[likely]] {
    *out++ = static_cast<uint8_t>(257 - run);
    *out++ = b;
    run = 0;
  }
  return run;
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
  // Position i starts a pair when source[i] equals source[i + 1]; a run is a
  // stretch of such positions. Their first and last positions are taken from
  // 64 pair bits at a time, each found apart from the others.
  uint8_t* out = dest;
  const uint8_t* end = source + count;
  const uint32_t last = count - 1;  // no pair starts here
  uint32_t literalStart = 0;        // the pending literal: literalStart .. the next run
  bool open = false;                // a run started in earlier bits and has not ended
  uint32_t openStart = 0;
  uint64_t before = 0;  // the last pair bit of the bits before
  for (uint32_t base = 0; base < last; base += 64) {
    const uint64_t bits = PairBits(source + base, std::min<uint32_t>(64, last - base));
    const uint64_t after = base + 64 < last && source[base + 64] == source[base + 65] ? 1 : 0;
    uint64_t starts = bits & ~(bits << 1 | before);      // a pair with none just before
    uint64_t ends = bits & ~(bits >> 1 | after << 63);   // a pair with none just after
    before = bits >> 63;
    // The run of pairs from i to the pair at k - 2 covers bytes i .. k - 1.
    const auto putRun = [&](uint32_t i, uint32_t k) {
      out = PutLiteral(source + literalStart, i - literalStart, out, end);
      literalStart = k - PutRun(source[i], k - i, out);  // the left-over byte begins the next literal
    };
    if (open && ends != 0) {
      putRun(openStart, base + static_cast<uint32_t>(std::countr_zero(ends)) + 2);
      ends &= ends - 1;
      open = false;
    }
    while (starts != 0) {
      const uint32_t i = base + static_cast<uint32_t>(std::countr_zero(starts));
      starts &= starts - 1;
      if (ends == 0) {  // it goes on into the next bits
        open = true;
        openStart = i;
        break;
      }
      putRun(i, base + static_cast<uint32_t>(std::countr_zero(ends)) + 2);
      ends &= ends - 1;
    }
  }
  out = PutLiteral(source + literalStart, count - literalStart, out, end);
  return static_cast<uint32_t>(out - dest);
}

uint32_t RunLengthMaxOutput(uint32_t count) {
  // Two equal bytes and a single one cost 4 bytes per 3; a short tail costs
  // at most 2 more ("AB" makes 3 bytes). The finishing call writes 1. The
  // block copies of literal records may write up to kShortLiteral bytes
  // past the output.
  uint64_t size = uint64_t(count) * 4 / 3 + 2 + kShortLiteral;
  return static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
}

}  // namespace kestrav
