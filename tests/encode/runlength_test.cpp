#include "encode/runlength.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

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

// Calls `f` with every row of 1 to 8 bytes over the values 0, 1 and 2: the
// worst cases of short rows ("AB" is 3 bytes, "AAB" 4) are among them.
template <typename F>
void ForEveryShortRow(F f) {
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
      f(row);
    }
  }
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
  ForEveryShortRow([](const Bytes& row) {
    Bytes coded = EncodeBlock(row);
    ASSERT_EQ(coded, StepByStep(row)) << ToHex(row);
    coded.push_back(0x80);
    Bytes back;
    ASSERT_TRUE(Decode(coded, back)) << ToHex(row);
    ASSERT_EQ(back, row) << ToHex(row);
  });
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

// The encoder's loops, each beside the previous encoder: the plain one on
// every machine, the AVX2 one where the processor has it.
std::vector<RunLengthLoop> LoopsHere() {
  std::vector<RunLengthLoop> loops;
  for (RunLengthLoop loop : {RunLengthLoop::Plain, RunLengthLoop::Avx2}) {
    uint8_t dest[64];
    uint32_t written = 0;
    if (RunLengthEncodeWith(loop, nullptr, dest, 0, written)) loops.push_back(loop);
  }
  return loops;
}

const char* NameOf(RunLengthLoop loop) { return loop == RunLengthLoop::Plain ? "plain loop" : "AVX2 loop"; }

// The bytes of `row` through `loop`, read from a buffer of exactly the row's
// size and written to one of exactly RunLengthMaxOutput bytes, so that a
// block copy reading past the source or writing past the slack is caught by
// the address checks of the sanitizer build.
Bytes EncodeWithLoop(RunLengthLoop loop, const Bytes& row) {
  const uint32_t n = static_cast<uint32_t>(row.size());
  std::unique_ptr<uint8_t[]> source(new uint8_t[n == 0 ? 1 : n]);
  if (n != 0) std::memcpy(source.get(), row.data(), n);
  const uint32_t room = RunLengthMaxOutput(n);
  std::unique_ptr<uint8_t[]> dest(new uint8_t[room]);
  uint32_t written = 0;
  EXPECT_TRUE(RunLengthEncodeWith(loop, source.get(), dest.get(), n, written));
  EXPECT_LE(written, room);
  return Bytes(dest.get(), dest.get() + std::min(written, room));
}

Bytes PreviousEncoder(const Bytes& row) {
  RunLengthState state;
  Bytes plain(RunLengthMaxOutput(static_cast<uint32_t>(row.size())));
  plain.resize(test::PlainRunLengthEncode(state, row.data(), plain.data(), static_cast<uint32_t>(row.size()),
                                          EncodeData));
  return plain;
}

// Rows written as pieces: "L5" five bytes without an equal neighbour, "R130"
// a run of 130 equal bytes; every piece's values differ from its neighbours'
// so that each piece is exactly what it says. "L127 R2 L1" is a 127-byte
// literal, a two-byte run and a single byte.
Bytes Pattern(const std::string& text) {
  Bytes row;
  std::istringstream in(text);
  std::string piece;
  uint8_t next = 1;
  while (in >> piece) {
    const size_t n = std::stoul(piece.substr(1));
    for (size_t i = 0; i < n; ++i) {
      if (piece[0] == 'L' || i == 0) next = static_cast<uint8_t>(next % 251 + 1);
      row.push_back(next);
    }
  }
  return row;
}

TEST(RunLengthLoops, EveryLoopMakesThePreviousEncodersBytesOnTheEdgeCases) {
  // Records around their limits, runs and literals across the 32- and
  // 64-position edges of the pair bits, and blocks that end within a
  // fixed-size copy of their last literal.
  const char* patterns[] = {
      "L1", "R2", "L2", "R3", "L1 R2", "R2 L1", "L1 R2 L1", "R2 R2", "R2 L1 R2",
      "R127", "R128", "R129", "R130", "R131", "R255", "R256", "R257", "R258", "R384", "R385",
      "L127", "L128", "L129", "L130", "L255", "L256", "L257",
      "L127 R2", "L128 R2", "L129 R2", "L127 R129 L1", "L128 R128 L128", "L129 R130 L129",
      "L31 R2", "L32 R2", "L33 R2", "L31 R2 L31", "L32 R2 L32", "L33 R2 L33",
      "L62 R2", "L63 R2", "L64 R2", "L63 R3", "L62 R4 L62", "L63 R65", "L64 R64", "L1 R63 L1", "L1 R64 L1",
      "L1 R65 L1", "L1 R66 L1", "L63 R130 L1", "L64 R129 L2",
      "R2 L30 R2 L30 R2 L30 R2", "L2 R62 L2 R62 L2", "R64 R64 R64", "R65 L1 R65 L1 R65",
      "L200 R2", "L1 R2 L200", "L40 R2 L40 R2 L40 R2 L40 R2 L40",
  };
  for (RunLengthLoop loop : LoopsHere())
    for (const char* text : patterns) {
      // The pattern as it is, and placed after 0 to 70 literal bytes so that
      // each of its edges meets every place in the words of pair bits.
      for (size_t shift = 0; shift <= 70; ++shift) {
        const Bytes row = test::Concat(Pattern("L" + std::to_string(shift)), Pattern(text));
        const Bytes lead = shift == 0 ? Pattern(text) : row;
        ASSERT_EQ(ToHex(EncodeWithLoop(loop, lead)), ToHex(PreviousEncoder(lead)))
            << NameOf(loop) << ", " << text << " after " << shift << " literal bytes";
      }
    }
}

TEST(RunLengthLoops, RunsAtEveryPlaceAroundTheWordsOfPairBits) {
  // A literal, a run at every place around the 32- and 64-position edges,
  // and a tail that ends the block a few bytes after it (a literal whose
  // 32-byte copy would read past the source) or well after it.
  for (RunLengthLoop loop : LoopsHere())
    for (size_t at = 0; at <= 130; ++at)
      for (size_t run : {2u, 3u, 31u, 32u, 33u, 63u, 64u, 65u, 66u, 127u, 128u, 129u, 130u, 131u, 256u, 257u})
        for (size_t tail : {0u, 1u, 2u, 31u, 32u, 33u, 70u}) {
          const Bytes row = Pattern("L" + std::to_string(at) + " R" + std::to_string(run) + " L" + std::to_string(tail));
          ASSERT_EQ(ToHex(EncodeWithLoop(loop, row)), ToHex(PreviousEncoder(row)))
              << NameOf(loop) << ": run of " << run << " at " << at << ", tail " << tail;
        }
}

TEST(RunLengthLoops, EveryShortRowOverThreeValues) {
  for (RunLengthLoop loop : LoopsHere())
    ForEveryShortRow([&](const Bytes& row) {
      ASSERT_EQ(EncodeWithLoop(loop, row), StepByStep(row)) << NameOf(loop) << ": " << ToHex(row);
    });
}

TEST(RunLengthLoops, RandomRowsInEveryBlockSize) {
  // Noise of few levels (runs and literals of every length), random walks
  // of small steps (short records, as in a smooth gray photo) and full
  // noise, cut into blocks of every size up to 200 and of row-like sizes.
  std::vector<Bytes> data;
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    Bytes levels = test::Noise(70000, seed);
    for (auto& b : levels) b = static_cast<uint8_t>(b % (seed + 1));
    data.push_back(levels);
    Bytes steps = test::Noise(70000, seed + 50);
    uint8_t level = 128;
    for (auto& b : steps) b = level = static_cast<uint8_t>(level + b % (seed + 2) - (seed + 1) / 2);
    data.push_back(steps);
  }
  data.push_back(test::Noise(70000, 99));
  std::vector<size_t> blocks;
  for (size_t b = 1; b <= 200; ++b) blocks.push_back(b);
  for (size_t b : {6000u, 18000u, 65535u}) blocks.push_back(b);
  for (RunLengthLoop loop : LoopsHere())
    for (size_t d = 0; d < data.size(); ++d)
      for (size_t block : blocks) {
        // Small blocks from a few places only: every size meets every kind of data.
        const size_t stop = block <= 200 ? std::min(data[d].size(), block * 40) : data[d].size();
        for (size_t at = 0; at < stop; at += block) {
          const Bytes row(data[d].begin() + at, data[d].begin() + std::min(data[d].size(), at + block));
          ASSERT_TRUE(EncodeWithLoop(loop, row) == PreviousEncoder(row))
              << NameOf(loop) << ", data " << d << ", block of " << block << " at " << at;
        }
      }
}

}  // namespace
}  // namespace kestrav
