#include "encode/fax.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "encode/bit_packer.h"
#include "encode/t4_codes.h"

namespace kestrav {

namespace {

constexpr uint32_t kLongestMakeUp = 2560;
constexpr int kLongestMakeUpIndex = 103;

struct RunWriter {
  BitPacker bits;
  void Code(int index, bool white) {
    const T4Code& c = kT4Codes[index];
    if (white)
      bits.Put(c.white, c.whiteLength);
    else
      bits.Put(c.black, c.blackLength);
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
  void Drain(uint32_t& run, bool white) {
    while (run >= kLongestMakeUp) {
      Code(kLongestMakeUpIndex, white);
      run -= kLongestMakeUp;
    }
  }
};

// The 64 pixels from byte `at` on, most significant bit first, with the
// bytes at and past `end` (the end of the source) read as 0.
inline uint64_t PixelsAt(const uint8_t* p, uint32_t at, uint32_t end) {
  uint64_t v = 0;
  if (end - at >= 8) {
    std::memcpy(&v, p + at, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
  }
  for (uint32_t k = 0; at + k < end; ++k) v |= uint64_t(p[at + k]) << (56 - 8 * k);
  return v;
}

}  // namespace

uint32_t FaxEncode(FaxState& s, const uint8_t* source, uint8_t* dest, uint32_t count,
                   uint16_t rowBytes, EncodeMode mode) {
  RunWriter w{BitPacker{dest, s.bits, s.pending}};
  uint32_t bits = 0, pending = 0;
  if (mode == EncodeFinish) {
    if (s.bytesDone != 0) w.Run(s.run, s.white);
    w.bits.Put(0, 12);
    w.bits.Flush();
    s = FaxState{};
    return static_cast<uint32_t>(w.bits.out - dest);
  }
  if (mode != EncodeData || count == 0 || rowBytes == 0) return 0;

  bool white = s.white;
  uint32_t run = s.run;
  uint32_t done = s.bytesDone;
  uint32_t at = 0;  // the byte of the source the scan is in
  while (at < count) {
    if (done == 0) {
      // A row starts with the colour of its first pixel; a row that begins
      // black begins with a white run of length 0.
      white = (source[at] & 0x80) != 0;
      run = 0;
      if (!white) w.Code(0, true);
    }
    // The part of the row in this call: bits [bit, endBit) of the source. The
    // pixels past it are read but never counted.
    uint32_t end = at + std::min<uint32_t>(count - at, rowBytes - done);
    uint64_t bit = uint64_t(at) * 8, endBit = uint64_t(end) * 8;
    uint64_t flip = white ? ~uint64_t(0) : 0;  // makes the current colour 0 bits
    while (bit < endBit) {
      uint32_t byte = static_cast<uint32_t>(bit >> 3), shift = static_cast<uint32_t>(bit & 7);
      uint64_t other = (PixelsAt(source, byte, count) ^ flip) << shift;
      uint64_t left = endBit - bit;
      uint32_t same = other ? static_cast<uint32_t>(std::countl_zero(other)) : 64 - shift;
      if (same >= left) {
        run += static_cast<uint32_t>(left);
        bit = endBit;
        break;
      }
      run += same;
      bit += same;
      if (other) {
        // A pixel of the other colour: the run ends here.
        w.Run(run, white);
        white = !white;
        flip = ~flip;
        run = 0;
      } else {
        w.Drain(run, white);
      }
    }
    done += end - at;
    at = end;
    if (done >= rowBytes) {
      w.Run(run, white);
      done = 0;
      run = 0;
    }
  }
  w.Drain(run, white);
  s.white = white;
  s.run = static_cast<uint16_t>(run);
  s.bytesDone = static_cast<uint16_t>(done);
  w.bits.Save(bits, pending);
  s.bits = bits;
  s.pending = static_cast<uint16_t>(pending);
  return static_cast<uint32_t>(w.bits.out - dest);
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
