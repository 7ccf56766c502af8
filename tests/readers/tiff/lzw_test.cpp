#include "readers/tiff/lzw.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "readers/tiff/tiff_test_util.h"

namespace kestrav {
namespace {

using test::LzwCode;
using test::PackCodes;

struct LzwRun {
  std::vector<uint8_t> out;
  TiffLzwStatus status = TiffLzwRunning;
  size_t calls = 0;
};

// Feeds `data` in input buffers of `chunk` bytes, calling again while the
// position is short of the fill, as the strip decoding does.
LzwRun Decode(const std::string& data, uint16_t capacity = 36000, size_t chunk = 63000, TiffLzwState* shared = nullptr) {
  LzwRun run;
  TiffLzwState local;
  TiffLzwState& state = shared ? *shared : local;
  for (size_t at = 0; at < data.size(); at += chunk) {
    const std::string piece = data.substr(at, chunk);
    const uint16_t fill = static_cast<uint16_t>(piece.size());
    uint16_t position = 0;
    do {
      std::vector<uint8_t> block(capacity + 16, 0xA5);
      uint32_t n = DecodeTiffLzw(state, reinterpret_cast<const uint8_t*>(piece.data()), block.data(), capacity, fill,
                                 position, run.status);
      ++run.calls;
      EXPECT_LE(n, capacity);
      for (size_t i = capacity; i < block.size(); ++i) EXPECT_EQ(block[i], 0xA5);
      run.out.insert(run.out.end(), block.begin(), block.begin() + n);
      if (run.status == -1) return run;
    } while (position < fill);
  }
  return run;
}

std::vector<uint8_t> V(std::initializer_list<int> bytes) {
  std::vector<uint8_t> v;
  for (int b : bytes) v.push_back(static_cast<uint8_t>(b));
  return v;
}

TEST(TiffLzw, ShortStreams) {
  struct Case {
    const char* name;
    std::vector<LzwCode> codes;
    std::vector<uint8_t> expected;
  };
  const std::vector<Case> cases = {
      {"a known code", {{256, 9}, {65, 9}, {66, 9}, {258, 9}, {257, 9}}, V({65, 66, 65, 66})},
      {"the code not yet in the table", {{256, 9}, {65, 9}, {258, 9}, {257, 9}}, V({65, 65, 65})},
      {"EOI first after Clear", {{256, 9}, {257, 9}}, {}},
      {"Clear in the middle", {{256, 9}, {65, 9}, {66, 9}, {256, 9}, {67, 9}, {258, 9}, {257, 9}},
       V({65, 66, 67, 67, 67})},
  };
  for (const Case& c : cases) {
    LzwRun r = Decode(PackCodes(c.codes));
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out, c.expected) << c.name;
  }
}

TEST(TiffLzw, CodeStraddlingInputBuffers) {
  // Every split point, including inside the first code after Clear.
  const std::string data = PackCodes({{256, 9}, {65, 9}, {66, 9}, {258, 9}, {260, 9}, {257, 9}});
  const std::vector<uint8_t> expected = V({65, 66, 65, 66, 65, 66, 65});
  for (size_t chunk = 1; chunk <= data.size(); ++chunk) {
    LzwRun r = Decode(data, 36000, chunk);
    EXPECT_EQ(r.status, 0) << chunk;
    EXPECT_EQ(r.out, expected) << "input buffers of " << chunk << " bytes";
  }
}

TEST(TiffLzw, WidthGrowsOneCodeEarly) {
  // Clear, then distinct single bytes: the first code adds no entry, code j
  // adds entry 257 + j, so code 253 adds entry 510 and code 254 is already
  // read with 10 bits.
  std::vector<LzwCode> codes = {{256, 9}};
  std::vector<uint8_t> expected;
  for (uint16_t j = 0; j <= 255; ++j) {
    codes.push_back({j, static_cast<uint16_t>(j <= 253 ? 9 : 10)});
    expected.push_back(static_cast<uint8_t>(j));
  }
  codes.push_back({257, 10});
  LzwRun r = Decode(PackCodes(codes));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected);
}

TEST(TiffLzw, RoundTripsLargeStreamsThroughEveryWidthAndReset) {
  std::mt19937 rng(7);
  for (int kind = 0; kind < 3; ++kind) {
    std::vector<uint8_t> data(150000);
    for (size_t i = 0; i < data.size(); ++i)
      data[i] = kind == 0 ? static_cast<uint8_t>(rng()) : kind == 1 ? static_cast<uint8_t>(rng() % 4)
                                                                     : static_cast<uint8_t>((i / 97) & 0xFF);
    const std::string stream = test::ReferenceLzw(data);
    for (size_t chunk : {size_t(63000), size_t(4097)}) {
      LzwRun r = Decode(stream, 36000, chunk);
      EXPECT_EQ(r.status, 0) << kind;
      EXPECT_TRUE(r.out == data) << "kind " << kind << ", buffers of " << chunk;
    }
  }
}

TEST(TiffLzw, ReturnsWhenTheBlockIsNearlyFullAndGoesOn) {
  // A long run of one byte makes strings of growing length.
  const std::vector<uint8_t> data(100000, 'x');
  const std::string stream = test::ReferenceLzw(data);
  LzwRun r = Decode(stream, 3840 + 100);
  EXPECT_TRUE(r.out == data);
  EXPECT_GT(r.calls, 10u);
}

TEST(TiffLzw, TwoStreamsBackToBack) {
  const std::string strip1 = PackCodes({{256, 9}, {65, 9}, {66, 9}, {257, 9}});
  const std::string strip2 = PackCodes({{256, 9}, {67, 9}, {258, 9}, {257, 9}});
  LzwRun r = Decode(strip1 + strip2);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, V({65, 66, 67, 67, 67}));
  // The same as two input buffers.
  TiffLzwState state;
  LzwRun a = Decode(strip1, 36000, 63000, &state);
  LzwRun b = Decode(strip2, 36000, 63000, &state);
  EXPECT_EQ(a.out, V({65, 66}));
  EXPECT_EQ(b.out, V({67, 67, 67}));
}

TEST(TiffLzw, StreamWithoutClearIsReportedAndReadAsIfItHadOne) {
  LzwRun r = Decode(PackCodes({{65, 9}, {66, 9}, {258, 9}, {257, 9}}));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, V({65, 66, 65, 66}));
  // Data after EOI starts another stream, which must begin with Clear.
  // (The bits left in the byte of an EOI are dropped.)
  LzwRun after = Decode(PackCodes({{256, 9}, {65, 9}, {257, 9}}) + PackCodes({{66, 9}, {257, 9}}));
  EXPECT_EQ(after.status, 2);
  EXPECT_EQ(after.out, V({65, 66}));
}

TEST(TiffLzw, FullTableIsDamagedDataAndStaysBounded) {
  // Clear and then 4000 codes that each add an entry, never clearing.
  std::vector<LzwCode> codes = {{256, 9}};
  uint16_t width = 9;
  uint16_t lastCode = 257;
  codes.push_back({1, 9});
  for (int i = 0; i < 4000; ++i) {
    codes.push_back({static_cast<uint16_t>(i & 0xFF), width});
    if (lastCode < 4095) ++lastCode;
    if (lastCode == 510 || lastCode == 1022 || lastCode == 2046) ++width;
  }
  LzwRun r = Decode(PackCodes(codes));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out.size(), 4001u);
}

TEST(TiffLzw, GarbageNeverLeavesTheBlock) {
  std::mt19937 rng(11);
  for (int round = 0; round < 20; ++round) {
    std::string data(20000, '\0');
    for (auto& ch : data) ch = static_cast<char>(rng());
    data[0] = static_cast<char>(0x80);  // Clear first, so most of it is decoded
    data[1] = 0;
    LzwRun r = Decode(data, 3840 + static_cast<uint16_t>(round * 100), 1000);
    EXPECT_NE(r.status, -1);
  }
}

}  // namespace
}  // namespace kestrav
