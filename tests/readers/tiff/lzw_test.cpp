#include "readers/tiff/lzw.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "readers/tiff/reference_lzw_decoder.h"
#include "readers/tiff/tiff_test_util.h"
#include "support/tiff_strips.h"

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

namespace kestrav {
namespace {

// ---- The decoder against the plain one it replaced ----

// Every call's output, status and input position, decoding `strips` one
// after the other with one state, each handed over in input buffers of
// `chunk` bytes and decoded into blocks of `capacity` bytes.
struct CallTrace {
  std::vector<std::vector<uint8_t>> outputs;
  std::vector<int> statuses;
  std::vector<uint16_t> positions;
};

template <typename State, typename Decode>
CallTrace Trace(const std::vector<std::string>& strips, uint16_t capacity, size_t chunk, Decode decode) {
  CallTrace t;
  State state;
  for (const std::string& strip : strips) {
    for (size_t at = 0; at < strip.size(); at += chunk) {
      const std::string piece = strip.substr(at, chunk);
      const uint16_t fill = static_cast<uint16_t>(piece.size());
      uint16_t position = 0;
      do {
        std::vector<uint8_t> block(capacity + 16, 0xA5);
        TiffLzwStatus status = TiffLzwRunning;
        uint32_t n = decode(state, reinterpret_cast<const uint8_t*>(piece.data()), block.data(), capacity, fill,
                            position, status);
        for (size_t i = capacity; i < block.size(); ++i) EXPECT_EQ(block[i], 0xA5);
        t.outputs.emplace_back(block.begin(), block.begin() + std::min<uint32_t>(n, capacity));
        t.statuses.push_back(status);
        t.positions.push_back(position);
        if (status == TiffLzwNoMemory || t.outputs.size() > 100000) return t;
      } while (position < fill);
    }
  }
  return t;
}

void ExpectSameAsPlain(const std::vector<std::string>& strips, const std::string& what,
                       std::vector<uint16_t> capacities = {36000, 3840, 5000},
                       std::vector<size_t> chunks = {63000, 4097, 77}) {
  for (uint16_t capacity : capacities)
    for (size_t chunk : chunks) {
      const CallTrace fast = Trace<TiffLzwState>(strips, capacity, chunk, DecodeTiffLzw);
      const CallTrace plain = Trace<test::PlainTiffLzwState>(strips, capacity, chunk, test::DecodePlainTiffLzw);
      const std::string where = what + ", blocks of " + std::to_string(capacity) + ", buffers of " +
                                std::to_string(chunk);
      ASSERT_EQ(fast.outputs.size(), plain.outputs.size()) << where;
      for (size_t i = 0; i < fast.outputs.size(); ++i) {
        ASSERT_TRUE(fast.outputs[i] == plain.outputs[i]) << where << ", call " << i;
        ASSERT_EQ(fast.statuses[i], plain.statuses[i]) << where << ", call " << i;
        ASSERT_EQ(fast.positions[i], plain.positions[i]) << where << ", call " << i;
      }
    }
}

TEST(TiffLzwAgainstPlain, StreamsOfRandomAndPatternedPictures) {
  std::mt19937 rng(11);
  std::vector<std::string> strips;
  for (int kind = 0; kind < 5; ++kind) {
    std::vector<uint8_t> data(120000);
    for (size_t i = 0; i < data.size(); ++i) {
      switch (kind) {
        case 0: data[i] = static_cast<uint8_t>(rng()); break;
        case 1: data[i] = static_cast<uint8_t>(rng() % 3); break;
        case 2: data[i] = static_cast<uint8_t>((i / 97) & 0xFF); break;
        case 3: data[i] = rng() % 50 == 0 ? static_cast<uint8_t>(rng()) : 0; break;  // long strings
        default: data[i] = static_cast<uint8_t>((i * i) >> 9); break;
      }
    }
    strips.push_back(test::ReferenceLzw(data));
  }
  for (const std::string& s : strips) ExpectSameAsPlain({s}, "one strip");
  ExpectSameAsPlain(strips, "strips back to back");
}

// Codes chosen at random among every kind a stream can hold: bytes, known
// codes, the next free code, codes past it, Clear and EOI anywhere, first
// codes that are no byte; written at the decoder's current width.
std::string RandomCodes(std::mt19937& rng, size_t count, bool openWithClear) {
  std::vector<test::LzwCode> codes;
  if (openWithClear) codes.push_back({256, 9});
  uint32_t last = 257;
  bool first = openWithClear;
  auto width = [&] { return static_cast<uint16_t>(last >= 2046 ? 12 : last >= 1022 ? 11 : last >= 510 ? 10 : 9); };
  for (size_t i = 0; i < count; ++i) {
    const uint16_t w = width();
    const uint32_t pick = rng() % 1000;
    uint32_t code;
    if (pick < 2) code = 256;
    else if (pick < 3) code = 257;
    else if (pick < 350) code = rng() % 256;
    else if (pick < 700) code = last > 257 ? 258 + rng() % (last - 257) : rng() % 256;
    else if (pick < 990) code = std::min<uint32_t>(last + 1, (1u << w) - 1);
    else code = rng() % (1u << w);
    codes.push_back({static_cast<uint16_t>(code), w});
    if (code == 256) {
      last = 257;
      first = true;
    } else if (code == 257) {
      break;
    } else if (first) {
      first = false;
    } else if (last < 4095) {
      ++last;
    }
  }
  return test::PackCodes(codes);
}

TEST(TiffLzwAgainstPlain, RandomCodesOfEveryKind) {
  std::mt19937 rng(5);
  for (int round = 0; round < 40; ++round) {
    const std::string strip = RandomCodes(rng, 200 + rng() % 6000, round % 5 != 0);
    ExpectSameAsPlain({strip}, "round " + std::to_string(round), {36000, 3840}, {63000, 333});
  }
}

TEST(TiffLzwAgainstPlain, RandomBytes) {
  std::mt19937 rng(3);
  for (int round = 0; round < 40; ++round) {
    std::string strip(100 + rng() % 20000, '\0');
    for (char& c : strip) c = static_cast<char>(rng());
    if (round % 2 == 0) strip[0] = static_cast<char>(0x80), strip[1] = static_cast<char>(strip[1] & 0x7F);  // Clear
    ExpectSameAsPlain({strip, strip}, "round " + std::to_string(round), {36000, 3840}, {63000, 1000});
  }
}

TEST(TiffLzwAgainstPlain, FilesWrittenByTiffcpAndConvert) {
  test::TempDir dir;
  const std::string sample = test::ShellQuote(std::string(KESTRAV_EXAMPLES) + "/sample.ppm");
  const std::string none = dir.File("none.tif");
  test::Shell("convert " + sample + " -compress None " + test::ShellQuote(none));
  const std::vector<std::string> makers = {
      "tiffcp -c lzw " + test::ShellQuote(none),
      "tiffcp -c lzw -r 1 " + test::ShellQuote(none),
      "tiffcp -c lzw:2 " + test::ShellQuote(none),
      "convert " + sample + " -compress LZW",
      "convert " + sample + " -colorspace Gray -compress LZW",
      "convert " + sample + " -colors 16 -type Palette -compress LZW",
  };
  for (const std::string& make : makers) {
    const std::string tif = dir.File("lzw.tif");
    test::Shell(make + " " + test::ShellQuote(tif));
    test::TiffStrips t;
    std::string why;
    ASSERT_TRUE(test::ReadTiffStrips(test::ReadFile(tif), t, &why)) << make << ": " << why;
    ExpectSameAsPlain(t.strips, make);
  }
}

}  // namespace
}  // namespace kestrav

namespace kestrav {
namespace {

// ---- More of the same comparison: blocks, buffers and pictures ----

// Long runs make strings of every length up to the longest, copied as two
// words, copied whole and rebuilt from the chains when an earlier call wrote
// them; blocks too small for the longest string get their strings cut.
TEST(TiffLzwAgainstPlain, LongStringsInBlocksOfEverySize) {
  std::mt19937 rng(17);
  std::vector<uint8_t> data;
  while (data.size() < 200000) {
    const size_t run = rng() % 3 == 0 ? 1 + rng() % 40 : rng() % 5000;
    data.insert(data.end(), run, static_cast<uint8_t>(rng() % 3));
  }
  const std::string stream = test::ReferenceLzw(data);
  ExpectSameAsPlain({stream}, "long runs", {3840, 3841, 3857, 5000, 38001}, {63000, 4097});
  ExpectSameAsPlain({stream}, "long runs, small blocks", {1, 17, 1000, 3839}, {63000});
  // Input buffers shorter than the eight bytes of a word.
  ExpectSameAsPlain({stream.substr(0, 20000)}, "long runs, short buffers", {3840, 36000}, {1, 7, 9});
}

// Random pictures and random codes in blocks too small for the longest
// string, decoded the plain way after the common codes left off.
TEST(TiffLzwAgainstPlain, SmallBlocksAfterLargeOnes) {
  std::mt19937 rng(23);
  for (int round = 0; round < 10; ++round) {
    std::vector<uint8_t> data(30000);
    for (auto& b : data) b = static_cast<uint8_t>(round % 2 ? rng() % 4 : rng());
    const std::string strip = round < 5 ? test::ReferenceLzw(data) : RandomCodes(rng, 5000, true);
    ExpectSameAsPlain({strip}, "round " + std::to_string(round), {100, 2000}, {63000, 555});
  }
}

// Pictures as ImageMagick's built-in images and a fractal, written by
// tiffcp and pnmtotiff with and without the horizontal predictor, in strips
// of a few rows and as one strip that takes hundreds of calls.
TEST(TiffLzwAgainstPlain, RealPicturesWrittenByTiffcpAndPnmtotiff) {
  test::TempDir dir;
  const std::string logo = dir.File("logo.tif");
  const std::string rose = dir.File("rose.ppm");
  const std::string wizard = dir.File("wizard.tif");
  const std::string plasma = dir.File("plasma.ppm");
  test::Shell("convert logo: -compress None " + test::ShellQuote(logo));
  test::Shell("convert rose: -resize 800% " + test::ShellQuote(rose));
  test::Shell("convert wizard: -colorspace Gray -depth 16 -compress None " + test::ShellQuote(wizard));
  test::Shell("convert -seed 3 -size 500x300 plasma:fractal -depth 8 " + test::ShellQuote(plasma));
  const std::vector<std::string> makers = {
      "tiffcp -c lzw -r 16 " + test::ShellQuote(logo),
      "tiffcp -c lzw:2 -r 480 " + test::ShellQuote(logo),
      "tiffcp -c lzw:2 " + test::ShellQuote(wizard),
      "pnmtotiff -lzw " + test::ShellQuote(rose) + " >",
      "pnmtotiff -lzw -predictor 2 -rowsperstrip 400 " + test::ShellQuote(rose) + " >",
      "pnmtotiff -lzw -rowsperstrip 300 " + test::ShellQuote(plasma) + " >",
  };
  for (const std::string& make : makers) {
    const std::string tif = dir.File("lzw.tif");
    test::Shell(make + " " + test::ShellQuote(tif) + " 2>/dev/null");
    test::TiffStrips t;
    std::string why;
    ASSERT_TRUE(test::ReadTiffStrips(test::ReadFile(tif), t, &why)) << make << ": " << why;
    ExpectSameAsPlain(t.strips, make, {3840, 38001}, {63000, 4097});
  }
}

}  // namespace
}  // namespace kestrav
