// PBM/PGM/PPM (binary P4-P6 and plain P1-P3) and PAM (P7): the header record,
// its check and the sample scale, exposed so that tests can drive them.
#pragma once

#include <cstdint>

#include "base/common.h"

namespace kestrav {

// What the picture is: bilevel, gray or RGB (PAM's BLACKANDWHITE is a gray
// picture of maxval 1).
enum class PnmKind : uint16_t { Pbm = 0, Pgm = 1, Ppm = 2 };

struct PnmHeader {
  PnmKind kind = PnmKind::Pgm;
  bool plain = false;   // P1, P2, P3: samples as decimal text
  bool pam = false;     // P7
  bool alpha = false;   // PAM tuple types ending in _ALPHA
  int width = 0;        // as read (a 16-bit value in a valid file)
  int height = 0;
  int maxValue = 1;     // PBM has none and takes 1
  int depth = 1;        // samples a pixel, alpha included
};

// Judges a parsed header: maxval 1 to 65535 (-12), a PAM depth that fits its
// tuple type (-3), then a width or height that is not a positive 16-bit
// value, or an RGB row longer than the input window (-9). Otherwise 0.
ResultCode CheckPnmHeader(const PnmHeader& header);

// A sample of 0..maxValue scaled to 0..255: v x 255 / maxValue, rounded; a
// sample above maxValue reads as maxValue.
inline uint8_t PnmSampleTo8(uint32_t v, uint32_t maxValue) {
  if (v > maxValue) v = maxValue;
  return static_cast<uint8_t>((v * 255u + maxValue / 2) / maxValue);
}

}  // namespace kestrav
