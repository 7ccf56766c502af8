// Binary PBM/PGM/PPM: the header record and its check.
#pragma once

#include <cstdint>

#include "base/common.h"

namespace kestrav {

enum class PnmKind : uint16_t { Pbm = 0, Pgm = 1, Ppm = 2 };  // magic P4, P5, P6

struct PnmHeader {
  PnmKind kind = PnmKind::Pgm;
  int width = 0;     // as read (a 16-bit value in a valid file)
  int height = 0;
  int maxValue = 1;  // PBM has none and takes 1
};

}  // namespace kestrav
