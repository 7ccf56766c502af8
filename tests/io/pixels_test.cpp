// The shared pixel rules, each over a table of cases worked out by hand.
#include "io/pixels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bytes.h"

namespace kestrav {
namespace {

// Bits are rounded up to whole bytes: 9 pixels of 1 bit take 2 bytes, and 3 pixels of 4 bits are
// 12 bits, so 2 bytes. The widest row, 65535 pixels of 24 bits, takes 196605 bytes, so neither the
// product nor the result may be held in 16 bits.
TEST(PackedRowBytes, WidthTimesBitsRoundedUpToBytes) {
  struct Case {
    uint32_t width;
    uint16_t bits;
    uint32_t bytes;
  } cases[] = {
      {1, 1, 1},   {8, 1, 1},    {9, 1, 2},     {3, 2, 1},      {5, 2, 2},         {1, 4, 1},
      {3, 4, 2},   {7, 8, 7},    {5, 24, 15},   {0, 8, 0},      {65535, 1, 8192},  {65535, 24, 196605},
      {65535, 4, 32768},
  };
  for (const Case& c : cases) EXPECT_EQ(PackedRowBytes(c.width, c.bits), c.bytes) << c.width << "x" << c.bits;
}

// A palette whose entry i is the gray level (i * 17) & 0xFF, and whose entry 3
// is pure red (gray 76).
std::vector<uint8_t> TestPalette() {
  std::vector<uint8_t> p(768, 0);
  for (int i = 0; i < 256; ++i) p[i * 3] = p[i * 3 + 1] = p[i * 3 + 2] = static_cast<uint8_t>(i * 17);
  // Entry 3 starts at byte 3 * 3 = 9. It is the one entry with unequal components; the others
  // would give the same gray even if the weights of red, green and blue were swapped.
  p[9] = 255;
  p[10] = p[11] = 0;
  return p;
}

TEST(GrayTable, GrayOfEveryEntry) {
  std::vector<uint8_t> palette = TestPalette();
  uint8_t gray[256];
  MakeGrayTable(palette.data(), gray);
  EXPECT_EQ(gray[0], 0);
  EXPECT_EQ(gray[1], 17);
  EXPECT_EQ(gray[3], 76);  // 0.299 * 255 + 0.001, truncated
  EXPECT_EQ(gray[15], 255);
  EXPECT_EQ(gray[16], 16);  // 16 * 17 = 272, kept to its low byte
}

// The gray rule as written: in double precision, truncated.
uint8_t GrayInDouble(unsigned r, unsigned g, unsigned b) {
  // The weights add up to 1, so the small addend lifts a sum such as that of an equal triple,
  // which rounding may leave just under its whole number, before the cast cuts the fraction off.
  return static_cast<uint8_t>(0.299 * r + 0.587 * g + 0.114 * b + 0.001);
}

TEST(GrayOf, EqualsTheDoubleRuleForEveryTriple) {
  // Mismatches are counted and checked once, because a wrong rule could otherwise print a failure
  // for each of the 16777216 triples.
  uint64_t differing = 0;
  for (unsigned r = 0; r < 256; ++r)
    for (unsigned g = 0; g < 256; ++g)
      for (unsigned b = 0; b < 256; ++b)
        if (GrayOf(uint8_t(r), uint8_t(g), uint8_t(b)) != GrayInDouble(r, g, b)) ++differing;
  EXPECT_EQ(differing, 0u);
}

TEST(GrayOf, WholeSumsWhereTheDoubleSumFallsShort) {
  // 299 R + 587 G + 114 B + 1 a whole number of thousands: the double sum
  // lands on the whole number or just below it.
  struct Case {
    // For 0 13 12 the sum is 7631 + 1368 + 1 = 9000, yet the expected gray is 8, as in double
    // precision. For 0 5 176 it is 2935 + 20064 + 1 = 23000, and the gray is 23. Plain integer
    // division by 1000 would get the first kind wrong.
    uint8_t r, g, b, gray;
  } cases[] = {
      {0, 5, 176, 23}, {0, 9, 94, 16}, {0, 15, 221, 34},  // exactly the whole number
      {0, 13, 12, 8},  {0, 29, 184, 37}, {0, 39, 229, 48},  // just below: one less
  };
  for (const Case& c : cases)
    EXPECT_EQ(GrayOf(c.r, c.g, c.b), c.gray) << int(c.r) << " " << int(c.g) << " " << int(c.b);
}

// Each loop RgbToGray can choose that this processor has.
std::vector<GrayLoop> GrayLoopsHere() {
  std::vector<GrayLoop> loops;
  for (GrayLoop loop : {GrayLoop::Plain, GrayLoop::Ssse3, GrayLoop::Avx2}) {
    uint8_t probe[3] = {0, 0, 0};
    // RgbToGrayWith answers false for a loop it cannot run here, so one black pixel is enough to
    // ask. The tests over this list then cover just what the machine running them offers.
    if (RgbToGrayWith(loop, probe, 1)) loops.push_back(loop);
  }
  return loops;
}

TEST(RgbToGray, EveryTripleAsTheDoubleRule) {
  std::vector<uint8_t> row(256 * 256 * 3);
  for (GrayLoop loop : GrayLoopsHere()) {
    for (unsigned r = 0; r < 256; ++r) {
      for (unsigned k = 0; k < 256 * 256; ++k) {
        // The row is filled anew for each red, since the conversion writes its grays over the
        // triples. Pixel k carries green in its high byte and blue in its low byte, so 65536
        // pixels hold every pair once.
        row[3 * k] = uint8_t(r);
        row[3 * k + 1] = uint8_t(k >> 8);
        row[3 * k + 2] = uint8_t(k);
      }
      ASSERT_TRUE(RgbToGrayWith(loop, row.data(), 256 * 256));
      unsigned differing = 0;
      // The gray of pixel k lands in byte k, not at 3 * k where its triple began.
      for (unsigned k = 0; k < 256 * 256; ++k) differing += row[k] != GrayInDouble(r, k >> 8, k & 255);
      ASSERT_EQ(differing, 0u) << "red " << r << ", loop " << int(loop);
    }
  }
}

TEST(RgbToGray, RowsOfEveryLengthPixelByPixel) {
  // Rows converted in blocks leave a tail of up to 31 pixels; every length
  // from 0 to 70 pixels, of noise with a whole-thousands triple (0 13 12,
  // whose double sum falls just below 8) at every fourth pixel.
  for (GrayLoop loop : GrayLoopsHere()) {
    for (size_t pixels = 0; pixels <= 70; ++pixels) {
      test::Bytes row = test::Noise(3 * pixels, static_cast<uint32_t>(pixels));
      for (size_t p = 0; p < pixels; p += 4) {
        row[3 * p] = 0;
        row[3 * p + 1] = 13;
        row[3 * p + 2] = 12;
      }
      test::Bytes expected(pixels);
      // The expected grays and the second copy must be taken before either conversion runs,
      // because both overwrite their input.
      for (size_t p = 0; p < pixels; ++p) expected[p] = GrayInDouble(row[3 * p], row[3 * p + 1], row[3 * p + 2]);
      test::Bytes viaChoice = row;
      RgbToGray(viaChoice.data(), pixels);
      ASSERT_TRUE(RgbToGrayWith(loop, row.data(), pixels));
      // Just the first third of the row is compared; what the conversion leaves in the bytes
      // behind the grays is not part of the rule.
      EXPECT_EQ(test::Bytes(row.begin(), row.begin() + static_cast<long>(pixels)), expected)
          << pixels << " pixels, loop " << int(loop);
      EXPECT_EQ(test::Bytes(viaChoice.begin(), viaChoice.begin() + static_cast<long>(pixels)), expected)
          << pixels << " pixels";
    }
  }
}

// Each field of the byte is looked up by itself, and its gray is cut to the field's own width by
// keeping the top bits. So 0x30 at 4 bits is entries 3 and 0, grays 76 and 0, giving 4 and 0, or
// 0x40.
TEST(IndexByteToGray, EachDepth) {
  std::vector<uint8_t> palette = TestPalette();
  uint8_t gray[256];
  MakeGrayTable(palette.data(), gray);
  struct Case {
    uint8_t indices;
    uint16_t bits;
    uint8_t expected;
  } cases[] = {
      {0x01, 8, 17},  {0x03, 8, 76},   {0xF0, 8, gray[0xF0]},
      // 4 bits: entries 1 and 15 -> 17/16 = 1 and 255/16 = 15.
      {0x1F, 4, 0x1F}, {0x30, 4, 0x40},  // 76/16 = 4
      // 2 bits: fields 0,1,2,3 -> grays 0,17,34,76 -> /64: 0,0,0,1.
      {0x1B, 2, 0x01}, {0xFF, 2, 0x55},
      // 1 bit: left as it is.
      {0xA5, 1, 0xA5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IndexByteToGray(c.indices, c.bits, gray), c.expected) << int(c.indices) << " at " << c.bits;
}

TEST(IndicesToGray, RowsOfEachDepth) {
  std::vector<uint8_t> palette = TestPalette();
  uint8_t gray[256];
  MakeGrayTable(palette.data(), gray);
  struct Case {
    uint16_t bits;
    std::vector<uint8_t> row, expected;
  } cases[] = {
      {8, {1, 3, 0}, {17, 76, 0}},
      {4, {0x1F, 0x30}, {0x1F, 0x40}},
      {2, {0xFF, 0x1B}, {0x55, 0x01}},
      {1, {0x12, 0x34}, {0x12, 0x34}},
  };
  for (Case& c : cases) {
    // The length is in bytes, not pixels, and the row keeps its size at each depth.
    IndicesToGray(c.row.data(), c.row.size(), c.bits, gray);
    EXPECT_EQ(c.row, c.expected) << c.bits;
  }
}

// The pure colours show each weight alone: 76.245, 149.685 and 29.07 are truncated, not rounded.
// With a count of 0 the row must stay untouched, so its first byte is still 10.
TEST(RgbToGray, TriplesBecomeGrayBytes) {
  struct Case {
    std::vector<uint8_t> row;
    size_t pixels;
    std::vector<uint8_t> expectedStart;
  } cases[] = {
      {{255, 0, 0, 0, 255, 0, 0, 0, 255}, 3, {76, 149, 29}},
      {{255, 255, 255, 0, 0, 0}, 2, {255, 0}},
      {{10, 20, 30}, 0, {10}},
  };
  for (Case& c : cases) {
    RgbToGray(c.row.data(), c.pixels);
    EXPECT_EQ(std::vector<uint8_t>(c.row.begin(), c.row.begin() + c.expectedStart.size()), c.expectedStart);
  }
}

TEST(InvertBytes, ComplementsExactlyTheCount) {
  std::vector<uint8_t> row = {0x00, 0xFF, 0x5A, 0x12};
  InvertBytes(row.data(), 3);
  EXPECT_EQ(row, (std::vector<uint8_t>{0xFF, 0x00, 0xA5, 0x12}));
}

TEST(InvertBytes, RowsOfEveryLengthUpToTwoWords) {
  // Whole words and the bytes after them; the byte past the count is kept.
  for (size_t n = 0; n <= 17; ++n) {
    // One byte more than the count is allocated, so that a write past the end shows up as a
    // changed byte, even for a count of 0.
    test::Bytes row = test::Noise(n + 1, static_cast<uint32_t>(n));
    test::Bytes expected = row;
    for (size_t k = 0; k < n; ++k) expected[k] = static_cast<uint8_t>(~expected[k]);
    InvertBytes(row.data(), n);
    EXPECT_EQ(row, expected) << n << " bytes";
  }
}

TEST(RgbInversionRule, OnlyInversionOfRgbOutputIsDropped) {
  struct Case {
    bool invert, rgb;
    bool invertAfter;
    ResultCode result;
  } cases[] = {
      {true, true, false, rc::WarnRgbInversion},
      {true, false, true, rc::Ok},
      {false, true, false, rc::Ok},
      {false, false, false, rc::Ok},
  };
  for (const Case& c : cases) {
    // The flag is passed by reference and may be cleared, so each case works on its own copy.
    bool invert = c.invert;
    EXPECT_EQ(RgbInversionRule(invert, c.rgb), c.result) << c.invert << c.rgb;
    EXPECT_EQ(invert, c.invertAfter) << c.invert << c.rgb;
  }
}

TEST(ReadBgrPalette, ThreeAndFourByteEntries) {
  struct Case {
    std::vector<uint8_t> raw;
    uint32_t count;
    uint16_t entrySize;
    std::vector<uint8_t> expected;
  } cases[] = {
      {{1, 2, 3, 4, 5, 6}, 2, 3, {3, 2, 1, 6, 5, 4}},
      {{1, 2, 3, 99, 5, 6, 7, 99}, 2, 4, {3, 2, 1, 7, 6, 5}},
      // Entries past the bytes read as black.
      {{1, 2, 3, 0}, 2, 4, {3, 2, 1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // The fill of 0xEE proves that a missing entry is written as black rather than left alone.
    std::vector<uint8_t> palette(c.expected.size(), 0xEE);
    ReadBgrPalette(c.raw.data(), c.raw.size(), c.count, c.entrySize, palette.data());
    EXPECT_EQ(palette, c.expected) << c.entrySize;
  }
}

// Indexed is expected just where colour is asked for and an entry is not gray; red and white
// without colour become Gray with levels 76 and 255. Pure black and white give a bilevel form
// whether or not colour is asked for.
TEST(PlanTwoColour, FormFollowsTheTwoEntries) {
  using F = TwoColourForm;
  struct Case {
    const char* what;
    std::vector<uint8_t> palette;
    bool colour;
    F form;
    uint8_t gray0, gray1;
  } cases[] = {
      {"black, white", {0, 0, 0, 255, 255, 255}, false, F::Bilevel, 0, 255},
      {"white, black", {255, 255, 255, 0, 0, 0}, false, F::BilevelInverted, 255, 0},
      {"white, black in colour", {255, 255, 255, 0, 0, 0}, true, F::BilevelInverted, 255, 0},
      {"two grays", {40, 40, 40, 200, 200, 200}, true, F::Gray, 40, 200},
      {"red, white in gray", {255, 0, 0, 255, 255, 255}, false, F::Gray, 76, 255},
      {"red, white in colour", {255, 0, 0, 255, 255, 255}, true, F::Indexed, 76, 255},
      // A one-colour palette: entry 1 reads black.
      {"white only", {255, 255, 255}, false, F::BilevelInverted, 255, 0},
      {"blue only in colour", {0, 0, 255}, true, F::Indexed, 29, 0},
      {"no palette", {}, false, F::Gray, 0, 0},
  };
  for (const Case& c : cases) {
    // The count is in entries of three bytes, so the empty palette passes 0 and its pointer must
    // not be read.
    const TwoColourPlan plan = PlanTwoColour(c.palette.data(), uint32_t(c.palette.size() / 3), c.colour);
    EXPECT_EQ(plan.form, c.form) << c.what;
    EXPECT_EQ(plan.gray[0], c.gray0) << c.what;
    EXPECT_EQ(plan.gray[1], c.gray1) << c.what;
  }
}

TEST(BitsToGray, EachBitTakesItsEntrysGray) {
  const uint8_t bits[] = {0b10110000, 0b01000000};
  const uint8_t gray[2] = {7, 200};
  std::vector<uint8_t> out(10, 0xEE);
  // Bits are taken from the highest down: 1011 gives 200, 7, 200, 200. Of the second byte just the
  // top two bits are pixels, and the output has room for exactly 10, so the padding bits must not
  // be written out.
  BitsToGray(bits, 10, gray, out.data());
  EXPECT_EQ(out, (std::vector<uint8_t>{200, 7, 200, 200, 7, 7, 7, 7, 7, 200}));
}

// Straight alpha scales the colour first: 100 at alpha 51 gives 100 * 51 / 255 + 204 = 224.
// Associated alpha adds the colour as it is, 40 + 204 = 244, and the sum must stop at 255, as 100
// + 204 = 304 shows.
TEST(OverWhite, StraightAndAssociatedAlpha) {
  struct Case {
    uint8_t c, alpha, straight, associated;
  } cases[] = {
      {0, 255, 0, 0},     {0, 0, 255, 255},     {100, 255, 100, 100}, {0, 128, 127, 127},
      {200, 0, 255, 255}, {100, 51, 224, 255},  {40, 51, 212, 244},   {255, 77, 255, 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OverWhite(c.c, c.alpha), c.straight) << int(c.c) << " " << int(c.alpha);
    EXPECT_EQ(OverWhiteAssociated(c.c, c.alpha), c.associated) << int(c.c) << " " << int(c.alpha);
  }
}

}  // namespace
}  // namespace kestrav
