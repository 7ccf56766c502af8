#include "encode/runlength.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "base/cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KESTRAV_RLE_X86 1
// The AVX2 loop: its pair bits 32 at a time, and the bit counts in single
// instructions.
#define KESTRAV_RLE_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))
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

// Writes `n` literal bytes in records of up to 128, copied in blocks of 32
// (the last block may write past the record, into the next one or the
// slack) where the source has the bytes before `end`, else to their length.
[[gnu::always_inline]] inline uint8_t* LongLiteral(const uint8_t* from, uint32_t n, uint8_t* out,
                                                   const uint8_t* end) {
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

// Out of line, so that the record loop keeps its registers; one for each
// loop, so that each copies with its own instructions.
[[gnu::noinline]] uint8_t* PutLongLiteral(const uint8_t* from, uint32_t n, uint8_t* out, const uint8_t* end) {
  return LongLiteral(from, n, out, end);
}

// Writes the records of a run of `run` (>= 2) bytes b; returns the left-over
// byte count (1 when the 128-byte records of a longer run leave a single
// byte, else 0).
[[gnu::noinline]] uint32_t PutRun(uint8_t b, uint32_t run, uint8_t*& out) {
  for (; run >= kMaxRecord; run -= kMaxRecord) {
    *out++ = static_cast<uint8_t>(257 - kMaxRecord);
    *out++ = b;
  }
  if (run >= 2) {
    *out++ = static_cast<uint8_t>(257 - run);
    *out++ = b;
    run = 0;
  }
  return run;
}

// The pair bits of 64 positions (Bits: bit b is s[b] == s[b + 1], from
// s[0 .. 64]) and the long literal records, for each loop.
struct ByteLoop {
  static uint64_t Bits(const uint8_t* s) {
    uint64_t bits = 0;
    for (uint32_t b = 0; b < 64; ++b) bits |= uint64_t(s[b] == s[b + 1]) << b;
    return bits;
  }
  static uint8_t* Literal(const uint8_t* from, uint32_t n, uint8_t* out, const uint8_t* end) {
    return PutLongLiteral(from, n, out, end);
  }
};

#ifdef KESTRAV_RLE_X86
struct Sse2Loop {
  static uint64_t Bits(const uint8_t* s) {
    const auto bits16 = [s](int k) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * k));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * k + 1));
      return uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))));
    };
    return bits16(0) | bits16(1) << 16 | bits16(2) << 32 | bits16(3) << 48;
  }
  static uint8_t* Literal(const uint8_t* from, uint32_t n, uint8_t* out, const uint8_t* end) {
    return PutLongLiteral(from, n, out, end);
  }
};

[[gnu::noinline]] KESTRAV_RLE_AVX2 uint8_t* PutLongLiteralAvx2(const uint8_t* from, uint32_t n, uint8_t* out,
                                                                const uint8_t* end) {
  return LongLiteral(from, n, out, end);
}

struct Avx2Loop {
  KESTRAV_RLE_AVX2 static uint64_t Bits(const uint8_t* s) {
    const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 1));
    const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 33));
    const uint32_t low = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a0, b0)));
    const uint32_t high = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a1, b1)));
    return uint64_t(high) << 32 | low;
  }
  KESTRAV_RLE_AVX2 static uint8_t* Literal(const uint8_t* from, uint32_t n, uint8_t* out, const uint8_t* end) {
    return PutLongLiteralAvx2(from, n, out, end);
  }
};
#endif

// Bit b: s[b] equals s[b + 1], for b < n <= 64 (s[n] is read, not past it).
template <class Loop>
inline uint64_t PairBits(const uint8_t* s, uint32_t n) {
  if (n == 64) return Loop::Bits(s);
  uint64_t bits = 0;
  for (uint32_t b = 0; b < n; ++b) bits |= uint64_t(s[b] == s[b + 1]) << b;
  return bits;
}

// The encoder, with the pair bits and long literals of Loop.
//
// Every two or more equal bytes make run records of up to 128 bytes; a
// single byte left over after the 128-byte records of a long run is a
// literal byte, like every byte without an equal neighbour. Literal bytes
// are written in records of up to 128 as soon as a run follows them.
// Position i starts a pair when source[i] equals source[i + 1]; a run is a
// stretch of such positions. Their first and last positions are taken from
// 64 pair bits at a time, each found apart from the others. A run that
// starts and ends within the same 64 positions is at most 65 bytes long, one
// record; only a run that goes on into the next bits can be longer. Away
// from the end of the block every short literal has its 32 source bytes, so
// the records of those words skip the check for the source's end.
template <class Loop>
inline uint32_t Encode(const uint8_t* source, uint8_t* dest, uint32_t count) {
  uint8_t* out = dest;
  const uint8_t* const end = source + count;
  const uint32_t last = count - 1;  // no pair starts here
  uint32_t literalStart = 0;        // the pending literal: literalStart .. the next run
  bool open = false;                // a run started in earlier bits and has not ended
  uint32_t openStart = 0;
  uint64_t before = 0;  // the last pair bit of the bits before

  // The literal before the run at i. Nothing but the record's length and
  // bytes counts: with no literal the output does not advance and the run
  // record writes over it.
  const auto putLiteral = [&](uint32_t i, auto nearEnd) {
    const uint32_t literal = i - literalStart;
    if (literal <= kShortLiteral && (!nearEnd || count - literalStart >= kShortLiteral)) [[likely]] {
      *out = static_cast<uint8_t>(literal - 1);
      std::memcpy(out + 1, source + literalStart, kShortLiteral);
      out += literal + (literal != 0);
    } else {
      out = Loop::Literal(source + literalStart, literal, out, end);
    }
  };
  // The run of pairs from i to the pair at k - 2 covers bytes i .. k - 1.
  const auto putRuns = [&](uint32_t base, uint64_t starts, uint64_t ends, auto nearEnd) {
    while (starts != 0) {
      const uint32_t i = base + static_cast<uint32_t>(std::countr_zero(starts));
      starts &= starts - 1;
      if (ends == 0) {  // it goes on into the next bits
        open = true;
        openStart = i;
        break;
      }
      const uint32_t k = base + static_cast<uint32_t>(std::countr_zero(ends)) + 2;
      ends &= ends - 1;
      putLiteral(i, nearEnd);
      out[0] = static_cast<uint8_t>(257 - (k - i));
      out[1] = source[i];
      out += 2;
      literalStart = k;
    }
  };
  // The bits of the next 64 positions are found one step ahead: their first
  // bit says whether the last pair here has one just after it.
  uint64_t nextBits = PairBits<Loop>(source, std::min<uint32_t>(64, last));
  for (uint32_t base = 0; base < last; base += 64) {
    const uint64_t bits = nextBits;
    nextBits = last - base > 64 ? PairBits<Loop>(source + base + 64, std::min<uint32_t>(64, last - base - 64)) : 0;
    const uint64_t after = nextBits & 1;
    const uint64_t starts = bits & ~(bits << 1 | before);  // a pair with none just before
    uint64_t ends = bits & ~(bits >> 1 | after << 63);     // a pair with none just after
    before = bits >> 63;
    if (open && ends != 0) {
      const uint32_t k = base + static_cast<uint32_t>(std::countr_zero(ends)) + 2;
      ends &= ends - 1;
      open = false;
      putLiteral(openStart, std::true_type());
      literalStart = k - PutRun(source[openStart], k - openStart, out);  // a left-over byte begins the next literal
    }
    if (count - base >= 64 + kShortLiteral) [[likely]]
      putRuns(base, starts, ends, std::false_type());
    else
      putRuns(base, starts, ends, std::true_type());
  }
  return static_cast<uint32_t>(Loop::Literal(source + literalStart, count - literalStart, out, end) - dest);
}

[[gnu::flatten]] uint32_t EncodePlain(const uint8_t* source, uint8_t* dest, uint32_t count) {
#ifdef KESTRAV_RLE_X86
  return Encode<Sse2Loop>(source, dest, count);
#else
  return Encode<ByteLoop>(source, dest, count);
#endif
}

#ifdef KESTRAV_RLE_X86
[[gnu::flatten]] KESTRAV_RLE_AVX2 uint32_t EncodeAvx2(const uint8_t* source, uint8_t* dest, uint32_t count) {
  return Encode<Avx2Loop>(source, dest, count);
}

bool HasAvx2Loop() { return HasAvx2() && HasBitInstructions(); }
#endif

}  // namespace

uint32_t RunLengthEncode(RunLengthState&, const uint8_t* source, uint8_t* dest, uint32_t count,
                         EncodeMode mode) {
  if (mode == EncodeFinish) {
    dest[0] = kEndOfData;
    return 1;
  }
  if (mode != EncodeData || count == 0) return 0;
#ifdef KESTRAV_RLE_X86
  if (HasAvx2Loop()) return EncodeAvx2(source, dest, count);
#endif
  return EncodePlain(source, dest, count);
}

bool RunLengthEncodeWith(RunLengthLoop loop, const uint8_t* source, uint8_t* dest, uint32_t count,
                         uint32_t& written) {
  written = 0;
  switch (loop) {
    case RunLengthLoop::Plain:
      if (count != 0) written = EncodePlain(source, dest, count);
      return true;
    case RunLengthLoop::Avx2:
#ifdef KESTRAV_RLE_X86
      if (!HasAvx2Loop()) return false;
      if (count != 0) written = EncodeAvx2(source, dest, count);
      return true;
#else
      return false;
#endif
  }
  return false;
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
