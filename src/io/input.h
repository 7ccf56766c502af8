// Input services shared by the readers: counted reads with a uniform
// end-of-file report, the buffered input window and the single-byte source
// over the same buffer, seek/tell and byte reversal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/buffer.h"
#include "base/common.h"

namespace kestrav {

// Size of every reader's input buffer, and so the longest row an input
// window can hand out.
constexpr uint16_t kInputWindowSize = 63000;

// Reads up to `count` bytes; `count` receives the number read. Returns 0 (all
// read, or count 0), 1 (the file ended after some bytes) or -5 (none read, or
// the file was already at its end).
ResultCode ReadInput(uint8_t* buffer, FILE* file, uint16_t& count);

// A large input buffer that hands out row-sized windows without copying.
// The window never straddles the buffer's end: a short remainder is slid to the
// front and the buffer refilled behind it. The buffer may be larger than
// kInputWindowSize (a reader that reads much gives it a larger one to read in
// fewer, larger pieces); the windows stay within kInputWindowSize.
struct InputWindow {
  ByteBuffer* buffer = nullptr;  // the reader's input buffer (from SetupBuffers, or its own)
  uint32_t fill = 0;             // InputWindowFill: valid bytes in the buffer
  uint32_t position = 0;         // offset of the next window in the buffer

  // Before the first window: fill and position at the buffer's size, which
  // makes the first call read the buffer full.
  void Reset(ByteBuffer& buf) {
    buffer = &buf;
    fill = position = static_cast<uint32_t>(buf.size());
  }
};

// Sets `window` to the next `want` bytes and returns 0, or returns 1 at the
// end of the data (`window` unchanged). `want` must not exceed the buffer.
ResultCode NextInputWindow(uint16_t want, const uint8_t*& window, InputWindow& state, FILE* file);
// The same, with a writable window (readers convert rows in place).
ResultCode NextInputWindow(uint16_t want, uint8_t*& window, InputWindow& state, FILE* file);

// Hands out the input one byte at a time from the reader's input buffer.
// Whenever the buffer is used up it is refilled from its start with at most
// `fill` bytes (fill receives the count read); a refill that yields no byte is
// the end of the input, and every later call reports it again.
struct ByteSource {
  FILE* file = nullptr;
  uint8_t* buffer = nullptr;
  uint16_t fill = 0;
  uint16_t position = 0;
  bool ended = false;

  // Before the first byte: fill and position at the buffer's size, so that
  // the first call reads the buffer full.
  void Reset(FILE* in, ByteBuffer& buf) {
    file = in;
    buffer = buf.data();
    fill = position = static_cast<uint16_t>(buf.size());
    ended = false;
  }

  // False at the end of the input.
  bool Next(uint8_t& byte) {
    if (position >= fill) {
      if (ended) return false;
      uint16_t n = fill;
      ReadInput(buffer, file, n);
      fill = n;
      position = 0;
      if (n == 0) {
        ended = true;
        return false;
      }
    }
    byte = buffer[position++];
    return true;
  }

  // Copies up to `n` bytes to `out` a buffer's worth at a time (memcpy, not a
  // call per byte) and returns how many it copied: fewer only at the end of
  // the input.
  uint32_t Take(uint8_t* out, uint32_t n) {
    uint32_t done = 0;
    while (done < n) {
      if (position >= fill) {
        uint8_t first;
        if (!Next(first)) break;
        out[done++] = first;
        continue;
      }
      uint32_t part = fill - position;
      if (part > n - done) part = n - done;
      std::memcpy(out + done, buffer + position, part);
      position = static_cast<uint16_t>(position + part);
      done += part;
    }
    return done;
  }
};

int SeekInput(FILE* file, int32_t offset, int origin);
int32_t TellInput(FILE* file);

// Reverses n bytes in place.
void ReverseBytes(uint8_t* bytes, uint16_t n);

}  // namespace kestrav
