/*
 * Checks undoing horizontal differencing and dropping surplus samples, both on byte blocks that
 * may end in the middle of a pixel. Each input is copied into a padded buffer, passed through the
 * transform with a state the caller owns, and the returned block is copied out for comparison.
 * That state carries an unfinished pixel from one call to the next, so the blocks of one image
 * must share a state and arrive in order, while a new image starts with a fresh one.
 */
#include "readers/tiff/predictor.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace kestrav {
namespace {

// A block with room in front for the bytes a transform puts back.
struct Block {
  std::vector<uint8_t> storage;
  TiffBlock block;
  // The block points into this object's own storage, so the transform's result has to be copied
  // out while the object is alive.
  explicit Block(const std::vector<uint8_t>& bytes) : storage(24 + bytes.size()) {
    std::copy(bytes.begin(), bytes.end(), storage.begin() + 24);
    block.data = storage.data() + 24;
    block.count = static_cast<uint32_t>(bytes.size());
  }
  // Reads through the returned pointer and count, because the result may start or end elsewhere
  // than the input did.
  static std::vector<uint8_t> Of(TiffBlock b) { return std::vector<uint8_t>(b.data, b.data + b.count); }
};

std::vector<uint8_t> Predict(PredictorState& s, const std::vector<uint8_t>& bytes, uint16_t spp, uint16_t bpp,
                             uint16_t width) {
  Block b(bytes);
  return Block::Of(UndoPredictor(s, b.block, spp, bpp, width));
}

TEST(UndoPredictor, OneSamplePerPixel) {
  struct Case {
    const char* name;
    uint16_t bits;
    uint16_t width;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
  };
  // In the first case 10 + 251 = 261 wraps to 5, then 5 + 0 = 5 and 5 + 245 = 250; the second row
  // starts again from its own 10. In the second, 0x1F holds 1 and 15, and 1 + 15 wraps to 0,
  // giving 0x10.
  const std::vector<Case> cases = {
      {"8-bit rows restart at each row", 8, 4, {10, 251, 0, 245, 10, 251, 0, 245}, {10, 5, 5, 250, 10, 5, 5, 250}},
      {"4-bit fields wrap modulo 16", 4, 2, {0x1F}, {0x10}},
      {"4-bit row of two bytes", 4, 4, {0x11, 0x11, 0x11, 0x11}, {0x12, 0x34, 0x12, 0x34}},
      {"2-bit fields", 2, 4, {0x55}, {0x6C}},  // 1, 1+1, 2+1, 3+1 = 1, 2, 3, 0
      {"1-bit fields", 1, 8, {0xFF}, {0xAA}},  // running sums modulo 2
  };
  for (const Case& c : cases) {
    PredictorState s;
    EXPECT_EQ(Predict(s, c.in, 1, c.bits, c.width), c.out) << c.name;
  }
}

TEST(UndoPredictor, SeveralSamplesHoldBackAnIncompletePixel) {
  PredictorState s;
  // RGB, 3 pixels a row: the row 10 20 30 | 1 1 1 | 2 2 2 differenced.
  std::vector<uint8_t> a = Predict(s, {10, 20, 30, 1, 1, 1, 2}, 3, 24, 3);
  EXPECT_EQ(a, (std::vector<uint8_t>{10, 20, 30, 11, 21, 31}));
  // The 2 held from the first call joins 2, 2 to complete the third pixel: 11 + 2, 21 + 2, 31 + 2.
  std::vector<uint8_t> b = Predict(s, {2, 2, 5, 6, 7}, 3, 24, 3);
  EXPECT_EQ(b, (std::vector<uint8_t>{13, 23, 33, 5, 6, 7}));  // next row starts unchanged
}

TEST(UndoPredictor, SinglePixelRowsAreUnchanged) {
  PredictorState s;
  // With one pixel to a row, no pixel has a left neighbour to add.
  std::vector<uint8_t> in = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(Predict(s, in, 3, 24, 1), in);
}

TEST(UndoPredictor, EmptyBlockChangesNothing) {
  PredictorState s;
  Block b({});
  TiffBlock r = UndoPredictor(s, b.block, 3, 24, 5);
  EXPECT_EQ(r.count, 0u);
  EXPECT_EQ(r.data, b.block.data);
  EXPECT_EQ(s.heldCount, 0);
}

// Undoing the differencing on the whole image at once.
std::vector<uint8_t> Reference(std::vector<uint8_t> image, uint16_t spp, uint16_t width) {
  const size_t row = size_t(width) * spp;
  // Works left to right in place, so the sample one pixel back is already restored when it is
  // added. The first pixel of a row stays as stored.
  for (size_t r = 0; r + row <= image.size(); r += row)
    for (size_t i = spp; i < row; ++i) image[r + i] = static_cast<uint8_t>(image[r + i] + image[r + i - spp]);
  return image;
}

TEST(UndoPredictor, SameOutputWhateverTheBlockSizes) {
  std::mt19937 rng(3);
  for (uint16_t spp : {uint16_t(1), uint16_t(3), uint16_t(4), uint16_t(11)}) {
    const uint16_t width = 13;
    std::vector<uint8_t> image(size_t(width) * spp * 9);
    for (auto& b : image) b = static_cast<uint8_t>(rng());
    const std::vector<uint8_t> expected = Reference(image, spp, width);
    // Sizes below a pixel make the state gather one over several calls: with 11 samples, a block
    // of 7 leaves the first pixel unfinished.
    for (size_t blockSize : {size_t(1), size_t(5), size_t(7), size_t(64), image.size()}) {
      PredictorState s;
      std::vector<uint8_t> out;
      for (size_t at = 0; at < image.size(); at += blockSize) {
        std::vector<uint8_t> piece(image.begin() + at, image.begin() + std::min(image.size(), at + blockSize));
        std::vector<uint8_t> got = Predict(s, piece, spp, uint16_t(8 * spp), width);
        out.insert(out.end(), got.begin(), got.end());
      }
      EXPECT_EQ(out, expected) << spp << " samples, blocks of " << blockSize;
    }
  }
}

std::vector<uint8_t> Select(SampleSelectState& s, const std::vector<uint8_t>& bytes, uint16_t spp, uint16_t keep) {
  Block b(bytes);
  return Block::Of(SelectSamples(s, b.block, spp, keep));
}

TEST(SelectSamples, KeepsTheFirstSamplesOfEveryPixel) {
  SampleSelectState s;
  EXPECT_EQ(Select(s, {1, 2, 3, 9, 4, 5, 6, 9}, 4, 3), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  SampleSelectState t;
  // 7 bytes of a 3-sample image: 6 go on, 1 is held for the next block.
  EXPECT_EQ(Select(t, {1, 2, 3, 4, 5, 6, 7}, 3, 3), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Select(t, {8, 9}, 3, 3), (std::vector<uint8_t>{7, 8, 9}));
  SampleSelectState g;
  // The 6 is a sample to keep, yet it comes out only once the next block's first 0 completes its
  // pixel.
  EXPECT_EQ(Select(g, {5, 0, 0, 6, 0}, 3, 1), (std::vector<uint8_t>{5}));
  EXPECT_EQ(Select(g, {0, 7, 0, 0}, 3, 1), (std::vector<uint8_t>{6, 7}));
}

TEST(SelectSamples, SameOutputWhateverTheBlockSizes) {
  std::vector<uint8_t> image(11 * 40);
  // As 7 is odd, values repeat only after 256 bytes, so a sample taken from the wrong place in a
  // pixel shows up.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> expected;
  for (size_t i = 0; i < image.size(); i += 11) expected.insert(expected.end(), image.begin() + i, image.begin() + i + 4);
  // Blocks of 10 and 12 are one byte off the 11-byte pixel, so the split point moves by one with
  // each block.
  for (size_t blockSize : {size_t(1), size_t(10), size_t(12), size_t(100)}) {
    SampleSelectState s;
    std::vector<uint8_t> out;
    for (size_t at = 0; at < image.size(); at += blockSize) {
      std::vector<uint8_t> piece(image.begin() + at, image.begin() + std::min(image.size(), at + blockSize));
      std::vector<uint8_t> got = Select(s, piece, 11, 4);
      out.insert(out.end(), got.begin(), got.end());
    }
    EXPECT_EQ(out, expected) << blockSize;
  }
}

}  // namespace
}  // namespace kestrav
