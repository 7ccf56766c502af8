#include "io/pixels.h"

#include <cstring>

#include "base/cpu.h"
#include "base/cursor.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KESTRAV_GRAY_SSSE3 1
#endif

namespace kestrav {

namespace {

#ifdef KESTRAV_GRAY_SSSE3
// The gray rule 16 pixels at a time, for processors with SSSE3 (chosen at run
// time). The sum t = 299 R + 587 G + 114 B + 1 is formed exactly in 32-bit
// lanes; t / 1000 is (t / 8) / 125, and t / 8 is at most 31875, small enough
// for a 16-bit multiply: (u x 33555) >> 22 is u / 125 for every u up to it.
// A block where some t is a whole number of thousands has those pixels taken
// by the double rule, as GrayOf does. Returns the pixels converted (a
// multiple of 16); the rest are left to the caller. In place is safe: each
// block's triples are read before its gray bytes are stored below them.
// Stores 16 gray bytes computed in blocks; those flagged in `whole` (bit i
// for pixel i) take the double rule from their triple at `triples` first.
inline void StoreGray16(__m128i gray, int whole, const uint8_t* triples, uint8_t* to) {
  if (whole != 0) [[unlikely]] {
    alignas(16) uint8_t q[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(q), gray);
    for (int i = 0; i < 16; ++i)
      if (whole & (1 << i)) q[i] = GrayOfInDouble(triples[3 * i], triples[3 * i + 1], triples[3 * i + 2]);
    gray = _mm_load_si128(reinterpret_cast<const __m128i*>(q));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), gray);
}

__attribute__((target("ssse3"))) size_t RgbToGraySsse3(uint8_t* row, size_t pixels) {
  const __m128i rgPairs = _mm_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1);
  const __m128i blues = _mm_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
  const __m128i rgWeights = _mm_setr_epi16(299, 587, 299, 587, 299, 587, 299, 587);
  const __m128i bWeights = _mm_setr_epi16(114, 0, 114, 0, 114, 0, 114, 0);
  const __m128i one = _mm_set1_epi32(1), seven = _mm_set1_epi32(7), zero = _mm_setzero_si128();
  const __m128i by125 = _mm_set1_epi16(static_cast<int16_t>(33555)), k125 = _mm_set1_epi16(125);
  size_t o = 0;
  for (; o + 16 <= pixels; o += 16) {
    const uint8_t* s = row + 3 * o;
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
    // Four pixels (12 bytes) at the start of each vector.
    const __m128i quads[4] = {v0, _mm_alignr_epi8(v1, v0, 12), _mm_alignr_epi8(v2, v1, 8), _mm_srli_si128(v2, 4)};
    __m128i u[4], low[4];
    for (int k = 0; k < 4; ++k) {
      const __m128i rg = _mm_madd_epi16(_mm_shuffle_epi8(quads[k], rgPairs), rgWeights);
      const __m128i b = _mm_madd_epi16(_mm_shuffle_epi8(quads[k], blues), bWeights);
      const __m128i t = _mm_add_epi32(_mm_add_epi32(rg, b), one);
      u[k] = _mm_srli_epi32(t, 3);
      low[k] = _mm_and_si128(t, seven);
    }
    const __m128i ua = _mm_packs_epi32(u[0], u[1]), ub = _mm_packs_epi32(u[2], u[3]);
    const __m128i qa = _mm_srli_epi16(_mm_mulhi_epu16(ua, by125), 6);
    const __m128i qb = _mm_srli_epi16(_mm_mulhi_epu16(ub, by125), 6);
    // t is whole where t / 8 leaves no remainder by 125 and t none by 8.
    const __m128i ra = _mm_or_si128(_mm_sub_epi16(ua, _mm_mullo_epi16(qa, k125)), _mm_packs_epi32(low[0], low[1]));
    const __m128i rb = _mm_or_si128(_mm_sub_epi16(ub, _mm_mullo_epi16(qb, k125)), _mm_packs_epi32(low[2], low[3]));
    const int whole = _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(ra, zero), _mm_cmpeq_epi16(rb, zero)));
    StoreGray16(_mm_packus_epi16(qa, qb), whole, s, row + o);
  }
  return o;
}

// The same with AVX2: the four quads in two 256-bit vectors, the 16-bit
// steps over all 16 pixels at once.
__attribute__((target("avx2"))) size_t RgbToGrayAvx2(uint8_t* row, size_t pixels) {
  const __m256i rgPairs = _mm256_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1,  //
                                           0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1);
  const __m256i blues = _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1,  //
                                         2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
  const __m256i rgWeights = _mm256_setr_epi16(299, 587, 299, 587, 299, 587, 299, 587, 299, 587, 299, 587, 299,
                                              587, 299, 587);
  const __m256i bWeights = _mm256_setr_epi16(114, 0, 114, 0, 114, 0, 114, 0, 114, 0, 114, 0, 114, 0, 114, 0);
  const __m256i one = _mm256_set1_epi32(1), seven = _mm256_set1_epi32(7), zero = _mm256_setzero_si256();
  const __m256i by125 = _mm256_set1_epi16(static_cast<int16_t>(33555)), k125 = _mm256_set1_epi16(125);
  size_t o = 0;
  for (; o + 16 <= pixels; o += 16) {
    const uint8_t* s = row + 3 * o;
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
    // Pixels 0-3 | 4-7 and 8-11 | 12-15.
    const __m256i quads[2] = {
        _mm256_inserti128_si256(_mm256_castsi128_si256(v0), _mm_alignr_epi8(v1, v0, 12), 1),
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_alignr_epi8(v2, v1, 8)), _mm_srli_si128(v2, 4), 1)};
    __m256i u[2], low[2];
    for (int k = 0; k < 2; ++k) {
      const __m256i rg = _mm256_madd_epi16(_mm256_shuffle_epi8(quads[k], rgPairs), rgWeights);
      const __m256i b = _mm256_madd_epi16(_mm256_shuffle_epi8(quads[k], blues), bWeights);
      const __m256i t = _mm256_add_epi32(_mm256_add_epi32(rg, b), one);
      u[k] = _mm256_srli_epi32(t, 3);
      low[k] = _mm256_and_si256(t, seven);
    }
    // Packing works within each half: pixels 0-3, 8-11 | 4-7, 12-15, put
    // back in order by the 64-bit permutation.
    const __m256i uw = _mm256_packs_epi32(u[0], u[1]);
    const __m256i q = _mm256_srli_epi16(_mm256_mulhi_epu16(uw, by125), 6);
    const __m256i rest = _mm256_or_si256(_mm256_sub_epi16(uw, _mm256_mullo_epi16(q, k125)),
                                         _mm256_packs_epi32(low[0], low[1]));
    const __m256i ordered = _mm256_permute4x64_epi64(q, 0xD8);
    const __m256i wholeLanes = _mm256_permute4x64_epi64(_mm256_cmpeq_epi16(rest, zero), 0xD8);
    const int whole = _mm_movemask_epi8(
        _mm_packs_epi16(_mm256_castsi256_si128(wholeLanes), _mm256_extracti128_si256(wholeLanes, 1)));
    StoreGray16(_mm_packus_epi16(_mm256_castsi256_si128(ordered), _mm256_extracti128_si256(ordered, 1)), whole, s,
                row + o);
  }
  return o;
}
#endif

}  // namespace

void MakeGrayTable(const uint8_t* palette, uint8_t* gray) {
  for (unsigned i = 0; i < 256; ++i) gray[i] = GrayOf(palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]);
}

uint8_t IndexByteToGray(uint8_t v, uint16_t bits, const uint8_t* gray) {
  switch (bits) {
    case 4: return static_cast<uint8_t>(((gray[v >> 4] / 16) << 4) | (gray[v & 15] / 16));
    case 2:
      return static_cast<uint8_t>(((gray[v >> 6] / 64) << 6) | ((gray[(v >> 4) & 3] / 64) << 4) |
                                  ((gray[(v >> 2) & 3] / 64) << 2) | (gray[v & 3] / 64));
    case 1: return v;
    default: return gray[v];
  }
}

void IndicesToGray(uint8_t* row, size_t n, uint16_t bits, const uint8_t* gray) {
  if (bits != 8 && bits != 4 && bits != 2) return;
  for (size_t k = 0; k < n; ++k) row[k] = IndexByteToGray(row[k], bits, gray);
}

bool RgbToGrayWith(GrayLoop loop, uint8_t* row, size_t pixels) {
  size_t o = 0;
  switch (loop) {
    case GrayLoop::Plain: break;
#ifdef KESTRAV_GRAY_SSSE3
    case GrayLoop::Ssse3:
      if (!HasSsse3()) return false;
      o = RgbToGraySsse3(row, pixels);
      break;
    case GrayLoop::Avx2:
      if (!HasAvx2()) return false;
      o = RgbToGrayAvx2(row, pixels);
      break;
#endif
    default: return false;
  }
  for (size_t s = 3 * o; o < pixels; ++o, s += 3) row[o] = GrayOf(row[s], row[s + 1], row[s + 2]);
  return true;
}

void RgbToGray(uint8_t* row, size_t pixels) {
#ifdef KESTRAV_GRAY_SSSE3
  if (HasAvx2()) {
    RgbToGrayWith(GrayLoop::Avx2, row, pixels);
    return;
  }
  if (HasSsse3()) {
    RgbToGrayWith(GrayLoop::Ssse3, row, pixels);
    return;
  }
#endif
  RgbToGrayWith(GrayLoop::Plain, row, pixels);
}

void InvertBytes(uint8_t* row, size_t n) {
  size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    uint64_t w;
    std::memcpy(&w, row + k, 8);
    w = ~w;
    std::memcpy(row + k, &w, 8);
  }
  for (; k < n; ++k) row[k] = static_cast<uint8_t>(~row[k]);
}

ResultCode RgbInversionRule(bool& invert, bool rgbOutput) {
  if (!invert || !rgbOutput) return rc::Ok;
  invert = false;
  return rc::WarnRgbInversion;
}

void ReadBgrPalette(const uint8_t* raw, size_t size, uint32_t count, uint16_t entrySize, uint8_t* palette) {
  ByteCursor cur(raw, size);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t b = cur.U8(), g = cur.U8(), r = cur.U8();
    if (entrySize == 4) cur.U8();
    palette[i * 3] = r;
    palette[i * 3 + 1] = g;
    palette[i * 3 + 2] = b;
  }
}

TwoColourPlan PlanTwoColour(const uint8_t* palette, uint32_t count, bool colour) {
  uint8_t rgb[6] = {0, 0, 0, 0, 0, 0};
  for (uint32_t k = 0; k < 6 && k < count * 3; ++k) rgb[k] = palette[k];
  TwoColourPlan plan;
  bool allGray = true;
  for (int e = 0; e < 2; ++e) {
    const uint8_t* c = rgb + 3 * e;
    plan.gray[e] = GrayOf(c[0], c[1], c[2]);
    if (c[0] != c[1] || c[1] != c[2]) allGray = false;
  }
  if (colour && !allGray) {
    plan.form = TwoColourForm::Indexed;
  } else if (plan.gray[0] == 0 && plan.gray[1] == 255) {
    plan.form = TwoColourForm::Bilevel;
  } else if (plan.gray[0] == 255 && plan.gray[1] == 0) {
    plan.form = TwoColourForm::BilevelInverted;
  } else {
    plan.form = TwoColourForm::Gray;
  }
  return plan;
}

void BitsToGray(const uint8_t* bits, uint32_t width, const uint8_t gray[2], uint8_t* out) {
  for (uint32_t x = 0; x < width; ++x) out[x] = gray[(bits[x >> 3] >> (7 - (x & 7))) & 1];
}

}  // namespace kestrav
