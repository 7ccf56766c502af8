#include "encode/fax.h"

#include <algorithm>

#include "encode/t4_codes.h"

namespace kestrav {

namespace {

constexpr uint16_t kLongestMakeUp = 2560;
constexpr int kLongestMakeUpIndex = 103;

struct BitWriter {
  FaxState& s;
  uint8_t* out;
  void Put(uint32_t value, uint16_t width) {
    s.bits = (s.bits << width) | value;
    s.pending = static_cast<uint16_t>(s.pending + width);
    while (s.pending >= 8) {
      s.pending = static_cast<uint16_t>(s.pending - 8);
      *out++ = static_cast<uint8_t>(s.bits >> s.pending);
    }
    s.bits &= (1u << s.pending) - 1;
  }
  void Code(int index, bool white) {
    const T4Code& c = kT4Codes[index];
    if (white)
      Put(c.white, c.whiteLength);
    else
      Put(c.black, c.blackLength);
  }
  // A run: make-up codes of 2560 while it is that long, one make-up code for
  // the multiple of 64, and always one terminating code.
  void Run(uint32_t n, bool white) {
    while (n >= kLongestMakeUp) {
      Code(kLongestMakeUpIndex, white);
      n -= kLongestMakeUp;
    }
    if (n >= 64) {
      Code(static_cast<int>(n / 64 + 63), white);
      n %= 64;
    }
    Code(static_cast<int>(n), white);
  }
  // A long run's first 2560 pixels always make the same code, so they are
  // written as soon as they are counted; the rest of the run stays pending.
  void Drain() {
    while (s.run >= kLongestMakeUp) {
      Code(kLongestMakeUpIndex, s.white);
      s.run = static_cast<uint16_t>(s.run - kLongestMakeUp);
    }
  }
  // Starts a row: its colour is its first pixel's, and a row that begins
  // black begins with a white run of length 0.
  void BeginRow(uint8_t first) {
    s.white = (first & 0x80) != 0;
    s.run = 0;
    if (!s.white) Code(0, true);
  }
};

}  // namespace

uint32_t FaxEncode(FaxState& s, const uint8_t* source, uint8_t* dest, uint32_t count,
                   uint16_t rowBytes, EncodeMode mode) {
  BitWriter w{s, dest};
  if (mode == EncodeFinish) {
    if (s.bytesDone != 0) w.Run(s.run, s.white);
    w.Put(0, 12);
    if (s.pending > 0) *w.out++ = static_cast<uint8_t>(s.bits << (8 - s.pending));
    s = FaxState{};
    return static_cast<uint32_t>(w.out - dest);
  }
  if (mode != EncodeData || count == 0 || rowBytes == 0) return 0;

  if (s.bytesDone == 0) w.BeginRow(source[0]);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t b = source[i];
    const uint8_t same = s.white ? 0xFF : 0x00;
    if (b == same) {
      s.run = static_cast<uint16_t>(s.run + 8);
    } else if (b == static_cast<uint8_t>(~same)) {
      w.Run(s.run, s.white);
      s.white = !s.white;
      s.run = 8;
    } else {
      for (int bit = 7; bit >= 0; --bit) {
        bool white = ((b >> bit) & 1) != 0;
        if (white == s.white) {
          ++s.run;
        } else {
          w.Run(s.run, s.white);
          s.white = white;
          s.run = 1;
        }
      }
    }
    w.Drain();
    if (++s.bytesDone >= rowBytes) {
      w.Run(s.run, s.white);
      s.bytesDone = 0;
      s.run = 0;
      if (i + 1 < count) w.BeginRow(source[i + 1]);
    }
  }
  return static_cast<uint32_t>(w.out - dest);
}

uint32_t FaxMaxOutput(uint32_t count) {
  // Single pixels of alternating colour cost 4.5 bits each (white 6, black
  // 3), and a row that begins black 8 bits more for its white run of length
  // 0: at worst 44 bits for a byte that is a whole row. A run carried from
  // the call before (below 2560 pixels: at most a make-up and a terminating
  // code, 25 bits) and 7 pending bits come on top. The finishing call writes
  // at most such a run, twelve 0 bits and the pending bits (6 bytes).
  uint64_t bits = 44 * uint64_t(count) + 25 + 7;
  uint64_t size = std::max<uint64_t>(bits / 8 + 1, 6);
  return static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
}

}  // namespace kestrav
