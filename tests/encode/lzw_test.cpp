#include "encode/lzw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "support/bytes.h"
#include "encode/reference_lzw.h"
#include "support/render.h"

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

// Where two byte lists first differ, for failure messages.
std::string FirstDifference(const Bytes& a, const Bytes& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
         ", first difference at byte " + std::to_string(i);
}

// Encodes `data` in pieces of `piece` bytes with the encoder and with the
// plain hash-table encoder it replaced, and expects the same bytes from every
// call. Returns whether the key 0 was stored away from its first slot in the
// reference's table (which then differs from a plain dictionary).
bool ExpectSameAsReference(const Bytes& data, size_t piece) {
  LzwState state;
  EXPECT_EQ(LzwEncode(state, nullptr, nullptr, 0, EncodeStart), 0);
  test::ReferenceLzw reference;
  for (size_t i = 0; i < data.size(); i += piece) {
    uint32_t n = static_cast<uint32_t>(std::min(piece, data.size() - i));
    Bytes dest(LzwMaxOutput(n));
    int32_t made = LzwEncode(state, data.data() + i, dest.data(), n, EncodeData);
    EXPECT_GE(made, 0);
    dest.resize(static_cast<size_t>(std::max(made, 0)));
    Bytes expected;
    reference.Data(data.data() + i, n, expected);
    if (dest != expected) {
      ADD_FAILURE() << "data call at byte " << i << ": " << FirstDifference(dest, expected);
      return reference.sawKeyZeroAway;
    }
  }
  Bytes dest(LzwMaxOutput(0));
  int32_t made = LzwEncode(state, nullptr, dest.data(), 0, EncodeFinish);
  dest.resize(static_cast<size_t>(std::max(made, 0)));
  Bytes expected;
  reference.Finish(expected);
  EXPECT_EQ(ToHex(dest), ToHex(expected)) << "finishing call";
  return reference.sawKeyZeroAway;
}

// A plain LZW dictionary encoder (whole stream in one call): what the codes
// would be if every string the table was given stayed in it.
Bytes PlainDictionaryStream(const Bytes& data) {
  Bytes out;
  uint32_t bits = 0, pending = 0;
  auto put = [&](uint32_t value, uint32_t width) {
    bits = bits << width | value;
    pending += width;
    while (pending >= 8) {
      pending -= 8;
      out.push_back(static_cast<uint8_t>(bits >> pending));
    }
    bits &= (1u << pending) - 1;
  };
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> table;
  uint32_t next = 258, width = 9;
  put(256, 9);
  if (data.empty()) {
    put(257, 9);
  } else {
    uint32_t prefix = data[0];
    for (size_t i = 1; i < data.size(); ++i) {
      auto it = table.find({prefix, data[i]});
      if (it != table.end()) {
        prefix = it->second;
        continue;
      }
      put(prefix, width);
      table[{prefix, data[i]}] = next++;
      prefix = data[i];
      if (next == 4095) {
        put(256, width);
        table.clear();
        next = 258;
        width = 9;
      } else if (next == 512 || next == 1024 || next == 2048) {
        ++width;
      }
    }
    put(prefix, width);
    put(257, width + (next == 511 || next == 1023 || next == 2047 ? 1 : 0));
  }
  if (pending) out.push_back(static_cast<uint8_t>(bits << (8 - pending)));
  return out;
}

// Pictures whose strings often land on slot 0 of the hash table: bytes drawn
// mostly from 0 and the pairs (16c, c), so that a string c after the code 16c
// takes slot 0 before the key 0 does, and the key 0 then sits where later
// probes stop at it. `zeroShare` of 256 bytes are 0.
Bytes SlotZeroPicture(size_t n, uint32_t seed, uint32_t zeroShare) {
  Bytes noise = test::Noise(n, seed);
  Bytes out(n);
  static const uint8_t kOthers[] = {1, 16, 2, 32, 3, 48, 17, 4, 64};
  for (size_t i = 0; i < n; ++i) {
    uint32_t r = noise[i];
    out[i] = r < zeroShare ? 0 : kOthers[r % sizeof kOthers];
  }
  return out;
}

TEST(LzwEncode, SameBytesAsThePlainHashTableOnNoise) {
  struct Case {
    const char* name;
    Bytes data;
  };
  const Case cases[] = {
      {"noise", test::Noise(200000, 21)},
      {"noise of 16 values", [] {
         Bytes b = test::Noise(150000, 22);
         for (auto& x : b) x &= 0x0F;
         return b;
       }()},
      {"runs and noise", test::Concat(test::Repeat(FromHex("00 00 01"), 20000), test::Noise(30000, 23))},
      {"zeros", Bytes(100000, 0)},
      {"ramps", [] {
         Bytes b(120000);
         for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i % 253 + i / 4000);
         return b;
       }()},
  };
  for (const Case& c : cases) {
    for (size_t piece : {1u, 3u, 600u, 18000u, 65535u}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      ExpectSameAsReference(c.data, piece);
    }
  }
}

TEST(LzwEncode, SameBytesAsThePlainHashTableWhenTheKeyZeroIsDisplaced) {
  // Pictures built to store the key 0 away from its first slot: the table
  // then loses it to a later string and adds it again, and the codes are no
  // longer those of a plain dictionary. Several tables a picture, so that
  // tables with and without the case follow each other.
  int displaced = 0, differing = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    for (uint32_t zeroShare : {96u, 160u, 224u}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", zeros " + std::to_string(zeroShare));
      Bytes data = SlotZeroPicture(60000, seed, zeroShare);
      // The hash table is brought up to date only when the key 0 is met, so
      // pieces that end anywhere, also between that and the next key 0.
      size_t piece = seed % 3 == 0 ? 1 : seed % 3 == 1 ? 7 : 4800;
      if (ExpectSameAsReference(data, piece)) ++displaced;
      if (EncodeStream({data}) != PlainDictionaryStream(data)) ++differing;
      Decoded d = Decode(EncodeStream({data}));
      ASSERT_TRUE(d.ok);
      ASSERT_EQ(d.data, data);
    }
  }
  // The pictures do reach the case, and it does change the codes.
  EXPECT_GT(displaced, 0) << displaced << " " << differing;
  EXPECT_GT(differing, 0);
}

TEST(LzwEncode, SameBytesAsThePlainHashTableOnRealPictures) {
  // Pictures from ImageMagick's built-in images and the example picture, in
  // rows as the PPM reader sends them.
  test::TempDir dir;
  struct Source {
    const char* name;
    std::string path;
  };
  std::vector<Source> sources = {{"example", KESTRAV_EXAMPLES "/sample.ppm"}};
  for (const char* builtin : {"rose:", "logo:", "wizard:", "granite:"}) {
    std::string path = dir.File(std::string(builtin, std::strlen(builtin) - 1) + ".ppm");
    test::CommandResult r = test::RunCommand("convert " + std::string(builtin) + " " + test::ShellQuote(path));
    ASSERT_EQ(r.status, 0) << r.output;
    sources.push_back({builtin, path});
  }
  // A photo-like plasma with dark areas, where many tables store the key 0
  // away from its first slot and lose it again and again.
  std::string plasma = dir.File("plasma.ppm");
  test::CommandResult made =
      test::RunCommand("convert -seed 7 -size 900x600 plasma:fractal -depth 8 " + test::ShellQuote(plasma));
  ASSERT_EQ(made.status, 0) << made.output;
  sources.push_back({"plasma", plasma});
  for (const Source& src : sources) {
    SCOPED_TRACE(src.name);
    test::Raster picture;
    ASSERT_TRUE(test::ReadNetpbm(src.path, picture));
    size_t row = static_cast<size_t>(picture.width) * picture.channels;
    bool displaced = ExpectSameAsReference(picture.pixels, row);
    if (src.name == std::string("plasma")) {
      EXPECT_TRUE(displaced) << "the plasma no longer reaches the case";
    }
    // Gray, as /g sends it: one byte a pixel.
    Bytes gray;
    for (size_t i = 0; i + 2 < picture.pixels.size(); i += 3) gray.push_back(picture.pixels[i + 1]);
    ExpectSameAsReference(gray, static_cast<size_t>(picture.width));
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
