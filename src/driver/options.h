// The parsed command line: what one run converts and how. Filled by the
// command-line step, owned by the entry point for the whole run; the readers
// get four of its words (filter, colourFlags, outputFlags, eps).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/common.h"

namespace kestrav {

// Longest input or output path kept (the record holds 255 characters and the
// terminating zero).
constexpr size_t kMaxPathLength = 255;

struct ConversionOptions {
  // bits 0-1 ColourMode (1 Gray, 2 Colour), bit 2 inversion (/i).
  uint16_t colourFlags = Gray;
  FilterType filter = Hex;
  uint16_t timing = 0;  // /t
  // bits 0-1 PaperMode, bit 2 Level-2 only, bits 3-5 icon number, bit 6
  // binary, bit 7 rotate.
  uint16_t outputFlags = 0;
  char inputPath[kMaxPathLength + 1] = {};   // as typed
  char outputPath[kMaxPathLength + 1] = {};  // given or derived
  uint16_t overwrite = 0;    // /o
  uint16_t eps = 0;          // /sEPS
  uint16_t showRatio = 0;    // /cr
  uint16_t warningsOff = 0;  // /wo
};

}  // namespace kestrav
