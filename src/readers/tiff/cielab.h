// CIELab samples (PhotometricInterpretation 8, 8 bits: L* scaled to 0-255,
// a* and b* signed) to RGB as libtiff's RGBA interface shows them: to XYZ
// relative to the image's white point (D50 when the file gives none), then
// to the primaries of an sRGB display, each channel's luminance clipped to
// 1-100 and brought to 0-255 with gamma 2.4 through a table of 1500 steps.
#pragma once

#include <cstdint>

namespace kestrav {

constexpr uint16_t kCieLabSteps = 1500;

struct CieLabConversion {
  double white[3] = {};                // X, Y, Z of the reference white (Y = 100)
  uint8_t levels[kCieLabSteps + 1] = {};  // a channel's level at each luminance step
};

// Sets the conversion up for the white point of chromaticity x, y.
void StartCieLab(CieLabConversion& c, double x, double y);

// One pixel: the stored L*, a*, b* bytes to red, green and blue.
void CieLabToRgb(const CieLabConversion& c, uint8_t l, uint8_t a, uint8_t b, uint8_t* rgb);

}  // namespace kestrav
