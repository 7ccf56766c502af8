#include "encode/lzw.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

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
};

// The code whose assignment needs a look: the one at which the codes widen,
// or the last one of a full table.
inline uint32_t NextWidening(uint32_t width) { return width < 12 ? 1u << width : kTableFull; }

enum class ScanEnd { Stop, TableFull, Hashed };

// Codes bytes from `p` on until `stop`, a full table or (unless `kHashed`)
// the moment the hash table has to take over. Strings are looked up in the
// direct table, which holds what the hash table holds: every string of the
// table but a lost key 0. With `kHashed` (the key 0 sits away from its first
// slot) the hash table itself decides where each new string goes and
// whether it overwrites the key 0.
//
// The loop keeps everything in registers: the codes go out through a 64-bit
// register whose top word is stored at every code, and the rare events (a
// key whose first slot is 0, a wider code, a full table) wait behind one
// test each.
template <bool kHashed>
ScanEnd Scan(LzwState& s, Coder& k, const uint8_t*& p, const uint8_t* stop) {
  uint16_t* const direct = s.direct.get();
  uint32_t* const added = s.added.get();
  int32_t* const hash = s.hash.get();
  uint64_t acc = k.bits.acc;
  uint32_t used = k.bits.used;
  uint8_t* out = k.bits.out;
  uint32_t prefix = k.prefix, width = k.width, nextCode = k.nextCode;
  uint32_t widening = NextWidening(width);
  bool takeOver = false;
  ScanEnd end = ScanEnd::Stop;
  const uint8_t* q = p;
  while (q != stop) {
    uint32_t byte = *q++;
    uint32_t at = prefix << 8 | byte;
    uint32_t found = direct[at];
    if (found != 0) {
      prefix = found;
      continue;
    }
    used += width;
    acc |= uint64_t(prefix) << (64 - used);
    uint32_t word = static_cast<uint32_t>(acc >> 32);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
    std::memcpy(out, &word, 4);
    const uint32_t wordFull = used >= 32 ? 1 : 0;
    out += 4 * wordFull;
    acc <<= 32 * wordFull;
    used -= 32 * wordFull;
    added[nextCode] = at;
    if constexpr (kHashed) {
      if (AddToHash(hash, at)) direct[0] = 0;
    } else if (prefix == byte << 4) [[unlikely]] {
      // The key's first slot is 0. Slot 0 goes to the first such key; the
      // key 0 coming after another is stored away from it, where later
      // probes stop at it: the hash table takes over after this string.
      if (!s.slotZeroTaken) {
        s.slotZeroTaken = true;
      } else if (at == 0) {
        BuildHash(hash, added, nextCode);
        s.hashed = true;
        takeOver = true;
        widening = nextCode + 1;
      }
    }
    direct[at] = static_cast<uint16_t>(nextCode);
    prefix = byte;
    if (++nextCode == widening) [[unlikely]] {
      if (nextCode == kTableFull) {
        end = ScanEnd::TableFull;
        break;
      }
      if (width < 12 && nextCode == 1u << width) ++width;
      widening = NextWidening(width);
      if (takeOver) {
        end = ScanEnd::Hashed;
        break;
      }
    }
  }
  k.bits.acc = acc;
  k.bits.used = used;
  k.bits.out = out;
  k.prefix = prefix;
  k.width = width;
  k.nextCode = nextCode;
  p = q;
  return end;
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
    ScanEnd end = s.hashed ? Scan<true>(s, k, p, stop) : Scan<false>(s, k, p, stop);
    if (end == ScanEnd::TableFull) {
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
  // pending bits. The finishing call writes at most 4 bytes. The codes are
  // stored a word at a time with 4 bytes of room past the output.
  uint64_t clears = uint64_t(count) / (kTableFull - kFirstCode) + 1;
  uint64_t bits = 9 + 12 * uint64_t(count) + 12 * clears + 7;
  uint64_t size = std::max<uint64_t>((bits + 7) / 8, 4) + 4;
  return static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
}

}  // namespace kestrav
