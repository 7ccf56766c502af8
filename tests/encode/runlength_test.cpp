#include "encode/runlength.h"

#include <gtest/gtest.h>

#include <string>

#include "encode/reference_runlength.h"
#include "support/bytes.h"
#include "support/render.h"

namespace kestrav {
namespace {

using test::Bytes;
using test::FromHex;
using test::ToHex;

// Encodes one block into a destination of exactly RunLengthMaxOutput bytes.
Bytes EncodeBlock(const Bytes& row) {
  RunLengthState state;
  Bytes dest(RunLengthMaxOutput(static_cast<uint32_t>(row.size())));
  uint32_t n = RunLengthEncode(state, row.data(), dest.data(), static_cast<uint32_t>(row.size()),
                               EncodeData);
  EXPECT_LE(n, dest.size());
  dest.resize(n);
  return dest;
}

// Decodes the RunLengthDecode format, checking every record against the data.
bool Decode(const Bytes& data, Bytes& out) {
  size_t i = 0;
  while (i < data.size()) {
    uint8_t l = data[i++];
    if (l == 128) return i == data.size();
    if (l < 128) {
      if (i + l + 1 > data.size()) return false;
      out.insert(out.end(), data.begin() + i, data.begin() + i + l + 1);
      i += l + 1;
    } else {
      if (i >= data.size()) return false;
      out.insert(out.end(), 257 - l, data[i++]);
    }
  }
  return true;
}

// The encoder's rule step by step, byte after byte: the record layout the
// encoder must reproduce exactly.
Bytes StepByStep(const Bytes& row) {
  Bytes out;
  auto literal = [&](size_t start, size_t n) {
    while (n > 0) {
      size_t piece = std::min<size_t>(n, 128);
      out.push_back(static_cast<uint8_t>(piece - 1));
      out.insert(out.end(), row.begin() + start, row.begin() + start + piece);
      start += piece;
      n -= piece;
    }
  };
  size_t j = 0, c = 1, litStart = 0, litCount = 0;
  while (j < row.size()) {
    if (j + 1 < row.size() && row[j] == row[j + 1]) {
      if (litCount) literal(litStart, litCount);
      litCount = 0;
      ++j;
      if (++c == 128) {
        out.push_back(129);
        out.push_back(row[j]);
        ++j;
        c = 1;
      }
    } else if (c > 1) {
      out.push_back(static_cast<uint8_t>(257 - c));
      out.push_back(row[j]);
      ++j;
      c = 1;
    } else {
      if (litCount == 0) litStart = j;
      ++litCount;
      ++j;
      if (j == row.size()) literal(litStart, litCount);
    }
  }
  return out;
}

struct Case {
  const char* name;
  Bytes row;
  const char* expected;
};

TEST(RunLengthEncode, RecordsOfTheEdgeCases) {
  Bytes noise200(200);
  for (size_t i = 0; i < noise200.size(); ++i) noise200[i] = static_cast<uint8_t>(i);
  std::string literal200 = "7F";
  for (int i = 0; i < 128; ++i) literal200 += " " + ToHex({static_cast<uint8_t>(i)});
  literal200 += " 47";
  for (int i = 128; i < 200; ++i) literal200 += " " + ToHex({static_cast<uint8_t>(i)});

  const Case cases[] = {
      {"empty row", {}, ""},
      {"one byte", FromHex("41"), "00 41"},
      {"run then literal", FromHex("41 41 41 42"), "FE 41 00 42"},
      {"two different bytes", FromHex("41 42"), "01 41 42"},
      {"AAB repeated", FromHex("41 41 42 41 41 42 41 41 42"), "FF 41 00 42 FF 41 00 42 FF 41 00 42"},
      {"130 equal bytes", Bytes(130, 0x41), "81 41 FF 41"},
      {"129 equal bytes", Bytes(129, 0x41), "81 41 00 41"},
      {"128 equal bytes", Bytes(128, 0x41), "81 41"},
      {"256 equal bytes", Bytes(256, 0x41), "81 41 81 41"},
      {"two equal bytes between literals", FromHex("01 02 03 03 04 05"), "01 01 02 FF 03 01 04 05"},
      {"a run at the end", FromHex("01 02 02"), "00 01 FF 02"},
      {"200 bytes without equal neighbours", noise200, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToHex(EncodeBlock(c.row)), c.expected ? std::string(c.expected) : literal200);
  }
}

TEST(RunLengthEncode, FinishWritesTheEndOfDataByte) {
  RunLengthState state;
  Bytes dest(RunLengthMaxOutput(0));
  EXPECT_EQ(RunLengthEncode(state, nullptr, dest.data(), 0, EncodeFinish), 1u);
  EXPECT_EQ(dest[0], 0x80);
}

TEST(RunLengthEncode, BlocksAreCodedOnTheirOwn) {
  // A run that continues into the next block starts a new record there.
  Bytes a = EncodeBlock(Bytes(3, 7));
  Bytes b = EncodeBlock(Bytes(3, 7));
  EXPECT_EQ(ToHex(a), "FE 07");
  EXPECT_EQ(ToHex(b), "FE 07");
}

TEST(RunLengthEncode, EveryShortRowFitsItsBoundAndDecodesBack) {
  // All rows of up to 8 bytes over three values: the worst cases of short
  // rows ("AB" is 3 bytes, "AAB" 4) are among them.
  for (size_t len = 1; len <= 8; ++len) {
    size_t total = 1;
    for (size_t i = 0; i < len; ++i) total *= 3;
    for (size_t k = 0; k < total; ++k) {
      Bytes row(len);
      size_t v = k;
      for (auto& b : row) {
        b = static_cast<uint8_t>(v % 3);
        v /= 3;
      }
      Bytes coded = EncodeBlock(row);
      ASSERT_EQ(coded, StepByStep(row)) << ToHex(row);
      coded.push_back(0x80);
      Bytes back;
      ASSERT_TRUE(Decode(coded, back)) << ToHex(row);
      ASSERT_EQ(back, row) << ToHex(row);
    }
  }
}

TEST(RunLengthEncode, RecordsAreThoseOfTheByteByByteRule) {
  std::vector<Bytes> rows;
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    // Few distinct values make runs of every length, including 127-130 and
    // 255-258, and literals of every length around 128.
    Bytes noise = test::Noise(1 + seed * 7 % 700, seed);
    uint8_t levels = static_cast<uint8_t>(1 + seed % 4);
    for (auto& b : noise) b = static_cast<uint8_t>(b % (levels + 1) == 0 ? b : b % levels);
    rows.push_back(noise);
  }
  for (size_t run : {127u, 128u, 129u, 130u, 255u, 256u, 257u, 258u, 384u, 385u})
    for (size_t lit : {0u, 1u, 2u, 127u, 128u, 129u}) {
      Bytes row = test::Noise(lit, static_cast<uint32_t>(run + lit));
      for (size_t i = 0; i + 1 < row.size(); ++i)
        if (row[i] == row[i + 1]) row[i + 1] ^= 0x80;
      row.insert(row.end(), run, 0x33);
      rows.push_back(row);
      rows.push_back(test::Concat(row, test::Noise(lit, 5)));
    }
  for (const Bytes& row : rows) ASSERT_EQ(ToHex(EncodeBlock(row)), ToHex(StepByStep(row))) << ToHex(row);
}

TEST(RunLengthEncode, RunsAtEveryPlaceAroundTheWordsOfPairBits) {
  // Runs are found from the pairs of 64 positions at a time: runs starting at
  // and ending on both sides of those edges, spanning them, and ending the row.
  for (size_t at = 0; at <= 130; ++at)
    for (size_t run : {2u, 3u, 63u, 64u, 65u, 66u, 129u, 130u})
      for (size_t tail : {0u, 1u, 2u, 70u}) {
        Bytes row = test::Noise(at + run + tail, static_cast<uint32_t>(at * 1000 + run * 10 + tail));
        for (size_t i = 0; i < at; ++i) row[i] = static_cast<uint8_t>(2 * i);  // no equal neighbours
        for (size_t i = at; i < at + run; ++i) row[i] = 0x01;
        for (size_t i = at + run; i < row.size(); ++i) row[i] = static_cast<uint8_t>(2 * i + 3);
        ASSERT_EQ(ToHex(EncodeBlock(row)), ToHex(StepByStep(row))) << at << " " << run << " " << tail;
      }
}

TEST(RunLengthEncode, LongRowsDecodeBack) {
  const Bytes rows[] = {
      test::Noise(65535, 1),
      test::Repeat(FromHex("41 41 42"), 21845),
      Bytes(65535, 0),
      test::Concat(test::Noise(300, 2), Bytes(1000, 9)),
  };
  for (const Bytes& row : rows) {
    Bytes coded = EncodeBlock(row);
    coded.push_back(0x80);
    Bytes back;
    ASSERT_TRUE(Decode(coded, back));
    EXPECT_EQ(back, row);
  }
}

// Blocks through the encoder and through the one before its literal records
// were copied a word at a time: the same bytes.
void ExpectSameAsPrevious(const Bytes& data, const std::string& what) {
  for (size_t block : {size_t(65535), size_t(18000), size_t(131), size_t(7)})
    for (size_t at = 0; at < data.size(); at += block) {
      const Bytes row(data.begin() + at, data.begin() + std::min(data.size(), at + block));
      RunLengthState state;
      Bytes plain(RunLengthMaxOutput(static_cast<uint32_t>(row.size())));
      plain.resize(test::PlainRunLengthEncode(state, row.data(), plain.data(), static_cast<uint32_t>(row.size()),
                                              EncodeData));
      ASSERT_TRUE(EncodeBlock(row) == plain) << what << ", block of " << block << " at " << at;
    }
}

TEST(RunLengthEncode, SameBytesAsThePreviousEncoder) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    Bytes noise = test::Noise(150000, seed);
    ExpectSameAsPrevious(noise, "noise");
    for (auto& b : noise) b = static_cast<uint8_t>(b % (seed + 1));  // runs and literals of every length
    ExpectSameAsPrevious(noise, "noise of few levels");
    // A random walk of small steps, like the rows of a smooth gray photo:
    // pairs every few bytes, literals of every short length.
    Bytes steps = test::Noise(150000, seed + 100);
    uint8_t level = 128;
    for (auto& b : steps) b = level = static_cast<uint8_t>(level + b % (seed + 2) - (seed + 1) / 2);
    ExpectSameAsPrevious(steps, "random walk");
  }
  const std::string file = test::ReadFile(std::string(KESTRAV_EXAMPLES) + "/sample.ppm");
  ASSERT_FALSE(file.empty());
  ExpectSameAsPrevious(Bytes(file.begin(), file.end()), "sample.ppm");
}

}  // namespace
}  // namespace kestrav
