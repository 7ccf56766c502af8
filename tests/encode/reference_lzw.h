// The plain LZW encoder the fast one replaced, kept as the reference its
// output is compared with: a 5003-slot hash table probed for every byte and a
// bit packer that writes one byte at a time. Whole streams only (start, data
// calls, finish), with the same code sequence and the same bytes per call.
#pragma once

#include <cstdint>
#include <vector>

namespace kestrav::test {

struct ReferenceLzw {
  static constexpr int32_t kSlots = 5003;
  std::vector<int32_t> hash = std::vector<int32_t>(kSlots, -1);  // byte * 4096 + prefix, -1 empty
  std::vector<uint16_t> code = std::vector<uint16_t>(kSlots, 0);
  uint32_t nextCode = 258;
  uint32_t width = 9;
  bool started = false;
  uint32_t prefix = 0;
  uint32_t bits = 0;
  uint32_t pending = 0;
  bool sawKeyZeroAway = false;  // key 0 was stored away from its own first slot 0

  void Put(std::vector<uint8_t>& out, uint32_t value, uint32_t w) {
    bits = (bits << w) | value;
    pending += w;
    while (pending >= 8) {
      pending -= 8;
      out.push_back(static_cast<uint8_t>(bits >> pending));
    }
    bits &= (1u << pending) - 1;
  }

  void Reset() {
    std::fill(hash.begin(), hash.end(), -1);
    nextCode = 258;
    width = 9;
  }

  // Appends the bytes one data call writes.
  void Data(const uint8_t* source, uint32_t count, std::vector<uint8_t>& out) {
    if (count == 0) return;
    uint32_t i = 0;
    if (!started) {
      Put(out, 256, 9);
      prefix = source[0];
      started = true;
      i = 1;
    }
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
      Put(out, prefix, width);
      if (key == 0 && h != 0) sawKeyZeroAway = true;
      prefix = c;
      code[h] = static_cast<uint16_t>(nextCode);
      hash[h] = key;
      ++nextCode;
      if (nextCode == 4095) {
        Put(out, 256, width);
        Reset();
      } else if (nextCode == 512 || nextCode == 1024 || nextCode == 2048) {
        ++width;
      }
    }
  }

  // Appends the bytes of the finishing call.
  void Finish(std::vector<uint8_t>& out) {
    if (!started) {
      Put(out, 256, 9);
      Put(out, 257, 9);
    } else {
      Put(out, prefix, width);
      uint32_t eodWidth = width;
      if (nextCode == 511 || nextCode == 1023 || nextCode == 2047) ++eodWidth;
      Put(out, 257, eodWidth);
    }
    if (pending > 0) out.push_back(static_cast<uint8_t>(bits << (8 - pending)));
    bits = 0;
    pending = 0;
  }
};

}  // namespace kestrav::test
