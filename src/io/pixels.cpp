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

// The gray rule 16 pixels at a time, for processors with SSSE3 (chosen at run
// time). The sum t = 299 R + 587 G + 114 B + 1 is formed exactly in 32-bit
// lanes; t / 1000 is (t / 8) / 125, and t / 8 is at most 31875, small enough
// for a 16-bit multiply: (u x 33555) >> 22 is u / 125 for every u up to it.
// A block where some t is a whole number of thousands has those pixels taken
// by the double rule, as GrayOf does. Starts at pixel `from` (0, or where
// the AVX2 loop stopped) and returns the pixels converted up to there and
// beyond it in steps of 16; the rest are left to the caller. In place is
// safe: each block's triples are read before its gray bytes are stored
// below them.
__attribute__((target("ssse3"))) size_t RgbToGraySsse3(uint8_t* row, size_t pixels, size_t from = 0) {
  const __m128i rgPairs = _mm_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1);
  const __m128i blues = _mm_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
  const __m128i rgWeights = _mm_setr_epi16(299, 587, 299, 587, 299, 587, 299, 587);
  const __m128i bWeights = _mm_setr_epi16(114, 0, 114, 0, 114, 0, 114, 0);
  const __m128i one = _mm_set1_epi32(1), seven = _mm_set1_epi32(7), zero = _mm_setzero_si128();
  const __m128i by125 = _mm_set1_epi16(static_cast<int16_t>(33555)), k125 = _mm_set1_epi16(125);
  size_t o = from;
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

// The same with AVX2, 32 pixels a step, in 16-bit lanes throughout. The sum
// is split as t = 256 H + L with H = R + 2 G and L = 43 R + 75 G + 114 B + 1
// (at most 59161, so it fits 16 bits unsigned); then t / 8 = 32 H + L / 8
// exactly. Each 128-bit lane takes 8 pixels from two 16-byte loads (bytes
// 0-15 and 8-23 of their 24), shuffled into red-green byte pairs and blue
// bytes for the unsigned-by-signed byte multiplies. With u = t / 8 at most
// 31875, m = (2u x 33555) >> 16 holds u / 125 above its low 7 bits, which
// are all zero exactly where 125 divides u: t is a whole number of
// thousands where those bits and the low 3 bits of L (those of t) are zero.
// In place is safe as above: each block's triples are read before its gray
// bytes (and any from the double rule) are stored.
__attribute__((target("avx2"))) inline __m256i TwoLanes(const uint8_t* low, const uint8_t* high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

__attribute__((target("avx2"))) inline __m256i BothLanes(__m128i v) { return _mm256_broadcastsi128_si256(v); }

__attribute__((target("avx2"))) size_t RgbToGrayAvx2(uint8_t* row, size_t pixels) {
  // From the first load (bytes 0-15): pixels 0-4; from the second (8-23): pixels 5-7.
  const __m256i rgFirst = BothLanes(_mm_setr_epi8(0, 1, 3, 4, 6, 7, 9, 10, 12, 13, -1, -1, -1, -1, -1, -1));
  const __m256i rgSecond = BothLanes(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 7, 8, 10, 11, 13, 14));
  const __m256i bFirst = BothLanes(_mm_setr_epi8(2, -1, 5, -1, 8, -1, 11, -1, 14, -1, -1, -1, -1, -1, -1, -1));
  const __m256i bSecond = BothLanes(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 9, -1, 12, -1, 15, -1));
  const __m256i lowWeights = BothLanes(_mm_setr_epi8(43, 75, 43, 75, 43, 75, 43, 75, 43, 75, 43, 75, 43, 75, 43, 75));
  const __m256i highWeights = BothLanes(_mm_setr_epi8(32, 64, 32, 64, 32, 64, 32, 64, 32, 64, 32, 64, 32, 64, 32, 64));
  const __m256i blueWeights = BothLanes(_mm_setr_epi8(114, 0, 114, 0, 114, 0, 114, 0, 114, 0, 114, 0, 114, 0, 114, 0));
  const __m256i one = _mm256_set1_epi16(1), seven = _mm256_set1_epi16(7), low7 = _mm256_set1_epi16(127);
  const __m256i by125 = _mm256_set1_epi16(static_cast<int16_t>(33555)), zero = _mm256_setzero_si256();
  size_t o = 0;
  for (; o + 32 <= pixels; o += 32) {
    const uint8_t* s = row + 3 * o;
    __m256i q[2], whole[2];
    for (int k = 0; k < 2; ++k) {
      // Lanes: pixels 0-7 | 8-15 of this half of the block.
      const uint8_t* g = s + 48 * k;
      const __m256i first = TwoLanes(g, g + 24), second = TwoLanes(g + 8, g + 32);
      const __m256i rg = _mm256_or_si256(_mm256_shuffle_epi8(first, rgFirst), _mm256_shuffle_epi8(second, rgSecond));
      const __m256i b = _mm256_or_si256(_mm256_shuffle_epi8(first, bFirst), _mm256_shuffle_epi8(second, bSecond));
      const __m256i l = _mm256_add_epi16(
          _mm256_add_epi16(_mm256_maddubs_epi16(rg, lowWeights), _mm256_maddubs_epi16(b, blueWeights)), one);
      const __m256i u = _mm256_add_epi16(_mm256_maddubs_epi16(rg, highWeights), _mm256_srli_epi16(l, 3));
      const __m256i m = _mm256_mulhi_epu16(_mm256_add_epi16(u, u), by125);
      q[k] = _mm256_srli_epi16(m, 7);
      whole[k] = _mm256_cmpeq_epi16(_mm256_or_si256(_mm256_and_si256(m, low7), _mm256_and_si256(l, seven)), zero);
    }
    // Packing works within each lane (0-7, 16-23 | 8-15, 24-31): the 64-bit
    // permutation puts the pixels back in order.
    const __m256i gray = _mm256_permute4x64_epi64(_mm256_packus_epi16(q[0], q[1]), 0xD8);
    const __m256i anyWhole = _mm256_or_si256(whole[0], whole[1]);
    if (_mm256_testz_si256(anyWhole, anyWhole)) [[likely]] {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + o), gray);
      continue;
    }
    uint32_t flagged = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_permute4x64_epi64(_mm256_packs_epi16(whole[0], whole[1]), 0xD8)));
    uint8_t fix[32];
    for (uint32_t f = flagged; f != 0; f &= f - 1) {
      const int i = __builtin_ctz(f);
      fix[i] = GrayOfInDouble(s[3 * i], s[3 * i + 1], s[3 * i + 2]);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + o), gray);
    for (; flagged != 0; flagged &= flagged - 1) {
      const int i = __builtin_ctz(flagged);
      row[o + i] = fix[i];
    }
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
      // The AVX2 processors have SSSE3: its 16-pixel steps take the tail.
      o = RgbToGraySsse3(row, pixels, RgbToGrayAvx2(row, pixels));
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
