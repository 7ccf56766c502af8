#include "readers/tiff/ccitt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encode/t4_codes.h"
#include "readers/tiff/tiff_test_util.h"

namespace kestrav {
namespace {

using test::Bits;

// A few T.4 codes, for rows written out by hand.
const std::string kWhite0 = "00110101";
const std::string kBlack0 = "0000110111";
const std::string kWhite1728 = "010011011";
const std::string kBlack1728 = "0000001100101";
const std::string kExtended2560 = "000000011111";
const std::string kWhite1664 = "011000";
const std::string kWhite64 = "11011";
const std::string kEol = "000000000001";

struct MhRun {
  std::vector<uint8_t> out;
  MhStatus status = MhRunning;
};

// Feeds `data` to the decoder in input buffers of `chunk` bytes and drains
// every buffer with output blocks of `capacity` bytes, checking that no call
// writes past its block.
MhRun Decode(const std::string& data, uint16_t width, uint16_t capacity = 10002, size_t chunk = 63000) {
  MhRun run;
  MhDecoderState state;
  for (size_t at = 0; at < data.size() && run.status == 0; at += chunk) {
    const std::string piece = data.substr(at, chunk);
    const uint16_t fill = static_cast<uint16_t>(piece.size());
    uint16_t position = 0;
    while ((position < fill || MhHasPendingWork(state)) && run.status == 0) {
      std::vector<uint8_t> block(capacity + 600, 0xA5);
      uint32_t n = DecodeMhData(state, reinterpret_cast<const uint8_t*>(piece.data()), block.data(), capacity, fill,
                                position, width, run.status);
      EXPECT_LE(n, capacity);
      for (size_t i = capacity; i < block.size(); ++i)
        if (block[i] != 0xA5) {
          ADD_FAILURE() << "written past the block of " << capacity << " bytes";
          break;
        }
      run.out.insert(run.out.end(), block.begin(), block.begin() + n);
    }
  }
  return run;
}

std::vector<uint8_t> Repeat(const std::vector<uint8_t>& v, int times) {
  std::vector<uint8_t> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), v.begin(), v.end());
  return out;
}

TEST(MhDecoder, RowsOfHandWrittenCodes) {
  struct Case {
    const char* name;
    uint16_t width;
    std::string bits;
    std::vector<uint8_t> expected;
  };
  std::vector<uint8_t> blackOverMakeUp(217, 0x00);  // white 4, black 1728, white 4
  blackOverMakeUp.front() = 0xF0;
  blackOverMakeUp.back() = 0x0F;
  const std::vector<Case> cases = {
      {"white 3, black 2, white 3", 8, "1000 11 1000", {0xE7}},
      {"a row beginning with black starts with white 0", 8, kWhite0 + "000101", {0x00}},
      {"a width not a multiple of 8 ends with 0 bits", 10, "00111", {0xFF, 0xC0}},
      {"black 10 after white 3", 13, "1000 0000100", {0xE0, 0x00}},
      {"1728 white is a make-up code and white 0", 1728, kWhite1728 + kWhite0, std::vector<uint8_t>(216, 0xFF)},
      {"2560 uses the extended make-up code", 2560, kExtended2560 + kWhite0, std::vector<uint8_t>(320, 0xFF)},
      {"a black make-up code", 1736, "1011" + kBlack1728 + kBlack0 + "1011", blackOverMakeUp},
  };
  for (const Case& c : cases) {
    MhRun r = Decode(Bits(c.bits), c.width);
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out, c.expected) << c.name;
  }
}

TEST(MhDecoder, NextRowStartsAtTheFollowingByte) {
  // 0x8E then a byte whose first two bits end the row; its other six bits are
  // not read (set here to show it). The second row is white 8 (10011).
  MhRun r = Decode(Bits("1000 11 1000 111111") + Bits("10011 000"), 8);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, (std::vector<uint8_t>{0xE7, 0xFF}));
  EXPECT_EQ(Bits("1000 11 1000 000000"), std::string("\x8E\x00", 2));
}

TEST(MhDecoder, LookupAnswers) {
  EXPECT_EQ(LookupMhCode(0x08, 4, 1), 3);  // white 1000
  EXPECT_EQ(LookupMhCode(0x03, 2, 0), 2);  // black 11
  EXPECT_EQ(LookupMhCode(0x00, 12, 1), MhEndOfData);
  EXPECT_EQ(LookupMhCode(0x00, 12, 0), MhEndOfData);
  EXPECT_EQ(LookupMhCode(0x01, 3, 1), MhNotYet);  // white codes have 4 bits or more
  EXPECT_EQ(LookupMhCode(0x01, 1, 0), MhNotYet);
  EXPECT_EQ(LookupMhCode(0x01, 12, 1), MhNotYet);  // EOL is not a code here
  EXPECT_EQ(LookupMhCode(0x01, 13, 1), MhInvalidWhite);
  EXPECT_EQ(LookupMhCode(0x01, 14, 0), MhInvalidBlack);
  EXPECT_EQ(LookupMhCode(0x1F, 12, 0), 2560);
  EXPECT_EQ(LookupMhCode(0x1F, 12, 1), 2560);
}

// The lookup is built from the encoder's code table (checked against the T.4
// table file by the fax tests): fed bit by bit, every code of either colour
// asks for more bits until its last one and then gives its run.
TEST(MhDecoder, LookupFindsEveryCodeTheEncoderWrites) {
  for (const T4Code& c : kT4Codes) {
    for (uint8_t colour : {uint8_t{1}, uint8_t{0}}) {
      const unsigned value = colour ? c.white : c.black;
      const unsigned length = colour ? c.whiteLength : c.blackLength;
      uint8_t code = 0;
      for (unsigned bit = 1; bit <= length; ++bit) {
        code = static_cast<uint8_t>((code << 1) | (length - bit < 8 ? (value >> (length - bit)) & 1u : 0u));
        const int16_t answer = LookupMhCode(code, static_cast<uint16_t>(bit), colour);
        if (bit < length)
          EXPECT_EQ(answer, MhNotYet) << "run " << c.run << " colour " << int(colour) << " after " << bit;
        else
          EXPECT_EQ(answer, c.run) << "run " << c.run << " colour " << int(colour);
      }
    }
  }
}

TEST(MhDecoder, PutRunFillsPartialAndWholeBytes) {
  struct Case {
    uint8_t partialCount;
    uint8_t partialByte;
    uint8_t colour;
    uint16_t run;
    std::vector<uint8_t> written;
    uint8_t partialAfter;
    uint8_t countAfter;
  };
  const std::vector<Case> cases = {
      {0, 0x00, 1, 3, {}, 0xE0, 3},                          // stays in the partial byte
      {3, 0xE0, 0, 5, {0xE0}, 0x00, 0},                      // completes it exactly
      {3, 0xE0, 1, 6, {0xFF}, 0x80, 1},                      // completes it, one bit over
      {2, 0xC0, 1, 22, {0xFF, 0xFF, 0xFF}, 0x00, 0},         // three whole bytes
      {5, 0x00, 1, 30, {0x07, 0xFF, 0xFF, 0xFF}, 0xE0, 3},   // block fill in the middle
      {0, 0x00, 0, 16, {0x00, 0x00}, 0x00, 0},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    MhDecoderState s;
    s.partialCount = c.partialCount;
    s.partialByte = c.partialByte;
    uint8_t out[16] = {};
    uint32_t w = 0;
    PutRun(s, out, w, c.colour, c.run);
    EXPECT_EQ(std::vector<uint8_t>(out, out + w), c.written) << "case " << i;
    EXPECT_EQ(s.partialByte, c.partialAfter) << "case " << i;
    EXPECT_EQ(s.partialCount, c.countAfter) << "case " << i;
  }
}

TEST(MhDecoder, DamagedData) {
  // EOL codes are not part of Compression 2: a white one grows past 12 bits,
  MhRun white = Decode(Bits(kEol + "1000 11 1000"), 8);
  EXPECT_EQ(white.status, 4);
  EXPECT_TRUE(white.out.empty());
  // one in a black run past 13 bits.
  MhRun black = Decode(Bits("0111" + kEol + "00"), 8);
  EXPECT_EQ(black.status, 3);
  // Twelve 0 bits after a row: the end of the data, the row kept.
  MhRun end = Decode(Bits("1000 11 1000 000000") + Bits("00000000 00000000"), 8);
  EXPECT_EQ(end.status, 2);
  EXPECT_EQ(end.out, std::vector<uint8_t>{0xE7});
}

TEST(MhDecoder, InvalidCodeConsumesTheRestOfTheInputInOneCall) {
  const std::string data = Bits(kEol) + std::string(5000, '\x55');
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  const uint16_t fill = static_cast<uint16_t>(data.size());
  MhDecoderState state;
  uint8_t out[400];
  uint16_t position = 0;
  MhStatus status = MhRunning;
  EXPECT_EQ(DecodeMhData(state, bytes, out, sizeof out, fill, position, 8, status), 0u);
  EXPECT_EQ(status, 4);
  EXPECT_EQ(position, fill);
  // The next input is refused at its first bit and passed over whole too.
  status = MhRunning;
  position = 0;
  EXPECT_EQ(DecodeMhData(state, bytes, out, sizeof out, fill, position, 8, status), 0u);
  EXPECT_EQ(status, 4);
  EXPECT_EQ(position, fill);
}

TEST(MhDecoder, OneInputByteCanHoldMoreThanAMarginOf320) {
  // A row of 4300 pixels: white 3, black 2, then white 2560 + 1664 + 64 + 7.
  // The 2560 code starts at bit 6, so the third byte ends it and holds the
  // whole 1664 code: 528 bytes of output from one input byte.
  const std::string row = Bits("1000 11" + kExtended2560 + kWhite1664 + kWhite64 + "1111");
  ASSERT_EQ(row.size(), 5u);
  std::vector<uint8_t> rowOut(538, 0xFF);
  rowOut.front() = 0xE7;
  rowOut.back() = 0xF0;
  std::string rows;
  for (int i = 0; i < 6; ++i) rows += row;
  for (uint16_t capacity : {uint16_t(kMhMinCapacity), uint16_t(400), uint16_t(700), uint16_t(10002)})
    for (size_t chunk : {size_t(1), size_t(3), size_t(63000)}) {
      MhRun r = Decode(rows, 4300, capacity, chunk);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, Repeat(rowOut, 6)) << "capacity " << capacity << ", input buffers of " << chunk;
    }
}

TEST(MhDecoder, SameOutputWhateverTheBuffersAndBlocks) {
  // White 2, black 2, white 9, black 10, white 10, black 4: 37 pixels in 26
  // bits; each row padded to 4 bytes.
  const std::string row = "0111 11 10100 0000100 00111 011 000000";
  const std::vector<uint8_t> rowOut = {0xCF, 0xF8, 0x01, 0xFF, 0x80};
  std::string bits;
  for (int i = 0; i < 40; ++i) bits += row;
  const std::string data = Bits(bits);
  for (size_t chunk : {size_t(1), size_t(2), size_t(7), size_t(63000)}) {
    MhRun r = Decode(data, 37, kMhMinCapacity, chunk);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Repeat(rowOut, 40)) << chunk;
  }
}

TEST(MhDecoder, RowsPastTheWidthGoOnUntilTheSumMatches) {
  // Width 8: white 10 passes the width, black 6 makes 16; both are written
  // and the row stays open.
  MhRun r = Decode(Bits("00111 0010"), 8);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, (std::vector<uint8_t>{0xFF, 0xC0}));
}

TEST(MhDecoder, NothingForAnEmptyInputOrWidth) {
  MhDecoderState state;
  uint8_t in[1] = {0x80};
  uint8_t out[kMhMinCapacity];
  uint16_t position = 0;
  MhStatus status = MhRunning;
  EXPECT_EQ(DecodeMhData(state, in, out, sizeof out, 0, position, 8, status), 0u);
  EXPECT_EQ(DecodeMhData(state, in, out, sizeof out, 1, position, 0, status), 0u);
  EXPECT_EQ(position, 0);
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace kestrav
