#include "readers/tiff/lzw.h"

#include <array>
#include <bit>
#include <cstring>

namespace kestrav {

namespace {

constexpr uint32_t kTableEntries = 4096;
constexpr size_t kTableBytes = kTableEntries * sizeof(TiffLzwEntry);
// The block room the common path needs before each code: the longest string
// and its extra byte.
constexpr uint32_t kStringRoom = kLzwMaxString + 1u;

// The 256 one-byte strings, and room for the 16-byte copy of the last one.
constexpr std::array<uint8_t, 256 + 16> kLiteralBytes = [] {
  std::array<uint8_t, 256 + 16> bytes{};
  for (uint32_t i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}();

// A fresh table: 256 bytes, Clear and EndOfInformation (which a damaged
// stream may still use as the first code, as the bytes 0 and 1).
void FillFirstEntries(TiffLzwEntry* table) {
  for (uint16_t i = 0; i < 258; ++i) {
    const uint8_t byte = static_cast<uint8_t>(i);
    table[i] = {kLzwLiteralStart, 1, kLzwNoPrefix, byte, byte, 0};
  }
}

void ResetTable(TiffLzwState& s) {
  s.lastCode = 257;
  s.width = 9;
  s.chainsOnly = false;
}

// The prefix and last byte of `code` as a table cleared at the last Clear
// holds them: entries not added since read as no prefix, byte 255.
bool Cleared(const TiffLzwState& s, uint32_t code) { return code >= 258 && code > s.lastCode; }
uint32_t PrefixOf(TiffLzwState& s, uint32_t code) { return Cleared(s, code) ? kLzwNoPrefix : s.Entries()[code].prefix; }
uint8_t LastOf(TiffLzwState& s, uint32_t code) {
  return Cleared(s, code) ? 0xFF : s.Entries()[code].last;
}

// First byte of the string of `code` from the chains. Entries are added in
// code order, one per code after the first, so the last byte of entry k - 1
// is the first byte of the code that followed it, which is entry k's own
// first byte.
uint8_t FirstByte(TiffLzwState& s, uint32_t code) {
  if (code > 258) return LastOf(s, code - 1);
  if (code == 258) return static_cast<uint8_t>(PrefixOf(s, 258));
  return static_cast<uint8_t>(code);
}

// Writes the string of `code` from its prefix chain, at most `room` bytes
// (and never more than a string can hold): damaged data only.
uint32_t WriteChain(TiffLzwState& s, uint32_t code, uint8_t* out, uint32_t room) {
  const uint32_t limit = room < kLzwMaxString ? room : kLzwMaxString;
  uint32_t n = 0;
  uint32_t c = code;
  while (n < limit && c < kTableEntries) {
    out[n++] = LastOf(s, c);
    c = PrefixOf(s, c);
  }
  for (uint32_t i = 0, j = n; i + 1 < j; ++i, --j) {
    const uint8_t t = out[i];
    out[i] = out[j - 1];
    out[j - 1] = t;
  }
  return n;
}

// The call's view of the output: `out` is where the whole output's byte
// `base` was written; `capacity` bytes may be written.
struct CallOutput {
  uint8_t* out;
  uint64_t base;
  uint32_t capacity;
};

// Writes the `length`-byte string of `code` (written before at `start`) at
// out + at, which has room for kStringRoom bytes: a byte, a copy from this
// call's output, or its prefix chain walked from the last byte backwards.
// Strings of a clean table only.
inline void PutString(const TiffLzwEntry* table, const CallOutput& o, uint32_t at, uint32_t code, uint32_t length,
                      uint64_t start) {
  uint8_t* to = o.out + at;
  if (start >= o.base) {
    // A byte (its start is past every position) or a string of this call,
    // which ends at or before `to`; chosen without a branch, since which of
    // them comes next is close to random in a picture's codes.
    const uintptr_t isByte = uintptr_t(0) - uintptr_t(code < 256);
    const uint8_t* from = reinterpret_cast<const uint8_t*>(
        ((reinterpret_cast<uintptr_t>(kLiteralBytes.data()) + code) & isByte) |
        ((reinterpret_cast<uintptr_t>(o.out) + uintptr_t(start - o.base)) & ~isByte));
    if (length <= 16) {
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
  uint32_t c = code;
  for (uint32_t i = length; i > 0 && c < kTableEntries; --i) {
    to[i - 1] = table[c].last;
    c = table[c].prefix;
  }
}

// Adds an entry; false (the data are damaged, nothing added) when the table is full.
bool AddEntry(TiffLzwState& s, uint32_t prefix, uint8_t lastByte, TiffLzwStatus& status) {
  if (s.lastCode == 4095) {
    status = TiffLzwDamaged;
    return false;
  }
  ++s.lastCode;
  TiffLzwEntry& e = s.Entries()[s.lastCode];
  e.prefix = static_cast<uint16_t>(prefix);
  e.last = lastByte;
  if (s.lastCode == 510 || s.lastCode == 1022 || s.lastCode == 2046) ++s.width;
  return true;
}

// A first code: written as a byte; a code that is no byte leaves the
// positions behind until the next Clear.
void PutFirst(TiffLzwState& s, const CallOutput& o, uint32_t& written, uint32_t code) {
  if (code > 255) s.chainsOnly = true;
  s.previousLength = 1;
  s.previousFirst = static_cast<uint8_t>(code);
  o.out[written++] = static_cast<uint8_t>(code);
  s.previous = static_cast<uint16_t>(code);
}

// Every code the common path does not take, decoded on the record: the
// opening Clear and the first code after a Clear, Clear and
// EndOfInformation, codes past the next free one, a full table and the
// chains-only reading. False when the call ends after it.
[[gnu::noinline]] bool DecodeOtherCode(TiffLzwState& s, const CallOutput& o, uint32_t& written, uint32_t code,
                     TiffLzwStatus& status) {
  if (s.awaitingClear) {
    s.awaitingClear = false;
    if (code == kLzwClear) {
      s.firstPending = true;
      return true;
    }
    // A stream that does not open with Clear: reported, and read as if its
    // Clear had been there (the table is fresh), this code being the first.
    status = TiffLzwDamaged;
    if (code == kLzwEoi) {
      s.started = false;
      return false;
    }
    PutFirst(s, o, written, code);
    return true;
  }
  if (s.firstPending) {
    s.firstPending = false;
    if (code == kLzwEoi) {
      s.started = false;
      return false;
    }
    PutFirst(s, o, written, code);
    return true;
  }
  if (code == kLzwEoi) {
    s.started = false;
    return false;
  }
  if (code == kLzwClear) {
    ResetTable(s);
    s.firstPending = true;
    return true;
  }
  if (code > s.lastCode + 1u || o.capacity < kStringRoom) s.chainsOnly = true;

  TiffLzwEntry* const table = s.Entries();
  bool added;
  if (!s.chainsOnly) {
    // A clean table: here only when it is full, every code known.
    const uint32_t n = table[code].length;
    PutString(table, o, written, code, n, table[code].start);
    added = AddEntry(s, s.previous, table[code].first, status);
    s.previousLength = static_cast<uint16_t>(n);
    s.previousFirst = table[code].first;
    written += n;
  } else {
    const uint32_t room = o.capacity - written;
    if (code <= s.lastCode) {
      written += WriteChain(s, code, o.out + written, room);
      added = AddEntry(s, s.previous, FirstByte(s, code), status);
    } else {
      const uint8_t first = FirstByte(s, s.previous);
      written += WriteChain(s, s.previous, o.out + written, room);
      if (written < o.capacity) o.out[written++] = first;
      added = AddEntry(s, s.previous, first, status);
    }
  }
  s.previous = static_cast<uint16_t>(code);
  return added;  // table overflow: the call ends after this string
}

// Opens a stream: the bits of the one before are dropped, the table is fresh.
bool OpenStream(TiffLzwState& s, TiffLzwStatus& status) {
  if (s.table.empty()) {
    if (!s.table.Allocate(kTableBytes)) {
      status = TiffLzwNoMemory;
      return false;
    }
    FillFirstEntries(s.Entries());
  }
  s.started = true;
  s.awaitingClear = true;
  s.firstPending = false;
  s.bits = 0;
  s.bitCount = 0;
  ResetTable(s);
  return true;
}

uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

}  // namespace

uint32_t DecodeTiffLzw(TiffLzwState& s, const uint8_t* input, uint8_t* out, uint16_t capacity,
                       uint16_t fill, uint16_t& position, TiffLzwStatus& status) {
  if (!s.started && !OpenStream(s, status)) return 0;

  const CallOutput o{out, s.produced, capacity};
  TiffLzwEntry* const table = s.Entries();
  const uint16_t firstPosition = position;
  uint32_t at = position;
  uint64_t bits = s.bits;
  uint32_t bitCount = s.bitCount;
  bool inputEnded = false;

  // The record's fields the common path uses, held in locals while it runs
  // (the table's stores could otherwise be taken to change them) and put
  // back around every other code. `fastEnd` is one past the highest code the
  // common path takes: 0 while the record is in any other state.
  uint32_t width, lastCode, previous, previousLength, previousFirst, fastEnd;
  auto load = [&] {
    width = s.width;
    lastCode = s.lastCode;
    previous = s.previous;
    previousLength = s.previousLength;
    previousFirst = s.previousFirst;
    const bool common = s.started && !s.awaitingClear && !s.firstPending && !s.chainsOnly &&
                        capacity >= kStringRoom && lastCode < 4095;
    fastEnd = common ? lastCode + 2 : 0;
  };
  auto store = [&] {
    s.width = static_cast<uint16_t>(width);
    s.lastCode = static_cast<uint16_t>(lastCode);
    s.previous = static_cast<uint16_t>(previous);
    s.previousLength = static_cast<uint16_t>(previousLength);
    s.previousFirst = static_cast<uint8_t>(previousFirst);
  };
  load();

  // One more string and its extra byte must fit; the first code of a call
  // always goes ahead.
  const uint32_t roomEnd = capacity >= kStringRoom ? capacity - kStringRoom : 0;
  uint32_t written = 0;
  while (written <= roomEnd || written == 0) {
    // Codes from a 64-bit accumulator, refilled with eight bytes at a time
    // when there are eight, else a byte at a time, only when the bits held
    // are fewer than a code. A word load leaves past its whole bytes the
    // next byte's first bits, which the next load puts there again.
    if (bitCount < width) {
      if (at + 8 <= fill) {
        bits |= LoadBigEndian64(input + at) >> bitCount;
        at += (63 - bitCount) >> 3;
        bitCount |= 56;
      } else {
        while (bitCount <= 56 && at < fill) {
          bits |= uint64_t(input[at++]) << (56 - bitCount);
          bitCount += 8;
        }
        if (bitCount < width) {
          inputEnded = true;
          break;
        }
      }
    }
    const uint32_t code = static_cast<uint32_t>(bits >> (64 - width));
    bits <<= width;
    bitCount -= width;

    if (code < fastEnd && code - kLzwClear >= 2u) {
      // The common case: a known code or the next free one. The new entry is
      // the previous string and the first byte of this one: the previous
      // string's place, one byte longer.
      uint32_t length, first;
      if (code <= lastCode) {
        const TiffLzwEntry& e = table[code];
        length = e.length;
        first = e.first;
        PutString(table, o, written, code, length, e.start);
      } else {
        // The code not yet in the table: the previous string and its own
        // first byte once more.
        length = previousLength + 1;
        first = previousFirst;
        PutString(table, o, written, previous, previousLength, o.base + written - previousLength);
        out[written + length - 1] = static_cast<uint8_t>(first);
      }
      TiffLzwEntry& added = table[++lastCode];
      added.start = o.base + written - previousLength;
      added.length = static_cast<uint16_t>(previousLength + 1);
      added.prefix = static_cast<uint16_t>(previous);
      added.last = static_cast<uint8_t>(first);
      added.first = static_cast<uint8_t>(previousFirst);
      if (lastCode == 510 || lastCode == 1022 || lastCode == 2046) ++width;
      fastEnd = lastCode < 4095 ? lastCode + 2 : 0;
      previous = code;
      previousLength = length;
      previousFirst = first;
      written += length;
      continue;
    }
    store();
    const bool goOn = DecodeOtherCode(s, o, written, code, status);
    load();
    if (!goOn) break;
  }

  // Whole bytes read ahead of the codes go back to the input, so that the
  // call ends where reading code by code would have ended.
  if (!inputEnded) {
    uint32_t back = bitCount / 8;
    if (back > at - firstPosition) back = at - firstPosition;
    at -= back;
    bitCount -= 8 * back;
  }
  store();
  position = static_cast<uint16_t>(at);
  s.bits = bitCount ? bits & ~(~uint64_t(0) >> bitCount) : 0;
  s.bitCount = static_cast<uint16_t>(bitCount);
  s.produced += written;
  return written;
}

}  // namespace kestrav
