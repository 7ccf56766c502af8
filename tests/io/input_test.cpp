#include "io/input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/buffer.h"
#include "support/files.h"

namespace kestrav {
namespace {

using File = test::UniqueFile;
using test::MemoryFile;

// An input window over `bytes` (a memory file on them, so they must outlive
// it) through a buffer of `bufferSize` bytes.
struct WindowOver {
  File f;
  ByteBuffer buf;
  InputWindow w;
  const uint8_t* win = nullptr;
  bool ready = false;
  WindowOver(std::string& bytes, size_t bufferSize) : f(MemoryFile(bytes)) {
    ready = f && buf.Allocate(bufferSize);
    if (ready) w.Reset(buf);
  }
  int Next(uint16_t want) { return NextInputWindow(want, win, w, f.get()); }
};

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
  WindowOver o(bytes, 16);
  ASSERT_TRUE(o.ready);
  for (int row = 0; row < 6; ++row) {
    ASSERT_EQ(o.Next(5), 0) << row;
    EXPECT_EQ(o.win[0], row * 5);
    EXPECT_EQ(o.win[4], row * 5 + 4);
  }
  EXPECT_EQ(o.Next(5), 1);
}

TEST(NextInputWindow, FileEndingInsideWindow) {
  std::string bytes(12, 'y');
  WindowOver o(bytes, 16);
  ASSERT_TRUE(o.ready);
  EXPECT_EQ(o.Next(5), 0);
  EXPECT_EQ(o.Next(5), 0);
  const uint8_t* last = o.win;
  EXPECT_EQ(o.Next(5), 1);
  EXPECT_EQ(o.win, last);
}

TEST(NextInputWindow, WindowsOfOneSizeAreReadWhole) {
  // Windows of one size are read as whole numbers of them, so that none is
  // ever slid to the front: until the file ends, the bytes read so far are a
  // whole number of windows; each holds the file's next bytes.
  std::string bytes(200, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
  for (uint16_t want = 1; want <= 16; ++want) {
    WindowOver o(bytes, 16);
    ASSERT_TRUE(o.ready);
    size_t offset = 0;
    for (; offset + want <= bytes.size(); offset += want) {
      ASSERT_EQ(o.Next(want), 0) << want << " at " << offset;
      const int32_t read = TellInput(o.f.get());
      if (read < static_cast<int32_t>(bytes.size())) {
        EXPECT_EQ(read % want, 0) << want << " at " << offset;
      }
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(o.win), want), bytes.substr(offset, want))
          << want << " at " << offset;
    }
    EXPECT_EQ(o.Next(want), 1) << want;
  }
}

TEST(NextInputWindow, BuffersLargerThanAWindowCanBe) {
  // A reader may give the window a buffer beyond 16-bit sizes: rows of the
  // longest window and of odd lengths, through buffers of 64 KB and more.
  std::string bytes(600000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) >> 3);
  struct Case {
    size_t bufferSize;
    uint16_t want;
  } cases[] = {{65536, 18000}, {70000, 63000}, {262144, 18000}, {262144, 63000}, {262144, 777}, {300001, 3}};
  for (const Case& c : cases) {
    WindowOver o(bytes, c.bufferSize);
    ASSERT_TRUE(o.ready);
    size_t offset = 0;
    for (; offset + c.want <= bytes.size(); offset += c.want) {
      ASSERT_EQ(o.Next(c.want), 0) << c.bufferSize << " " << c.want << " at " << offset;
      ASSERT_EQ(std::memcmp(o.win, bytes.data() + offset, c.want), 0) << c.bufferSize << " " << c.want << " at " << offset;
    }
    EXPECT_EQ(o.Next(c.want), 1) << c.bufferSize << " " << c.want;
  }
}

TEST(NextInputWindow, WindowsOfChangingSizesHoldTheNextBytes) {
  std::string bytes(300, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 5 + 1);
  WindowOver o(bytes, 16);
  ASSERT_TRUE(o.ready);
  size_t offset = 0;
  for (uint16_t k = 0;; ++k) {
    const uint16_t want = static_cast<uint16_t>(1 + (k * 7) % 16);
    if (offset + want > bytes.size()) {
      EXPECT_EQ(o.Next(want), 1);
      break;
    }
    ASSERT_EQ(o.Next(want), 0) << want << " at " << offset;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(o.win), want), bytes.substr(offset, want))
        << want << " at " << offset;
    offset += want;
  }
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

TEST(ByteSource, TakeCopiesAcrossRefillsAndStopsAtTheEnd) {
  // Each case: the input, the source's buffer size, the lengths taken one
  // after the other, and what each take yields.
  struct Case {
    std::string input;
    size_t bufferSize;
    std::vector<uint32_t> takes;
    std::vector<std::string> yields;
  } cases[] = {
      {"abcdefgh", 3, {2, 4, 1}, {"ab", "cdef", "g"}},
      {"abcdefgh", 3, {8, 1}, {"abcdefgh", ""}},
      {"abcdefgh", 8, {3, 9}, {"abc", "defgh"}},
      {"abc", 2, {0, 5, 2}, {"", "abc", ""}},
      {"", 4, {1}, {""}},
  };
  for (const Case& c : cases) {
    std::string bytes = c.input;
    File f = MemoryFile(bytes);
    ByteBuffer buffer;
    ASSERT_TRUE(buffer.Allocate(c.bufferSize));
    ByteSource src;
    src.Reset(f.get(), buffer);
    for (size_t k = 0; k < c.takes.size(); ++k) {
      std::string out(c.takes[k], '\0');
      uint32_t got = src.Take(reinterpret_cast<uint8_t*>(out.data()), c.takes[k]);
      EXPECT_EQ(out.substr(0, got), c.yields[k]) << c.input << " take " << k;
    }
  }
  // Bytes taken and bytes read one at a time interleave.
  std::string bytes = "0123456789";
  File f = MemoryFile(bytes);
  ByteBuffer buffer;
  ASSERT_TRUE(buffer.Allocate(4));
  ByteSource src;
  src.Reset(f.get(), buffer);
  uint8_t one = 0, three[3];
  ASSERT_TRUE(src.Next(one));
  EXPECT_EQ(one, '0');
  EXPECT_EQ(src.Take(three, 3), 3u);
  EXPECT_EQ(std::string(three, three + 3), "123");
  ASSERT_TRUE(src.Next(one));
  EXPECT_EQ(one, '4');
}

// Take hands out the bytes Next would, in the same order, across refills
// of the buffer and to the end of the input.
TEST(ByteSource, TakeHandsOutWhatNextWould) {
  const struct {
    size_t size;    // bytes in the file
    size_t buffer;  // the source's buffer
    std::vector<size_t> pieces;  // takes (0: one Next) in turn
  } cases[] = {
      {10, 4, {3, 3, 3, 3}},       // takes that cross refills, the last cut short
      {10, 4, {0, 8, 0, 5}},       // Next and Take interleaved
      {10, 16, {10, 1}},           // all in one buffer, then the end
      {9, 3, {9}},                 // one take over three refills
      {0, 4, {2, 0}},              // an empty file
      {300, 7, {1, 128, 0, 64, 200}},
  };
  for (const auto& c : cases) {
    std::string bytes;
    for (size_t i = 0; i < c.size; ++i) bytes += static_cast<char>((i * 37 + 11) & 0xFF);
    File f = MemoryFile(bytes);
    ByteBuffer buffer;
    ASSERT_TRUE(buffer.Allocate(c.buffer));
    ByteSource source;
    source.Reset(f.get(), buffer);
    size_t at = 0;
    for (size_t piece : c.pieces) {
      const size_t want = piece == 0 ? 1 : piece;
      const size_t expect = std::min(want, c.size - at);
      std::vector<uint8_t> got(want, 0xEE);
      size_t n = 0;
      if (piece == 0) {
        n = source.Next(got[0]) ? 1 : 0;
      } else {
        n = source.Take(got.data(), piece);
      }
      ASSERT_EQ(n, expect) << c.size << "/" << c.buffer << " at " << at;
      for (size_t k = 0; k < n; ++k) EXPECT_EQ(got[k], static_cast<uint8_t>(bytes[at + k])) << at + k;
      at += n;
    }
  }
}

}  // namespace
}  // namespace kestrav
