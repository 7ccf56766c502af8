// The Modified Huffman encoder the change lists replaced, kept as the
// reference their output is compared with: it walks each row 64 pixels at a
// time, finds the changes in a word one by one with count-leading-zeros and
// writes the codes through the shared bit packer, a word at a time. The
// same contract as FaxEncode (4 bytes of room past the output).
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "encode/bit_packer.h"
#include "encode/fax.h"
#include "encode/t4_codes.h"

namespace kestrav::test {

namespace reference_fax_words {

inline constexpr uint32_t kLongestMakeUp = 2560;
inline constexpr int kLongestMakeUpIndex = 103;

// The codes of each colour as (value, length), indexed as kT4Codes:
// [0] black, [1] white.
struct ColourCode {
  uint16_t value;
  uint16_t length;
};
struct ColourCodeTable {
  ColourCode codes[2][kT4CodeCount];
  constexpr ColourCodeTable() : codes{} {
    for (int i = 0; i < kT4CodeCount; ++i) {
      codes[0][i] = {kT4Codes[i].black, kT4Codes[i].blackLength};
      codes[1][i] = {kT4Codes[i].white, kT4Codes[i].whiteLength};
    }
  }
};
inline constexpr ColourCodeTable kColourCodes;

// The whole code of every run below 2560 for each colour: the make-up code
// for its multiple of 64 (from 64 on) followed by the terminating code, at
// most 25 bits, in the low bits and its length in the top 5 (20 KB in all).
inline constexpr uint32_t kRunLengthShift = 27;
struct RunCodeTable {
  uint32_t runs[2][kLongestMakeUp];
  constexpr RunCodeTable() : runs{} {
    for (int white = 0; white < 2; ++white)
      for (uint32_t n = 0; n < kLongestMakeUp; ++n) {
        const ColourCode& term = kColourCodes.codes[white][n % 64];
        uint32_t value = term.value, length = term.length;
        if (n >= 64) {
          const ColourCode& makeUp = kColourCodes.codes[white][n / 64 + 63];
          value |= uint32_t(makeUp.value) << term.length;
          length += makeUp.length;
        }
        runs[white][n] = value | length << kRunLengthShift;
      }
  }
};
inline constexpr RunCodeTable kRunCodes;

struct RunWriter {
  BitPacker bits;
  void Code(int index, uint32_t white) {
    const ColourCode& c = kColourCodes.codes[white][index];
    bits.PutStoring(c.value, c.length);
  }
  // A run: make-up codes of 2560 while it is that long, one make-up code for
  // the multiple of 64, and always one terminating code.
  void Run(uint32_t n, uint32_t white) {
    Drain(n, white);
    const uint32_t c = kRunCodes.runs[white][n];
    bits.PutStoring(c & ((1u << kRunLengthShift) - 1), c >> kRunLengthShift);
  }
  // A long run's first 2560 pixels always make the same code, so they are
  // written as soon as they are counted; the rest of the run stays pending.
  void Drain(uint32_t& run, uint32_t white) {
    while (run >= kLongestMakeUp) [[unlikely]] {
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

}  // namespace reference_fax_words

inline uint32_t ReferenceFaxWords(FaxState& s, const uint8_t* source, uint8_t* dest, uint32_t count,
                                  uint16_t rowBytes, EncodeMode mode) {
  using namespace reference_fax_words;
  RunWriter w{BitPacker{dest, s.bits, s.pending}};
  uint32_t bits = 0, pending = 0;
  if (mode == EncodeFinish) {
    if (s.bytesDone != 0) w.Run(s.run, s.white ? 1 : 0);
    w.bits.Put(0, 12);
    w.bits.Flush();
    s = FaxState{};
    return static_cast<uint32_t>(w.bits.out - dest);
  }
  if (mode != EncodeData || count == 0 || rowBytes == 0) return 0;

  uint32_t white = s.white ? 1 : 0;  // the colour of the current run
  uint32_t run = s.run;
  uint32_t done = s.bytesDone;
  uint32_t at = 0;  // the byte of the source the scan is in
  while (at < count) {
    if (done == 0) {
      // A row starts with the colour of its first pixel; a row that begins
      // black begins with a white run of length 0.
      white = source[at] >> 7;
      run = 0;
      if (!white) w.Code(0, 1);
    }
    // The part of the row in this call, 64 pixels at a time: the bits set in
    // `change` are the pixels whose colour differs from the pixel before.
    uint32_t end = at + std::min<uint32_t>(count - at, rowBytes - done);
    for (uint32_t word = at; word < end; word += 8) {
      uint32_t pixels = std::min<uint32_t>(end - word, 8) * 8;
      uint64_t v = PixelsAt(source, word, count);
      uint64_t change = v ^ (v >> 1 | uint64_t(white) << 63);
      if (pixels < 64) change &= ~uint64_t(0) << (64 - pixels);
      uint32_t from = 0;
      while (change != 0) {
        uint32_t to = static_cast<uint32_t>(std::countl_zero(change));
        w.Run(run + to - from, white);
        white ^= 1;
        run = 0;
        from = to;
        change ^= uint64_t(1) << 63 >> to;
      }
      run += pixels - from;
      w.Drain(run, white);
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
  s.white = white != 0;
  s.run = static_cast<uint16_t>(run);
  s.bytesDone = static_cast<uint16_t>(done);
  w.bits.Save(bits, pending);
  s.bits = bits;
  s.pending = static_cast<uint16_t>(pending);
  return static_cast<uint32_t>(w.bits.out - dest);
}

}  // namespace kestrav::test
