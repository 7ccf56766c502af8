// The plain Modified Huffman encoder the fast one replaced, kept as the
// reference its output is compared with: it walks mixed bytes bit by bit and
// writes one byte at a time, with the same bytes per call.
#pragma once

#include <cstdint>
#include <vector>

#include "encode/t4_codes.h"

namespace kestrav::test {

struct ReferenceFax {
  bool white = true;
  uint32_t run = 0;
  uint32_t bytesDone = 0;
  uint32_t bits = 0;
  uint32_t pending = 0;
  std::vector<uint8_t>* out = nullptr;

  void Put(uint32_t value, uint32_t width) {
    bits = (bits << width) | value;
    pending += width;
    while (pending >= 8) {
      pending -= 8;
      out->push_back(static_cast<uint8_t>(bits >> pending));
    }
    bits &= (1u << pending) - 1;
  }
  void Code(int index, bool w) {
    const T4Code& c = kT4Codes[index];
    if (w)
      Put(c.white, c.whiteLength);
    else
      Put(c.black, c.blackLength);
  }
  void Run(uint32_t n, bool w) {
    while (n >= 2560) {
      Code(103, w);
      n -= 2560;
    }
    if (n >= 64) {
      Code(static_cast<int>(n / 64 + 63), w);
      n %= 64;
    }
    Code(static_cast<int>(n), w);
  }
  void Drain() {
    while (run >= 2560) {
      Code(103, white);
      run -= 2560;
    }
  }
  void BeginRow(uint8_t first) {
    white = (first & 0x80) != 0;
    run = 0;
    if (!white) Code(0, true);
  }

  // Appends the bytes one data call writes.
  void Data(const uint8_t* source, uint32_t count, uint32_t rowBytes, std::vector<uint8_t>& dest) {
    out = &dest;
    if (count == 0 || rowBytes == 0) return;
    if (bytesDone == 0) BeginRow(source[0]);
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t b = source[i];
      for (int bit = 7; bit >= 0; --bit) {
        bool w = ((b >> bit) & 1) != 0;
        if (w == white) {
          ++run;
        } else {
          Run(run, white);
          white = w;
          run = 1;
        }
      }
      Drain();
      if (++bytesDone >= rowBytes) {
        Run(run, white);
        bytesDone = 0;
        run = 0;
        if (i + 1 < count) BeginRow(source[i + 1]);
      }
    }
  }

  // Appends the bytes of the finishing call.
  void Finish(std::vector<uint8_t>& dest) {
    out = &dest;
    if (bytesDone != 0) Run(run, white);
    Put(0, 12);
    if (pending > 0) dest.push_back(static_cast<uint8_t>(bits << (8 - pending)));
    *this = ReferenceFax{};
  }
};

}  // namespace kestrav::test
