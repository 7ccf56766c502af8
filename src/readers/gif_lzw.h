// The LZW decoder of GIF image data: resumable across data sub-blocks and
// across output chunks, with its whole state in one record a caller (or a
// test) drives call by call.
//
// Every string in the table is a piece of the output already decoded: the
// entry made after code p is p's string and the first byte of the code that
// followed, which the output holds right after p's string. So an entry is an
// (offset, length) pair into a window of recent output, and a code's string
// is one copy from there. An entry whose bytes have left the window is put
// together from its prefix chain, back to the first entry still in it.
#pragma once

#include <cstdint>

#include "base/buffer.h"

namespace kestrav {

// The status word shared with the caller.
enum GifLzwStatus : int16_t {
  GifLzwRunning = 0,   // decoding goes on; the caller sets it before the first call
  GifLzwEndCode = 1,   // the end code was read: the image data is complete
  GifLzwCorrupt = 2,   // a bad minimum code size (or a capacity of 4096 bytes or less)
  GifLzwNoMemory = -1  // the table or the window could not be allocated
};

constexpr uint16_t kGifLzwTableSize = 4096;
// The longest output of one code, and the headroom the decoder keeps at the
// end of the caller's buffer.
constexpr uint16_t kGifLzwMaxString = 4096;
// The largest minimum code size whose roots, clear and end codes fit the table.
constexpr uint8_t kGifLzwMaxMinCodeSize = 11;
// The window of recent output the table's strings are copied from; when it
// fills, its older half is dropped.
constexpr uint32_t kGifLzwWindowSize = 1u << 20;

struct GifLzwState {
  bool started = false;           // the decoder has been set up for this image
  bool firstCodePending = false;  // the next code is the first after a clear code
  bool stoppedForRoom = false;    // the last call stopped because the output was full
  uint16_t minCodeSize = 0;
  uint16_t clearCode = 0;
  uint16_t codeSize = 0;
  uint16_t lastCode = 0;      // highest code with a table entry
  uint16_t previousCode = 0;  // the code whose string was written last
  uint64_t accumulator = 0;   // unused bits, least significant first
  uint16_t bitCount = 0;
  // Where the last code's string was written (an absolute output position) and
  // its length: the next entry starts there and is one byte longer.
  uint64_t previousOffset = 0;
  uint16_t previousLength = 0;
  // The window: windowBase is the absolute output position of its first byte,
  // windowFill the number of bytes it holds.
  uint64_t windowBase = 0;
  uint32_t windowFill = 0;
  // The table (offset, length, prefix, last and first byte of each code's
  // string) and the window, allocated when the decoder first starts and owned
  // by this record.
  ByteBuffer table;
  ByteBuffer window;
};

// Decodes from block[position] on (block holds `length` bytes) into `out`
// (capacity bytes, more than 4096), writing from out[0]. Returns the number
// of bytes written. `position` is advanced past the bytes used; after the end
// code it is set to `length`. The caller calls again with the same block while
// the position is short of `length` or state.stoppedForRoom is set, and the
// status is Running; then it calls with the next sub-block at position 0.
//
// Data that does not open with a clear code is decoded as if it did, and a
// full table without a clear code goes on decoding with the table as it is
// (the "deferred clear" of other decoders).
uint16_t DecodeGifLzw(GifLzwState& state, const uint8_t* block, uint8_t* out, uint8_t length,
                      uint8_t minCodeSize, uint8_t& position, uint16_t capacity, GifLzwStatus& status);

}  // namespace kestrav
