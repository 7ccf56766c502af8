#include "readers/tiff/lzw.h"

#include <bit>
#include <cstring>

namespace kestrav {

namespace {

constexpr uint32_t kTableEntries = 4096;
constexpr size_t kTableBytes = kTableEntries * (sizeof(TiffLzwEntry) + sizeof(uint16_t));
// The block room the common codes need before each code: the longest string
// and its extra byte.
constexpr uint32_t kStringRoom = kLzwMaxString + 1u;

// A fresh table: 256 bytes, Clear and EndOfInformation (which a damaged
// stream may still use as a first code, as the bytes 0 and 1).
void FillFirstEntries(TiffLzwState& s) {
  for (uint32_t i = 0; i < 258; ++i) {
    const uint8_t byte = static_cast<uint8_t>(i);
    s.Entries()[i] = {0, 1, byte, byte};
    s.Prefixes()[i] = kLzwNoPrefix;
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
uint32_t PrefixOf(TiffLzwState& s, uint32_t code) { return Cleared(s, code) ? kLzwNoPrefix : s.Prefixes()[code]; }
uint8_t LastOf(TiffLzwState& s, uint32_t code) { return Cleared(s, code) ? 0xFF : s.Entries()[code].last; }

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

// Adds an entry for the chains; false (the data are damaged, nothing added)
// when the table is full.
bool AddEntry(TiffLzwState& s, uint32_t prefix, uint8_t lastByte, TiffLzwStatus& status) {
  if (s.lastCode == 4095) {
    status = TiffLzwDamaged;
    return false;
  }
  ++s.lastCode;
  s.Prefixes()[s.lastCode] = static_cast<uint16_t>(prefix);
  s.Entries()[s.lastCode].last = lastByte;
  if (s.lastCode == 510 || s.lastCode == 1022 || s.lastCode == 2046) ++s.width;
  return true;
}

// A first code: written as a byte; a code that is no byte leaves the
// positions behind until the next Clear.
void PutFirst(TiffLzwState& s, uint8_t* out, uint32_t& written, uint32_t code) {
  if (code > 255) s.chainsOnly = true;
  s.previousLength = 1;
  s.previousFirst = static_cast<uint8_t>(code);
  out[written++] = static_cast<uint8_t>(code);
  s.previous = static_cast<uint16_t>(code);
}

// Every code the common ones leave, decoded on the record: the opening
// Clear and the first code after a Clear, Clear and EndOfInformation, and
// the chains-only reading (codes past the next free one, a full table, a
// small block). False when the call ends after it.
[[gnu::noinline]] bool DecodeOtherCode(TiffLzwState& s, uint8_t* out, uint32_t capacity, uint32_t& written,
                                       uint32_t code, TiffLzwStatus& status) {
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
    PutFirst(s, out, written, code);
    return true;
  }
  if (s.firstPending) {
    s.firstPending = false;
    if (code == kLzwEoi) {
      s.started = false;
      return false;
    }
    PutFirst(s, out, written, code);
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
  // The common codes take every other code of a clean table.
  s.chainsOnly = true;
  const uint32_t room = capacity - written;
  bool added;
  if (code <= s.lastCode) {
    written += WriteChain(s, code, out + written, room);
    added = AddEntry(s, s.previous, FirstByte(s, code), status);
  } else {
    const uint8_t first = FirstByte(s, s.previous);
    written += WriteChain(s, s.previous, out + written, room);
    if (written < capacity) out[written++] = first;
    added = AddEntry(s, s.previous, first, status);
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
    FillFirstEntries(s);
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

// What one call works on: its input, its block and the table (whose prefix
// codes are found from the entries' address, which keeps a register free in
// the loop of the common codes).
struct LzwCall {
  const uint8_t* input;
  uint32_t fill;
  uint8_t* out;
  uint32_t base;     // the low 32 bits of the whole output's position of out[0], as entries hold them
  uint32_t roomEnd;  // the common codes go on while no more than this is written
  TiffLzwEntry* table;
};

// The values that change from code to code, held in locals while codes are
// decoded (the table's stores could otherwise be taken to change them).
struct LzwRun {
  uint64_t bits;      // bits read and not used yet, the first one highest, the rest 0 or the next ones
  uint32_t bitCount;  // how many of them
  uint32_t at;        // the input position
  uint32_t written;   // bytes written in this call
  uint32_t width;
  uint32_t lastCode;
  uint32_t previous;
  uint32_t previousLength;
  uint32_t previousFirst;
};

// Tops up the bits held to at least a code, eight bytes at a time while
// eight are left, else a byte at a time; false when the input ends first
// (every byte of it is then held). A word load leaves past its whole bytes
// the next byte's first bits, which the next load puts there again.
inline bool TopUp(const LzwCall& c, LzwRun& r) {
  if (r.bitCount >= r.width) return true;
  if (r.at + 8 <= c.fill) {
    r.bits |= LoadBigEndian64(c.input + r.at) >> r.bitCount;
    r.at += (63 - r.bitCount) >> 3;
    r.bitCount |= 56;
    return true;
  }
  while (r.bitCount <= 56 && r.at < c.fill) {
    r.bits |= uint64_t(c.input[r.at++]) << (56 - r.bitCount);
    r.bitCount += 8;
  }
  return r.bitCount >= r.width;
}

inline uint32_t NextCode(const LzwRun& r) { return static_cast<uint32_t>(r.bits >> (64 - r.width)); }

inline void DropCode(LzwRun& r) {
  r.bits <<= r.width;
  r.bitCount -= r.width;
}

// The first code past `lastCode` at which the code width grows or the table
// is full.
constexpr uint32_t NextWidthCheck(uint32_t lastCode) {
  return lastCode < 510 ? 510 : lastCode < 1022 ? 1022 : lastCode < 2046 ? 2046 : 4095;
}

enum class CommonEnd { Room, InputEnded, OtherCode };

// Decodes the common codes of a clean table, a known code or the next free
// one, while the block has room for a string; returns at the first other
// code (not taken), or when the input has ended or the table is full. The
// byte codes' entries must hold the call's first position (see below).
[[gnu::noinline]] CommonEnd DecodeCommonCodes(const LzwCall& call, LzwRun& run) {
  const LzwCall c = call;
  LzwRun r = run;
  uint32_t widthCheck = NextWidthCheck(r.lastCode);
  CommonEnd end;
  for (;;) {
    if (r.written > c.roomEnd) {
      end = CommonEnd::Room;
      break;
    }
    if (!TopUp(c, r)) {
      end = CommonEnd::InputEnded;
      break;
    }
    const uint32_t code = NextCode(r);
    if (code > r.lastCode + 1 || code - kLzwClear < 2u) {
      end = CommonEnd::OtherCode;
      break;
    }
    DropCode(r);

    // The string: a known code's, or for the code not yet in the table the
    // previous string and its own first byte once more.
    uint8_t* const to = c.out + r.written;
    const uint32_t previousStart = c.base + r.written - r.previousLength;
    const bool known = code <= r.lastCode;
    const TiffLzwEntry e = known ? c.table[code] : TiffLzwEntry{previousStart, 0, 0, 0};
    const uint32_t copied = known ? e.length : r.previousLength;
    const uint32_t copiedCode = known ? code : r.previous;
    const uint32_t first = known ? e.first : r.previousFirst;
    const uint32_t offset = e.start - c.base;  // where in this call's output, if it is there
    if (offset < r.written) {
      // A string of this call, which ends at or before `to`, or a byte,
      // whose copy reads the block's first bytes and whose byte is then
      // put over them: no branch between the two, which come in close to
      // random order in a picture's codes.
      const uint8_t* const from = c.out + offset;
      if (copied <= 16) {
        // Two words: the bytes past the string are written over later.
        uint64_t a, b;
        std::memcpy(&a, from, 8);
        std::memcpy(to, &a, 8);
        std::memcpy(&b, from + 8, 8);
        std::memcpy(to + 8, &b, 8);
      } else {
        std::memcpy(to, from, copied);
      }
    } else {
      // Written by an earlier call: its prefix chain, from the last byte.
      uint32_t k = copiedCode;
      for (uint32_t i = copied; i > 0 && k < kTableEntries; --i) {
        to[i - 1] = c.table[k].last;
        k = TiffLzwState::PrefixesAfter(c.table)[k];
      }
    }
    to[0] = static_cast<uint8_t>(first);
    const uint32_t length = copied + !known;
    if (!known) to[length - 1] = static_cast<uint8_t>(first);

    // The new entry: the previous string and the first byte of this one,
    // the previous string's place one byte longer.
    ++r.lastCode;
    c.table[r.lastCode] = {previousStart, static_cast<uint16_t>(r.previousLength + 1),
                           static_cast<uint8_t>(r.previousFirst), static_cast<uint8_t>(first)};
    TiffLzwState::PrefixesAfter(c.table)[r.lastCode] = static_cast<uint16_t>(r.previous);
    r.previous = code;
    r.previousLength = length;
    r.previousFirst = first;
    r.written += length;
    if (r.lastCode == widthCheck) {
      if (r.lastCode == 4095) {
        end = CommonEnd::OtherCode;
        break;
      }
      ++r.width;
      widthCheck = NextWidthCheck(r.lastCode);
    }
  }
  run = r;
  return end;
}

}  // namespace

uint32_t DecodeTiffLzw(TiffLzwState& s, const uint8_t* input, uint8_t* out, uint16_t capacity,
                       uint16_t fill, uint16_t& position, TiffLzwStatus& status) {
  if (!s.started && !OpenStream(s, status)) return 0;

  // One more string and its extra byte must fit; the first code of a call
  // always goes ahead.
  const uint32_t roomEnd = capacity >= kStringRoom ? capacity - kStringRoom : 0;
  const LzwCall c{input, fill, out, static_cast<uint32_t>(s.produced), roomEnd, s.Entries()};
  LzwRun r{s.bits, s.bitCount, position, 0, s.width, s.lastCode, s.previous, s.previousLength, s.previousFirst};
  auto store = [&] {
    s.width = static_cast<uint16_t>(r.width);
    s.lastCode = static_cast<uint16_t>(r.lastCode);
    s.previous = static_cast<uint16_t>(r.previous);
    s.previousLength = static_cast<uint16_t>(r.previousLength);
    s.previousFirst = static_cast<uint8_t>(r.previousFirst);
  };
  auto load = [&] {
    r.width = s.width;
    r.lastCode = s.lastCode;
    r.previous = s.previous;
    r.previousLength = s.previousLength;
    r.previousFirst = s.previousFirst;
  };

  // The byte codes' strings are "written" at the call's first position:
  // the common codes copy them from there as they copy any string of the
  // call, and then put the byte itself over the copy.
  for (uint32_t i = 0; i < 256; ++i) c.table[i].start = c.base;

  bool inputEnded = false;
  for (;;) {
    const bool common = s.started && !s.awaitingClear && !s.firstPending && !s.chainsOnly &&
                        capacity >= kStringRoom && r.lastCode < 4095;
    if (common) {
      const CommonEnd end = DecodeCommonCodes(c, r);
      if (end == CommonEnd::InputEnded) inputEnded = true;
      if (end != CommonEnd::OtherCode) break;
    }
    if (r.written > roomEnd && r.written != 0) break;
    if (!TopUp(c, r)) {
      inputEnded = true;
      break;
    }
    const uint32_t code = NextCode(r);
    DropCode(r);
    store();
    const bool goOn = DecodeOtherCode(s, out, capacity, r.written, code, status);
    load();
    if (!goOn) break;
  }

  // Whole bytes read ahead of the codes go back to the input, so that the
  // call ends where reading code by code would have ended.
  if (!inputEnded) {
    uint32_t back = r.bitCount / 8;
    if (back > r.at - position) back = r.at - position;
    r.at -= back;
    r.bitCount -= 8 * back;
  }
  store();
  position = static_cast<uint16_t>(r.at);
  s.bits = r.bitCount ? r.bits & ~(~uint64_t(0) >> r.bitCount) : 0;
  s.bitCount = static_cast<uint16_t>(r.bitCount);
  s.produced += r.written;
  return r.written;
}

}  // namespace kestrav
