// The plain ASCII85 stage the fast one replaced, kept as the reference its
// text is compared with: five divisions by 85 for every group.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "encode/ascii85.h"

namespace kestrav::test {



constexpr uint16_t kPlainLineLength = 80;

// Writes the five characters of the base-85 form of v.
inline void PlainPutGroup(uint32_t v, uint8_t* out) {
  for (int i = 4; i >= 0; --i) {
    uint32_t q = v / 85;
    out[i] = static_cast<uint8_t>(v - q * 85 + 33);
    v = q;
  }
}


inline uint32_t PlainAscii85Encode(Ascii85State& state, uint8_t* source, uint8_t* dest, uint32_t count,
                       EncodeMode mode) {
  uint8_t* out = dest;
  if (mode == EncodeFinish) {
    uint16_t n = state.carried;
    if (n > 0) {
      uint32_t v = 0;
      for (uint16_t i = 0; i < 3; ++i) v = (v << 8) | (i < n ? state.carry[i] : 0);
      uint8_t group[5];
      PlainPutGroup(v << 8, group);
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
    uint64_t groups = std::min<uint64_t>((length - i) / 4, (kPlainLineLength - column) / 5);
    for (uint64_t g = 0; g < groups; ++g, i += 4) {
      uint32_t v = (uint32_t(p[i]) << 24) | (uint32_t(p[i + 1]) << 16) | (uint32_t(p[i + 2]) << 8) |
                   uint32_t(p[i + 3]);
      PlainPutGroup(v, out);
      out += 5;
    }
    column = static_cast<uint16_t>(column + 5 * groups);
    if (column == kPlainLineLength) {
      *out++ = '\n';
      column = 0;
    }
  }
  state.column = column;
  return static_cast<uint32_t>(out - dest);
}

}  // namespace kestrav::test
