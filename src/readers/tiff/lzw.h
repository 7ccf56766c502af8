// Decoder of TIFF Compression 5: LZW codes of 9 to 12 bits, most significant
// bit first, Clear 256, EndOfInformation 257, first free code 258, the code
// width growing one code early. Resumable: a code may straddle two input
// buffers, and every call returns whole strings.
#pragma once

#include <cstdint>

#include "base/buffer.h"
#include "base/common.h"

namespace kestrav {

constexpr uint16_t kLzwClear = 256;
constexpr uint16_t kLzwEoi = 257;
constexpr uint16_t kLzwNoPrefix = 0xFFFF;
// The longest string one code can stand for (4095 - 258 + 2); the decoder
// stops a call while it has room for one more string and its extra byte.
constexpr uint16_t kLzwMaxString = 3839;

// One code of the string table: where its string was written (the low 32
// bits of a position in the decoder's whole output: a string of the table
// the common codes read is never 4 GiB behind; for the 256 byte codes the
// current call's first position), its length, its first and its last byte.
// Prefix codes are kept beside the entries.
struct TiffLzwEntry {
  uint32_t start;
  uint16_t length;
  uint8_t first;
  uint8_t last;
};

// Decoder state, kept between calls for the whole conversion.
struct TiffLzwState {
  // The string table of 4096 entries and their 4096 prefix codes, allocated
  // at the first start and owned here. A string that lies in the current
  // call's output is copied from there; one written by an earlier call is
  // rebuilt from the prefix chain, from its last byte backwards. Entries past
  // lastCode are left as they are and read as "no prefix, byte 255", the
  // values of a cleared entry.
  ByteBuffer table;
  bool started = false;        // a stream is open (its Clear has been read)
  bool awaitingClear = false;  // started, the stream's first code not read yet
  bool firstPending = false;   // the next code is the first after a Clear
  // Since the last Clear a code was read whose string is not where the
  // positions say (a first code that is not a byte, a code past the next
  // free one), the table is full, or a call had too small a block for the
  // longest string: until the next Clear every string is read from the
  // prefix chains alone, as damaged data always were.
  bool chainsOnly = false;
  uint16_t width = 9;          // current code width
  uint16_t lastCode = 257;     // highest code that has a table entry
  uint16_t previous = 0;       // the code decoded before the current one
  // The length and first byte of its string, which ends where the next
  // string is written.
  uint16_t previousLength = 1;
  uint8_t previousFirst = 0;
  uint16_t bitCount = 0;       // how many of `bits` are not used yet
  uint64_t bits = 0;           // bits read and not used yet, the first one highest, the rest 0
  uint64_t produced = 0;       // bytes written by all calls so far

  TiffLzwEntry* Entries() { return reinterpret_cast<TiffLzwEntry*>(table.data()); }
  // The prefix codes follow the entries.
  static uint16_t* PrefixesAfter(TiffLzwEntry* entries) { return reinterpret_cast<uint16_t*>(entries + 4096); }
  uint16_t* Prefixes() { return PrefixesAfter(Entries()); }
};

// What a call of the TIFF LZW decoder ended with.
enum TiffLzwStatus : int16_t {
  TiffLzwRunning = 0,   // decoding goes on; the caller sets it before the first call
  TiffLzwDamaged = 2,   // a stream that does not begin with Clear (then read as if it had), a full table
  TiffLzwNoMemory = -1  // the string table could not be allocated
};

// True when the first two bytes of a strip begin with the 9-bit code Clear,
// most significant bit first, as every LZW stream of today's writers does.
// Writers before 1990 put the codes least significant bit first and began
// without Clear: their first code (a literal byte) never reads as 256.
constexpr bool LzwBeginsWithClear(uint8_t first, uint8_t second) {
  return ((uint32_t(first) << 1) | (second >> 7)) == kLzwClear;
}

// Decodes input[position .. fill) into out (capacity bytes, at least
// kLzwMaxString + 1 for whole strings; a smaller block gets the strings cut
// at its end), advancing `position`; returns the bytes written.
// `status` is left alone unless the data are damaged or memory ran out.
uint32_t DecodeTiffLzw(TiffLzwState& state, const uint8_t* input, uint8_t* out, uint16_t capacity,
                       uint16_t fill, uint16_t& position, TiffLzwStatus& status);

}  // namespace kestrav
