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

// Decoder state, kept between calls for the whole conversion.
struct TiffLzwState {
  // The string table: 4096 entries of a prefix code and a last byte, each
  // held in 16 bits; allocated at the first start, owned here.
  ByteBuffer table;
  bool started = false;        // a stream is open (its Clear has been read)
  bool awaitingClear = false;  // started, the stream's first code not read yet
  bool firstPending = false;   // the next code is the first after a Clear
  uint16_t width = 9;          // current code width
  uint16_t lastCode = 257;     // highest code that has a table entry
  uint16_t previous = 0;       // the code decoded before the current one
  uint32_t bits = 0;           // bits read but not used, in reading order
  uint16_t bitCount = 0;

  uint16_t* Prefix() { return reinterpret_cast<uint16_t*>(table.data()); }
  uint16_t* Last() { return reinterpret_cast<uint16_t*>(table.data()) + 4096; }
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
// kLzwMaxString + 1), advancing `position`; returns the bytes written.
// `status` is left alone unless the data are damaged or memory ran out.
uint32_t DecodeTiffLzw(TiffLzwState& state, const uint8_t* input, uint8_t* out, uint16_t capacity,
                       uint16_t fill, uint16_t& position, TiffLzwStatus& status);

}  // namespace kestrav
