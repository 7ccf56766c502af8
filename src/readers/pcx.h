// PCX reader pieces that tests drive directly: the header record, its
// recognition and check, and the run-length decoder of one scan line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "base/common.h"
#include "io/input.h"

namespace kestrav {

constexpr size_t kPcxHeaderBytes = 68;  // the part of the 128-byte header that is used

struct PcxHeader {
  uint8_t manufacturer = 0;
  uint8_t version = 0;
  uint8_t encoding = 0;
  uint8_t bitsPerPlane = 0;
  uint16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  uint8_t palette[48] = {};  // the 16-colour header palette
  uint8_t planes = 0;
  uint16_t bytesPerLine = 0;

  // Picture size in 16-bit arithmetic; 0 or less for a maximum below its minimum.
  int16_t Width() const { return static_cast<int16_t>(xMax - xMin + 1); }
  int16_t Height() const { return static_cast<int16_t>(yMax - yMin + 1); }
  uint16_t TotalBits() const { return static_cast<uint16_t>(bitsPerPlane * planes); }
};

// Parses the first 68 header bytes; false when fewer are given.
bool ParsePcxHeader(const uint8_t* bytes, size_t size, PcxHeader& h);

// Whether the first `size` header bytes (as many as the file has, up to 3) can
// start a PCX file: manufacturer 0x0A, version 0, 2, 3, 4 or 5, encoding 0 or 1.
// A first byte of 0x0A alone also starts a Targa file with a 10-byte ID.
bool PcxSignatureMatches(const uint8_t* bytes, size_t size);

// The two colours of a 1 bit x 1 plane picture: header palette entries 0 and
// 1, or black and white when both entries are black (writers that leave the
// header palette empty), as netpbm reads them. Six bytes, red, green, blue.
void PcxTwoColours(const PcxHeader& h, uint8_t* rgb);

// Judges a header, in this order: an unsupported layout -8, encoding 0 -10 or
// unknown -11, a width or height of 0 or less -9 (also a colour row of more than
// 65535 bytes), bytes per line shorter than one plane's row -4, and colour
// output of a bilevel picture whose two colours are grays -6. Otherwise 0.
ResultCode CheckPcxHeader(const PcxHeader& h, uint16_t colourFlags);

// The run-length decoder: its byte source carries over from one scan line to
// the next; a run never does.
struct PcxLineDecoder {
  ByteSource source;          // over the reader's input buffer
  bool sawLiteralC0 = false;  // a 0xC0 byte (a run of 0) was taken as data
};

// Decodes one scan line of `lineBytes` bytes (all planes) into `line`.
// Returns 0, or 1 when the input ended first (the rest of `line` is unchanged).
ResultCode DecodePcxLine(PcxLineDecoder& d, uint8_t* line, uint32_t lineBytes);

}  // namespace kestrav
