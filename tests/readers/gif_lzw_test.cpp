#include "readers/gif_lzw.h"
#include "support/bytes.h"
#include "readers/gif_lzw_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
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

TEST(GifLzw, DataNotStartingWithClearCodeDecodesAsIfItDid) {
  // 1 | 1 (entry 6 = "11") | 6 -> "11" | end: the first code is a single byte
  // and makes no entry, as after a clear code.
  Result r = Decode({Pack({{1, 3}, {1, 3}, {6, 3}, {5, 3}})}, 2);
  EXPECT_EQ(r.status, GifLzwEndCode);
  EXPECT_EQ(r.pixels, Px("1111"));
  // The same codes after a clear code decode the same.
  EXPECT_EQ(Decode({Pack({{4, 3}, {1, 3}, {1, 3}, {6, 3}, {5, 3}})}, 2).pixels, Px("1111"));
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

TEST(GifLzw, FullTableWithoutClearCodeKeepsDecodingWithTheTableAsItIs) {
  // The deferred clear: once entry 4095 is made the table takes no more
  // entries, the codes stay 12 bits wide, and every entry keeps its string.
  std::vector<int> widths;
  std::vector<Code> codes = RootCodes(4095 - 257, widths);  // the last entry, 4095, is made by the last code
  // Entry 258 is "0 0" (the codes 0, 0), entry 4095 "(4094-258) & 255, 4095-257 & 255".
  const std::vector<uint8_t> entry4095 = {static_cast<uint8_t>((4095 - 258 - 1) & 0xFF),
                                          static_cast<uint8_t>((4095 - 258) & 0xFF)};
  codes.push_back({7, 12});
  codes.push_back({258, 12});
  codes.push_back({4095, 12});
  codes.push_back({9, 12});
  codes.push_back({257, 12});
  Result r = Decode(SubBlocks(Pack(codes)), 8);
  EXPECT_EQ(r.status, GifLzwEndCode);
  std::vector<uint8_t> tail = {7, 0, 0};
  tail.insert(tail.end(), entry4095.begin(), entry4095.end());
  tail.push_back(9);
  ASSERT_EQ(r.pixels.size(), 4095u - 257 + 1 + tail.size());
  EXPECT_EQ(std::vector<uint8_t>(r.pixels.end() - static_cast<std::ptrdiff_t>(tail.size()), r.pixels.end()), tail);
  EXPECT_EQ(r.pixels, test::PlainGifLzw(Pack(codes), 8).pixels);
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

using test::EncoderOptions;

std::vector<uint8_t> Encode(const std::vector<uint8_t>& pixels, int minCodeSize, const EncoderOptions& o) {
  return test::PlainGifLzwEncode(pixels, minCodeSize, o);
}

// Random sub-blocks of 1 to 255 bytes.
std::vector<std::vector<uint8_t>> RandomSubBlocks(const std::vector<uint8_t>& bytes, std::mt19937& rng) {
  std::vector<std::vector<uint8_t>> blocks;
  for (size_t i = 0; i < bytes.size();) {
    size_t n = std::min<size_t>(bytes.size() - i, 1 + rng() % 255);
    blocks.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                        bytes.begin() + static_cast<std::ptrdiff_t>(i + n));
    i += n;
  }
  return blocks;
}

// Pictures of the kinds that make short and long strings: noise, runs, a
// gradient, one colour.
std::vector<uint8_t> RandomPixels(size_t n, int minCodeSize, int kind, std::mt19937& rng) {
  const uint32_t colours = std::min(256u, 1u << minCodeSize);
  std::vector<uint8_t> p(n);
  uint8_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    switch (kind) {
      case 0: v = static_cast<uint8_t>(rng() % colours); break;
      case 1:
        if (rng() % 16 == 0) v = static_cast<uint8_t>(rng() % colours);
        break;
      case 2: v = static_cast<uint8_t>((i / 97 + i % 7) % colours); break;
      default: v = static_cast<uint8_t>(colours - 1); break;
    }
    p[i] = v;
  }
  return p;
}

TEST(GifLzw, RandomPicturesDecodeAsWrittenAndAsThePlainDecoder) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 160; ++round) {
    const int minCodeSize = 2 + static_cast<int>(rng() % 7);
    const int kind = round % 4;
    EncoderOptions o;
    o.openingClear = rng() % 4 != 0;
    o.clearWhenFull = rng() % 3 != 0;
    o.clearEvery = rng() % 5 == 0 ? 1 + rng() % 3000 : 0;
    const size_t n = 1 + rng() % (round % 10 == 0 ? 400000 : 30000);
    std::vector<uint8_t> pixels = RandomPixels(n, minCodeSize, kind, rng);
    std::vector<uint8_t> bytes = Encode(pixels, minCodeSize, o);
    const uint16_t capacity = static_cast<uint16_t>(4097 + rng() % 40000);
    Result r = Decode(RandomSubBlocks(bytes, rng), static_cast<uint8_t>(minCodeSize), capacity);
    const std::string what = "round " + std::to_string(round) + " size " + std::to_string(minCodeSize) +
                             " kind " + std::to_string(kind) + " pixels " + std::to_string(n);
    EXPECT_EQ(r.status, GifLzwEndCode) << what;
    test::PlainGifLzwResult plain = test::PlainGifLzw(bytes, minCodeSize);
    EXPECT_TRUE(plain.endCode) << what;
    ASSERT_EQ(plain.pixels, pixels) << what << ": the plain decoder or the test encoder";
    ASSERT_EQ(r.pixels, pixels) << what;
  }
}

TEST(GifLzw, StringsThatLeftTheWindowArePutTogetherFromTheirChain) {
  // A frozen table (no clear code ever) over many megabytes of output: some
  // entries go unused while more than half the window is written after them.
  std::mt19937 rng(99);
  for (int kind : {0, 1, 2}) {
    EncoderOptions o;
    o.clearWhenFull = false;
    std::vector<uint8_t> pixels = RandomPixels(3 * kGifLzwWindowSize + 12345, kind == 0 ? 1 : 3, kind, rng);
    std::vector<uint8_t> bytes = Encode(pixels, kind == 0 ? 2 : 3, o);
    Result r = Decode(SubBlocks(bytes), kind == 0 ? 2 : 3, 36000);
    EXPECT_EQ(r.status, GifLzwEndCode) << kind;
    ASSERT_EQ(r.pixels.size(), pixels.size()) << kind;
    EXPECT_TRUE(r.pixels == pixels) << kind;
  }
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
