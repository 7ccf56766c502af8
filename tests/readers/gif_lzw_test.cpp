#include "readers/gif_lzw.h"
#include "support/bytes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace kestrav {
namespace {

// A code and its width in bits, as a GIF encoder writes them.
using Code = std::pair<uint16_t, int>;

// Packs codes least significant bit first, as GIF image data is packed.
std::vector<uint8_t> Pack(const std::vector<Code>& codes) {
  std::vector<uint8_t> bytes;
  uint32_t acc = 0;
  int bits = 0;
  for (auto [code, width] : codes) {
    acc |= static_cast<uint32_t>(code) << bits;
    bits += width;
    while (bits >= 8) {
      bytes.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      bits -= 8;
    }
  }
  if (bits) bytes.push_back(static_cast<uint8_t>(acc));
  return bytes;
}

using test::FromBits;

struct Result {
  std::vector<uint8_t> pixels;
  GifLzwStatus status = GifLzwRunning;
  int calls = 0;
};

// Drives the decoder the way the GIF reader does: every sub-block is handed
// over until it is used up and the decoder did not stop for room.
Result Decode(const std::vector<std::vector<uint8_t>>& subBlocks, uint8_t minCodeSize,
              uint16_t capacity = 8192) {
  Result r;
  GifLzwState state;
  std::vector<uint8_t> out(capacity + 64, 0xEE);
  for (const auto& block : subBlocks) {
    uint8_t position = 0;
    const uint8_t length = static_cast<uint8_t>(block.size());
    while ((position < length || state.stoppedForRoom) && r.status == GifLzwRunning) {
      uint16_t n =
          DecodeGifLzw(state, block.data(), out.data(), length, minCodeSize, position, capacity, r.status);
      ++r.calls;
      EXPECT_LE(n, capacity);
      for (size_t i = capacity; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "wrote past the buffer";
      r.pixels.insert(r.pixels.end(), out.begin(), out.begin() + n);
    }
    if (r.status != GifLzwRunning) break;
  }
  return r;
}

std::vector<uint8_t> Px(const std::string& digits) {
  std::vector<uint8_t> v;
  for (char c : digits) v.push_back(static_cast<uint8_t>(c - '0'));
  return v;
}

// Minimum code size 2: clear 4, end 5. Pixels 1 1 1 1 1 2: the code 6 comes
// before it is in the table (the string that starts and ends with the same
// byte), then it is used again; after entry 7 the codes are 4 bits wide.
const std::vector<Code> kSmallStream = {{4, 3}, {1, 3}, {6, 3}, {6, 3}, {2, 4}, {5, 4}};

TEST(GifLzw, DecodesCodesIntoPixels) {
  Result r = Decode({Pack(kSmallStream)}, 2);
  EXPECT_EQ(r.status, GifLzwEndCode);
  EXPECT_EQ(r.pixels, Px("111112"));
}

TEST(GifLzw, SameBytesWrittenAsBitString) {
  // clear 100, 1 001, 6 110, 6 110, 2 0010, end 0101: packed low bits first.
  std::vector<uint8_t> bytes = FromBits("1000 1100  0010 1101  0000 0101");
  ASSERT_EQ(bytes, Pack(kSmallStream));
  EXPECT_EQ(Decode({bytes}, 2).pixels, Px("111112"));
}

TEST(GifLzw, DataNotStartingWithClearCodeIsCorrupt) {
  Result r = Decode({Pack({{1, 3}, {1, 3}, {5, 3}})}, 2);
  EXPECT_EQ(r.status, GifLzwCorrupt);
  EXPECT_TRUE(r.pixels.empty());
}

TEST(GifLzw, CodesSplitAcrossSubBlocksDecodeAsJoined) {
  // A longer stream: clear, then root codes that grow the code size.
  std::vector<Code> codes = {{4, 3}, {0, 3}};
  std::vector<uint8_t> expected = {0};
  int width = 3;
  uint16_t last = 5;
  for (int i = 0; i < 40; ++i) {
    uint16_t px = static_cast<uint16_t>((i * 7) % 4);
    codes.push_back({px, width});
    expected.push_back(static_cast<uint8_t>(px));
    ++last;  // each code after the first adds an entry
    if (((last + 1) & last) == 0 && width < 12) ++width;
  }
  codes.push_back({5, width});
  std::vector<uint8_t> bytes = Pack(codes);
  ASSERT_EQ(Decode({bytes}, 2).pixels, expected);
  for (size_t cut = 1; cut < bytes.size(); ++cut) {
    std::vector<uint8_t> a(bytes.begin(), bytes.begin() + cut), b(bytes.begin() + cut, bytes.end());
    Result r = Decode({a, b}, 2);
    EXPECT_EQ(r.status, GifLzwEndCode) << cut;
    EXPECT_EQ(r.pixels, expected) << "cut at " << cut;
  }
  // One byte a sub-block.
  std::vector<std::vector<uint8_t>> singles;
  for (uint8_t b : bytes) singles.push_back({b});
  EXPECT_EQ(Decode(singles, 2).pixels, expected);
}

TEST(GifLzw, EndCodeInMidBlockEndsAndConsumesTheBlock) {
  std::vector<uint8_t> bytes = Pack({{4, 3}, {2, 3}, {5, 3}});
  bytes.insert(bytes.end(), {0xAA, 0xBB, 0xCC});
  GifLzwState state;
  GifLzwStatus status = GifLzwRunning;
  uint8_t out[8192];
  uint8_t position = 0;
  uint16_t n = DecodeGifLzw(state, bytes.data(), out, static_cast<uint8_t>(bytes.size()), 2, position,
                            sizeof out, status);
  EXPECT_EQ(status, GifLzwEndCode);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(position, bytes.size());
}

TEST(GifLzw, ClearCodeInsideDataResetsTable) {
  // After two entries the codes are 4 bits wide; the clear code brings them
  // back to 3 bits, and the code after it is a single byte, not a look-up.
  std::vector<Code> codes = {{4, 3}, {3, 3}, {3, 3}, {6, 3}, {4, 4}, {6, 3}, {2, 3}, {5, 3}};
  // 3 | 3 (entry 6 = "33") | 6 -> "33" (entry 7, then 4-bit codes) | clear |
  // 6 as first code -> byte 6 | 2 (entry 6 = "62") | end.
  Result r = Decode({Pack(codes)}, 2);
  EXPECT_EQ(r.status, GifLzwEndCode);
  EXPECT_EQ(r.pixels, Px("333362"));
}

TEST(GifLzw, TwoClearCodesInARowOnlyReset) {
  Result r = Decode({Pack({{4, 3}, {4, 3}, {1, 3}, {2, 3}, {5, 3}})}, 2);
  EXPECT_EQ(r.status, GifLzwEndCode);
  EXPECT_EQ(r.pixels, Px("12"));
}

// Minimum code size 8: every code after the first adds an entry, and the code
// after the entry for 2^n - 1 is one bit wider, up to 12.
std::vector<Code> RootCodes(int count, std::vector<int>& widths) {
  std::vector<Code> codes = {{256, 9}, {0, 9}};
  int width = 9;
  uint16_t last = 257;
  for (int i = 0; i < count; ++i) {
    codes.push_back({static_cast<uint16_t>(i & 0xFF), width});
    widths.push_back(width);
    ++last;
    if (last == 511 || last == 1023 || last == 2047) ++width;
  }
  return codes;
}

std::vector<std::vector<uint8_t>> SubBlocks(const std::vector<uint8_t>& bytes) {
  std::vector<std::vector<uint8_t>> blocks;
  for (size_t i = 0; i < bytes.size(); i += 255)
    blocks.emplace_back(bytes.begin() + i, bytes.begin() + std::min(bytes.size(), i + 255));
  return blocks;
}

TEST(GifLzw, CodeSizeGrowsToTwelveBits) {
  std::vector<int> widths;
  std::vector<Code> codes = RootCodes(4095 - 257, widths);
  EXPECT_EQ(widths.front(), 9);
  // Code i adds the entry 258 + i; the code after the entry for 2^n - 1 is wider.
  EXPECT_EQ(widths[511 - 258], 9);
  EXPECT_EQ(widths[511 - 257], 10);
  EXPECT_EQ(widths[1023 - 258], 10);
  EXPECT_EQ(widths[1023 - 257], 11);
  EXPECT_EQ(widths[2047 - 258], 11);
  EXPECT_EQ(widths[2047 - 257], 12);
  codes.push_back({257, 12});
  Result r = Decode(SubBlocks(Pack(codes)), 8);
  EXPECT_EQ(r.status, GifLzwEndCode);
  ASSERT_EQ(r.pixels.size(), 4095u - 257 + 1);
  for (size_t i = 1; i < r.pixels.size(); ++i) ASSERT_EQ(r.pixels[i], (i - 1) & 0xFF) << i;
}

TEST(GifLzw, FullTableWithoutClearCodeIsCorrupt) {
  std::vector<int> widths;
  std::vector<Code> codes = RootCodes(4095 - 257, widths);  // the last entry is 4095
  codes.push_back({7, 12});                                 // would need entry 4096
  codes.push_back({257, 12});
  Result r = Decode(SubBlocks(Pack(codes)), 8);
  EXPECT_EQ(r.status, GifLzwCorrupt);
  // The code that needed the entry is still written.
  ASSERT_EQ(r.pixels.size(), 4095u - 257 + 2);
  EXPECT_EQ(r.pixels.back(), 7);
}

TEST(GifLzw, StopsForRoomAndContinuesWithSameState) {
  std::vector<int> widths;
  std::vector<Code> codes = RootCodes(600, widths);
  codes.push_back({257, 10});
  std::vector<uint8_t> bytes = Pack(codes);
  Result whole = Decode(SubBlocks(bytes), 8);
  ASSERT_EQ(whole.status, GifLzwEndCode);
  // Room for 4 bytes beyond the headroom: the decoder returns every few codes.
  Result chunked = Decode(SubBlocks(bytes), 8, 4100);
  EXPECT_EQ(chunked.status, GifLzwEndCode);
  EXPECT_EQ(chunked.pixels, whole.pixels);
  EXPECT_GT(chunked.calls, 100);
}

TEST(GifLzw, RoomStopAfterTheBlockLastByteIsResumed) {
  // 3-bit codes, one byte per sub-block: a byte can complete two codes. With
  // room for one byte a call, the decoder stops after the first while the
  // second waits in its accumulator; the caller calls again for it.
  std::vector<Code> codes = {{4, 3}, {1, 3}, {2, 3}, {3, 3}, {1, 4}, {0, 4}, {5, 4}};
  std::vector<std::vector<uint8_t>> singles;
  for (uint8_t b : Pack(codes)) singles.push_back({b});
  Result r = Decode(singles, 2, 4097);
  EXPECT_EQ(r.status, GifLzwEndCode);
  EXPECT_EQ(r.pixels, Px("12310"));
}

TEST(GifLzw, OpeningClearCodeSplitAcrossSubBlocks) {
  std::vector<uint8_t> bytes = Pack({{256, 9}, {65, 9}, {66, 9}, {257, 9}});
  Result r = Decode({{bytes[0]}, std::vector<uint8_t>(bytes.begin() + 1, bytes.end())}, 8);
  EXPECT_EQ(r.status, GifLzwEndCode);
  EXPECT_EQ(r.pixels, (std::vector<uint8_t>{65, 66}));
}

TEST(GifLzw, MinimumCodeSizeAboveElevenIsCorrupt) {
  for (uint8_t size : {12, 13, 255}) {
    Result r = Decode({{0x00, 0x10, 0x00}}, size);
    EXPECT_EQ(r.status, GifLzwCorrupt) << int(size);
    EXPECT_TRUE(r.pixels.empty());
  }
  // 11 still fits: clear 2048, end 2049, codes of 12 bits.
  Result r = Decode({Pack({{2048, 12}, {300, 12}, {2049, 12}})}, 11);
  EXPECT_EQ(r.status, GifLzwEndCode);
  EXPECT_EQ(r.pixels, (std::vector<uint8_t>{300 & 0xFF}));
}

TEST(GifLzw, GarbageNeverWritesPastTheBuffer) {
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    uint8_t minCodeSize = static_cast<uint8_t>(rng() % 12);
    std::vector<std::vector<uint8_t>> blocks;
    // A clear code first so that the garbage is decoded, not refused.
    std::vector<uint8_t> first = Pack({{static_cast<uint16_t>(1u << minCodeSize), minCodeSize + 1}});
    blocks.push_back(first);
    for (int b = 0; b < 40; ++b) {
      std::vector<uint8_t> block(1 + rng() % 255);
      for (auto& v : block) v = static_cast<uint8_t>(rng());
      blocks.push_back(block);
    }
    Decode(blocks, minCodeSize, static_cast<uint16_t>(4097 + rng() % 5000));
  }
}

}  // namespace
}  // namespace kestrav
