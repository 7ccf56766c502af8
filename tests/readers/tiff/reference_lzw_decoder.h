// The plain TIFF LZW decoder the fast one replaced, kept as the reference
// the fast one is compared with: it walks each string's prefix chain from
// its last byte and reverses it, and reads codes a byte at a time.
#pragma once

#include <cstdint>
#include <cstring>

#include "base/buffer.h"
#include "io/input.h"
#include "readers/tiff/lzw.h"

namespace kestrav::test {

struct PlainTiffLzwState {
  ByteBuffer table;
  bool started = false;
  bool awaitingClear = false;
  bool firstPending = false;
  uint16_t width = 9;
  uint16_t lastCode = 257;
  uint16_t previous = 0;
  uint32_t bits = 0;
  uint16_t bitCount = 0;

  uint16_t* Prefix() { return reinterpret_cast<uint16_t*>(table.data()); }
  uint16_t* Last() { return reinterpret_cast<uint16_t*>(table.data()) + 4096; }
};



constexpr uint32_t kPlainTableEntries = 4096;

// Takes one code of the current width, completing it from the input; false
// when the input ends first (the bits held stay for the next input).
inline bool PlainReadCode(PlainTiffLzwState& s, const uint8_t* input, uint16_t fill, uint16_t& position, uint16_t& code) {
  while (s.bitCount < s.width) {
    if (position >= fill) return false;
    s.bits = (s.bits << 8) | input[position++];
    s.bitCount = static_cast<uint16_t>(s.bitCount + 8);
  }
  s.bitCount = static_cast<uint16_t>(s.bitCount - s.width);
  code = static_cast<uint16_t>((s.bits >> s.bitCount) & ((1u << s.width) - 1));
  s.bits &= (1u << s.bitCount) - 1;
  return true;
}

inline void PlainResetTable(PlainTiffLzwState& s) {
  std::memset(s.Prefix() + 258, 0xFF, (kPlainTableEntries - 258) * sizeof(uint16_t));
  std::memset(s.Last() + 258, 0xFF, (kPlainTableEntries - 258) * sizeof(uint16_t));
  s.lastCode = 257;
  s.width = 9;
}

// First byte of the string of `code`. Entries are added in code order, one
// per code after the first, so the last byte of entry k - 1 is the first
// byte of the code that followed it, which is entry k's own first byte.
inline uint8_t PlainFirstByte(PlainTiffLzwState& s, uint16_t code) {
  if (code > 258) return static_cast<uint8_t>(s.Last()[code - 1]);
  if (code == 258) return static_cast<uint8_t>(s.Prefix()[258]);
  return static_cast<uint8_t>(code);
}

// Writes the string of `code` in reading order, at most `room` bytes.
inline uint32_t PlainWriteString(PlainTiffLzwState& s, uint16_t code, uint8_t* out, uint32_t room) {
  const uint16_t* prefix = s.Prefix();
  const uint16_t* last = s.Last();
  uint32_t limit = room < kLzwMaxString ? room : kLzwMaxString;
  uint32_t n = 0;
  uint32_t c = code;
  while (n < limit && c < kPlainTableEntries) {
    out[n++] = static_cast<uint8_t>(last[c]);
    c = prefix[c];
  }
  ReverseBytes(out, static_cast<uint16_t>(n));
  return n;
}

// Adds an entry; false (the data are damaged, nothing added) when the table is full.
inline bool PlainAddEntry(PlainTiffLzwState& s, uint16_t prefix, uint8_t lastByte, TiffLzwStatus& status) {
  if (s.lastCode == 4095) {
    status = TiffLzwDamaged;
    return false;
  }
  ++s.lastCode;
  s.Prefix()[s.lastCode] = prefix;
  s.Last()[s.lastCode] = lastByte;
  if (s.lastCode == 510 || s.lastCode == 1022 || s.lastCode == 2046) ++s.width;
  return true;
}


inline uint32_t DecodePlainTiffLzw(PlainTiffLzwState& s, const uint8_t* input, uint8_t* out, uint16_t capacity,
                       uint16_t fill, uint16_t& position, TiffLzwStatus& status) {
  if (!s.started) {
    s.started = true;
    s.awaitingClear = true;
    s.firstPending = false;
    s.bits = 0;
    s.bitCount = 0;
    if (s.table.empty()) {
      if (!s.table.Allocate(kPlainTableEntries * 2 * sizeof(uint16_t))) {
        s.started = false;
        status = TiffLzwNoMemory;
        return 0;
      }
      for (uint16_t i = 0; i < 258; ++i) {
        s.Prefix()[i] = kLzwNoPrefix;
        s.Last()[i] = i;
      }
    }
    PlainResetTable(s);
  }

  uint32_t written = 0;
  // One more string and its extra byte must fit; the first code of a call
  // always goes ahead (every block is far larger than a string).
  auto haveRoom = [&] { return written == 0 || written + kLzwMaxString + 1 <= capacity; };

  uint16_t code = 0;
  while (haveRoom()) {
    if (s.awaitingClear) {
      if (!PlainReadCode(s, input, fill, position, code)) break;
      s.awaitingClear = false;
      if (code == kLzwClear) {
        s.firstPending = true;
        continue;
      }
      // A stream that does not open with Clear: reported, and read as if its
      // Clear had been there (the table is fresh), this code being the first.
      status = TiffLzwDamaged;
      if (code == kLzwEoi) {
        s.started = false;
        break;
      }
      out[written++] = static_cast<uint8_t>(code);
      s.previous = code;
      continue;
    }
    if (s.firstPending) {
      if (!PlainReadCode(s, input, fill, position, code)) break;
      s.firstPending = false;
      if (code == kLzwEoi) {
        s.started = false;
        break;
      }
      out[written++] = static_cast<uint8_t>(code);
      s.previous = code;
      continue;
    }

    if (!PlainReadCode(s, input, fill, position, code)) break;
    if (code == kLzwEoi) {
      s.started = false;
      break;
    }
    if (code == kLzwClear) {
      PlainResetTable(s);
      s.firstPending = true;
      continue;
    }
    const uint32_t room = capacity - written;
    bool added;
    if (code <= s.lastCode) {
      written += PlainWriteString(s, code, out + written, room);
      added = PlainAddEntry(s, s.previous, PlainFirstByte(s, code), status);
    } else {
      // The code not yet in the table: the previous string and its own first
      // byte once more.
      uint8_t first = PlainFirstByte(s, s.previous);
      uint32_t n = PlainWriteString(s, s.previous, out + written, room);
      written += n;
      if (written < capacity) out[written++] = first;
      added = PlainAddEntry(s, s.previous, first, status);
    }
    s.previous = code;
    if (!added) break;  // table overflow: the call ends after this string
  }
  return written;
}

}  // namespace kestrav::test
