#include "io/input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "support/files.h"

namespace kestrav {
namespace {

using File = test::UniqueFile;
using test::MemoryFile;

TEST(ReadInput, CountZeroReadsNothingEvenAtEnd) {
  std::string bytes = "ab";
  File f = MemoryFile(bytes);
  uint8_t buf[4];
  uint16_t n = 4;
  EXPECT_EQ(ReadInput(buf, f.get(), n), 1);
  EXPECT_EQ(n, 2);
  n = 0;
  EXPECT_EQ(ReadInput(buf, f.get(), n), 0);
  n = 1;
  EXPECT_EQ(ReadInput(buf, f.get(), n), -5);
  EXPECT_EQ(n, 0);
}

TEST(NextInputWindow, WindowsUpToExactEndThenEnd) {
  std::string bytes(30, 'x');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i);
  File f = MemoryFile(bytes);
  ByteBuffer buf;
  ASSERT_TRUE(buf.Allocate(16));
  InputWindow w;
  w.Reset(buf);
  const uint8_t* win = nullptr;
  for (int row = 0; row < 6; ++row) {
    ASSERT_EQ(NextInputWindow(5, win, w, f.get()), 0) << row;
    EXPECT_EQ(win[0], row * 5);
    EXPECT_EQ(win[4], row * 5 + 4);
  }
  EXPECT_EQ(NextInputWindow(5, win, w, f.get()), 1);
}

TEST(NextInputWindow, FileEndingInsideWindow) {
  std::string bytes(12, 'y');
  File f = MemoryFile(bytes);
  ByteBuffer buf;
  ASSERT_TRUE(buf.Allocate(16));
  InputWindow w;
  w.Reset(buf);
  const uint8_t* win = nullptr;
  EXPECT_EQ(NextInputWindow(5, win, w, f.get()), 0);
  EXPECT_EQ(NextInputWindow(5, win, w, f.get()), 0);
  const uint8_t* last = win;
  EXPECT_EQ(NextInputWindow(5, win, w, f.get()), 1);
  EXPECT_EQ(win, last);
}

TEST(ReverseBytes, ReversesInPlace) {
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""}, {"a", "a"}, {"ab", "ba"}, {"abc", "cba"}, {"abcd", "dcba"}};
  for (auto& c : cases) {
    std::string s = c.in;
    ReverseBytes(reinterpret_cast<uint8_t*>(s.data()), static_cast<uint16_t>(s.size()));
    EXPECT_EQ(s, c.out);
  }
}

}  // namespace
}  // namespace kestrav
