#include "io/describe.h"

#include <cmath>
#include <cstdio>

namespace kestrav {

const char* const kColourCountText[26] = {
    "Unknown", "2",   "4",   "8",   "16",   "32",   "64",   "128",  "256",
    "512",     "1K",  "2K",  "4K",  "8K",   "16K",  "32K",  "64K",  "128K",
    "256K",    "512K", "1M", "2M",  "4M",   "8M",   "16M",  ">16M"};

const char* const kColourSuffixText[3] = {"c", "g", ""};

const char* const kImageTypeText[10] = {"Unknown", "biLevel",           "Gray", "RGB",   "RGBA",
                                        "Index",   "Transparency Mask", "CMYK", "YCbCr", "CIELab"};

const char* const kCompressionText[10] = {"Unknown",
                                          "None",
                                          "CCITT 1D Modified Huffman",
                                          "Group 3 Fax",
                                          "Group 4 Fax",
                                          "LZW",
                                          "LZW with Horizontal differencing",
                                          "JPEG",
                                          "PackBits",
                                          "RLE"};

namespace {

// What the progress line last showed. Printing it for every row costs more
// than coding a row of a bilevel page, so it is printed only when the
// percentage it shows changes, or when a new row loop begins (its counter does
// not go up).
struct ProgressShown {
  bool any = false;
  uint32_t counter = 0;  // of the last call, printed or not
  double percent = 0;    // the whole percentage last printed
};
ProgressShown progressShown;

}  // namespace

void PrintProgress(uint32_t counter, double percentage) {
  ProgressShown& p = progressShown;
  // "%3.0f" rounds to the nearest whole number, halves to even, as nearbyint.
  double percent = std::nearbyint(percentage);
  bool newLoop = !p.any || counter <= p.counter;
  p.any = true;
  p.counter = counter;
  if (!newLoop && percent == p.percent) return;
  p.percent = percent;
  std::printf("%s%3.0f%%\r", (counter & 1) ? "\\" : "/", percentage);
}

}  // namespace kestrav
