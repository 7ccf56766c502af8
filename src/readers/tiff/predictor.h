// Two transforms of decoded TIFF blocks whose boundaries fall anywhere in the
// image: undoing horizontal differencing (Predictor 2) and keeping the first
// samples of every pixel. Both keep their state between blocks and hold back
// the bytes of an incomplete pixel at the end of a block, putting them in
// front of the next one; the caller leaves room for them before each block.
#pragma once

#include <cstdint>

namespace kestrav {

// A decoded block: its first byte and its length.
struct TiffBlock {
  uint8_t* data = nullptr;
  uint32_t count = 0;
};

// At most 11 samples of 8 bits per pixel, so at most 10 bytes are held back.
constexpr uint16_t kMaxHeldBytes = 10;
constexpr uint16_t kMaxSamples = 11;

struct PredictorState {
  // One sample per pixel.
  uint16_t rowByte = 0;   // bytes of the current row already processed
  uint8_t lastValue = 0;  // the last reconstructed field of the current row
  // Several samples per pixel (8 bits each).
  uint8_t heldBytes[kMaxHeldBytes] = {};
  uint16_t heldCount = 0;
  uint8_t lastPixel[kMaxSamples] = {};
  uint32_t rowPos = 0;    // bytes of the current row already processed
};

struct SampleSelectState {
  uint8_t heldBytes[kMaxHeldBytes] = {};
  uint16_t heldCount = 0;
};

// Undoes Predictor 2 on one block of the image, whose rows are `width`
// pixels of `samplesPerPixel` samples and `bitsPerPixel` bits. With several
// samples the block may start up to kMaxHeldBytes earlier on return.
TiffBlock UndoPredictor(PredictorState& state, TiffBlock block, uint16_t samplesPerPixel,
                        uint16_t bitsPerPixel, uint16_t width);

// Undoes Predictor 2 on one whole row of `pixels` pixels of `samples`
// samples of `bits` bits (8, or 16 in the file's byte order), in place.
void UndoPredictorRow(uint8_t* row, uint32_t pixels, uint16_t samples, uint16_t bits, bool bigEndian);

// Keeps the first `keep` of every `samplesPerPixel` samples (8 bits each),
// in place; the block may start up to kMaxHeldBytes earlier on return.
TiffBlock SelectSamples(SampleSelectState& state, TiffBlock block, uint16_t samplesPerPixel, uint16_t keep);

}  // namespace kestrav
