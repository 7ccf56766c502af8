#include "readers/gif_lzw.h"

#include <cstring>

#include "io/input.h"

namespace kestrav {

namespace {

constexpr uint16_t kNoPrefix = 0xFFFF;
constexpr uint16_t kMaxCodeSize = 12;

// The table block holds a prefix and a suffix (16 bits each) per code.
uint16_t* Entries(GifLzwState& s) { return reinterpret_cast<uint16_t*>(s.table.data()); }
uint16_t& Prefix(GifLzwState& s, uint16_t code) { return Entries(s)[2u * code]; }
uint16_t& Suffix(GifLzwState& s, uint16_t code) { return Entries(s)[2u * code + 1]; }

uint16_t EndCode(const GifLzwState& s) { return static_cast<uint16_t>(s.clearCode + 1); }

// Back to the roots: every entry above the end code is emptied.
void ResetTable(GifLzwState& s) {
  uint16_t first = static_cast<uint16_t>(EndCode(s) + 1);
  if (first < kGifLzwTableSize)
    std::memset(&Prefix(s, first), 0xFF, (kGifLzwTableSize - first) * 2u * sizeof(uint16_t));
  s.lastCode = EndCode(s);
  s.codeSize = static_cast<uint16_t>(s.minCodeSize + 1);
}

// Takes the next code from the accumulator, filling it from the block; false
// when the block ends first (the bits read so far stay for the next call).
bool ReadCode(GifLzwState& s, const uint8_t* block, uint8_t length, uint8_t& position, uint16_t& code) {
  while (s.bitCount < s.codeSize) {
    if (position >= length) return false;
    s.accumulator |= static_cast<uint32_t>(block[position++]) << s.bitCount;
    s.bitCount = static_cast<uint16_t>(s.bitCount + 8);
  }
  code = static_cast<uint16_t>(s.accumulator & ((1u << s.codeSize) - 1));
  s.accumulator >>= s.codeSize;
  s.bitCount = static_cast<uint16_t>(s.bitCount - s.codeSize);
  return true;
}

// The first byte of a code's string, without walking it: entries are added in
// code order, and entry k - 1 holds as its suffix the first byte of the code
// from which entry k's string was made.
uint16_t FirstByte(GifLzwState& s, uint16_t code) {
  if (code > s.clearCode + 2) return Suffix(s, static_cast<uint16_t>(code - 1));
  if (code == s.clearCode + 2) return Prefix(s, code);
  return Suffix(s, code);
}

// Writes a code's string at out[written]: the walk goes last byte first along
// the prefixes and is then reversed. It ends at a one-byte string, after the
// longest possible string (a corrupt table may link back on itself), or at
// the end of the buffer.
void WriteString(GifLzwState& s, uint16_t code, uint8_t* out, uint16_t capacity, uint16_t& written) {
  uint16_t n = 0;
  for (;;) {
    if (written + n >= capacity || n >= kGifLzwMaxString) break;
    out[written + n] = static_cast<uint8_t>(Suffix(s, code));
    ++n;
    uint16_t prefix = Prefix(s, code);
    if (prefix == kNoPrefix || prefix >= kGifLzwTableSize) break;
    code = prefix;
  }
  ReverseBytes(out + written, n);
  written = static_cast<uint16_t>(written + n);
}

void AddEntry(GifLzwState& s, uint16_t prefix, uint16_t suffix, GifLzwStatus& status) {
  if (s.lastCode >= kGifLzwTableSize - 1) {
    status = GifLzwCorrupt;
    return;
  }
  ++s.lastCode;
  Prefix(s, s.lastCode) = prefix;
  Suffix(s, s.lastCode) = suffix;
  // The code grows by one bit when the next free code reaches 2^size.
  if (2048 % (s.lastCode + 1) == 0 && s.codeSize < kMaxCodeSize) ++s.codeSize;
}

void PutByte(uint8_t* out, uint16_t capacity, uint16_t& written, uint16_t value) {
  if (written < capacity) out[written++] = static_cast<uint8_t>(value);
}

// Sets up the decoder for an image; false when it cannot start.
bool Start(GifLzwState& s, uint8_t minCodeSize, GifLzwStatus& status) {
  if (minCodeSize > kGifLzwMaxMinCodeSize) {
    status = GifLzwCorrupt;
    return false;
  }
  if (s.table.empty() && !s.table.Allocate(kGifLzwTableSize * 2u * sizeof(uint16_t))) {
    status = GifLzwNoMemory;
    return false;
  }
  s.started = true;
  s.openingPending = true;
  s.firstCodePending = false;
  s.accumulator = 0;
  s.bitCount = 0;
  s.minCodeSize = minCodeSize;
  s.clearCode = static_cast<uint16_t>(1u << minCodeSize);
  s.previousCode = 0;
  for (uint16_t code = 0; code <= EndCode(s); ++code) {
    Prefix(s, code) = kNoPrefix;
    Suffix(s, code) = code;
  }
  ResetTable(s);
  return true;
}

}  // namespace

uint16_t DecodeGifLzw(GifLzwState& s, const uint8_t* block, uint8_t* out, uint8_t length, uint8_t minCodeSize,
                      uint8_t& position, uint16_t capacity, GifLzwStatus& status) {
  s.stoppedForRoom = false;
  if (status != GifLzwRunning) return 0;
  if (!s.started && !Start(s, minCodeSize, status)) return 0;

  uint16_t code = 0;
  // The data must open with a clear code; one that the block holds only in
  // part is completed from the next block like any other code.
  if (s.openingPending) {
    if (!ReadCode(s, block, length, position, code)) return 0;
    if (code != s.clearCode) {
      status = GifLzwCorrupt;
      return 0;
    }
    s.openingPending = false;
    s.firstCodePending = true;
  }

  // Headroom for the longest output of one code.
  const uint16_t limit = capacity > kGifLzwMaxString ? static_cast<uint16_t>(capacity - kGifLzwMaxString) : 0;
  uint16_t written = 0;
  while (ReadCode(s, block, length, position, code)) {
    if (code == EndCode(s)) {
      status = GifLzwEndCode;
      s.started = false;
      break;
    }
    if (code == s.clearCode) {
      // Also a clear code right after a clear code only resets again.
      ResetTable(s);
      s.firstCodePending = true;
      continue;
    }
    if (s.firstCodePending) {
      // A single byte, no table look-up, no entry.
      s.firstCodePending = false;
      PutByte(out, capacity, written, code);
    } else if (code <= s.lastCode) {
      WriteString(s, code, out, capacity, written);
      AddEntry(s, s.previousCode, FirstByte(s, code), status);
    } else {
      // A code not yet in the table: the previous string and its own first byte.
      uint16_t first = FirstByte(s, s.previousCode);
      WriteString(s, s.previousCode, out, capacity, written);
      PutByte(out, capacity, written, first);
      AddEntry(s, s.previousCode, first, status);
    }
    s.previousCode = code;
    if (status == GifLzwCorrupt) break;
    if (written >= limit) {
      s.stoppedForRoom = true;
      break;
    }
  }
  if (status == GifLzwEndCode) position = length;
  return written;
}

}  // namespace kestrav
