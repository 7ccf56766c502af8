#include "readers/gif_lzw.h"

#include <cstring>

namespace kestrav {

namespace {

constexpr uint16_t kMaxCodeSize = 12;

// The table block: five arrays of kGifLzwTableSize entries each.
constexpr size_t kOffsetsAt = 0;                                      // uint64_t
constexpr size_t kLengthsAt = kOffsetsAt + kGifLzwTableSize * 8u;     // uint16_t
constexpr size_t kPrefixesAt = kLengthsAt + kGifLzwTableSize * 2u;    // uint16_t
constexpr size_t kLastBytesAt = kPrefixesAt + kGifLzwTableSize * 2u;  // uint8_t
constexpr size_t kFirstBytesAt = kLastBytesAt + kGifLzwTableSize;     // uint8_t
constexpr size_t kTableBytes = kFirstBytesAt + kGifLzwTableSize;

// The table's arrays, taken once per call.
struct Table {
  uint64_t* offset;    // absolute output position of the string's latest copy
  uint16_t* length;    // 1 for a root, 0 for the clear and end codes
  uint16_t* prefix;    // the code of the string without its last byte
  uint8_t* lastByte;
  uint8_t* firstByte;
};

Table TableOf(GifLzwState& s) {
  uint8_t* b = s.table.data();
  return {reinterpret_cast<uint64_t*>(b + kOffsetsAt), reinterpret_cast<uint16_t*>(b + kLengthsAt),
          reinterpret_cast<uint16_t*>(b + kPrefixesAt), b + kLastBytesAt, b + kFirstBytesAt};
}

uint16_t EndCode(const GifLzwState& s) { return static_cast<uint16_t>(s.clearCode + 1); }

// Back to the roots: the entries above the end code are no longer read.
void ResetTable(GifLzwState& s) {
  s.lastCode = EndCode(s);
  s.codeSize = static_cast<uint16_t>(s.minCodeSize + 1);
  s.firstCodePending = true;
}

// Sets up the decoder for an image; false when it cannot start.
bool Start(GifLzwState& s, uint8_t minCodeSize, GifLzwStatus& status) {
  if (minCodeSize > kGifLzwMaxMinCodeSize) {
    status = GifLzwCorrupt;
    return false;
  }
  if ((s.table.empty() && !s.table.Allocate(kTableBytes)) ||
      (s.window.empty() && !s.window.Allocate(kGifLzwWindowSize))) {
    status = GifLzwNoMemory;
    return false;
  }
  std::memset(s.table.data(), 0, kTableBytes);
  s.started = true;
  s.accumulator = 0;
  s.bitCount = 0;
  s.minCodeSize = minCodeSize;
  s.clearCode = static_cast<uint16_t>(1u << minCodeSize);
  s.previousCode = 0;
  s.previousOffset = 0;
  s.previousLength = 0;
  s.windowBase = 0;
  s.windowFill = 0;
  Table t = TableOf(s);
  for (uint16_t code = 0; code < s.clearCode; ++code) {
    t.length[code] = 1;
    t.prefix[code] = code;
    t.lastByte[code] = static_cast<uint8_t>(code);
    t.firstByte[code] = static_cast<uint8_t>(code);
  }
  // Data that does not open with a clear code starts as if it did.
  ResetTable(s);
  return true;
}

// Writes the string of table entry `code` at dst, the window position of
// absolute output position `here`: one copy from its latest place in the
// window, or, when that has left the window, the bytes from its prefix chain
// last first, back to an entry of the same remaining length still in the
// window. The walk takes at most the string's length in steps whatever the
// chain holds.
void WriteEntry(const Table& t, const uint8_t* window, uint64_t base, uint16_t code, uint8_t* dst, uint64_t here) {
  const uint16_t n = t.length[code];
  uint16_t remaining = n;
  uint16_t c = code;
  for (;;) {
    if (remaining <= 1) {
      dst[0] = t.firstByte[code];
      break;
    }
    if (t.length[c] == remaining && t.offset[c] >= base) {
      std::memcpy(dst, window + (t.offset[c] - base), remaining);
      break;
    }
    dst[--remaining] = t.lastByte[c];
    c = t.prefix[c];
  }
  t.offset[code] = here;
}

}  // namespace

uint16_t DecodeGifLzw(GifLzwState& s, const uint8_t* block, uint8_t* out, uint8_t length, uint8_t minCodeSize,
                      uint8_t& position, uint16_t capacity, GifLzwStatus& status) {
  s.stoppedForRoom = false;
  if (status != GifLzwRunning) return 0;
  if (capacity <= kGifLzwMaxString) {
    status = GifLzwCorrupt;
    return 0;
  }
  if (!s.started && !Start(s, minCodeSize, status)) return 0;

  // Room in the window for everything this call can write.
  uint8_t* window = s.window.data();
  if (s.windowFill + capacity > kGifLzwWindowSize) {
    const uint32_t keep = kGifLzwWindowSize / 2;
    std::memmove(window, window + (s.windowFill - keep), keep);
    s.windowBase += s.windowFill - keep;
    s.windowFill = keep;
  }
  const Table t = TableOf(s);
  const uint64_t base = s.windowBase;
  const uint32_t start = s.windowFill;
  uint32_t fill = start;
  // Headroom for the longest output of one code.
  const uint32_t limit = static_cast<uint32_t>(capacity - kGifLzwMaxString);
  const uint16_t endCode = EndCode(s);

  uint64_t acc = s.accumulator;
  uint16_t bits = s.bitCount;
  for (;;) {
    if (bits < s.codeSize) {
      while (bits <= 56 && position < length) {
        acc |= static_cast<uint64_t>(block[position++]) << bits;
        bits = static_cast<uint16_t>(bits + 8);
      }
      // The block ends first: the bits read so far stay for the next call.
      if (bits < s.codeSize) break;
    }
    const uint16_t code = static_cast<uint16_t>(acc & ((1u << s.codeSize) - 1));
    acc >>= s.codeSize;
    bits = static_cast<uint16_t>(bits - s.codeSize);

    if (code == endCode) {
      status = GifLzwEndCode;
      s.started = false;
      break;
    }
    if (code == s.clearCode) {
      // Also a clear code right after a clear code only resets again.
      ResetTable(s);
      continue;
    }
    const uint64_t here = base + fill;
    uint8_t* dst = window + fill;
    uint16_t n = 1;
    uint16_t written = code;
    if (s.firstCodePending) {
      // A single byte, no table look-up, no entry.
      s.firstCodePending = false;
      dst[0] = static_cast<uint8_t>(code);
    } else {
      if (code <= s.lastCode) {
        if (code < s.clearCode) {
          dst[0] = static_cast<uint8_t>(code);
        } else {
          WriteEntry(t, window, base, code, dst, here);
          n = t.length[code];
        }
      } else {
        // A code not yet in the table: the previous string and its own first
        // byte, which is what the entry about to be made holds.
        n = static_cast<uint16_t>(s.previousLength + 1);
        std::memcpy(dst, window + (s.previousOffset - base), s.previousLength);
        dst[s.previousLength] = dst[0];
      }
      // The new entry: the previous string and the first byte written now.
      // A full table takes no more entries and keeps its code size.
      if (s.lastCode < kGifLzwTableSize - 1) {
        const uint16_t k = ++s.lastCode;
        t.offset[k] = s.previousOffset;
        t.length[k] = static_cast<uint16_t>(s.previousLength + 1);
        t.prefix[k] = s.previousCode;
        t.lastByte[k] = dst[0];
        t.firstByte[k] = window[s.previousOffset - base];
        // The code grows by one bit when the next free code reaches 2^size.
        const uint16_t next = static_cast<uint16_t>(k + 1);
        if ((next & k) == 0 && next <= 2048 && s.codeSize < kMaxCodeSize) ++s.codeSize;
        if (code > k - 1u) written = k;
      }
    }
    s.previousCode = written;
    s.previousOffset = here;
    s.previousLength = n;
    fill += n;
    if (fill - start >= limit) {
      s.stoppedForRoom = true;
      break;
    }
  }
  s.accumulator = acc;
  s.bitCount = bits;
  s.windowFill = fill;
  const uint16_t produced = static_cast<uint16_t>(fill - start);
  std::memcpy(out, window + start, produced);
  if (status == GifLzwEndCode) position = length;
  return produced;
}

}  // namespace kestrav
