#include "encode/fax.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "support/bytes.h"
#include "encode/reference_fax.h"
#include "encode/reference_fax_words.h"
#include "encode/t4_codes.h"
#include "support/render.h"

namespace kestrav {
namespace {

using test::Bytes;
using test::FromBits;
using test::FromHex;
using test::ToHex;

// Runs a whole stream, each call into a destination of exactly FaxMaxOutput
// bytes.
Bytes EncodeStream(const std::vector<Bytes>& pieces, uint16_t rowBytes, FaxState* keep = nullptr) {
  FaxState local;
  FaxState& state = keep ? *keep : local;
  Bytes out;
  for (const Bytes& p : pieces) {
    Bytes dest(FaxMaxOutput(static_cast<uint32_t>(p.size())));
    uint32_t n = FaxEncode(state, p.data(), dest.data(), static_cast<uint32_t>(p.size()), rowBytes,
                           EncodeData);
    EXPECT_LE(n, dest.size());
    out.insert(out.end(), dest.begin(), dest.begin() + n);
  }
  Bytes dest(FaxMaxOutput(0));
  uint32_t n = FaxEncode(state, nullptr, dest.data(), 0, 0, EncodeFinish);
  EXPECT_LE(n, dest.size());
  out.insert(out.end(), dest.begin(), dest.begin() + n);
  return out;
}

// A Modified Huffman reader of rows of `columns` pixels (1 white), built from
// the T.4 table file, ending at twelve 0 bits.
bool Decode(const Bytes& stream, int columns, int rows, Bytes& out) {
  std::map<std::string, int> white, black;
  std::ifstream tsv(KESTRAV_TEST_DATA "/encode/t4-codes.tsv");
  std::string line;
  while (std::getline(tsv, line)) {
    if (line.empty() || line[0] == '#' || line.rfind("run", 0) == 0) continue;
    std::istringstream f(line);
    int run;
    std::string w, b;
    f >> run >> w >> b;
    white[w] = run;
    black[b] = run;
  }
  if (white.size() != 104) return false;
  size_t bit = 0;
  auto next = [&]() -> int {
    if (bit >= stream.size() * 8) return -1;
    int v = (stream[bit / 8] >> (7 - bit % 8)) & 1;
    ++bit;
    return v;
  };
  std::vector<int> pixels;
  for (int r = 0; r < rows; ++r) {
    int x = 0;
    bool isWhite = true;
    bool makeUp = false;  // a make-up code is always followed by a terminating one
    while (x < columns || makeUp) {
      std::string code;
      int run = -1;
      while (run < 0) {
        int b = next();
        if (b < 0 || code.size() > 13) return false;
        code += static_cast<char>('0' + b);
        auto& table = isWhite ? white : black;
        auto it = table.find(code);
        if (it != table.end()) run = it->second;
      }
      for (int i = 0; i < run; ++i) pixels.push_back(isWhite);
      x += run;
      makeUp = run >= 64;
      if (!makeUp) isWhite = !isWhite;
    }
    if (x != columns) return false;
  }
  for (int i = 0; i < 12; ++i)
    if (next() != 0) return false;
  out.assign(pixels.size() / 8, 0);
  for (size_t i = 0; i < pixels.size(); ++i)
    if (pixels[i]) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  return true;
}

// kT4Codes is the one code table: the encoder writes its codes, the PostScript
// decoder tables and the TIFF Modified Huffman decoder's lookup are built
// from it, so this check of it against the table file covers all three.
TEST(FaxEncode, TheTableIsTheT4CodeSet) {
  std::ifstream tsv(KESTRAV_TEST_DATA "/encode/t4-codes.tsv");
  std::string line;
  int i = 0;
  while (std::getline(tsv, line)) {
    if (line.empty() || line[0] == '#' || line.rfind("run", 0) == 0) continue;
    std::istringstream f(line);
    int run;
    std::string w, b;
    f >> run >> w >> b;
    ASSERT_LT(i, kT4CodeCount);
    const T4Code& c = kT4Codes[i++];
    EXPECT_EQ(c.run, run);
    EXPECT_EQ(c.whiteLength, w.size()) << run;
    EXPECT_EQ(c.blackLength, b.size()) << run;
    EXPECT_EQ(c.white, std::stoi(w, nullptr, 2)) << run;
    EXPECT_EQ(c.black, std::stoi(b, nullptr, 2)) << run;
  }
  EXPECT_EQ(i, kT4CodeCount);
  for (int k = 0; k < kT4CodeCount; ++k)
    EXPECT_EQ(kT4Codes[k].run, k < 64 ? k : (k - 63) * 64) << "index " << k;
}

TEST(FaxEncode, RowsOfTheEdgeCases) {
  struct Case {
    const char* name;
    Bytes row;
    const char* expected;
  };
  const Case cases[] = {
      {"8 white", FromHex("FF"), "98 00 00"},
      {"8 black: white 0 first", FromHex("00"), "35 14 00 00"},
      {"white 4 black 4", FromHex("F0"), "B6 00 00"},
      {"white 8 black 8", FromHex("FF 00"), "98 A0 00"},
      {"alternating, black first", FromHex("55"), "35 43 A1 D0 E8 70 00"},
      {"3200 white: make-up 2560, 640, terminating 0", Bytes(400, 0xFF), "01 F6 73 50 00"},
      // 64 white pixels: make-up 64 (11011) and terminating 0 (00110101).
      {"64 white", Bytes(8, 0xFF), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected =
        c.expected ? c.expected : ToHex(FromBits("11011 00110101 0000 0000 0000"));
    EXPECT_EQ(ToHex(EncodeStream({c.row}, static_cast<uint16_t>(c.row.size()))), expected);
  }
}

TEST(FaxEncode, RowsSplitAnywhereGiveTheSameStream) {
  // Two rows in two calls, in one call, and in blocks that do not follow the
  // row boundaries (as the TIFF reader sends them).
  Bytes rows = test::Concat(FromHex("FF 0F 00 81 7E"), FromHex("00 00 FF 55 01"));
  Bytes whole = EncodeStream({rows}, 5);
  EXPECT_EQ(EncodeStream({Bytes(rows.begin(), rows.begin() + 5), Bytes(rows.begin() + 5, rows.end())}, 5),
            whole);
  for (size_t step = 1; step <= 4; ++step) {
    std::vector<Bytes> pieces;
    for (size_t i = 0; i < rows.size(); i += step)
      pieces.emplace_back(rows.begin() + i, rows.begin() + std::min(rows.size(), i + step));
    EXPECT_EQ(EncodeStream(pieces, 5), whole) << "pieces of " << step;
  }
  Bytes back;
  ASSERT_TRUE(Decode(whole, 40, 2, back));
  EXPECT_EQ(back, rows);
}

TEST(FaxEncode, EmptyCallsWriteNothing) {
  FaxState s;
  Bytes dest(FaxMaxOutput(0));
  Bytes one = FromHex("00");
  EXPECT_EQ(FaxEncode(s, one.data(), dest.data(), 0, 1, EncodeData), 0u);
  EXPECT_EQ(FaxEncode(s, one.data(), dest.data(), 1, 0, EncodeData), 0u);
  // Finishing an empty stream: only the twelve 0 bits.
  EXPECT_EQ(ToHex(EncodeStream({}, 1)), "00 00");
}

// A table row of rows to encode: `rowBytes` bytes a row.
struct RowsCase {
  const char* name;
  Bytes rows;
  uint16_t rowBytes;
};

TEST(FaxEncode, LongRunsAndWideRowsDecodeBack) {
  const RowsCase cases[] = {
      {"1728-pixel fax rows", test::Concat(Bytes(216, 0xFF), test::Noise(216 * 3, 1)), 216},
      {"runs of exactly 2560 and 5120", test::Concat(Bytes(320, 0xFF), Bytes(640, 0x00)), 960},
      // Wider than 65535 pixels: the run is coded in pieces of 2560 as it is
      // counted, so its length never wraps.
      {"13000-byte white row", Bytes(13000, 0xFF), 13000},
      {"13000-byte black row", Bytes(13000, 0x00), 13000},
      {"odd bytes", test::Noise(7 * 9, 2), 7},
      {"one-byte rows", test::Noise(300, 3), 1},
  };
  for (const RowsCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes stream = EncodeStream({c.rows}, c.rowBytes);
    Bytes back;
    ASSERT_TRUE(Decode(stream, c.rowBytes * 8, static_cast<int>(c.rows.size() / c.rowBytes), back));
    EXPECT_EQ(back, c.rows);
  }
}

// Encodes `rows` (rows of `rowBytes`) in pieces of `piece` bytes with the
// encoder and with the plain bit-by-bit encoder it replaced, and expects the
// same bytes from every call.
void ExpectSameAsReference(const Bytes& rows, uint16_t rowBytes, size_t piece) {
  FaxState state;
  test::ReferenceFax reference;
  for (size_t i = 0; i < rows.size(); i += piece) {
    uint32_t n = static_cast<uint32_t>(std::min(piece, rows.size() - i));
    Bytes dest(FaxMaxOutput(n));
    uint32_t made = FaxEncode(state, rows.data() + i, dest.data(), n, rowBytes, EncodeData);
    ASSERT_LE(made, dest.size());
    dest.resize(made);
    Bytes expected;
    reference.Data(rows.data() + i, n, rowBytes, expected);
    ASSERT_EQ(ToHex(dest), ToHex(expected)) << "data call at byte " << i;
  }
  Bytes dest(FaxMaxOutput(0));
  dest.resize(FaxEncode(state, nullptr, dest.data(), 0, 0, EncodeFinish));
  Bytes expected;
  reference.Finish(expected);
  EXPECT_EQ(ToHex(dest), ToHex(expected)) << "finishing call";
}

// Rows like a scanned page: runs of random lengths, mostly white.
Bytes RunsPicture(size_t n, uint32_t seed, uint32_t longest) {
  Bytes noise = test::Noise(2 * n + 16, seed);
  Bytes out(n, 0);
  size_t bit = 0, k = 0;
  bool white = true;
  while (bit < n * 8) {
    uint32_t r = (uint32_t(noise[k % noise.size()]) << 8 | noise[(k + 1) % noise.size()]) % longest + 1;
    k += 2;
    if (!white) r = r / 4 + 1;
    for (uint32_t i = 0; i < r && bit < n * 8; ++i, ++bit)
      if (white) out[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    white = !white;
  }
  return out;
}

// Runs of every length from 1 to `longest` of each colour in turn, white
// first, packed into rows of `rowBytes` (a run may go on into the next row).
Bytes EveryRunLength(uint32_t longest, uint16_t rowBytes) {
  uint64_t pixels = 0;
  for (uint32_t r = 1; r <= longest; ++r) pixels += 2 * r;
  Bytes out((pixels + 8 * rowBytes - 1) / (8 * rowBytes) * rowBytes, 0);
  uint64_t bit = 0;
  for (uint32_t r = 1; r <= longest; ++r) {
    for (uint32_t i = 0; i < r; ++i, ++bit) out[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    bit += r;  // the black run
  }
  return out;
}

TEST(FaxEncode, SameBytesAsThePlainEncoderOnRandomRows) {
  const RowsCase cases[] = {
      {"noise, 1728-pixel rows", test::Noise(216 * 40, 31), 216},
      {"short runs, 600-byte rows", RunsPicture(600 * 50, 32, 40), 600},
      {"long runs, 600-byte rows", RunsPicture(600 * 50, 33, 9000), 600},
      {"runs of any length, 13 bytes a row", RunsPicture(13 * 300, 34, 300), 13},
      {"one-byte rows", test::Noise(2000, 35), 1},
      {"7-byte rows", RunsPicture(7 * 500, 36, 20), 7},
      {"white, black, white", test::Concat(test::Concat(Bytes(5000, 0xFF), Bytes(7000, 0x00)), Bytes(3000, 0xFF)),
       5000},
      {"a 13000-byte row of runs", RunsPicture(13000 * 3, 37, 30000), 13000},
      {"runs of every length to 2700 of both colours", EveryRunLength(2700, 13000), 13000},
  };
  for (const RowsCase& c : cases) {
    for (size_t piece : {size_t{1}, size_t{5}, size_t{c.rowBytes}, size_t{c.rowBytes} * 3 + 1, size_t{65535}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      ExpectSameAsReference(c.rows, c.rowBytes, piece);
    }
  }
}

// The packed rows of a binary PBM file, 1 bits white as the encoder takes them.
bool PbmRows(const std::string& file, Bytes& rows, uint16_t& rowBytes) {
  std::istringstream in(file);
  std::string magic;
  int width = 0, height = 0;
  in >> magic >> width >> height;
  if (magic != "P4" || width <= 0 || height <= 0) return false;
  in.get();
  rowBytes = static_cast<uint16_t>((width + 7) / 8);
  rows.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (rows.size() != size_t{rowBytes} * height) return false;
  for (auto& b : rows) b = static_cast<uint8_t>(~b);
  return true;
}

// A text page from netpbm's pbmtext and ImageMagick's built-in images
// dithered to two colours.
const char* const kRealPages[] = {
    "printf 'Pack my box with five dozen liquor jugs.\\nThe quick brown fox.\\n' | pbmtext | pamenlarge 3",
    "convert logo: -monochrome pbm:-",
    "convert rose: -resize 300% -monochrome pbm:-",
    "convert granite: -strip -resize 400% -monochrome pbm:-",
};

// Gives `check` the rows of each real page as the PBM reader sends them.
template <class Check>
void ForEachRealPage(Check check) {
  for (const char* recipe : kRealPages) {
    SCOPED_TRACE(recipe);
    test::CommandResult r = test::RunCommand("{ " + std::string(recipe) + "; } 2>/dev/null");
    ASSERT_EQ(r.status, 0) << r.output;
    Bytes rows;
    uint16_t rowBytes = 0;
    ASSERT_TRUE(PbmRows(r.output, rows, rowBytes));
    check(rows, rowBytes);
  }
}

TEST(FaxEncode, SameBytesAsThePlainEncoderOnRealPages) {
  ForEachRealPage([](const Bytes& rows, uint16_t rowBytes) {
    ExpectSameAsReference(rows, rowBytes, rowBytes);
    ExpectSameAsReference(rows, rowBytes, 4096);
  });
}

TEST(FaxEncode, EveryShortBlockFitsItsBound) {
  // Each 1- and 2-byte block, as whole rows and as part of a longer row, after
  // priming blocks that leave bits pending and a run open.
  const Bytes primes[] = {{}, FromHex("55"), FromHex("FE"), FromHex("01"), Bytes(330, 0xFF)};
  for (uint16_t rowBytes : {1, 2, 3, 400}) {
    for (const Bytes& prime : primes) {
      for (uint32_t v = 0; v < 65536; v += (rowBytes == 1 ? 1 : 3)) {
        FaxState s;
        Bytes dest(FaxMaxOutput(static_cast<uint32_t>(prime.size())));
        if (!prime.empty())
          FaxEncode(s, prime.data(), dest.data(), static_cast<uint32_t>(prime.size()), rowBytes, EncodeData);
        Bytes block = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        size_t len = v < 256 ? 1 : 2;
        if (v < 256) block = {static_cast<uint8_t>(v)};
        Bytes out(FaxMaxOutput(static_cast<uint32_t>(len)));
        uint32_t n = FaxEncode(s, block.data(), out.data(), static_cast<uint32_t>(len), rowBytes, EncodeData);
        ASSERT_LE(n, out.size());
        Bytes fin(FaxMaxOutput(0));
        ASSERT_LE(FaxEncode(s, nullptr, fin.data(), 0, 0, EncodeFinish), fin.size());
      }
    }
  }
}

TEST(FaxEncode, OneByteRowCanWriteSixBytes) {
  // 0x55 after a row that left 7 bits pending: white 0, then eight single
  // pixels, 44 bits on top of 7.
  FaxState s;
  Bytes prime = FromHex("FE");  // white 7 (1111), black 1 (010): 7 bits pending
  Bytes dest(FaxMaxOutput(1));
  EXPECT_EQ(FaxEncode(s, prime.data(), dest.data(), 1, 1, EncodeData), 0u);
  EXPECT_EQ(s.pending, 7);
  Bytes row = FromHex("55");
  EXPECT_EQ(FaxEncode(s, row.data(), dest.data(), 1, 1, EncodeData), 6u);
  EXPECT_LE(6u, dest.size());
}


// The encoder's loops, each beside the word-at-a-time encoder they replaced:
// the plain one on every machine, the one with the bit instructions where
// the processor has them.
std::vector<FaxLoop> LoopsHere() {
  std::vector<FaxLoop> loops;
  for (FaxLoop loop : {FaxLoop::Plain, FaxLoop::Bits}) {
    FaxState s;
    uint8_t dest[16];
    uint32_t written = 0;
    if (FaxEncodeWith(loop, s, nullptr, dest, 0, 1, EncodeData, written)) loops.push_back(loop);
  }
  return loops;
}

const char* NameOf(FaxLoop loop) { return loop == FaxLoop::Plain ? "plain loop" : "bit-instruction loop"; }

// One call through `loop`, read from a buffer of exactly the piece's size
// and written to one of exactly FaxMaxOutput bytes, so that a read past the
// source or a store past the room is caught by the address checks of the
// sanitizer build.
Bytes CallWithLoop(FaxLoop loop, FaxState& s, const uint8_t* piece, uint32_t n, uint16_t rowBytes,
                   EncodeMode mode) {
  std::unique_ptr<uint8_t[]> source(new uint8_t[n == 0 ? 1 : n]);
  if (n != 0) std::memcpy(source.get(), piece, n);
  const uint32_t room = FaxMaxOutput(n);
  std::unique_ptr<uint8_t[]> dest(new uint8_t[room]);
  uint32_t written = 0;
  EXPECT_TRUE(FaxEncodeWith(loop, s, source.get(), dest.get(), n, rowBytes, mode, written));
  EXPECT_LE(written, room);
  return Bytes(dest.get(), dest.get() + std::min(written, room));
}

// Encodes `rows` (rows of `rowBytes`) in pieces of `piece` bytes with `loop`
// and with the word-at-a-time encoder, and expects the same bytes from every
// call and the same state after it.
void ExpectSameAsWordEncoder(FaxLoop loop, const Bytes& rows, uint16_t rowBytes, size_t piece) {
  FaxState state, reference;
  for (size_t i = 0; i < rows.size(); i += piece) {
    uint32_t n = static_cast<uint32_t>(std::min(piece, rows.size() - i));
    Bytes made = CallWithLoop(loop, state, rows.data() + i, n, rowBytes, EncodeData);
    Bytes expected(FaxMaxOutput(n));
    expected.resize(test::ReferenceFaxWords(reference, rows.data() + i, expected.data(), n, rowBytes, EncodeData));
    ASSERT_EQ(ToHex(made), ToHex(expected)) << "data call at byte " << i;
    ASSERT_EQ(state.pending, reference.pending) << "data call at byte " << i;
    ASSERT_EQ(state.bits, reference.bits) << "data call at byte " << i;
    ASSERT_EQ(state.bytesDone, reference.bytesDone) << "data call at byte " << i;
    if (state.bytesDone != 0) {
      ASSERT_EQ(state.run, reference.run) << "data call at byte " << i;
      ASSERT_EQ(state.white, reference.white) << "data call at byte " << i;
    }
  }
  Bytes made = CallWithLoop(loop, state, nullptr, 0, 0, EncodeFinish);
  Bytes expected(FaxMaxOutput(0));
  expected.resize(test::ReferenceFaxWords(reference, nullptr, expected.data(), 0, 0, EncodeFinish));
  EXPECT_EQ(ToHex(made), ToHex(expected)) << "finishing call";
}

// Each loop in pieces of one byte, of a few bytes around the 8-byte words,
// of whole rows, of rows and a byte, and of 4096 bytes.
void ExpectSameAsWordEncoderInPieces(const Bytes& rows, uint16_t rowBytes) {
  for (FaxLoop loop : LoopsHere()) {
    for (size_t piece : {size_t{1}, size_t{7}, size_t{9}, size_t{rowBytes}, size_t{rowBytes} + 1, size_t{4096}}) {
      SCOPED_TRACE(std::string(NameOf(loop)) + ", pieces of " + std::to_string(piece));
      ExpectSameAsWordEncoder(loop, rows, rowBytes, piece);
    }
  }
}

// `rows` rows of `rowBytes`: runs of random lengths up to `longest` pixels,
// every `blankEvery`-th row (0: none) white, as the blank lines of a page.
Bytes PageOfRows(uint16_t rowBytes, uint32_t rows, uint32_t seed, uint32_t longest, uint32_t blankEvery) {
  Bytes page = RunsPicture(size_t{rowBytes} * rows, seed, longest);
  for (uint32_t r = 0; blankEvery != 0 && r < rows; r += blankEvery)
    std::fill_n(page.begin() + size_t{r} * rowBytes, rowBytes, 0xFF);
  return page;
}

TEST(FaxEncode, EachLoopMakesTheBytesOfTheWordEncoderOnRandomRows) {
  const RowsCase cases[] = {
      {"noise, 1728-pixel rows", test::Noise(216 * 20, 41), 216},
      {"short runs and blank lines, 600-byte rows", PageOfRows(600, 40, 42, 40, 3), 600},
      {"long runs, 600-byte rows", PageOfRows(600, 20, 43, 9000, 0), 600},
      {"white rows", Bytes(600 * 4, 0xFF), 600},
      {"black rows", Bytes(600 * 4, 0x00), 600},
      {"white rows, then black rows, then white", test::Concat(test::Concat(Bytes(1200, 0xFF), Bytes(1200, 0x00)), Bytes(1200, 0xFF)),
       600},
      {"alternating pixels", Bytes(600 * 3, 0x55), 600},
      {"alternating pixels, black first", Bytes(600 * 3, 0xAA), 600},
      // Rows longer than the 1024-byte stretch the changes are listed for,
      // with runs across its ends.
      {"1024-byte rows", PageOfRows(1024, 6, 44, 3000, 4), 1024},
      {"1025-byte rows", PageOfRows(1025, 6, 45, 3000, 0), 1025},
      {"2049-byte rows", PageOfRows(2049, 4, 46, 12000, 0), 2049},
      {"a white row with a black pixel at each 1024-byte edge",
       [] {
         Bytes row(3000, 0xFF);
         row[1023] = 0xFE;
         row[1024] = 0x7F;
         row[2047] = 0xFE;
         row[2048] = 0x7F;
         return row;
       }(),
       3000},
      {"13000-byte rows of runs", PageOfRows(13000, 3, 47, 30000, 0), 13000},
      {"runs of every length to 2700 of both colours", EveryRunLength(2700, 13000), 13000},
      {"the widest rows, white then runs", test::Concat(Bytes(65535, 0xFF), PageOfRows(65535, 1, 48, 6000, 0)),
       65535},
      {"the widest rows, black", Bytes(65535 * 2, 0x00), 65535},
  };
  for (const RowsCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSameAsWordEncoderInPieces(c.rows, c.rowBytes);
  }
}

TEST(FaxEncode, EachLoopMakesTheBytesOfTheWordEncoderOnEveryShortRowLength) {
  // Rows of 1 to 70 bytes: every end of a row within and after its 8-byte
  // words, with runs, blank rows, black rows and noise.
  for (uint16_t rowBytes = 1; rowBytes <= 70; ++rowBytes) {
    SCOPED_TRACE("rows of " + std::to_string(rowBytes) + " bytes");
    Bytes rows = test::Concat(test::Concat(PageOfRows(rowBytes, 12, 100 + rowBytes, 8u * rowBytes, 5),
                                           Bytes(size_t{rowBytes} * 2, 0x00)),
                              test::Noise(size_t{rowBytes} * 3, 200 + rowBytes));
    ExpectSameAsWordEncoderInPieces(rows, rowBytes);
  }
}

TEST(FaxEncode, EachLoopMakesTheBytesOfTheWordEncoderOnRealPages) {
  ForEachRealPage([](const Bytes& rows, uint16_t rowBytes) { ExpectSameAsWordEncoderInPieces(rows, rowBytes); });
}

}  // namespace
}  // namespace kestrav
