#include "readers/tiff/cielab.h"

#include <algorithm>
#include <cmath>

namespace kestrav {

namespace {

// XYZ to the display's linear RGB (luminance 100 at full level).
constexpr double kDisplay[3][3] = {
    {3.2410, -1.5374, -0.4986},
    {-0.9692, 1.8760, 0.0416},
    {0.0556, -0.2040, 1.0570},
};
constexpr double kBlackLuminance = 1.0;
constexpr double kWhiteLuminance = 100.0;
constexpr double kGamma = 2.4;

// The inverse of the CIELab companding of one of X/Xn or Z/Zn, from f(Y/Yn)
// moved by a* or b*: the cube, or the straight segment near black.
double FromCompanded(double t) { return t < 0.2069 ? (t - 0.13793) / 7.787 : t * t * t; }

}  // namespace

void StartCieLab(CieLabConversion& c, double x, double y) {
  c.white[0] = x / y * 100.0;
  c.white[1] = 100.0;
  c.white[2] = (1.0 - x - y) / y * 100.0;
  for (uint32_t i = 0; i <= kCieLabSteps; ++i)
    c.levels[i] = static_cast<uint8_t>(255.0 * std::pow(double(i) / kCieLabSteps, 1.0 / kGamma) + 0.5);
}

void CieLabToRgb(const CieLabConversion& c, uint8_t l, uint8_t a, uint8_t b, uint8_t* rgb) {
  const double lightness = l * 100.0 / 255.0;
  double fy, Y;
  if (lightness < 8.856) {
    Y = lightness * c.white[1] / 903.292;
    fy = 7.787 * (Y / c.white[1]) + 16.0 / 116.0;
  } else {
    fy = (lightness + 16.0) / 116.0;
    Y = c.white[1] * fy * fy * fy;
  }
  const double X = c.white[0] * FromCompanded(static_cast<int8_t>(a) / 500.0 + fy);
  const double Z = c.white[2] * FromCompanded(fy - static_cast<int8_t>(b) / 200.0);
  constexpr double step = (kWhiteLuminance - kBlackLuminance) / kCieLabSteps;
  for (int k = 0; k < 3; ++k) {
    double v = kDisplay[k][0] * X + kDisplay[k][1] * Y + kDisplay[k][2] * Z;
    v = std::clamp(v, kBlackLuminance, kWhiteLuminance);
    const uint32_t i = std::min<uint32_t>(static_cast<uint32_t>((v - kBlackLuminance) / step), kCieLabSteps);
    rgb[k] = c.levels[i];
  }
}

}  // namespace kestrav
