// Input services shared by the readers: counted reads with a uniform
// end-of-file report, the buffered input window, seek/tell and byte reversal.
#pragma once

#include <cstdint>
#include <cstdio>

#include "io/buffer.h"
#include "io/common.h"

namespace kestrav {

// Reads up to `count` bytes; `count` receives the number read. Returns 0 (all
// read, or count 0), 1 (the file ended after some bytes) or -5 (none read, or
// the file was already at its end).
ResultCode ReadInput(uint8_t* buffer, FILE* file, uint16_t& count);

// A large input buffer that hands out row-sized windows without copying.
// The window never straddles the buffer's end: a short remainder is slid to the
// front and the buffer refilled behind it.
struct InputWindow {
  ByteBuffer* buffer = nullptr;  // the reader's input buffer (from SetupBuffers)
  uint16_t fill = 0;             // InputWindowFill: valid bytes in the buffer
  uint16_t position = 0;         // offset of the next window in the buffer

  // Before the first window: fill and position at the buffer's size, which
  // makes the first call read the buffer full.
  void Reset(ByteBuffer& buf) {
    buffer = &buf;
    fill = position = static_cast<uint16_t>(buf.size());
  }
};

// Sets `window` to the next `want` bytes and returns 0, or returns 1 at the
// end of the data (`window` unchanged). `want` must not exceed the buffer.
ResultCode NextInputWindow(uint16_t want, const uint8_t*& window, InputWindow& state, FILE* file);
// The same, with a writable window (readers convert rows in place).
ResultCode NextInputWindow(uint16_t want, uint8_t*& window, InputWindow& state, FILE* file);

int SeekInput(FILE* file, int32_t offset, int origin);
int32_t TellInput(FILE* file);

// Reverses n bytes in place.
void ReverseBytes(uint8_t* bytes, uint16_t n);

}  // namespace kestrav
