/*
 * Turns horizontal differences back into sample values by running sums, and drops unwanted samples
 * of each pixel, all in place. The block functions carry the sum, the row position and any split
 * pixel in the caller's state, so one state must see the blocks of an image in order. Regroup
 * gives their several-sample paths whole pixels only. UndoPredictorRow keeps no state, because it
 * gets a complete row.
 */
#include "readers/tiff/predictor.h"

#include <cstring>

#include "readers/tiff/directory.h"

namespace kestrav {

namespace {

// Puts the held bytes in front of the block and holds back the bytes of an
// incomplete pixel at its end.
TiffBlock Regroup(uint8_t* held, uint16_t& heldCount, TiffBlock block, uint16_t samples) {
  if (heldCount != 0) {
    // Writes into the heldCount bytes before the block, which the caller must own. With 3 samples,
    // 2 held bytes and a block of 5 make 7: 6 go on and 1 is held.
    block.data -= heldCount;
    std::memcpy(block.data, held, heldCount);
    block.count += heldCount;
  }
  heldCount = static_cast<uint16_t>(block.count % samples);
  block.count -= heldCount;
  if (heldCount != 0) std::memcpy(held, block.data + block.count, heldCount);
  return block;
}

}  // namespace

TiffBlock UndoPredictor(PredictorState& s, TiffBlock block, uint16_t samplesPerPixel, uint16_t bitsPerPixel,
                        uint16_t width) {
  if (block.count == 0) return block;

  if (samplesPerPixel <= 1) {
    const uint32_t rowBytes = TiffRowBytes(bitsPerPixel, width);
    const unsigned bits = (bitsPerPixel == 1 || bitsPerPixel == 2 || bitsPerPixel == 4) ? bitsPerPixel : 8;
    const unsigned mask = (1u << bits) - 1;
    for (uint32_t i = 0; i < block.count; ++i) {
      uint8_t& byte = block.data[i];
      if (bits == 8) {
        s.lastValue = static_cast<uint8_t>(byte + s.lastValue);
        byte = s.lastValue;
      } else {
        // Fields are summed from the highest bits down, each wrapping within its own width. With 4
        // bits and lastValue 3, 0x5F gives 8, then 23 & 15 = 7, so 0x87.
        unsigned result = 0;
        for (int shift = 8 - int(bits); shift >= 0; shift -= int(bits)) {
          unsigned field = ((byte >> shift) + s.lastValue) & mask;
          s.lastValue = static_cast<uint8_t>(field);
          result |= field << shift;
        }
        byte = static_cast<uint8_t>(result);
      }
      if (++s.rowByte >= rowBytes) {
        s.rowByte = 0;
        s.lastValue = 0;
      }
    }
    return block;
  }

  const uint16_t spp = samplesPerPixel > kMaxSamples ? kMaxSamples : samplesPerPixel;
  block = Regroup(s.heldBytes, s.heldCount, block, spp);
  if (block.count == 0) return block;
  const uint32_t rowLength = uint32_t(width) * spp;
  const uint8_t* previous = s.lastPixel;
  for (uint32_t i = 0; i < block.count; i += spp) {
    uint8_t* pixel = block.data + i;
    if (s.rowPos != 0)
      for (uint16_t k = 0; k < spp; ++k) pixel[k] = static_cast<uint8_t>(pixel[k] + previous[k]);
    previous = pixel;
    s.rowPos += spp;
    if (s.rowPos >= rowLength) s.rowPos = 0;
  }
  // Copied only after the loop, whose first pixel may still read the old lastPixel through
  // previous.
  std::memcpy(s.lastPixel, block.data + block.count - spp, spp);
  return block;
}

TiffBlock SelectSamples(SampleSelectState& s, TiffBlock block, uint16_t samplesPerPixel, uint16_t keep) {
  if (block.count == 0 || samplesPerPixel == 0) return block;
  const uint16_t spp = samplesPerPixel > kMaxSamples ? kMaxSamples : samplesPerPixel;
  block = Regroup(s.heldBytes, s.heldCount, block, spp);
  if (block.count == 0 || spp == keep) return block;
  if (keep > spp) keep = spp;
  uint32_t out = 0;
  for (uint32_t i = 0; i < block.count; i += spp)
    for (uint16_t k = 0; k < keep; ++k) block.data[out++] = block.data[i + k];
  block.count = out;
  return block;
}

void UndoPredictorRow(uint8_t* row, uint32_t pixels, uint16_t samples, uint16_t bits, bool bigEndian) {
  const uint32_t n = pixels * samples;
  if (bits == 8) {
    for (uint32_t i = samples; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - samples]);
    return;
  }
  if (bits != 16) return;
  const unsigned hi = bigEndian ? 0 : 1, lo = 1 - hi;
  for (uint32_t i = samples; i < n; ++i) {
    uint8_t* p = row + size_t(i) * 2;
    const uint8_t* q = row + size_t(i - samples) * 2;
    // Adds whole 16-bit values so that a carry reaches the high byte: 0x00FF + 0x0001 gives
    // 0x0100.
    const unsigned v = ((p[hi] << 8 | p[lo]) + (q[hi] << 8 | q[lo])) & 0xFFFF;
    p[hi] = static_cast<uint8_t>(v >> 8);
    p[lo] = static_cast<uint8_t>(v);
  }
}

}  // namespace kestrav
