// The LZW decoder of GIF image data: resumable across data sub-blocks and
// across output chunks, with its whole state in one record a caller (or a
// test) drives call by call.
#pragma once

#include <cstdint>

#include "base/buffer.h"

namespace kestrav {

// The status word shared with the caller.
enum GifLzwStatus : int16_t {
  GifLzwRunning = 0,   // decoding goes on; the caller sets it before the first call
  GifLzwEndCode = 1,   // the end code was read: the image data is complete
  GifLzwCorrupt = 2,   // no opening clear code, a table overflow, or a bad code size
  GifLzwNoMemory = -1  // the string table could not be allocated
};

constexpr uint16_t kGifLzwTableSize = 4096;
// The longest string one code can write, and the headroom the decoder keeps
// at the end of the caller's buffer (one code beyond the table writes one
// byte more than the longest string).
constexpr uint16_t kGifLzwMaxString = 4096;
// The largest minimum code size whose roots, clear and end codes fit the table.
constexpr uint8_t kGifLzwMaxMinCodeSize = 11;

struct GifLzwState {
  bool started = false;           // the decoder has been set up for this image
  bool openingPending = false;    // the opening clear code has not been read yet
  bool firstCodePending = false;  // the next code is the first after a clear code
  bool stoppedForRoom = false;    // the last call stopped because the output was full
  uint16_t minCodeSize = 0;
  uint16_t clearCode = 0;
  uint16_t codeSize = 0;
  uint16_t lastCode = 0;  // highest code with a table entry
  uint16_t previousCode = 0;
  uint32_t accumulator = 0;  // unused bits, least significant first
  uint16_t bitCount = 0;
  // The string table: prefix (0xFFFF ends a string) and suffix per code,
  // allocated when the decoder first starts and owned by this record.
  ByteBuffer table;
};

// Decodes from block[position] on (block holds `length` bytes) into `out`
// (capacity bytes, more than 4096), writing from out[0]. Returns the number
// of bytes written. `position` is advanced past the bytes used; after the end
// code it is set to `length`. The caller calls again with the same block while
// the position is short of `length` or state.stoppedForRoom is set, and the
// status is Running; then it calls with the next sub-block at position 0.
uint16_t DecodeGifLzw(GifLzwState& state, const uint8_t* block, uint8_t* out, uint8_t length,
                      uint8_t minCodeSize, uint8_t& position, uint16_t capacity, GifLzwStatus& status);

}  // namespace kestrav
