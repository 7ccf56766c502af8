#include "encode/lzw.h"

#include <gtest/gtest.h>

#include <map>

#include "support/bytes.h"

namespace kestrav {
namespace {

using test::Bytes;
using test::FromBits;
using test::FromHex;
using test::ToHex;

// Runs a whole stream: start, one data call per piece into a destination of
// exactly LzwMaxOutput bytes, finish.
Bytes EncodeStream(const std::vector<Bytes>& pieces) {
  LzwState state;
  EXPECT_EQ(LzwEncode(state, nullptr, nullptr, 0, EncodeStart), 0);
  Bytes out;
  for (const Bytes& p : pieces) {
    Bytes dest(LzwMaxOutput(static_cast<uint32_t>(p.size())));
    int32_t n = LzwEncode(state, p.data(), dest.data(), static_cast<uint32_t>(p.size()), EncodeData);
    EXPECT_GE(n, 0);
    EXPECT_LE(static_cast<size_t>(n), dest.size());
    out.insert(out.end(), dest.begin(), dest.begin() + n);
  }
  Bytes dest(LzwMaxOutput(0));
  int32_t n = LzwEncode(state, nullptr, dest.data(), 0, EncodeFinish);
  EXPECT_LE(static_cast<size_t>(n), dest.size());
  out.insert(out.end(), dest.begin(), dest.begin() + n);
  EXPECT_FALSE(state.hash) << "the finishing call frees the tables";
  return out;
}

// An LZWDecode reader (early change) that also reports the codes and widths.
struct Decoded {
  bool ok = false;
  Bytes data;
  std::vector<std::pair<int, int>> codes;  // (code, width)
};

Decoded Decode(const Bytes& stream) {
  Decoded d;
  std::map<int, Bytes> table;
  auto reset = [&] {
    table.clear();
    for (int i = 0; i < 256; ++i) table[i] = Bytes{static_cast<uint8_t>(i)};
  };
  reset();
  int next = 258, width = 9;
  size_t bitPos = 0;
  int prev = -1;
  for (;;) {
    if (bitPos + width > stream.size() * 8) return d;
    int code = 0;
    for (int i = 0; i < width; ++i, ++bitPos)
      code = code << 1 | ((stream[bitPos / 8] >> (7 - bitPos % 8)) & 1);
    d.codes.emplace_back(code, width);
    if (code == 257) break;
    if (code == 256) {
      reset();
      next = 258;
      width = 9;
      prev = -1;
      continue;
    }
    Bytes entry;
    if (table.count(code)) {
      entry = table[code];
    } else if (code == next && prev >= 0) {
      entry = table[prev];
      entry.push_back(table[prev][0]);
    } else {
      return d;
    }
    if (prev >= 0) {
      Bytes added = table[prev];
      added.push_back(entry[0]);
      table[next++] = added;
    }
    d.data.insert(d.data.end(), entry.begin(), entry.end());
    prev = code;
    if (next + 1 == 512 || next + 1 == 1024 || next + 1 == 2048) ++width;
  }
  // Only zero padding may follow the end code.
  d.ok = (stream.size() * 8 - bitPos) < 8 && (bitPos % 8 == 0 || (stream.back() & ((1 << (8 - bitPos % 8)) - 1)) == 0);
  return d;
}

TEST(LzwEncode, StreamsOfTheEdgeCases) {
  struct Case {
    const char* name;
    std::vector<Bytes> pieces;
    const char* expected;
  };
  const Case cases[] = {
      {"AAAA: 256 65 258 65 257", {FromHex("41 41 41 41")}, "80 10 60 44 18 08"},
      {"one byte: 256 65 257", {FromHex("41")}, "80 10 60 20"},
      {"ten zero bytes", {Bytes(10, 0)}, "80 00 20 50 38 24 04"},
      {"AAAA one byte a call", {FromHex("41"), FromHex("41"), FromHex("41"), FromHex("41")},
       "80 10 60 44 18 08"},
      {"empty data calls change nothing", {Bytes{}, FromHex("41"), Bytes{}}, "80 10 60 20"},
      // No data at all: the clear code and the end code, 9 bits each.
      {"no data", {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected = c.expected ? c.expected : ToHex(FromBits("1 0000 0000  1 0000 0001"));
    EXPECT_EQ(ToHex(EncodeStream(c.pieces)), expected);
  }
}

TEST(LzwEncode, EmptyStreamDecodesToNothing) {
  Decoded d = Decode(EncodeStream({}));
  EXPECT_TRUE(d.ok);
  EXPECT_TRUE(d.data.empty());
  ASSERT_EQ(d.codes.size(), 2u);
  EXPECT_EQ(d.codes[0].first, 256);
  EXPECT_EQ(d.codes[1].first, 257);
}

TEST(LzwEncode, CodeWidthsGrowOneCodeEarlyAndTheTableIsCleared) {
  Bytes data = test::Noise(20000, 7);
  Decoded d = Decode(EncodeStream({data}));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.data, data);
  // Follow the decoder's assignments: each code after the first of a table
  // assigns one entry, and the width grows once 510, 1022 or 2046 is
  // assigned (the encoder is one code ahead: it has assigned 511 when it
  // writes its first 10-bit code). The clear code comes when the encoder has
  // assigned 4094, 12 bits wide.
  int assigned = 257, clears = 0;
  bool first = true;
  for (size_t i = 0; i < d.codes.size(); ++i) {
    auto [code, width] = d.codes[i];
    if (code == 256) {
      if (i > 0) {
        EXPECT_EQ(width, 12);
        EXPECT_EQ(assigned, 4093);  // the encoder has assigned 4094
        ++clears;
      }
      assigned = 257;
      first = true;
      continue;
    }
    if (code == 257) break;
    int expectedWidth = assigned < 510 ? 9 : assigned < 1022 ? 10 : assigned < 2046 ? 11 : 12;
    ASSERT_EQ(width, expectedWidth) << "code " << i << " after " << assigned;
    if (!first) ++assigned;
    first = false;
  }
  EXPECT_GE(clears, 2);
}

TEST(LzwEncode, EndCodeWidthAtEachWidening) {
  // Streams ending with next code at 511, 1023 and 2047 write the end code one
  // bit wider than the code before it; every one decodes back.
  for (int nextAtEnd : {510, 511, 512, 1022, 1023, 1024, 2046, 2047, 2048, 4094}) {
    SCOPED_TRACE(nextAtEnd);
    // Noise assigns (nearly) one code per byte; search the length that leaves
    // next code at the wanted value by encoding prefixes.
    Bytes noise = test::Noise(6000, 11);
    size_t lo = 1, hi = noise.size();
    LzwState probe;
    auto nextAfter = [&](size_t len) {
      LzwEncode(probe, nullptr, nullptr, 0, EncodeStart);
      Bytes dest(LzwMaxOutput(static_cast<uint32_t>(len)));
      LzwEncode(probe, noise.data(), dest.data(), static_cast<uint32_t>(len), EncodeData);
      int n = probe.nextCode;
      Bytes fin(LzwMaxOutput(0));
      LzwEncode(probe, nullptr, fin.data(), 0, EncodeFinish);
      return n;
    };
    size_t len = 0;
    for (size_t l = lo; l <= hi; ++l)
      if (nextAfter(l) == nextAtEnd) {
        len = l;
        break;
      }
    ASSERT_GT(len, 0u);
    Bytes data(noise.begin(), noise.begin() + len);
    Decoded d = Decode(EncodeStream({data}));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.data, data);
    int endWidth = d.codes.back().second;
    int prevWidth = d.codes[d.codes.size() - 2].second;
    bool wider = nextAtEnd == 511 || nextAtEnd == 1023 || nextAtEnd == 2047;
    EXPECT_EQ(endWidth, prevWidth + (wider ? 1 : 0));
  }
}

TEST(LzwEncode, PiecesOfAnySizeGiveTheSameStream) {
  Bytes data = test::Concat(test::Noise(9000, 5), test::Repeat(FromHex("00 00 01"), 3000));
  Bytes whole = EncodeStream({data});
  for (size_t step : {1u, 2u, 7u, 511u, 1000u, 3837u, 4095u}) {
    std::vector<Bytes> pieces;
    for (size_t i = 0; i < data.size(); i += step)
      pieces.emplace_back(data.begin() + i, data.begin() + std::min(data.size(), i + step));
    EXPECT_EQ(EncodeStream(pieces), whole) << "pieces of " << step;
  }
  Decoded d = Decode(whole);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.data, data);
}

TEST(LzwEncode, ZeroBytesAfterCodeZeroStillDecode) {
  // The key 0 (byte 0 after code 0) ends a probe sequence like an empty slot;
  // the stream must stay decodable whatever the table holds.
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    Bytes data = test::Noise(8000, seed);
    for (size_t i = 0; i < data.size(); ++i)
      if (data[i] < 0xC0) data[i] = 0;
    Decoded d = Decode(EncodeStream({data}));
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.data, data) << seed;
  }
}

TEST(LzwEncode, WorstCaseRowsFitTheirBound) {
  // Incompressible data at 12 bits, from the first byte of the stream and in
  // the middle of it, in blocks of the sizes the readers use.
  for (uint32_t block : {1u, 2u, 3u, 4u, 5u, 100u, 3837u, 4000u, 65535u}) {
    Bytes data = test::Noise(70000, block);
    std::vector<Bytes> pieces;
    for (size_t i = 0; i < data.size(); i += block)
      pieces.emplace_back(data.begin() + i, data.begin() + std::min(data.size(), i + block));
    Decoded d = Decode(EncodeStream(pieces));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.data, data);
  }
}

TEST(LzwEncode, StartResetsAStreamLeftUnfinished) {
  LzwState state;
  ASSERT_EQ(LzwEncode(state, nullptr, nullptr, 0, EncodeStart), 0);
  Bytes data = test::Noise(1000, 9);
  Bytes dest(LzwMaxOutput(1000));
  LzwEncode(state, data.data(), dest.data(), 1000, EncodeData);
  // A new stream: the same bytes as a fresh state would give.
  EXPECT_EQ(ToHex(EncodeStream({FromHex("41 41 41 41")})), "80 10 60 44 18 08");
  ASSERT_EQ(LzwEncode(state, nullptr, nullptr, 0, EncodeStart), 0);
  Bytes out(LzwMaxOutput(4));
  Bytes aaaa = FromHex("41 41 41 41");
  int32_t n = LzwEncode(state, aaaa.data(), out.data(), 4, EncodeData);
  Bytes fin(LzwMaxOutput(0));
  int32_t m = LzwEncode(state, nullptr, fin.data(), 0, EncodeFinish);
  out.resize(n);
  out.insert(out.end(), fin.begin(), fin.begin() + m);
  EXPECT_EQ(ToHex(out), "80 10 60 44 18 08");
}

}  // namespace
}  // namespace kestrav
