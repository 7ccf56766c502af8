#include "io/row_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>

#include "support/memout.h"

namespace kestrav {
namespace {

using test::MemOut;

TEST(SetupBuffers, SizeLimitPerFilter) {
  struct Case {
    FilterType filter;
    bool binary;
    uint32_t rowLength;
    ResultCode expected;
  } cases[] = {
      {Hex, false, 200000, 0},   // Hex is never refused for size
      {Fax, false, 13000, -19},  // n = 65003 fits, its ASCII85 form does not
      {Fax, true, 13000, 0},
      {Rle, true, 50000, -19},   // n = 66669
      {Rle, true, 49000, 0},
      {A85, false, 51000, 0},
      {A85, false, 52000, -19},
      {Lzw, true, 46000, 0},
      {Lzw, true, 47000, -19},
  };
  for (const auto& c : cases) {
    RunCounters counters;
    MemOut out;
    RowOutput ro(out.file(), c.filter, c.binary, counters);
    EXPECT_EQ(SetupBuffers(ro, 100, c.rowLength, 10), c.expected)
        << int(c.filter) << " " << c.binary << " " << c.rowLength;
    if (c.expected != 0) {
      EXPECT_TRUE(ro.buffers.input.empty());
      EXPECT_TRUE(ro.buffers.work.empty());
    } else {
      EXPECT_FALSE(ro.buffers.input.empty());
      EXPECT_EQ(ro.buffers.encode.empty(), c.filter == Hex);
    }
    ReleaseBuffers(ro);
    EXPECT_TRUE(ro.buffers.input.empty());
    EXPECT_TRUE(ro.buffers.work.empty());
  }
}

TEST(EmitRow, HexLinesAndEndMark) {
  struct Case {
    uint16_t count;
    size_t lineFeeds;
    const char* end;
  } cases[] = {{39, 1, ">"}, {40, 1, "\n>"}, {78, 2, ">"}, {1, 0, "\n>"}, {0, 0, ">"}};
  for (const auto& c : cases) {
    RunCounters counters;
    MemOut out;
    RowOutput ro(out.file(), Hex, false, counters);
    ASSERT_EQ(SetupBuffers(ro, 0, c.count, 0), 0);
    std::string row(c.count, '\xA5');
    SendRow(ro, reinterpret_cast<const uint8_t*>(row.data()), c.count);
    std::string data = out.Text();
    FinishRows(ro);
    std::string all = out.Text();
    EXPECT_EQ(std::count(data.begin(), data.end(), '\n'), long(c.lineFeeds)) << c.count;
    EXPECT_EQ(all.substr(data.size()), c.end) << c.count;
    std::string digits = data;
    digits.erase(std::remove(digits.begin(), digits.end(), '\n'), digits.end());
    std::string expected;
    for (int i = 0; i < c.count; ++i) expected += "A5";
    EXPECT_EQ(digits, expected) << c.count;
    EXPECT_EQ(counters.imageBytes, c.count);
    EXPECT_EQ(counters.psBytes, 2u * c.count);
  }
}

TEST(EmitRow, HexDigitsAreUpperCase) {
  RunCounters counters;
  MemOut out;
  RowOutput ro(out.file(), Hex, false, counters);
  const uint8_t row[] = {0x00, 0x0F, 0xA0, 0xFF, 0x5C};
  SendRow(ro, row, sizeof row);
  FinishRows(ro);
  EXPECT_EQ(out.Text(), "000FA0FF5C\n>");
}

TEST(EmitFiller, RowsAndBytesCompleteTheData) {
  RunCounters counters;
  MemOut out;
  RowOutput ro(out.file(), Hex, false, counters);
  EXPECT_EQ(EmitFillerRows(ro, 2, 5, 4), 1);
  EXPECT_EQ(counters.imageBytes, 12u);
  uint32_t done = 10;
  EXPECT_EQ(EmitFillerBytes(ro, 25, done, 4), 1);
  EXPECT_EQ(done, 25u);
  EXPECT_EQ(counters.imageBytes, 27u);
  std::string text = out.Text();
  EXPECT_EQ(text, std::string(54, '0'));
}

}  // namespace
}  // namespace kestrav
