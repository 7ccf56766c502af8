// PNG files made here byte by byte (chunks, zlib data and CRCs written by
// the test itself, each recipe beside its case): damaged and cut-off files,
// headers that lie, a PNG held inside another file, and the pieces of the
// reader that the tool files do not reach.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "readers/png.h"
#include "readers/reader.h"
#include "support/document.h"
#include "support/raster_ops.h"
#include "support/reader_run.h"
#include "support/render.h"
#include "support/text.h"

namespace kestrav {
namespace {

using test::PsPath;
using test::Raster;

std::string Be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

std::string Chunk(const std::string& type, const std::string& data) {
  std::string body = type + data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return Be32(static_cast<uint32_t>(data.size())) + body + Be32(static_cast<uint32_t>(crc));
}

std::string Ihdr(uint32_t width, uint32_t height, int depth, int colourType, int interlace = 0) {
  return Chunk("IHDR", Be32(width) + Be32(height) + std::string{static_cast<char>(depth),
                                                                  static_cast<char>(colourType), 0, 0,
                                                                  static_cast<char>(interlace)});
}

std::string Zlib(const std::string& raw) {
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  std::string out(n, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(raw.data()),
            static_cast<uLong>(raw.size()), 9);
  out.resize(n);
  return out;
}

const std::string kSignature = "\x89PNG\r\n\x1a\n";

// The zlib stream cut into IDAT chunks of `piece` bytes.
std::string Idats(const std::string& zlib, size_t piece) {
  std::string s;
  for (size_t i = 0; i < zlib.size(); i += piece) s += Chunk("IDAT", zlib.substr(i, piece));
  return s;
}

// A non-interlaced picture: `rows` are the stored rows (filter byte 0 is put
// before each), `before` chunks go between IHDR and the image data.
std::string Png(const std::string& ihdr, const std::vector<std::string>& rows, const std::string& before = "",
                size_t piece = 1u << 20) {
  std::string raw;
  for (const std::string& r : rows) raw += '\0' + r;
  return kSignature + ihdr + before + Idats(Zlib(raw), piece) + Chunk("IEND", "");
}

// Offset of the n-th chunk of this type (its length field).
size_t ChunkAt(const std::string& png, const std::string& type, int n = 0) {
  size_t pos = 8;
  while (pos + 8 <= png.size()) {
    uint32_t len = (uint32_t(uint8_t(png[pos])) << 24) | (uint32_t(uint8_t(png[pos + 1])) << 16) |
                   (uint32_t(uint8_t(png[pos + 2])) << 8) | uint8_t(png[pos + 3]);
    if (png.compare(pos + 4, 4, type) == 0 && n-- == 0) return pos;
    pos += 12 + len;
  }
  return std::string::npos;
}

// A 24 x 16 RGB picture whose every row differs, and its stored rows.
constexpr int kW = 24, kH = 16;
std::vector<std::string> RgbRows() {
  std::vector<std::string> rows;
  for (int y = 0; y < kH; ++y) {
    std::string r;
    for (int x = 0; x < kW; ++x) {
      r += static_cast<char>(x * 10);
      r += static_cast<char>(y * 16);
      r += static_cast<char>((x * 7 + y * 31) & 0xFF);
    }
    rows.push_back(r);
  }
  return rows;
}
Raster RgbRaster() {
  Raster r{kW, kH, 3, {}};
  for (const std::string& row : RgbRows())
    for (char c : row) r.pixels.push_back(static_cast<uint8_t>(c));
  return r;
}

// The picture in IDAT chunks of 64 bytes, so that damage in a later chunk
// leaves the rows before it decodable.
std::string GoodRgbPng() { return Png(Ihdr(kW, kH, 8, 2), RgbRows(), Chunk("tEXt", std::string("Title\0x", 7)), 64); }

test::CommandResult Convert(const test::TempDir& dir, const std::string& bytes, std::vector<std::string> options,
                            std::string* eps = nullptr) {
  const std::string in = dir.File("in.png");
  test::WriteFile(in, bytes);
  test::EpsConversion c = test::ConvertToEps(dir, in, std::move(options));
  if (eps) *eps = c.eps;
  return c.run;
}

struct DamageCase {
  const char* name;
  std::function<std::string(std::string)> damage;  // the recipe, applied to GoodRgbPng()
  int status;                                      // 1, 2: warnings (exit status 0); else the exit status
  const char* message;                             // in its output
  int goodRows;                                    // rows that must print exactly (warnings)
};

std::string FlipByte(std::string s, size_t at) {
  s[at] = static_cast<char>(s[at] ^ 0x5A);
  return s;
}

// The data of the n-th IDAT chunk (64 bytes) overwritten with 0xFF bytes, its
// CRC made to match.
std::string DamageIdat(const std::string& s, int n) {
  size_t at = ChunkAt(s, "IDAT", n);
  return s.substr(0, at) + Chunk("IDAT", std::string(64, '\xFF')) + s.substr(at + 12 + 64);
}

TEST(PngDamagedFiles, GiveTheirWarningOrError) {
  const DamageCase cases[] = {
      // libspng decodes a row once it holds somewhat more data than the row
      // needs: a cut in chunk 8 of 17 leaves the first rows whole.
      {"cut in the ninth IDAT chunk", [](std::string s) { return s.substr(0, ChunkAt(s, "IDAT", 8) + 40); }, 1,
       "Warning: Unexpected EOF encountered.", 4},
      {"cut after the last IDAT", [](std::string s) { return s.substr(0, ChunkAt(s, "IEND")); }, 0, "All done", kH},
      {"cut after IHDR", [](std::string s) { return s.substr(0, 33); }, 251, "Image file is truncated", 0},
      {"cut inside IHDR", [](std::string s) { return s.substr(0, 20); }, 251, "Image file is truncated", 0},
      {"cut inside the signature", [](std::string s) { return s.substr(0, 5); }, 251, "Image file is truncated", 0},
      {"CRC of the ninth IDAT chunk wrong",
       [](std::string s) { return FlipByte(s, ChunkAt(s, "IDAT", 9) - 1); }, 2, "Warning: Image file may be malformed.",
       4},
      {"data of the ninth IDAT chunk damaged (CRC kept right)",
       [](std::string s) { return DamageIdat(s, 8); }, 2, "Warning: Image file may be malformed.", 4},
      // libspng starts decoding before the first row is asked for: damage
      // there is found before the document is begun.
      {"data of the second IDAT chunk damaged", [](std::string s) { return DamageIdat(s, 1); }, 252,
       "Image file is malformed", 0},
      {"CRC of IHDR wrong", [](std::string s) { return FlipByte(s, 32); }, 252, "Image file is malformed", 0},
      {"CRC of tEXt wrong (the chunk is dropped)", [](std::string s) { return FlipByte(s, ChunkAt(s, "IDAT") - 1); },
       0, "All done", kH},
  };
  for (const DamageCase& c : cases) {
    test::TempDir dir;
    std::string eps;
    test::CommandResult r = Convert(dir, c.damage(GoodRgbPng()), {"/c"}, &eps);
    EXPECT_EQ(r.status, c.status <= 2 ? 0 : c.status) << c.name << ": " << r.output;
    EXPECT_TRUE(test::Contains(r.output, c.message)) << c.name << ": " << r.output;
    if (c.status != 0 && c.status > 2) continue;
    Raster got;
    std::string log;
    ASSERT_TRUE(test::RenderEps(eps, kW, kH, 3, got, &log)) << c.name << ": " << log;
    const Raster want = RgbRaster();
    for (int y = 0; y < c.goodRows; ++y)
      for (int x = 0; x < kW; ++x)
        for (int k = 0; k < 3; ++k) ASSERT_EQ(got.At(x, y, k), want.At(x, y, k)) << c.name << " row " << y;
    if (c.status == 1) {  // the rows the file no longer holds are filler (0)
      for (int x = 0; x < kW; ++x) EXPECT_EQ(got.At(x, kH - 1, 0), 0) << c.name;
    }
  }
}

TEST(PngDamagedFiles, InterlacedFileCutOffKeepsItsEarlyPasses) {
  // 16 x 16 gray, Adam7, samples that hardly compress, in IDAT chunks of 16
  // bytes. Cut in the seventh chunk, the first passes are in, the last not:
  // warning 1 and a complete document.
  std::string raw;
  const int passWidth[7] = {2, 2, 4, 4, 8, 8, 16}, passRows[7] = {2, 2, 2, 4, 4, 8, 8};
  unsigned seed = 7;
  for (int p = 0; p < 7; ++p)
    for (int y = 0; y < passRows[p]; ++y) {
      raw += '\0';
      for (int x = 0; x < passWidth[p]; ++x) {
        seed = seed * 1103515245u + 12345u;
        raw += static_cast<char>(p == 0 && y == 0 && x == 0 ? 0x80 : seed >> 24);
      }
    }
  const std::string png = kSignature + Ihdr(16, 16, 8, 0, 1) + Idats(Zlib(raw), 16) + Chunk("IEND", "");
  test::TempDir dir;
  std::string eps;
  test::CommandResult r = Convert(dir, png, {}, &eps);
  ASSERT_EQ(r.status, 0) << r.output;
  r = Convert(dir, png.substr(0, ChunkAt(png, "IDAT", 6) + 10), {"/o"}, &eps);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(test::Contains(r.output, "Warning: Unexpected EOF encountered.")) << r.output;
  Raster got;
  ASSERT_TRUE(test::RenderEps(eps, 16, 16, 1, got));
  EXPECT_EQ(got.At(0, 0), 0x80);  // pass 1
}

TEST(PngLyingHeaders, AreRefusedBeforeAnyRow) {
  struct Case {
    const char* name;
    std::string png;
    int status;
  } cases[] = {
      // 65535 x 65535 RGB would be 12 GiB of rows; the file holds none.
      {"huge IHDR, empty IDAT", kSignature + Ihdr(65535, 65535, 8, 2) + Chunk("IDAT", "") + Chunk("IEND", ""), 247},
      {"huge IHDR, no data at all", kSignature + Ihdr(40000, 40000, 8, 0) + Chunk("IEND", ""), 247},
      // 4000 x 4000 gray is 16 MB of rows, more than 10 KB of deflate data can hold.
      {"rows beyond what the data can hold",
       Png(Ihdr(4000, 4000, 8, 0), {std::string(4000, '\0')}) + std::string(10000, '\0'), 247},
      {"width past 65535", Png(Ihdr(70000, 1, 1, 0), {std::string(8750, '\0')}), 247},
      {"height 0", kSignature + Ihdr(1, 0, 8, 0) + Chunk("IEND", ""), 247},
      // An RGB row of 30000 pixels is 90000 bytes, more than a row may hold.
      {"RGB row past 65535 bytes", Png(Ihdr(30000, 1, 8, 2), {std::string(90000, '\x10')}), 247},
      {"palette picture without PLTE", Png(Ihdr(4, 1, 8, 3), {std::string(4, '\0')}), 242},
      {"depth not allowed for RGB", Png(Ihdr(4, 1, 4, 2), {std::string(6, '\0')}), 253},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    test::CommandResult r = Convert(dir, c.png, {"/c"});
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.output;
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.eps"))) << c.name;
  }
}

TEST(PngLimits, WidestRowsConvert) {
  // 65535 gray samples and 21845 RGB pixels fill a 16-bit row count exactly.
  struct Case {
    const char* name;
    std::string png;
    std::vector<std::string> options;
    int status;
  } cases[] = {
      {"gray 65535 wide", Png(Ihdr(65535, 2, 8, 0), {std::string(65535, '\x30'), std::string(65535, '\x31')}),
       {"/zHEX"}, 0},
      {"RGB 21845 wide", Png(Ihdr(21845, 1, 8, 2), {std::string(65535, '\x30')}), {"/c", "/zHEX"}, 0},
      // Encoded, such a row needs more than a 16-bit buffer: the row output's own refusal.
      {"RGB 21845 wide, RunLength", Png(Ihdr(21845, 1, 8, 2), {std::string(65535, '\x30')}), {"/c", "/zRLE"}, 237},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    test::CommandResult r = Convert(dir, c.png, c.options);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.output;
  }
}

// Builds a palette picture: 2 bits, 6 x 2, entries red, green, blue, white;
// entry 2 half transparent in a tRNS chunk.
std::string PalettePng() {
  const std::string plte("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF", 12);
  const std::string trns("\xFF\xFF\x80", 3);
  // Rows of indices 0 1 2 3 0 1 / 3 2 1 0 3 2, packed 4 to a byte.
  return Png(Ihdr(6, 2, 2, 3), {"\x1B\x10", "\xE4\xE0"}, Chunk("PLTE", plte) + Chunk("tRNS", trns));
}

TEST(PngPalette, InversionComplementsEntryZero) {
  // Entry 2 over white: blue at alpha 0x80 is (127, 127, 255).
  const uint8_t kColours[4][3] = {{255, 0, 0}, {0, 255, 0}, {127, 127, 255}, {255, 255, 255}};
  const int kIndex[2][6] = {{0, 1, 2, 3, 0, 1}, {3, 2, 1, 0, 3, 2}};
  for (bool invert : {false, true}) {
    Raster colour{6, 2, 3, {}}, gray{6, 2, 1, {}};
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 6; ++x) {
        uint8_t c[3];
        for (int k = 0; k < 3; ++k) {
          c[k] = kColours[kIndex[y][x]][k];
          if (invert && kIndex[y][x] == 0) c[k] = static_cast<uint8_t>(~c[k]);
          colour.pixels.push_back(c[k]);
        }
        gray.pixels.push_back(static_cast<uint8_t>((GrayOf(c[0], c[1], c[2]) >> 6) * 85));
      }
    test::TempDir dir;
    std::string eps;
    std::vector<std::string> opts = {"/zRLE"};
    if (invert) opts.push_back("/i");
    test::CommandResult r = Convert(dir, PalettePng(), opts, &eps);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(test::RenderAndCompare(eps, gray, {PsPath::Level2, PsPath::Level1}), "") << invert;
    opts.push_back("/c");
    r = Convert(dir, PalettePng(), opts, &eps);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(test::RenderAndCompare(eps, colour, {PsPath::Level2, PsPath::Level1}), "") << invert;
  }
}

TEST(PngPalette, TwoColoursPrintAsTheirPalette) {
  // 1 bit, 10 x 1, indices 0110100011 under four palettes: black and white
  // go out as bilevel bits, white and black as complemented bits, two grays
  // as 8-bit gray (refusing /c), two colours as a two-entry indexed picture
  // with /c. /i complements the data sent, or entry 0 of an indexed palette.
  const std::string row("\x68\xC0", 2);
  const int kBits[10] = {0, 1, 1, 0, 1, 0, 0, 0, 1, 1};
  struct Case {
    const char* name;
    uint8_t entries[2][3];
    bool colourAllowed;
  } cases[] = {
      {"black and white", {{0, 0, 0}, {255, 255, 255}}, false},
      {"white and black", {{255, 255, 255}, {0, 0, 0}}, false},
      {"two grays", {{50, 50, 50}, {200, 200, 200}}, false},
      {"red and blue", {{255, 0, 0}, {0, 0, 255}}, true},
  };
  for (const Case& c : cases) {
    const std::string plte(reinterpret_cast<const char*>(c.entries), 6);
    const std::string png = Png(Ihdr(10, 1, 1, 3), {row}, Chunk("PLTE", plte));
    for (bool invert : {false, true}) {
      Raster gray{10, 1, 1, {}}, colour{10, 1, 3, {}};
      for (int x = 0; x < 10; ++x) {
        const uint8_t* e = c.entries[kBits[x]];
        const uint8_t g = GrayOf(e[0], e[1], e[2]);
        gray.pixels.push_back(invert ? static_cast<uint8_t>(255 - g) : g);
        for (int k = 0; k < 3; ++k)
          colour.pixels.push_back(invert && kBits[x] == 0 ? static_cast<uint8_t>(255 - e[k]) : e[k]);
      }
      std::vector<std::string> opts = {"/zLZW"};
      if (invert) opts.push_back("/i");
      test::TempDir dir;
      std::string eps;
      test::CommandResult r = Convert(dir, png, opts, &eps);
      ASSERT_EQ(r.status, 0) << c.name << ": " << r.output;
      EXPECT_EQ(test::RenderAndCompare(eps, gray, {PsPath::Level2, PsPath::Level1}), "") << c.name << invert;
      opts.push_back("/c");
      r = Convert(dir, png, opts, &eps);
      if (!c.colourAllowed) {
        EXPECT_EQ(r.status, 250) << c.name << ": " << r.output;
        continue;
      }
      ASSERT_EQ(r.status, 0) << c.name << ": " << r.output;
      EXPECT_EQ(test::RenderAndCompare(eps, colour,
                                       {PsPath::Level2, PsPath::Level1, PsPath::Level2NoL2Colour,
                                        PsPath::Level1NoL2Colour}),
                "")
          << c.name << invert;
    }
  }
}

TEST(PngPalette, IndicesPastThePaletteReadBlack) {
  // 4-bit indices 0..15 with a 2-entry palette: indices 2..15 print black,
  // in colour and gray (the document's palette always has 16 entries).
  std::string row;
  for (int i = 0; i < 16; i += 2) row += static_cast<char>(i * 16 + i + 1);
  const std::string png = Png(Ihdr(16, 1, 4, 3), {row}, Chunk("PLTE", std::string("\xFF\xFF\xFF\x80\x80\x80", 6)));
  Raster colour{16, 1, 3, {}}, gray{16, 1, 1, {}};
  for (int i = 0; i < 16; ++i) {
    const uint8_t v = i == 0 ? 255 : i == 1 ? 128 : 0;
    for (int k = 0; k < 3; ++k) colour.pixels.push_back(v);
    gray.pixels.push_back(static_cast<uint8_t>((v >> 4) * 17));
  }
  test::TempDir dir;
  std::string eps;
  ASSERT_EQ(Convert(dir, png, {"/c"}, &eps).status, 0);
  EXPECT_EQ(test::RenderAndCompare(eps, colour,
                                   {PsPath::Level2, PsPath::Level1, PsPath::Level2NoL2Colour,
                                    PsPath::Level1NoL2Colour}),
            "");
  EXPECT_EQ(test::RenderAndCompare(eps, test::PostScriptGrayOf(colour),
                                   {PsPath::Level2NoColourImage, PsPath::Level1NoColourImage}),
            "");
  ASSERT_EQ(Convert(dir, png, {"/o"}, &eps).status, 0);
  EXPECT_EQ(test::RenderAndCompare(eps, gray, {PsPath::Level2, PsPath::Level1}), "");
}

TEST(PngTransparency, KeyColoursPrintWhite) {
  // tRNS of a gray or RGB picture names one sample value (at the file's
  // depth) that is transparent; the picture is then sent as 8-bit gray or RGB.
  struct Case {
    const char* name;
    std::string png;
    std::vector<std::string> options;
    Raster expected;
  } cases[] = {
      {"2-bit gray, key 1",
       Png(Ihdr(4, 1, 2, 0), {"\x1B"}, Chunk("tRNS", std::string("\x00\x01", 2))), {}, {4, 1, 1, {0, 255, 170, 255}}},
      {"16-bit gray, key 0x1234",
       Png(Ihdr(3, 1, 16, 0), {std::string("\x12\x34\x12\x35\x00\x00", 6)}, Chunk("tRNS", "\x12\x34")), {},
       {3, 1, 1, {255, 0x12, 0}}},
      {"16-bit RGB, key (1, 2, 3)",
       Png(Ihdr(2, 1, 16, 2), {std::string("\x00\x01\x00\x02\x00\x03\x00\x01\x00\x02\x00\x04", 12)},
           Chunk("tRNS", std::string("\x00\x01\x00\x02\x00\x03", 6))),
       {"/c"}, {2, 1, 3, {255, 255, 255, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    std::string eps;
    test::CommandResult r = Convert(dir, c.png, c.options, &eps);
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.output;
    EXPECT_EQ(test::RenderAndCompare(eps, c.expected, {PsPath::Level2, PsPath::Level1}), "") << c.name;
  }
}

TEST(PngDescription, NamesSizeColoursAndType) {
  const struct {
    std::string png;
    const char* line;
  } cases[] = {
      {Png(Ihdr(5, 3, 1, 0), std::vector<std::string>(3, "\0")), "PNG-5x3x2g Image-biLevel Compression-Deflate\n"},
      {Png(Ihdr(5, 3, 2, 0), std::vector<std::string>(3, std::string(2, '\0'))),
       "PNG-5x3x4g Image-Gray Compression-Deflate\n"},
      {Png(Ihdr(2, 1, 16, 0), {std::string(4, '\0')}), "PNG-2x1x64Kg Image-Gray Compression-Deflate\n"},
      {Png(Ihdr(2, 1, 8, 4), {std::string(4, '\0')}), "PNG-2x1x256g Image-Gray Compression-Deflate\n"},
      {Png(Ihdr(2, 1, 8, 2), {std::string(6, '\0')}), "PNG-2x1x16Mc Image-RGB Compression-Deflate\n"},
      {Png(Ihdr(2, 1, 16, 2), {std::string(12, '\0')}), "PNG-2x1x>16Mc Image-RGB Compression-Deflate\n"},
      {Png(Ihdr(2, 1, 8, 6), {std::string(8, '\0')}), "PNG-2x1x16Mc Image-RGBA Compression-Deflate\n"},
      {Png(Ihdr(3, 1, 4, 3), {std::string(2, '\0')}, Chunk("PLTE", std::string(3, '\0'))),
       "PNG-3x1x16c Image-Index Compression-Deflate\n"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    test::CommandResult r = Convert(dir, c.png, {});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(test::Contains(r.output, c.line)) << c.line << r.output;
  }
}

TEST(PngHeaderCheck, JudgesSizeColourAndData) {
  struct Case {
    const char* name;
    PngHeader h;
    uint16_t colourFlags;
    uint64_t fileBytes;
    ResultCode result;
  } cases[] = {
      {"1 x 1 gray", {1, 1, 8, PngGray, false, false}, Gray, 60, rc::Ok},
      {"width 0", {0, 1, 8, PngGray, false, false}, Gray, 60, rc::BadDimension},
      {"width 65536", {65536, 1, 1, PngGray, false, false}, Gray, 1 << 20, rc::BadDimension},
      {"height 65536", {1, 65536, 1, PngGray, false, false}, Gray, 1 << 20, rc::BadDimension},
      {"RGB 21845 wide", {21845, 1, 8, PngRgb, false, false}, Colour, 1 << 20, rc::Ok},
      {"RGB 21846 wide", {21846, 1, 8, PngRgb, false, false}, Colour, 1 << 20, rc::BadDimension},
      {"RGB 21846 wide in gray", {21846, 1, 8, PngRgb, false, false}, Gray, 1 << 20, rc::Ok},
      {"RGBA 16 bits 65535 wide in gray", {65535, 1, 16, PngRgba, false, false}, Gray, 1 << 20, rc::Ok},
      {"rows the bytes can hold", {1032, 1000, 8, PngGray, false, false}, Gray, 1000, rc::Ok},
      {"rows the bytes cannot hold", {1033, 1000, 8, PngGray, false, false}, Gray, 1000, rc::BadDimension},
      {"/c on gray", {4, 4, 8, PngGray, false, false}, Colour, 100, rc::GrayNoColour},
      {"/c on gray and alpha", {4, 4, 8, PngGrayAlpha, false, false}, Colour, 100, rc::GrayNoColour},
      {"/c on a two-colour palette (its plan judges it)", {4, 4, 1, PngPalette, false, false}, Colour, 100,
       rc::Ok},
      {"/c on a four-colour palette", {4, 4, 2, PngPalette, false, false}, Colour, 100, rc::Ok},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckPngHeader(c.h, c.colourFlags, c.fileBytes), c.result) << c.name;
}

TEST(PngRowConversion, ScalesCompositesAndConverts) {
  struct Case {
    const char* name;
    PngHeader h;
    bool colour;
    std::vector<uint8_t> decoded;  // as libspng delivers it (16-bit samples in host order)
    std::vector<uint8_t> sent;
  };
  auto u16 = [](uint16_t v) {
    uint8_t b[2];
    std::memcpy(b, &v, 2);
    return std::vector<uint8_t>{b[0], b[1]};
  };
  auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
  };
  const Case cases[] = {
      {"16-bit gray keeps the high byte", {2, 1, 16, PngGray, false, false}, false,
       cat({u16(0x12FF), u16(0xFF00)}), {0x12, 0xFF}},
      {"gray and alpha over white", {3, 1, 8, PngGrayAlpha, false, false}, false,
       {0x00, 0x00, 0x00, 0xFF, 0x00, 0x80}, {0xFF, 0x00, 0x7F}},
      {"RGBA over white in colour", {1, 1, 8, PngRgba, false, false}, true, {0xFF, 0x00, 0x00, 0x80},
       {0xFF, 0x7F, 0x7F}},
      {"RGBA over white in gray", {1, 1, 8, PngRgba, false, false}, false, {0xFF, 0x00, 0x00, 0x80},
       {GrayOf(0xFF, 0x7F, 0x7F)}},
      {"16-bit RGB in gray", {1, 1, 16, PngRgb, false, false}, false, cat({u16(0xFF01), u16(0x0099), u16(0x00FF)}),
       {GrayOf(0xFF, 0, 0)}},
      {"packed row: bits past the last pixel cleared", {3, 1, 2, PngGray, false, false}, false, {0xFF}, {0xFC}},
  };
  for (const Case& c : cases) {
    const PngPlan plan = PlanPng(c.h, c.colour);
    ASSERT_EQ(plan.decodedRowBytes, c.decoded.size()) << c.name;
    ASSERT_EQ(plan.sentRowBytes, c.sent.size()) << c.name;
    std::vector<uint8_t> out(c.sent.size());
    ConvertPngRow(plan, c.h.width, c.decoded.data(), out.data());
    EXPECT_EQ(out, c.sent) << c.name;
  }
}

// The entry point other readers call, on bytes in memory, in colour mode
// with LZW data; the document is kept in `docPath` too.
test::ReaderRun RunAt(const std::string& bytes, uint32_t offset, uint32_t length, const std::string& docPath) {
  test::ReaderOptions o;
  o.filter = Lzw;
  o.colourFlags = Colour;
  o.pngOffset = offset;
  o.pngLength = length;
  test::ReaderRun r = test::RunReader(test::ReaderId::PngAt, bytes, o);
  test::WriteFile(docPath, r.document);
  return r;
}

TEST(PngAtOffset, ConvertsAPngInsideAnotherFile) {
  // An icon-like file: 22 bytes of directory, the PNG, then 5 bytes more.
  const std::string png = GoodRgbPng();
  const std::string file = std::string(22, '\x01') + png + "tail!";
  test::TempDir dir;
  test::ReaderRun r = RunAt(file, 22, static_cast<uint32_t>(png.size()), dir.File("at.eps"));
  ASSERT_EQ(r.result, rc::Ok);
  EXPECT_EQ(test::RenderAndCompare(dir.File("at.eps"), RgbRaster(), {PsPath::Level2, PsPath::Level1}), "");

  // The same length cut short: the file ends early for the reader.
  r = RunAt(file, 22, static_cast<uint32_t>(png.size() - 300), dir.File("cut.eps"));
  EXPECT_EQ(r.result, rc::WarnEof);

  // No PNG at that offset: declined, with nothing written and the file at 0.
  r = RunAt(file, 10, static_cast<uint32_t>(png.size()), dir.File("none.eps"));
  EXPECT_EQ(r.result, rc::NotMine);
  EXPECT_EQ(r.inputOffset, 0);
  EXPECT_EQ(r.document, "");
}

TEST(PngRead, AFileCutInsideTheSignatureIsTruncated) {
  // (Files of other formats are declined: declines_test.cpp.)
  for (const std::string& bytes : {std::string("\x89"), std::string("\x89PNG\r\n")}) {
    test::ReaderRun r = test::RunReader(test::ReaderId::Png, bytes);
    EXPECT_EQ(r.result, rc::Truncated) << bytes.size();
    EXPECT_EQ(r.document, "") << bytes.size();
  }
}

}  // namespace
}  // namespace kestrav
