/*
 * Checks the ASCII-85 encoder stage in two ways: against texts worked out by hand, and call by
 * call against a plain reference encoder. The stage is fed in pieces and carries its state from
 * one call to the next, so bytes left over from an incomplete group and the current line position
 * must survive between calls. A finishing call then writes what is left and the end mark, and
 * resets the state. The comparison tests run each loop variant the processor supports over random,
 * extreme and real data.
 */
#include "encode/ascii85.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "encode/reference_ascii85.h"
#include "support/bytes.h"
#include "support/render.h"

namespace kestrav {
namespace {

using test::Bytes;
using test::FromHex;

// Feeds the pieces through the stage the way the row output path does: each
// piece is placed after a 3-byte reserve, the destination has exactly the
// size Ascii85MaxOutput promises.
struct Stage {
  Ascii85State state;
  std::string text;

  void Data(const Bytes& piece) {
    Bytes source(3 + piece.size());
    std::copy(piece.begin(), piece.end(), source.begin() + 3);
    // The buffer has no spare room, so writing beyond the promised size leaves the vector, where a
    // memory checker can notice it.
    Bytes dest(Ascii85MaxOutput(static_cast<uint32_t>(piece.size())));
    uint32_t n = Ascii85Encode(state, source.data() + 3, dest.data(),
                               static_cast<uint32_t>(piece.size()), EncodeData);
    // A fatal assertion in a helper returns from the helper alone. The calling test goes on, with
    // `last` and `text` as they were.
    ASSERT_LE(n, dest.size());
    last = n;
    text.append(dest.begin(), dest.begin() + n);
  }
  void Finish() {
    // Even with no new input the bound must cover the ending: three carried bytes give 4
    // characters, then a line feed and the two-character mark, 7 in all.
    Bytes dest(Ascii85MaxOutput(0));
    uint32_t n = Ascii85Encode(state, nullptr, dest.data(), 0, EncodeFinish);
    ASSERT_LE(n, dest.size());
    last = n;
    text.append(dest.begin(), dest.begin() + n);
  }
  uint32_t last = 0;
};

std::string Encode(const std::vector<Bytes>& pieces) {
  Stage s;
  for (const Bytes& p : pieces) s.Data(p);
  s.Finish();
  return s.text;
}

TEST(Ascii85Encode, GroupsAndEndings) {
  struct Case {
    const char* name;
    std::vector<Bytes> pieces;
    std::string expected;
  };
  // A last group of n bytes gives n + 1 characters. FF is padded to FF000000, whose first two
  // base-85 digits are both 81, and 33 + 81 is the code of r. A full line gets its line feed at
  // once, so the finishing call after 16 groups adds no second one.
  const Case cases[] = {
      {"zero group is never z", {FromHex("00 00 00 00")}, "!!!!!\n~>"},
      {"all ones", {FromHex("FF FF FF FF")}, "s8W-!\n~>"},
      {"nothing at all", {}, "~>"},
      {"an empty piece changes nothing", {Bytes{}}, "~>"},
      {"one byte carried", {FromHex("FF")}, "rr\n~>"},
      {"two bytes carried", {FromHex("FF FF")}, "s8N\n~>"},
      {"three bytes carried", {FromHex("FF FF FF")}, "s8W*\n~>"},
      {"text", {Bytes{'M', 'a', 'n', ' ', 'i', 's'}}, "9jqo^Bla\n~>"},
      {"16 groups end the line at once", {Bytes(64, 0)}, std::string(80, '!') + "\n~>"},
      {"17 groups", {Bytes(68, 0)}, std::string(80, '!') + "\n!!!!!\n~>"},
      {"16 groups and 1 byte", {Bytes(65, 0)}, std::string(80, '!') + "\n!!\n~>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encode(c.pieces), c.expected);
  }
}

TEST(Ascii85Encode, CarriedBytesJoinTheNextCall) {
  Stage s;
  s.Data(FromHex("01 02 03 04 05"));
  EXPECT_EQ(s.last, 5u);
  EXPECT_EQ(s.state.carried, 1);
  s.Data(FromHex("06 07 08"));
  EXPECT_EQ(s.last, 5u);
  EXPECT_EQ(s.state.carried, 0);
  // The first 10 characters are the two groups. Cutting there drops the line feed and end mark
  // that Encode adds and this stage has not written yet.
  EXPECT_EQ(s.text, Encode({FromHex("01 02 03 04 05 06 07 08")}).substr(0, 10));
}

TEST(Ascii85Encode, FinishCountsAndResets) {
  Stage s;
  s.Finish();
  EXPECT_EQ(s.text, "~>");
  Stage t;
  t.Data(FromHex("12 34"));
  EXPECT_EQ(t.last, 0u);
  t.Finish();
  EXPECT_EQ(t.last, 6u);  // 3 characters, a line feed and ~>
  EXPECT_EQ(t.state.column, 0);
  EXPECT_EQ(t.state.carried, 0);
  // The stage is ready for the next stream.
  t.text.clear();
  t.Data(FromHex("FF FF FF FF"));
  t.Finish();
  EXPECT_EQ(t.text, "s8W-!\n~>");
}

TEST(Ascii85Encode, SplittingTheInputDoesNotChangeTheText) {
  Bytes ten = FromHex("00 11 22 33 44 55 66 77 88 99");
  std::string whole = Encode({ten});
  EXPECT_EQ(Encode({Bytes(ten.begin(), ten.begin() + 1), Bytes(ten.begin() + 1, ten.end())}), whole);
  EXPECT_EQ(Encode({Bytes(ten.begin(), ten.begin() + 3), Bytes(ten.begin() + 3, ten.begin() + 6),
                    Bytes(ten.begin() + 6, ten.end())}),
            whole);
  // Longer data in pieces of every length 1..9 across many lines.
  Bytes data = test::Noise(5000, 3);
  std::string reference = Encode({data});
  // Steps 1 to 9 make the group boundary fall at each possible place in a piece, including pieces
  // too short to complete a group.
  for (size_t step = 1; step <= 9; ++step) {
    std::vector<Bytes> pieces;
    for (size_t i = 0; i < data.size(); i += step)
      pieces.emplace_back(data.begin() + i, data.begin() + std::min(data.size(), i + step));
    EXPECT_EQ(Encode(pieces), reference) << "pieces of " << step;
  }
}

TEST(Ascii85Encode, LinesAreEightyCharactersAndTheMarkStandsAlone) {
  for (size_t len : {0u, 1u, 2u, 3u, 4u, 63u, 64u, 65u, 66u, 67u, 127u, 128u, 1000u}) {
    std::string text = Encode({test::Noise(len, 4)});
    size_t start = 0;
    std::vector<std::string> lines;
    // After the loop, `start` is just past the last line feed, so the remainder is the end mark.
    // With no line feed at all it is the whole text.
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
      lines.push_back(text.substr(start, nl - start));
    EXPECT_EQ(text.substr(start), "~>") << len;
    // Written as i + 1 < size because size() - 1 would wrap around for an empty list, which length
    // 0 produces.
    for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 80u) << len;
    if (!lines.empty()) {
      EXPECT_GT(lines.back().size(), 0u);
      EXPECT_LE(lines.back().size(), 80u);
    }
  }
}

TEST(Ascii85Encode, MaxOutputCoversALongLineAndCarriedBytes) {
  // 15 groups on the line and 3 bytes carried: 1 new byte completes a group
  // and ends the line; 61 new bytes make 16 groups and two line feeds.
  for (uint32_t extra : {1u, 5u, 61u, 65u}) {
    Stage s;
    s.Data(Bytes(63, 0x55));
    ASSERT_EQ(s.state.column, 75);
    ASSERT_EQ(s.state.carried, 3);
    // The bound is checked inside Data. With 65 new bytes, 68 are pending and make 17 groups: one
    // ends the current line and 16 fill the next, so 85 characters and two line feeds are due.
    s.Data(Bytes(extra, 0x55));
    s.Finish();
  }
}

// The same pieces through the stage, with each whole-line loop this
// processor has, and through the plain one it replaced: every call's text the
// same.
void ExpectSameAsPlainWith(Ascii85Loop loop, const Bytes& data, uint32_t seed, const std::string& what) {
  std::mt19937 rng(seed);
  Ascii85State fast, plain;
  size_t at = 0;
  size_t call = 0;
  while (at < data.size()) {
    // About a third of the pieces have 0 to 8 bytes, to exercise the carried bytes, and the rest
    // have up to 69999, to reach the whole-line loops. An empty piece leaves `at` unchanged but
    // still tests a call.
    const size_t n = std::min<size_t>(data.size() - at, rng() % 3 == 0 ? rng() % 9 : rng() % 70000);
    Bytes a(3 + n), b(3 + n);
    std::copy(data.begin() + at, data.begin() + at + n, a.begin() + 3);
    std::copy(data.begin() + at, data.begin() + at + n, b.begin() + 3);
    Bytes outA(Ascii85MaxOutput(uint32_t(n))), outB(Ascii85MaxOutput(uint32_t(n)));
    uint32_t na = Ascii85EncodeWith(loop, fast, a.data() + 3, outA.data(), uint32_t(n), EncodeData);
    uint32_t nb = test::PlainAscii85Encode(plain, b.data() + 3, outB.data(), uint32_t(n), EncodeData);
    // Equal counts are required first, since the comparison below reads `na` bytes from both
    // buffers.
    ASSERT_EQ(na, nb) << what << ", call " << call;
    ASSERT_TRUE(std::equal(outA.begin(), outA.begin() + na, outB.begin())) << what << ", call " << call;
    at += n;
    ++call;
  }
  Bytes outA(Ascii85MaxOutput(0)), outB(Ascii85MaxOutput(0));
  uint32_t na = Ascii85EncodeWith(loop, fast, nullptr, outA.data(), 0, EncodeFinish);
  uint32_t nb = test::PlainAscii85Encode(plain, nullptr, outB.data(), 0, EncodeFinish);
  ASSERT_EQ(na, nb) << what;
  EXPECT_TRUE(std::equal(outA.begin(), outA.begin() + na, outB.begin())) << what;
}

void ExpectSameAsPlain(const Bytes& data, uint32_t seed, const std::string& what) {
  for (Ascii85Loop loop : {Ascii85Loop::Plain, Ascii85Loop::Sse41, Ascii85Loop::Avx2})
    if (Ascii85LoopHere(loop)) ExpectSameAsPlainWith(loop, data, seed, what + ", loop " + std::to_string(int(loop)));
}

TEST(Ascii85AgainstPlain, RandomBytesAndExtremeGroups) {
  for (uint32_t seed = 1; seed <= 8; ++seed) ExpectSameAsPlain(test::Noise(200000 + seed * 37, seed), seed, "noise");
  Bytes extremes;
  // Most of these values sit on either side of a power of 85, where a digit carries: 7224 is 84 84
  // in its last two digits, and 7225 is 1 0 0. The others test the sign bit and the top of the
  // range.
  for (uint32_t v : {0u, 1u, 84u, 85u, 7224u, 7225u, 614124u, 614125u, 52200624u, 52200625u, 0xFFFFFFFFu,
                     0xFFFFFFFEu, 0x80000000u, 0x7FFFFFFFu})
    for (int k = 3; k >= 0; --k) extremes.push_back(static_cast<uint8_t>(v >> (8 * k)));
  ExpectSameAsPlain(extremes, 1, "extreme groups");
  // The same groups often enough to fill whole lines, at every offset within a line.
  Bytes lines;
  for (int copy = 0; copy < 40; ++copy) lines.insert(lines.end(), extremes.begin(), extremes.end());
  ExpectSameAsPlain(lines, 3, "extreme groups in whole lines");
  Bytes every(4 * 70000);
  for (uint32_t i = 0; i < 70000; ++i) {
    // The largest product, 69999 * 61357 = 4294928643, still fits in 32 bits, so the values rise
    // evenly without wrapping.
    const uint32_t v = i * 61357u;  // spread over the whole range
    for (int k = 0; k < 4; ++k) every[4 * i + k] = static_cast<uint8_t>(v >> (8 * (3 - k)));
  }
  ExpectSameAsPlain(every, 2, "spread groups");
}

TEST(Ascii85AgainstPlain, EveryQuotientByTheSquareOf85) {
  // A group's value v splits into v / 85^2 and v mod 85^2; every quotient,
  // with the smallest and the largest remainder.
  Bytes groups;
  // 64-bit arithmetic keeps the products from wrapping. The last quotient is 594459, and with
  // remainder 7224 it would pass the 32-bit limit, so that one value is skipped.
  for (uint64_t q = 0; q * 7225 <= 0xFFFFFFFFu; ++q)
    for (uint64_t r : {uint64_t(0), uint64_t(7224)}) {
      const uint64_t v = q * 7225 + r;
      if (v > 0xFFFFFFFFu) continue;
      for (int k = 3; k >= 0; --k) groups.push_back(static_cast<uint8_t>(v >> (8 * k)));
    }
  ExpectSameAsPlain(groups, 4, "every quotient");
}

TEST(Ascii85AgainstPlain, RealPictureFile) {
  const std::string file = test::ReadFile(std::string(KESTRAV_EXAMPLES) + "/sample.ppm");
  // An empty or unreadable sample would make the comparison pass without testing any data.
  ASSERT_FALSE(file.empty());
  ExpectSameAsPlain(Bytes(file.begin(), file.end()), 9, "sample.ppm");
}

}  // namespace
}  // namespace kestrav
