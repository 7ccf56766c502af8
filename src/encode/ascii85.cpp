#include "encode/ascii85.h"

#include <algorithm>
#include <cstring>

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

}  // namespace

uint32_t Ascii85Encode(Ascii85State& state, uint8_t* source, uint8_t* dest, uint32_t count,
                       EncodeMode mode) {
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
