// JPEG/JFIF reader pieces that tests drive directly: the colour-space names of
// the description line and the check of libjpeg's output form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/common.h"

namespace kestrav {

// The most memory libjpeg may take for one file. Only whole-image buffers come
// near it: those of a progressive file hold the coefficients of every
// component (2 bytes a sample), so a colour picture of 8000 x 8000 needs 192 MB
// (4:2:0) to 384 MB (4:4:4); a header that declares more is refused with -1
// before the memory is taken.
constexpr uint32_t kJfifMemoryLimit = 1024u * 1024u * 1024u;

// Replaces that limit for the conversions that follow in this process. Only
// the fuzz harnesses lower it: the refusal then comes at a size their memory
// limit leaves room for, and the program keeps kJfifMemoryLimit.
void SetJfifMemoryLimit(uint32_t bytes);

// The most scans a file may hold (encoders write about 10 for a progressive
// picture); one with more is refused as malformed, so that a file of tiny
// scans cannot make the work grow without end.
constexpr uint32_t kJfifMaxScans = 1000;

// The name of a file's colour space (libjpeg's J_COLOR_SPACE numbering):
// 0 "Unknown", 1 "Gray", 2 "RGB", 3 "YCbCr", 4 "CMYK", 5 "YCCK"; others "Unknown".
const char* JfifColourSpaceName(int colourSpace);

// The Orientation (tag 274, values 1 to 8) of an APP1 marker's data (the bytes
// after its length): "Exif", two zero bytes, then a TIFF header and its first
// directory, in either byte order. 1 when the data are not Exif, hold no
// such tag, or hold another value; every read is bounds-checked.
uint16_t ExifOrientation(const uint8_t* data, size_t size);

// What libjpeg will deliver once decompression has started.
struct JfifOutputForm {
  int colourSpace = 0;       // out_color_space
  int colourComponents = 0;  // out_color_components
  int components = 0;        // output_components
  uint32_t width = 0;        // output_width
  uint32_t height = 0;       // output_height
};

// libjpeg's CMYK rows (4 bytes a pixel, as stored: complemented inks when the
// file has Adobe's APP14 marker, as Photoshop writes them, plain inks
// otherwise) to RGB (3 bytes a pixel) in place from the start of the row: each
// channel (255 - ink) x (255 - black) / 255, rounded, as viewers show it.
void JfifCmykToRgb(uint8_t* row, uint32_t pixels, bool adobe);

// Gray with one component, RGB with three or CMYK with four, else -3; /c with gray output -6;
// a picture or row larger than 16-bit counts can carry (more than 65535 pixels
// or row bytes) -9. Otherwise 0.
ResultCode CheckJfifOutput(const JfifOutputForm& form, uint16_t colourFlags);

}  // namespace kestrav
