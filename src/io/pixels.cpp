#include "io/pixels.h"

#include "base/cursor.h"

namespace kestrav {

void MakeGrayTable(const uint8_t* palette, uint8_t* gray) {
  for (unsigned i = 0; i < 256; ++i) gray[i] = GrayOf(palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]);
}

uint8_t IndexByteToGray(uint8_t v, uint16_t bits, const uint8_t* gray) {
  switch (bits) {
    case 4: return static_cast<uint8_t>(((gray[v >> 4] / 16) << 4) | (gray[v & 15] / 16));
    case 2:
      return static_cast<uint8_t>(((gray[v >> 6] / 64) << 6) | ((gray[(v >> 4) & 3] / 64) << 4) |
                                  ((gray[(v >> 2) & 3] / 64) << 2) | (gray[v & 3] / 64));
    case 1: return v;
    default: return gray[v];
  }
}

void IndicesToGray(uint8_t* row, size_t n, uint16_t bits, const uint8_t* gray) {
  if (bits != 8 && bits != 4 && bits != 2) return;
  for (size_t k = 0; k < n; ++k) row[k] = IndexByteToGray(row[k], bits, gray);
}

void RgbToGray(uint8_t* row, size_t pixels) {
  for (size_t o = 0, s = 0; o < pixels; ++o, s += 3) row[o] = GrayOf(row[s], row[s + 1], row[s + 2]);
}

void InvertBytes(uint8_t* row, size_t n) {
  for (size_t k = 0; k < n; ++k) row[k] = static_cast<uint8_t>(~row[k]);
}

ResultCode RgbInversionRule(bool& invert, bool rgbOutput) {
  if (!invert || !rgbOutput) return rc::Ok;
  invert = false;
  return rc::WarnRgbInversion;
}

void ReadBgrPalette(const uint8_t* raw, size_t size, uint32_t count, uint16_t entrySize, uint8_t* palette) {
  ByteCursor cur(raw, size);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t b = cur.U8(), g = cur.U8(), r = cur.U8();
    if (entrySize == 4) cur.U8();
    palette[i * 3] = r;
    palette[i * 3 + 1] = g;
    palette[i * 3 + 2] = b;
  }
}

TwoColourPlan PlanTwoColour(const uint8_t* palette, uint32_t count, bool colour) {
  uint8_t rgb[6] = {0, 0, 0, 0, 0, 0};
  for (uint32_t k = 0; k < 6 && k < count * 3; ++k) rgb[k] = palette[k];
  TwoColourPlan plan;
  bool allGray = true;
  for (int e = 0; e < 2; ++e) {
    const uint8_t* c = rgb + 3 * e;
    plan.gray[e] = GrayOf(c[0], c[1], c[2]);
    if (c[0] != c[1] || c[1] != c[2]) allGray = false;
  }
  if (colour && !allGray) {
    plan.form = TwoColourForm::Indexed;
  } else if (plan.gray[0] == 0 && plan.gray[1] == 255) {
    plan.form = TwoColourForm::Bilevel;
  } else if (plan.gray[0] == 255 && plan.gray[1] == 0) {
    plan.form = TwoColourForm::BilevelInverted;
  } else {
    plan.form = TwoColourForm::Gray;
  }
  return plan;
}

void BitsToGray(const uint8_t* bits, uint32_t width, const uint8_t gray[2], uint8_t* out) {
  for (uint32_t x = 0; x < width; ++x) out[x] = gray[(bits[x >> 3] >> (7 - (x & 7))) & 1];
}

}  // namespace kestrav
