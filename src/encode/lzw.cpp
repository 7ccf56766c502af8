#include "encode/lzw.h"

#include <algorithm>
#include <cstdlib>

namespace kestrav {

namespace {

constexpr int32_t kSlots = 5003;
constexpr uint16_t kClear = 256;
constexpr uint16_t kEndOfData = 257;
constexpr uint16_t kFirstCode = 258;
constexpr uint16_t kTableFull = 4095;  // never assigned: a clear code comes first

// Appends a code of `width` bits behind the pending bits and writes every
// completed byte, most significant first. Works on copies of the state's bit
// packer, stored back by Save.
struct BitWriter {
  BitWriter(LzwState& s, uint8_t* out) : s(s), out(out), bits(s.bits), pending(s.pending) {}
  LzwState& s;
  uint8_t* out;
  uint32_t bits;
  uint32_t pending;
  void Put(uint32_t value, uint32_t width) {
    bits = (bits << width) | value;
    pending += width;
    while (pending >= 8) {
      pending -= 8;
      *out++ = static_cast<uint8_t>(bits >> pending);
    }
    bits &= (1u << pending) - 1;
  }
  void Flush() {
    if (pending > 0) *out++ = static_cast<uint8_t>(bits << (8 - pending));
    bits = 0;
    pending = 0;
  }
  void Save() {
    s.bits = bits;
    s.pending = static_cast<uint16_t>(pending);
  }
};

void ResetTable(LzwState& s) {
  std::fill(s.hash.get(), s.hash.get() + kSlots, -1);
  s.nextCode = kFirstCode;
  s.width = 9;
}

void FreeTables(LzwState& s) {
  s.hash.reset();
  s.code.reset();
}

}  // namespace

int32_t LzwEncode(LzwState& s, const uint8_t* source, uint8_t* dest, uint32_t count,
                  EncodeMode mode) {
  if (mode == EncodeStart) {
    FreeTables(s);
    s.hash.reset(static_cast<int32_t*>(std::malloc(kSlots * sizeof(int32_t))));
    s.code.reset(static_cast<uint16_t*>(std::malloc(kSlots * sizeof(uint16_t))));
    if (!s.hash || !s.code) {
      FreeTables(s);
      return -1;
    }
    s.started = false;
    s.prefix = 0;
    s.bits = 0;
    s.pending = 0;
    ResetTable(s);
    return 0;
  }

  BitWriter w{s, dest};
  if (mode == EncodeFinish) {
    if (!s.started) {
      // No data at all: an empty but well-formed stream.
      w.Put(kClear, 9);
      w.Put(kEndOfData, 9);
    } else {
      w.Put(s.prefix, s.width);
      // The decoder assigns one more code on reading the prefix and widens one
      // code early, so the end code may need one bit more.
      uint16_t eodWidth = s.width;
      if (s.nextCode == 511 || s.nextCode == 1023 || s.nextCode == 2047) ++eodWidth;
      w.Put(kEndOfData, eodWidth);
    }
    w.Flush();
    w.Save();
    FreeTables(s);
    s.started = false;
    s.prefix = 0;
    s.nextCode = kFirstCode;
    s.width = 9;
    return static_cast<int32_t>(w.out - dest);
  }

  if (mode != EncodeData || count == 0 || !s.hash) return 0;
  uint32_t i = 0;
  if (!s.started) {
    w.Put(kClear, 9);
    s.prefix = source[0];
    s.started = true;
    i = 1;
  }
  int32_t* hash = s.hash.get();
  uint16_t* code = s.code.get();
  uint16_t prefix = s.prefix;
  uint32_t width = s.width;
  uint32_t nextCode = s.nextCode;
  for (; i < count; ++i) {
    uint32_t c = source[i];
    int32_t key = static_cast<int32_t>((c << 12) + prefix);
    int32_t h = static_cast<int32_t>((c << 4) ^ prefix);
    if (hash[h] == key) {
      prefix = code[h];
      continue;
    }
    if (hash[h] >= 0) {
      int32_t d = h == 0 ? 1 : kSlots - h;
      bool found = false;
      for (;;) {
        h -= d;
        if (h < 0) h += kSlots;
        if (hash[h] == key) {
          found = true;
          break;
        }
        if (hash[h] <= 0) break;
      }
      if (found) {
        prefix = code[h];
        continue;
      }
    }
    w.Put(prefix, width);
    prefix = static_cast<uint16_t>(c);
    code[h] = static_cast<uint16_t>(nextCode);
    hash[h] = key;
    ++nextCode;
    if (nextCode == kTableFull) {
      w.Put(kClear, width);
      ResetTable(s);
      nextCode = s.nextCode;
      width = s.width;
    } else if (nextCode == 512 || nextCode == 1024 || nextCode == 2048) {
      ++width;
    }
  }
  s.prefix = prefix;
  s.width = static_cast<uint16_t>(width);
  s.nextCode = static_cast<uint16_t>(nextCode);
  w.Save();
  return static_cast<int32_t>(w.out - dest);
}

uint32_t LzwMaxOutput(uint32_t count) {
  // 12 bits per source byte, 12 bits per clear code on the way (one per
  // 4095 - 258 bytes at most, and one more), the 9-bit first clear code and 7
  // pending bits. The finishing call writes at most 4 bytes.
  uint64_t clears = uint64_t(count) / (kTableFull - kFirstCode) + 1;
  uint64_t bits = 9 + 12 * uint64_t(count) + 12 * clears + 7;
  uint64_t size = std::max<uint64_t>((bits + 7) / 8, 4);
  return static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
}

}  // namespace kestrav
