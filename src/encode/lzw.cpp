#include "encode/lzw.h"

#include <algorithm>
#include <cstdlib>

#include "encode/bit_packer.h"

namespace kestrav {

namespace {

constexpr int32_t kSlots = 5003;
constexpr uint16_t kClear = 256;
constexpr uint16_t kEndOfData = 257;
constexpr uint16_t kFirstCode = 258;
constexpr uint16_t kTableFull = 4095;  // never assigned: a clear code comes first
constexpr uint32_t kDirectEntries = uint32_t(kTableFull) * 256;

// The slot where the probe for `key` (first slot h) ends: the key's own slot,
// or the slot a new key goes to. A probe stops at an empty slot and, past the
// first slot, at one holding the key 0.
inline int32_t Probe(const int32_t* hash, int32_t key, int32_t h) {
  if (hash[h] == key || hash[h] < 0) return h;
  int32_t d = h == 0 ? 1 : kSlots - h;
  for (;;) {
    h -= d;
    if (h < 0) h += kSlots;
    if (hash[h] == key || hash[h] <= 0) return h;
  }
}

inline int32_t KeyOf(uint32_t prefix, uint32_t c) { return static_cast<int32_t>((c << 12) + prefix); }
inline int32_t FirstSlotOf(uint32_t prefix, uint32_t c) { return static_cast<int32_t>((c << 4) ^ prefix); }

// Adds the string `at` (prefix * 256 + byte, not in the table) to the hash
// table, in the slot where its probe ends. Returns true when that slot held
// the key 0, which the table has then lost.
inline bool AddToHash(int32_t* hash, uint32_t at) {
  uint32_t prefix = at >> 8, c = at & 255;
  int32_t key = KeyOf(prefix, c);
  int32_t h = Probe(hash, key, FirstSlotOf(prefix, c));
  bool lost = hash[h] == 0;
  hash[h] = key;
  return lost;
}

// Builds the hash table of the current table: replays the additions of codes
// 258 to `last` in code order, which leaves each key where the hash table
// alone would have put it.
void BuildHash(int32_t* hash, const uint32_t* added, uint32_t last) {
  std::fill(hash, hash + kSlots, -1);
  for (uint32_t n = kFirstCode; n <= last; ++n) AddToHash(hash, added[n]);
}

// Starts a new table after a clear code (or at the start of the stream).
void ResetTable(LzwState& s, uint32_t nextCode) {
  uint16_t* direct = s.direct.get();
  const uint32_t* added = s.added.get();
  for (uint32_t n = kFirstCode; n < nextCode; ++n) direct[added[n]] = 0;
  s.hashed = false;
  s.slotZeroTaken = false;
  s.nextCode = kFirstCode;
  s.width = 9;
}

void FreeTables(LzwState& s) {
  s.hash.reset();
  s.direct.reset();
  s.added.reset();
}

// The registers of a data call.
struct Coder {
  BitPacker bits;
  uint32_t prefix;    // the code of the string matched so far
  uint32_t width;     // of the codes written
  uint32_t nextCode;  // the code the next string gets

  // Counts the code just assigned to a new string: true when the table is
  // full (a clear code comes next); widens the codes at 512, 1024 and 2048.
  bool Added() {
    ++nextCode;
    if (nextCode < (width < 12 ? 1u << width : kTableFull)) return false;
    if (nextCode == kTableFull) return true;
    ++width;
    return false;
  }
};

// Codes bytes from `p` on until `stop` or a full table (returns true).
// Strings are looked up in the direct table, which holds what the hash table
// holds: every string of the table but a lost key 0. While the key 0 sits
// away from its first slot the hash table itself decides where each new
// string goes and whether it overwrites the key 0.
bool Scan(LzwState& s, Coder& k, const uint8_t*& p, const uint8_t* stop) {
  uint16_t* direct = s.direct.get();
  uint32_t* added = s.added.get();
  int32_t* hash = s.hash.get();
  bool hashed = s.hashed, slotZeroTaken = s.slotZeroTaken;
  Coder c = k;
  const uint8_t* q = p;
  bool full = false;
  while (q != stop) {
    uint32_t byte = *q++;
    uint32_t at = c.prefix << 8 | byte;
    uint32_t found = direct[at];
    if (found != 0) {
      c.prefix = found;
      continue;
    }
    c.bits.Put(c.prefix, c.width);
    added[c.nextCode] = at;
    if (hashed) {
      if (AddToHash(hash, at)) direct[0] = 0;
    } else if (FirstSlotOf(c.prefix, byte) == 0) {
      // Slot 0 goes to the first such key; the key 0 coming after another is
      // stored away from it, where later probes stop at it.
      if (!slotZeroTaken) {
        slotZeroTaken = true;
      } else if (at == 0) {
        BuildHash(hash, added, c.nextCode);
        hashed = true;
      }
    }
    direct[at] = static_cast<uint16_t>(c.nextCode);
    c.prefix = byte;
    if (c.Added()) {
      full = true;
      break;
    }
  }
  s.hashed = hashed;
  s.slotZeroTaken = slotZeroTaken;
  p = q;
  k = c;
  return full;
}

}  // namespace

int32_t LzwEncode(LzwState& s, const uint8_t* source, uint8_t* dest, uint32_t count,
                  EncodeMode mode) {
  if (mode == EncodeStart) {
    FreeTables(s);
    s.hash.reset(static_cast<int32_t*>(std::malloc(kSlots * sizeof(int32_t))));
    s.direct.reset(static_cast<uint16_t*>(std::calloc(kDirectEntries, sizeof(uint16_t))));
    s.added.reset(static_cast<uint32_t*>(std::malloc(kTableFull * sizeof(uint32_t))));
    if (!s.hash || !s.direct || !s.added) {
      FreeTables(s);
      return -1;
    }
    s.started = false;
    s.prefix = 0;
    s.bits = 0;
    s.pending = 0;
    s.hashed = false;
    s.slotZeroTaken = false;
    s.nextCode = kFirstCode;
    s.width = 9;
    return 0;
  }

  BitPacker w{dest, s.bits, s.pending};
  uint32_t bits = 0, pending = 0;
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
    FreeTables(s);
    s.bits = 0;
    s.pending = 0;
    s.started = false;
    s.prefix = 0;
    s.hashed = false;
    s.slotZeroTaken = false;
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
  Coder k{w, s.prefix, s.width, s.nextCode};
  const uint8_t* p = source + i;
  const uint8_t* stop = source + count;
  while (p != stop) {
    bool full = Scan(s, k, p, stop);
    if (full) {
      k.bits.Put(kClear, k.width);
      ResetTable(s, k.nextCode);
      k.nextCode = s.nextCode;
      k.width = s.width;
    }
  }
  w = k.bits;
  uint32_t prefix = k.prefix, width = k.width, nextCode = k.nextCode;
  s.prefix = static_cast<uint16_t>(prefix);
  s.width = static_cast<uint16_t>(width);
  s.nextCode = static_cast<uint16_t>(nextCode);
  w.Save(bits, pending);
  s.bits = bits;
  s.pending = static_cast<uint16_t>(pending);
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
