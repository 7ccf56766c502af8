#include "readers/tiff/lzw.h"

#include <cstring>

#include "io/input.h"

namespace kestrav {

namespace {

constexpr uint32_t kTableEntries = 4096;

// Takes one code of the current width, completing it from the input; false
// when the input ends first (the bits held stay for the next input).
bool ReadCode(TiffLzwState& s, const uint8_t* input, uint16_t fill, uint16_t& position, uint16_t& code) {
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

void ResetTable(TiffLzwState& s) {
  std::memset(s.Prefix() + 258, 0xFF, (kTableEntries - 258) * sizeof(uint16_t));
  std::memset(s.Last() + 258, 0xFF, (kTableEntries - 258) * sizeof(uint16_t));
  s.lastCode = 257;
  s.width = 9;
}

// First byte of the string of `code`. Entries are added in code order, one
// per code after the first, so the last byte of entry k - 1 is the first
// byte of the code that followed it, which is entry k's own first byte.
uint8_t FirstByte(TiffLzwState& s, uint16_t code) {
  if (code > 258) return static_cast<uint8_t>(s.Last()[code - 1]);
  if (code == 258) return static_cast<uint8_t>(s.Prefix()[258]);
  return static_cast<uint8_t>(code);
}

// Writes the string of `code` in reading order, at most `room` bytes.
uint32_t WriteString(TiffLzwState& s, uint16_t code, uint8_t* out, uint32_t room) {
  const uint16_t* prefix = s.Prefix();
  const uint16_t* last = s.Last();
  uint32_t limit = room < kLzwMaxString ? room : kLzwMaxString;
  uint32_t n = 0;
  uint32_t c = code;
  while (n < limit && c < kTableEntries) {
    out[n++] = static_cast<uint8_t>(last[c]);
    c = prefix[c];
  }
  ReverseBytes(out, static_cast<uint16_t>(n));
  return n;
}

// Adds an entry; false (the data are damaged, nothing added) when the table is full.
bool AddEntry(TiffLzwState& s, uint16_t prefix, uint8_t lastByte, TiffLzwStatus& status) {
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

}  // namespace

uint32_t DecodeTiffLzw(TiffLzwState& s, const uint8_t* input, uint8_t* out, uint16_t capacity,
                       uint16_t fill, uint16_t& position, TiffLzwStatus& status) {
  if (!s.started) {
    s.started = true;
    s.awaitingClear = true;
    s.firstPending = false;
    s.bits = 0;
    s.bitCount = 0;
    if (s.table.empty()) {
      if (!s.table.Allocate(kTableEntries * 2 * sizeof(uint16_t))) {
        s.started = false;
        status = TiffLzwNoMemory;
        return 0;
      }
      for (uint16_t i = 0; i < 258; ++i) {
        s.Prefix()[i] = kLzwNoPrefix;
        s.Last()[i] = i;
      }
    }
    ResetTable(s);
  }

  uint32_t written = 0;
  // One more string and its extra byte must fit; the first code of a call
  // always goes ahead (every block is far larger than a string).
  auto haveRoom = [&] { return written == 0 || written + kLzwMaxString + 1 <= capacity; };

  uint16_t code = 0;
  while (haveRoom()) {
    if (s.awaitingClear) {
      if (!ReadCode(s, input, fill, position, code)) break;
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
      if (!ReadCode(s, input, fill, position, code)) break;
      s.firstPending = false;
      if (code == kLzwEoi) {
        s.started = false;
        break;
      }
      out[written++] = static_cast<uint8_t>(code);
      s.previous = code;
      continue;
    }

    if (!ReadCode(s, input, fill, position, code)) break;
    if (code == kLzwEoi) {
      s.started = false;
      break;
    }
    if (code == kLzwClear) {
      ResetTable(s);
      s.firstPending = true;
      continue;
    }
    const uint32_t room = capacity - written;
    bool added;
    if (code <= s.lastCode) {
      written += WriteString(s, code, out + written, room);
      added = AddEntry(s, s.previous, FirstByte(s, code), status);
    } else {
      // The code not yet in the table: the previous string and its own first
      // byte once more.
      uint8_t first = FirstByte(s, s.previous);
      uint32_t n = WriteString(s, s.previous, out + written, room);
      written += n;
      if (written < capacity) out[written++] = first;
      added = AddEntry(s, s.previous, first, status);
    }
    s.previous = code;
    if (!added) break;  // table overflow: the call ends after this string
  }
  return written;
}

}  // namespace kestrav
