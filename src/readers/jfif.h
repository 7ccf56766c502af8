// JPEG/JFIF reader pieces that tests drive directly: the colour-space names of
// the description line and the check of libjpeg's output form.
#pragma once

#include <cstdint>

#include "base/common.h"

namespace kestrav {

// The name of a file's colour space (libjpeg's J_COLOR_SPACE numbering):
// 0 "Unknown", 1 "Gray", 2 "RGB", 3 "YCbCr", 4 "CMYK", 5 "YCCK"; others "Unknown".
const char* JfifColourSpaceName(int colourSpace);

// What libjpeg will deliver once decompression has started.
struct JfifOutputForm {
  int colourSpace = 0;       // out_color_space
  int colourComponents = 0;  // out_color_components
  int components = 0;        // output_components
  uint32_t width = 0;        // output_width
  uint32_t height = 0;       // output_height
};

// Gray with one component or RGB with three, else -3; /c with gray output -6;
// a picture or row larger than 16-bit counts can carry (more than 65535 pixels
// or row bytes) -9. Otherwise 0.
ResultCode CheckJfifOutput(const JfifOutputForm& form, uint16_t colourFlags);

}  // namespace kestrav
