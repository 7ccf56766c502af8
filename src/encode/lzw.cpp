#include "encode/lzw.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "encode/bit_packer.h"

namespace kestrav {

namespace {

constexpr uint16_t kClear = 256;
constexpr uint16_t kEndOfData = 257;
constexpr uint16_t kFirstCode = 258;
constexpr uint16_t kTableFull = 4095;  // never assigned: a clear code comes first
constexpr uint32_t kDirectEntries = uint32_t(kTableFull) * 256;

// The probe of a key whose first slot is h > 0 visits h, 2h, 3h, ... (modulo
// the prime kLzwSlots: each step subtracts kLzwSlots - h); from the first
// slot 0 it visits 0, kLzwSlots - 1, kLzwSlots - 2, ... Step k (1 the first
// slot) of the probe from h is SlotAt(h, k); StepOf(h, slot) finds k again,
// by the inverse of h modulo kLzwSlots.
constexpr std::array<uint16_t, kLzwSlots> kInverses = [] {
  std::array<uint16_t, kLzwSlots> inverses{};
  for (uint32_t h = 1; h < kLzwSlots; ++h) {
    uint64_t result = 1, power = h;
    for (uint32_t e = kLzwSlots - 2; e; e >>= 1) {  // h^(p-2) = 1/h
      if (e & 1) result = result * power % kLzwSlots;
      power = power * power % kLzwSlots;
    }
    inverses[h] = static_cast<uint16_t>(result);
  }
  return inverses;
}();
static_assert(kInverses[2] * 2 % kLzwSlots == 1 && kInverses[4093] * 4093 % kLzwSlots == 1);

inline uint32_t SlotAt(uint32_t h, uint32_t k) {
  return h ? k * h % kLzwSlots : (k == 1 ? 0 : kLzwSlots + 1 - k);
}
inline uint32_t StepOf(uint32_t h, uint32_t slot) {
  return h ? slot * kInverses[h] % kLzwSlots : (slot == 0 ? 1 : kLzwSlots + 1 - slot);
}

inline uint32_t FirstSlotOf(uint32_t prefix, uint32_t c) { return (c << 4) ^ prefix; }

// Adds the string `at` (prefix * 256 + byte, not in the table) to the hash
// table, in the slot where its probe ends: its first slot when that is
// empty, else the first slot after it that is empty or holds the key 0.
// Returns true when that slot held the key 0, which the table has then lost.
//
// A new key is never in the table, so only which slots are taken matters:
// `blocked` marks those a probe passes (taken by a key other than the key
// 0). Slots once blocked stay blocked, so the probe from h goes on from step
// `known[h]`, where the last probe from h ended; the slot of the key 0 may
// lie on the steps skipped, which its step number shows.
inline bool AddToHash(LzwHashTable& t, uint32_t at) {
  const uint32_t h = FirstSlotOf(at >> 8, at & 255);
  const int32_t zero = t.keyZeroSlot;
  uint32_t slot = h;
  if (t.blocked[h] || static_cast<int32_t>(h) == zero) {
    const uint32_t k = t.known[h];
    const uint32_t zeroStep = zero >= 0 ? StepOf(h, static_cast<uint32_t>(zero)) : 0;
    if (zeroStep >= 2 && zeroStep < k) {
      slot = static_cast<uint32_t>(zero);
    } else {
      slot = SlotAt(h, k);
      if (h) {
        while (t.blocked[slot]) {
          slot += h;
          if (slot >= kLzwSlots) slot -= kLzwSlots;
        }
      } else {
        while (t.blocked[slot]) --slot;
      }
      t.known[h] = static_cast<uint16_t>(StepOf(h, slot) + 1);
    }
  }
  const bool lost = static_cast<int32_t>(slot) == zero;
  if (lost) t.keyZeroSlot = -1;
  if (at == 0) {
    t.keyZeroSlot = static_cast<int32_t>(slot);
  } else {
    t.blocked[slot] = 1;
  }
  return lost;
}

// Empties the hash table: its strings are added later, by CatchUp.
void ClearHash(LzwState& s) {
  LzwHashTable& t = *s.hash;
  std::memset(t.blocked, 0, sizeof t.blocked);
  std::fill(std::begin(t.known), std::end(t.known), uint16_t{2});
  t.keyZeroSlot = -1;
  s.hashPlaced = kFirstCode;
}

// Adds the strings of codes `hashPlaced` to `upTo` - 1 to the hash table, in
// code order, which leaves each key where the hash table alone would have
// put it; then clears the key 0 from the direct table if the hash table no
// longer holds it. Only the key 0 can be lost, and only a look-up of the
// key 0 can tell, so the hash table only needs to be brought up to date
// when the key 0 is looked up or added.
void CatchUp(LzwState& s, uint32_t upTo) {
  LzwHashTable& t = *s.hash;
  const uint32_t* added = s.added.get();
  for (uint32_t n = s.hashPlaced; n < upTo; ++n) AddToHash(t, added[n]);
  s.hashPlaced = static_cast<uint16_t>(upTo);
  if (t.keyZeroSlot < 0) s.direct.get()[0] = 0;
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

// Why a scan stopped: the end of the bytes, a full table (a clear code comes
// next), or the string just added put the key 0 away from its first slot
// (the hash table is cleared and takes over, brought up to date by CatchUp).
enum class ScanEnd { Stop, TableFull, Hashed };

// Codes bytes from `p` on until `stop`, a full table or (unless `kHashed`)
// the moment the hash table has to take over. Strings are looked up in the
// direct table, which holds what the hash table holds: every string of the
// table but a lost key 0. With `kHashed` (the key 0 sits away from its first
// slot) the hash table is brought up to date whenever the key 0 is looked up
// or added, and tells whether it is still there.
//
// The loop keeps everything in registers: the codes go out through the bit
// packer's branch-free store, and the rare events (a key whose first slot is
// 0, a wider code, a full table) wait behind one test each.
template <bool kHashed>
ScanEnd Scan(LzwState& s, Coder& k, const uint8_t*& p, const uint8_t* stop) {
  uint16_t* const direct = s.direct.get();
  uint32_t* const added = s.added.get();
  BitPacker bits = k.bits;  // a local copy, kept in registers
  uint32_t prefix = k.prefix, width = k.width, nextCode = k.nextCode;
  uint32_t widening = NextWidening(width);
  bool takeOver = false;
  ScanEnd end = ScanEnd::Stop;
  const uint8_t* q = p;
  while (q != stop) {
    uint32_t byte = *q++;
    uint32_t at = prefix << 8 | byte;
    uint32_t found = direct[at];
    if constexpr (kHashed) {
      if (at == 0) [[unlikely]] {
        CatchUp(s, nextCode);
        found = direct[0];
      }
    }
    if (found != 0) {
      prefix = found;
      continue;
    }
    bits.PutStoring(prefix, width);
    added[nextCode] = at;
    if constexpr (kHashed) {
      if (at == 0) [[unlikely]] CatchUp(s, nextCode + 1);
    } else if (prefix == byte << 4) [[unlikely]] {
      // The key's first slot is 0. Slot 0 goes to the first such key; the
      // key 0 coming after another is stored away from it, where later
      // probes stop at it: the hash table takes over after this string.
      if (!s.slotZeroTaken) {
        s.slotZeroTaken = true;
      } else if (at == 0) {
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
  k.bits = bits;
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
    s.hash.reset(static_cast<LzwHashTable*>(std::malloc(sizeof(LzwHashTable))));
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
    if (end == ScanEnd::Hashed) {
      ClearHash(s);
      s.hashed = true;
    } else if (end == ScanEnd::TableFull) {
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
