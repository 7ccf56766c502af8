#include "encode/ascii85.h"

#include <algorithm>
#include <cstring>

#include "base/cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KESTRAV_A85_SSE41 1
#endif

namespace kestrav {

namespace {

constexpr uint16_t kLineLength = 80;

// The two characters of each value below 85 x 85, first the high one.
struct DigitPairs {
  uint8_t chars[85 * 85][2];
};

constexpr DigitPairs kDigitPairs = [] {
  DigitPairs t{};
  for (unsigned v = 0; v < 85 * 85; ++v) {
    t.chars[v][0] = static_cast<uint8_t>(v / 85 + 33);
    t.chars[v][1] = static_cast<uint8_t>(v % 85 + 33);
  }
  return t;
}();

// Writes the five characters of the base-85 form of v: the two high digits
// (v / 85^3 is below 85^2 since 2^32 < 85^5) and the next two from the
// pair table, the last one by itself.
inline void PutGroup(uint32_t v, uint8_t* out) {
  constexpr uint32_t k85Cubed = 85 * 85 * 85;
  const uint32_t high = v / k85Cubed;
  const uint32_t low = v - high * k85Cubed;
  const uint32_t middle = low / 85;
  std::memcpy(out, kDigitPairs.chars[high], 2);
  std::memcpy(out + 2, kDigitPairs.chars[middle], 2);
  out[4] = static_cast<uint8_t>(low - middle * 85 + 33);
}

#ifdef KESTRAV_A85_SSE41
constexpr uint32_t kLineBytes = 4 * kLineLength / 5;  // the bytes of a whole line

// Whole lines of 16 groups (64 bytes in, 80 characters and a line feed out),
// four groups at a time, for processors with SSE4.1 (chosen at run time).
// Each group v splits as x = v / 85^2 and r = v mod 85^2, both as the scalar
// path does; x is below 594473, and (x + 1/2) / 85 in single precision lies
// at least 1/170 from the next whole number while its rounding errs by less
// than 1/1000, so its truncation is x / 85 exactly. The two pairs x / 85 and
// r (each below 85^2) split into digits with a 16-bit multiply:
// (w x 49345) >> 22 is w / 85 for every w below 85^2. Returns the output end.
__attribute__((target("sse4.1"))) uint8_t* EncodeLinesSse41(const uint8_t* in, uint64_t lines, uint8_t* out) {
  const __m128i bigEndian = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  const __m128i by7225 = _mm_set1_epi32(static_cast<int>(2434904643u));  // (v x this) >> 44 = v / 7225
  const __m128i k7225 = _mm_set1_epi32(7225), k85 = _mm_set1_epi32(85), k85x16 = _mm_set1_epi16(85);
  const __m128i by85 = _mm_set1_epi16(static_cast<int16_t>(49345));
  const __m128i oddLanes = _mm_set_epi32(-1, 0, -1, 0);
  const __m128 half = _mm_set1_ps(0.5f), inverse85 = _mm_set1_ps(1.0f / 85.0f);
  const __m128i bang = _mm_set1_epi8(33);
  // Digits: bytes 0-3 d0, 4-7 d3, 8-11 d1, 12-15 d4 of `pairs`; 0-3 d2 of `middle`.
  const __m128i fromPairs = _mm_setr_epi8(0, 8, -1, 4, 12, 1, 9, -1, 5, 13, 2, 10, -1, 6, 14, 3);
  const __m128i fromMiddle = _mm_setr_epi8(-1, -1, 0, -1, -1, -1, -1, 1, -1, -1, -1, -1, 2, -1, -1, -1);
  const __m128i tailPairs = _mm_setr_epi8(11, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i tailMiddle = _mm_setr_epi8(-1, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  for (uint64_t line = 0; line < lines; ++line) {
    for (int quad = 0; quad < 4; ++quad, in += 16, out += 20) {
      const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), bigEndian);
      const __m128i even = _mm_srli_epi64(_mm_mul_epu32(v, by7225), 44);
      const __m128i odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(v, 32), by7225), 12);
      const __m128i x = _mm_or_si128(even, _mm_and_si128(odd, oddLanes));
      const __m128i r = _mm_sub_epi32(v, _mm_mullo_epi32(x, k7225));
      const __m128i high = _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(x), half), inverse85));
      const __m128i d2 = _mm_sub_epi32(x, _mm_mullo_epi32(high, k85));
      const __m128i w = _mm_packus_epi32(high, r);  // the pairs d0 d1 and d3 d4
      const __m128i a = _mm_srli_epi16(_mm_mulhi_epu16(w, by85), 6);
      const __m128i b = _mm_sub_epi16(w, _mm_mullo_epi16(a, k85x16));
      const __m128i pairs = _mm_packus_epi16(a, b);
      const __m128i middle = _mm_packus_epi16(_mm_packus_epi32(d2, d2), d2);
      const __m128i head = _mm_or_si128(_mm_shuffle_epi8(pairs, fromPairs), _mm_shuffle_epi8(middle, fromMiddle));
      const __m128i tail = _mm_or_si128(_mm_shuffle_epi8(pairs, tailPairs), _mm_shuffle_epi8(middle, tailMiddle));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi8(head, bang));
      const uint32_t last = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi8(tail, bang)));
      std::memcpy(out + 16, &last, 4);
    }
    *out++ = '\n';
  }
  return out;
}

// The same eight groups at a time with AVX2: each 128-bit half of the
// vectors holds four groups laid out as above.
__attribute__((target("avx2"))) uint8_t* EncodeLinesAvx2(const uint8_t* in, uint64_t lines, uint8_t* out) {
  const __m256i bigEndian = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,  //
                                             3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  const __m256i by7225 = _mm256_set1_epi32(static_cast<int>(2434904643u));
  const __m256i k7225 = _mm256_set1_epi32(7225), k85 = _mm256_set1_epi32(85), k85x16 = _mm256_set1_epi16(85);
  const __m256i by85 = _mm256_set1_epi16(static_cast<int16_t>(49345));
  const __m256i oddLanes = _mm256_set_epi32(-1, 0, -1, 0, -1, 0, -1, 0);
  const __m256 half = _mm256_set1_ps(0.5f), inverse85 = _mm256_set1_ps(1.0f / 85.0f);
  const __m256i bang = _mm256_set1_epi8(33);
  const __m256i fromPairs = _mm256_setr_epi8(0, 8, -1, 4, 12, 1, 9, -1, 5, 13, 2, 10, -1, 6, 14, 3,  //
                                             0, 8, -1, 4, 12, 1, 9, -1, 5, 13, 2, 10, -1, 6, 14, 3);
  const __m256i fromMiddle = _mm256_setr_epi8(-1, -1, 0, -1, -1, -1, -1, 1, -1, -1, -1, -1, 2, -1, -1, -1,  //
                                              -1, -1, 0, -1, -1, -1, -1, 1, -1, -1, -1, -1, 2, -1, -1, -1);
  const __m256i tailPairs = _mm256_setr_epi8(11, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                             11, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i tailMiddle = _mm256_setr_epi8(-1, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                              -1, 3, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  for (uint64_t line = 0; line < lines; ++line) {
    for (int octet = 0; octet < 2; ++octet, in += 32, out += 40) {
      const __m256i v = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), bigEndian);
      const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(v, by7225), 44);
      const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(v, 32), by7225), 12);
      const __m256i x = _mm256_or_si256(even, _mm256_and_si256(odd, oddLanes));
      const __m256i r = _mm256_sub_epi32(v, _mm256_mullo_epi32(x, k7225));
      const __m256i high =
          _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(_mm256_cvtepi32_ps(x), half), inverse85));
      const __m256i d2 = _mm256_sub_epi32(x, _mm256_mullo_epi32(high, k85));
      const __m256i w = _mm256_packus_epi32(high, r);
      const __m256i a = _mm256_srli_epi16(_mm256_mulhi_epu16(w, by85), 6);
      const __m256i b = _mm256_sub_epi16(w, _mm256_mullo_epi16(a, k85x16));
      const __m256i pairs = _mm256_packus_epi16(a, b);
      const __m256i middle = _mm256_packus_epi16(_mm256_packus_epi32(d2, d2), d2);
      const __m256i head = _mm256_add_epi8(
          _mm256_or_si256(_mm256_shuffle_epi8(pairs, fromPairs), _mm256_shuffle_epi8(middle, fromMiddle)), bang);
      const __m256i tail = _mm256_add_epi8(
          _mm256_or_si256(_mm256_shuffle_epi8(pairs, tailPairs), _mm256_shuffle_epi8(middle, tailMiddle)), bang);
      const __m128i tailLow = _mm256_castsi256_si128(tail), tailHigh = _mm256_extracti128_si256(tail, 1);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(head));
      const uint32_t first = static_cast<uint32_t>(_mm_cvtsi128_si32(tailLow));
      std::memcpy(out + 16, &first, 4);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 20), _mm256_extracti128_si256(head, 1));
      const uint32_t second = static_cast<uint32_t>(_mm_cvtsi128_si32(tailHigh));
      std::memcpy(out + 36, &second, 4);
    }
    *out++ = '\n';
  }
  return out;
}

#endif

// The whole-line loop this processor runs best.
Ascii85Loop BestLoop() {
#ifdef KESTRAV_A85_SSE41
  if (HasAvx2()) return Ascii85Loop::Avx2;
  if (HasSse41()) return Ascii85Loop::Sse41;
#endif
  return Ascii85Loop::Plain;
}

}  // namespace

bool Ascii85LoopHere(Ascii85Loop loop) {
  switch (loop) {
    case Ascii85Loop::Plain: return true;
#ifdef KESTRAV_A85_SSE41
    case Ascii85Loop::Sse41: return HasSse41();
    case Ascii85Loop::Avx2: return HasAvx2();
#endif
    default: return false;
  }
}

uint32_t Ascii85Encode(Ascii85State& state, uint8_t* source, uint8_t* dest, uint32_t count,
                       EncodeMode mode) {
  return Ascii85EncodeWith(BestLoop(), state, source, dest, count, mode);
}

uint32_t Ascii85EncodeWith([[maybe_unused]] Ascii85Loop loop, Ascii85State& state, uint8_t* source,
                           uint8_t* dest, uint32_t count, EncodeMode mode) {
  uint8_t* out = dest;
  if (mode == EncodeFinish) {
    uint16_t n = state.carried;
    if (n > 0) {
      uint32_t v = 0;
      for (uint16_t i = 0; i < 3; ++i) v = (v << 8) | (i < n ? state.carry[i] : 0);
      uint8_t group[5];
      PutGroup(v << 8, group);
      std::memcpy(out, group, n + 1u);
      out += n + 1;
    }
    if (state.column != 0 || n > 0) *out++ = '\n';
    *out++ = '~';
    *out++ = '>';
    state = Ascii85State{};
    return static_cast<uint32_t>(out - dest);
  }
  if (mode != EncodeData || count == 0) return 0;

  // Join the carried bytes to the new ones by writing them just in front.
  uint8_t* p = source - state.carried;
  std::memcpy(p, state.carry, state.carried);
  uint64_t length = uint64_t(count) + state.carried;
  state.carried = static_cast<uint16_t>(length % 4);
  length -= state.carried;
  std::memcpy(state.carry, p + length, state.carried);

  uint16_t column = state.column;
  uint64_t i = 0;
  while (i < length) {
#ifdef KESTRAV_A85_SSE41
    if (column == 0 && length - i >= kLineBytes && loop != Ascii85Loop::Plain) {
      const uint64_t lines = (length - i) / kLineBytes;
      out = loop == Ascii85Loop::Avx2 ? EncodeLinesAvx2(p + i, lines, out) : EncodeLinesSse41(p + i, lines, out);
      i += lines * kLineBytes;
      continue;
    }
#endif
    // The groups that still fit on the current line, then its line feed.
    uint64_t groups = std::min<uint64_t>((length - i) / 4, (kLineLength - column) / 5);
    for (uint64_t g = 0; g < groups; ++g, i += 4) {
      uint32_t v = (uint32_t(p[i]) << 24) | (uint32_t(p[i + 1]) << 16) | (uint32_t(p[i + 2]) << 8) |
                   uint32_t(p[i + 3]);
      PutGroup(v, out);
      out += 5;
    }
    column = static_cast<uint16_t>(column + 5 * groups);
    if (column == kLineLength) {
      *out++ = '\n';
      column = 0;
    }
  }
  state.column = column;
  return static_cast<uint32_t>(out - dest);
}

uint32_t Ascii85MaxOutput(uint32_t count) {
  // Five characters per group of the carried and new bytes; a line feed may
  // follow the first group already (a line can be 75 characters long), then
  // one per 16 groups. The finishing call writes at most 4 + 1 + 2.
  uint64_t groups = (uint64_t(count) + 3) / 4;
  uint64_t chars = groups * 5;
  uint64_t size = chars + (chars + 75) / kLineLength;
  size = std::max<uint64_t>(size, 7);
  return static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
}

}  // namespace kestrav
