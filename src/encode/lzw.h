// LZW encoder (the LZWDecode format with its default early code-width change).
#pragma once

#include <cstdint>
#include <memory>

#include "base/buffer.h"
#include "base/common.h"

namespace kestrav {

// What the probes of the hash table need to know of it (see lzw.cpp): which
// slots hold a key other than the key 0, where the key 0 is, and for each
// first slot the step its probe has reached.
constexpr uint32_t kLzwSlots = 5003;
struct LzwHashTable {
  uint8_t blocked[kLzwSlots];
  uint16_t known[kLzwSlots];
  int32_t keyZeroSlot;  // -1 when the table does not hold it
};

// One per conversion. The tables belong to the record: allocated by the start
// call, freed by the finishing call, a new start call or the record's end.
//
// The codes are those of a 5003-slot hash table whose probes stop at a slot
// holding the key 0 (byte 0 after code 0) as at an empty one. It holds
// exactly the strings of a plain dictionary until the key 0 is stored away
// from its own first slot 0, where a later string can take its slot and the
// key 0 is lost (and added again when next met). Strings are looked up in
// `direct`, which holds the same strings. Only when that case arises is the
// hash table used, until the next clear code, and only to tell whether the
// key 0 is lost: it is brought up to date from `added` when the key 0 is
// looked up or added.
struct LzwState {
  std::unique_ptr<LzwHashTable, FreeDeleter> hash;
  std::unique_ptr<uint16_t, FreeDeleter> direct; // prefix * 256 + byte -> code, 0 absent
  std::unique_ptr<uint32_t, FreeDeleter> added;  // code -> its prefix * 256 + byte, this table
  bool hashed = false;        // the hash table is in use for this table
  bool slotZeroTaken = false; // a key whose first slot is 0 was added to this table
  uint16_t hashPlaced = 258;  // the first code not yet added to the hash table
  uint16_t nextCode = 258;
  uint16_t width = 9;
  bool started = false;
  uint16_t prefix = 0;  // the code of the longest string matched so far
  uint32_t bits = 0;    // pending bits, in the low `pending` bits
  uint16_t pending = 0; // 0-7 between calls
};

// EncodeStart (source and dest null, count 0): allocates and resets the
// tables; returns 0, or -1 when memory ran out (nothing stays allocated).
// EncodeData: encodes `count` bytes, keeping the partial string and bits for
// the next call; the first call of a stream begins with the clear code.
// EncodeFinish (no source, count 0): writes the pending code, the end-of-data
// code and the last bits, and frees the tables; a stream that had no data is
// written as the clear code and the end-of-data code. Returns the number of
// bytes written to `dest`.
int32_t LzwEncode(LzwState& state, const uint8_t* source, uint8_t* dest, uint32_t count,
                  EncodeMode mode);

// Room the output of one data call needs for `count` input bytes, and of the
// finishing call: the largest output and 4 bytes more (codes are stored a
// word at a time).
uint32_t LzwMaxOutput(uint32_t count);

}  // namespace kestrav
