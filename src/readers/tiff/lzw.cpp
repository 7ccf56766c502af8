#include "readers/tiff/lzw.h"

#include <cstring>

namespace kestrav {

namespace {

constexpr uint32_t kTableEntries = 4096;
constexpr size_t kTableBytes = kTableEntries * (sizeof(uint64_t) + 3 * sizeof(uint16_t));

void ResetTable(TiffLzwState& s) {
  std::memset(s.Prefix() + 258, 0xFF, (kTableEntries - 258) * sizeof(uint16_t));
  std::memset(s.Last() + 258, 0xFF, (kTableEntries - 258) * sizeof(uint16_t));
  s.lastCode = 257;
  s.width = 9;
  s.chainsOnly = false;
}

// First byte of the string of `code` from the chains. Entries are added in
// code order, one per code after the first, so the last byte of entry k - 1
// is the first byte of the code that followed it, which is entry k's own
// first byte.
uint8_t FirstByte(TiffLzwState& s, uint16_t code) {
  if (code > 258) return static_cast<uint8_t>(s.Last()[code - 1]);
  if (code == 258) return static_cast<uint8_t>(s.Prefix()[258]);
  return static_cast<uint8_t>(code);
}

// Writes the string of `code` from its prefix chain, at most `room` bytes
// (and never more than a string can hold): damaged data only.
uint32_t WriteChain(TiffLzwState& s, uint16_t code, uint8_t* out, uint32_t room) {
  const uint16_t* prefix = s.Prefix();
  const uint16_t* last = s.Last();
  uint32_t limit = room < kLzwMaxString ? room : kLzwMaxString;
  uint32_t n = 0;
  uint32_t c = code;
  while (n < limit && c < kTableEntries) {
    out[n++] = static_cast<uint8_t>(last[c]);
    c = prefix[c];
  }
  for (uint32_t i = 0, j = n; i + 1 < j; ++i, --j) {
    uint8_t t = out[i];
    out[i] = out[j - 1];
    out[j - 1] = t;
  }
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

// The call's view of the output: `out` is where the whole output's byte
// `base` was written; `capacity` bytes may be written.
struct CallOutput {
  uint8_t* out;
  uint64_t base;
  uint32_t capacity;
};

// Writes the `length`-byte string of `code` (written before at `start`) at
// out + at: a byte, a copy from this call's output, or its prefix chain
// walked from the last byte backwards. Strings of a clean table only.
inline void PutString(TiffLzwState& s, const CallOutput& o, uint32_t at, uint16_t code, uint32_t length,
                      uint64_t start) {
  uint8_t* to = o.out + at;
  if (code < 256) {
    *to = static_cast<uint8_t>(code);
    return;
  }
  if (start >= o.base) {
    const uint8_t* from = o.out + (start - o.base);  // ends at or before `to`
    if (length <= 16 && at + 16 <= o.capacity) {
      // Two words: the bytes past `length` are written over later.
      uint64_t a, b;
      std::memcpy(&a, from, 8);
      std::memcpy(to, &a, 8);
      std::memcpy(&b, from + 8, 8);
      std::memcpy(to + 8, &b, 8);
    } else {
      std::memcpy(to, from, length);
    }
    return;
  }
  const uint16_t* prefix = s.Prefix();
  const uint16_t* last = s.Last();
  uint32_t c = code;
  for (uint32_t i = length; i > 0 && c < kTableEntries; --i) {
    to[i - 1] = static_cast<uint8_t>(last[c]);
    c = prefix[c];
  }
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
      if (!s.table.Allocate(kTableBytes)) {
        s.started = false;
        status = TiffLzwNoMemory;
        return 0;
      }
      for (uint16_t i = 0; i < 258; ++i) {
        s.Prefix()[i] = kLzwNoPrefix;
        s.Last()[i] = i;
        s.Length()[i] = 1;
      }
    }
    ResetTable(s);
  }

  const CallOutput o{out, s.produced, capacity};
  uint64_t* start = s.Start();
  uint16_t* length = s.Length();
  uint64_t bits = s.bits;
  uint32_t bitCount = s.bitCount;
  const uint16_t firstPosition = position;
  uint16_t at = position;
  bool inputEnded = false;

  // Codes from a 64-bit accumulator filled a byte at a time, only when the
  // bits held are fewer than a code.
  auto readCode = [&](uint16_t& code) {
    const uint32_t width = s.width;
    if (bitCount < width) {
      while (bitCount <= 56 && at < fill) {
        bits = (bits << 8) | input[at++];
        bitCount += 8;
      }
      if (bitCount < width) {
        inputEnded = true;
        return false;
      }
    }
    bitCount -= width;
    code = static_cast<uint16_t>((bits >> bitCount) & ((1u << width) - 1));
    return true;
  };

  uint32_t written = 0;
  // One more string and its extra byte must fit; the first code of a call
  // always goes ahead (every block is far larger than a string).
  auto haveRoom = [&] { return written == 0 || written + kLzwMaxString + 1 <= capacity; };
  // A first code: written as a byte; a code that is no byte leaves the
  // positions behind until the next Clear.
  auto putFirst = [&](uint16_t code) {
    if (code > 255) s.chainsOnly = true;
    s.previousStart = o.base + written;
    s.previousLength = 1;
    out[written++] = static_cast<uint8_t>(code);
    s.previous = code;
  };

  uint16_t code = 0;
  while (haveRoom()) {
    if (!readCode(code)) break;
    if (s.awaitingClear) {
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
      putFirst(code);
      continue;
    }
    if (s.firstPending) {
      s.firstPending = false;
      if (code == kLzwEoi) {
        s.started = false;
        break;
      }
      putFirst(code);
      continue;
    }

    if (code == kLzwEoi) {
      s.started = false;
      break;
    }
    if (code == kLzwClear) {
      ResetTable(s);
      s.firstPending = true;
      continue;
    }
    if (code > s.lastCode + 1u) s.chainsOnly = true;

    bool added;
    if (!s.chainsOnly) {
      // The new entry is the previous string and the first byte of this one:
      // the previous string's place, one byte longer.
      uint32_t n;
      if (code <= s.lastCode) {
        n = code < 256 ? 1 : length[code];
        PutString(s, o, written, code, n, start[code]);
      } else {
        // The code not yet in the table: the previous string and its own
        // first byte once more.
        n = s.previousLength + 1u;
        PutString(s, o, written, s.previous, s.previousLength, s.previousStart);
        out[written + n - 1] = out[written];
      }
      added = AddEntry(s, s.previous, out[written], status);
      if (added) {
        start[s.lastCode] = s.previousStart;
        length[s.lastCode] = static_cast<uint16_t>(s.previousLength + 1u);
      }
      s.previousStart = o.base + written;
      s.previousLength = static_cast<uint16_t>(n);
      written += n;
    } else {
      const uint32_t room = capacity - written;
      if (code <= s.lastCode) {
        written += WriteChain(s, code, out + written, room);
        added = AddEntry(s, s.previous, FirstByte(s, code), status);
      } else {
        uint8_t first = FirstByte(s, s.previous);
        uint32_t n = WriteChain(s, s.previous, out + written, room);
        written += n;
        if (written < capacity) out[written++] = first;
        added = AddEntry(s, s.previous, first, status);
      }
    }
    s.previous = code;
    if (!added) break;  // table overflow: the call ends after this string
  }

  // Whole bytes read ahead of the codes go back to the input, so that the
  // call ends where reading code by code would have ended.
  if (!inputEnded) {
    uint32_t back = bitCount / 8;
    if (back > uint32_t(at - firstPosition)) back = at - firstPosition;
    at = static_cast<uint16_t>(at - back);
    bitCount -= 8 * back;
    bits >>= 8 * back;
  }
  position = at;
  s.bits = bitCount ? bits & ((uint64_t(1) << bitCount) - 1) : 0;
  s.bitCount = static_cast<uint16_t>(bitCount);
  s.produced += written;
  return written;
}

}  // namespace kestrav
