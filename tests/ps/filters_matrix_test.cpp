// Every data filter, in ASCII and binary documents, rendered by Ghostscript on
// the Level-2 path (its own filters) and on the forced Level-1 paths (the
// document's PostScript decoders), for gray, RGB and indexed pictures, and
// compared pixel for pixel with the source.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/bytes.h"
#include "support/document.h"
#include "support/render.h"
#include "support/text.h"

namespace kestrav {
namespace {

using test::Bytes;
using test::DocumentPlan;
using test::PsPath;
using test::Raster;

struct FilterCase {
  FilterType filter;
  bool binary;
};

std::string Name(const FilterCase& c) {
  const char* names[] = {"Hex", "Rle", "Lzw", "Fax", "A85"};
  return std::string(names[c.filter]) + (c.binary ? "Binary" : "Ascii");
}

class FilterMatrix : public testing::TestWithParam<FilterCase> {
 protected:
  DocumentPlan Plan(ImageKind kind, uint16_t width, uint16_t height, uint16_t bits, Bytes data) {
    DocumentPlan plan;
    plan.kind = kind;
    plan.width = width;
    plan.height = height;
    plan.bits = bits;
    plan.data = std::move(data);
    plan.filter = GetParam().filter;
    plan.outputFlags = GetParam().binary ? kBinaryFlag : 0;
    return plan;
  }
  // Writes the document and renders it on each path.
  std::string Check(const DocumentPlan& plan, const Raster& expected, const std::vector<PsPath>& paths) {
    std::string path = dir.File("m.eps");
    ResultCode r = test::WriteDocument(path, plan);
    if (r != 0) return "WriteDocument returned " + std::to_string(r);
    return test::RenderAndCompare(path, expected, paths);
  }
  test::TempDir dir;
};

// Rows that mix what each decoder finds hard: noise (LZW codes at every
// width, a full table and its clear code), runs of every length from 1 to
// 300 (RunLength records of both kinds, crossing ASCII85 lines and blocks),
// and white and black stretches (long fax runs).
Bytes Mixed(size_t n, uint32_t seed) {
  Bytes out;
  Bytes noise = test::Noise(n, seed);
  size_t k = 0;
  for (size_t i = 0; out.size() < n; ++i) {
    switch (i % 4) {
      case 0: {
        size_t len = std::min(n - out.size(), (i * 53) % 700 + 1);
        out.insert(out.end(), noise.begin() + k, noise.begin() + k + len);
        k += len;
        break;
      }
      case 1: out.insert(out.end(), std::min(n - out.size(), (i * 31) % 300 + 1), noise[k % n]); break;
      case 2: out.insert(out.end(), std::min(n - out.size(), (i * 7) % 90 + 2), 0xFF); break;
      case 3: out.insert(out.end(), std::min(n - out.size(), (i * 11) % 40 + 1), 0x00); break;
    }
  }
  return out;
}

TEST_P(FilterMatrix, Gray) {
  struct Picture {
    const char* name;
    uint16_t width, height;
    Bytes data;
  };
  const Picture pictures[] = {
      // 8323 bytes: past 4094 LZW codes; data length 3 mod 4.
      {"mixed 203x41", 203, 41, Mixed(203 * 41, 1)},
      {"noise 1x7", 1, 7, test::Noise(7, 2)},
      {"noise 4x4", 4, 4, test::Noise(16, 3)},
      {"noise 5x5", 5, 5, test::Noise(25, 4)},
      {"noise 6x1", 6, 1, test::Noise(6, 5)},
      {"white 1x1", 1, 1, Bytes(1, 0xFF)},
  };
  for (const Picture& p : pictures) {
    DocumentPlan plan = Plan(ImageKind::Gray, p.width, p.height, 8, p.data);
    EXPECT_EQ(Check(plan, Raster{p.width, p.height, 1, p.data}, {PsPath::Level2, PsPath::Level1}), "")
        << p.name;
  }
}

// A 1-bit gray picture (1 = white) as the expected raster.
Raster Bilevel(uint16_t width, uint16_t height, const Bytes& rows) {
  Raster r{width, height, 1, {}};
  size_t rowBytes = (width + 7u) / 8u;
  for (size_t y = 0; y < height; ++y)
    for (size_t x = 0; x < width; ++x)
      r.pixels.push_back((rows[y * rowBytes + x / 8] >> (7 - x % 8)) & 1 ? 255 : 0);
  return r;
}

TEST_P(FilterMatrix, Bilevel) {
  // Fax rows of 1728 pixels, and odd widths whose unused bits at the end of
  // each row are coded too.
  struct Picture {
    const char* name;
    uint16_t width, height;
    Bytes data;
  };
  Bytes text;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 216; ++x)
      text.push_back((x / 7 + y / 4) % 5 == 0 ? static_cast<uint8_t>(0xC3 >> (y % 3)) : 0xFF);
  const Picture pictures[] = {
      {"page 1728x60", 1728, 60, text},
      {"noise 1001x6", 1001, 6, test::Noise(126 * 6, 6)},
      {"noise 13x9", 13, 9, test::Noise(2 * 9, 7)},
      {"black 3x3", 3, 3, Bytes(3, 0x00)},
      {"alternating 9x4", 9, 4, test::Repeat(test::FromHex("55 AA"), 4)},
  };
  for (const Picture& p : pictures) {
    DocumentPlan plan = Plan(ImageKind::Gray, p.width, p.height, 1, p.data);
    EXPECT_EQ(Check(plan, Bilevel(p.width, p.height, p.data), {PsPath::Level2, PsPath::Level1}), "")
        << p.name;
  }
}

TEST_P(FilterMatrix, Rgb) {
  struct Picture {
    const char* name;
    uint16_t width, height;
    Bytes data;
  };
  const Picture pictures[] = {
      // 6006 bytes: runs whose lengths are not multiples of 3 split the
      // triples across the decoders' pieces (RunLength records, the 1000-byte
      // LZW pieces, 64-byte ASCII85 lines, 600-byte fax pieces).
      {"mixed 91x22", 91, 22, Mixed(91 * 22 * 3, 8)},
      {"noise 1x5", 1, 5, test::Noise(15, 9)},
      {"noise 3x2", 3, 2, test::Noise(18, 10)},
  };
  for (const Picture& p : pictures) {
    DocumentPlan plan = Plan(ImageKind::Rgb, p.width, p.height, 8, p.data);
    EXPECT_EQ(Check(plan, Raster{p.width, p.height, 3, p.data}, {PsPath::Level2, PsPath::Level1}), "")
        << p.name;
    Raster gray{p.width, p.height, 1, {}};
    for (size_t i = 0; i < p.data.size(); i += 3)
      gray.pixels.push_back(test::PostScriptGray(p.data[i], p.data[i + 1], p.data[i + 2]));
    EXPECT_EQ(Check(plan, gray, {PsPath::Level2NoColourImage, PsPath::Level1NoColourImage}), "")
        << p.name << " (G24)";
  }
}

TEST_P(FilterMatrix, Indexed) {
  struct Picture {
    uint16_t bits, width, height, paletteCount;
  };
  const Picture pictures[] = {
      {1, 13, 5, 2}, {2, 9, 7, 4}, {4, 11, 6, 16}, {4, 1, 3, 5}, {8, 35, 40, 256}, {8, 1, 2, 3},
  };
  uint32_t seed = 20;
  for (const Picture& p : pictures) {
    uint32_t rowBytes = PsRowBytes(ImageKind::Indexed, p.width, p.bits);
    // Random indices below the palette size, in runs so that every filter has
    // something to compress; unused bits at the end of a row stay 0.
    Bytes data(rowBytes * p.height, 0);
    Bytes pick = test::Noise(size_t(p.width) * p.height, seed++);
    unsigned perByte = 8u / p.bits;
    for (uint32_t y = 0; y < p.height; ++y)
      for (uint32_t x = 0; x < p.width; ++x) {
        size_t i = size_t(y) * p.width + x;
        unsigned index = pick[(i / 3) * 3] % p.paletteCount;
        data[y * rowBytes + x / perByte] |= static_cast<uint8_t>(index << (8u - p.bits * (x % perByte + 1)));
      }
    DocumentPlan plan = Plan(ImageKind::Indexed, p.width, p.height, p.bits, data);
    plan.palette = test::Noise(p.paletteCount * 3u, seed++);
    std::string what = "bits " + std::to_string(p.bits) + " width " + std::to_string(p.width);
    // CG8_Dict; CG8_Clr on its filter and Level-1 paths.
    EXPECT_EQ(Check(plan, test::ExpectedIndexed(plan, 3),
                    {PsPath::Level2, PsPath::Level2NoL2Colour, PsPath::Level1NoL2Colour}),
              "")
        << what;
    // CG8_Gry on both paths.
    EXPECT_EQ(Check(plan, test::ExpectedIndexed(plan, 1),
                    {PsPath::Level2NoColourImage, PsPath::Level1NoColourImage}),
              "")
        << what << " (gray)";
  }
}

TEST_P(FilterMatrix, Level2OnlyDocuments) {
  Bytes data = Mixed(50 * 30, 30);
  DocumentPlan gray = Plan(ImageKind::Gray, 50, 30, 8, data);
  gray.outputFlags |= kLevel2OnlyFlag;
  EXPECT_EQ(Check(gray, Raster{50, 30, 1, data}, {PsPath::Level2}), "");
  DocumentPlan rgb = Plan(ImageKind::Rgb, 10, 50, 8, data);
  rgb.outputFlags |= kLevel2OnlyFlag;
  EXPECT_EQ(Check(rgb, Raster{10, 50, 3, data}, {PsPath::Level2}), "");
}

TEST_P(FilterMatrix, EmptyPicture) {
  // No rows at all (the readers refuse such pictures, but the encoders end
  // an empty stream properly): the Level-1 decoders, which start reading
  // before the image operator runs, must leave the document readable after
  // the data. (On the Level-2 path an image of height 0 reads nothing of its
  // data.)
  DocumentPlan plan = Plan(ImageKind::Gray, 5, 0, 8, {});
  std::string path = dir.File("empty.eps");
  ASSERT_EQ(test::WriteDocument(path, plan), 0);
  for (PsPath p : {PsPath::Level1}) {
    std::string doc = test::ReadFile(path);
    ASSERT_TRUE(test::SelectPsPath(doc, p));
    test::WriteFile(path + ".v.eps", doc);
    test::CommandResult r = test::RunCommand("gs -q -dSAFER -dBATCH -dNOPAUSE -dNODISPLAY " +
                                             test::ShellQuote(path + ".v.eps"));
    EXPECT_FALSE(test::Contains(r.output, "Error")) << test::PsPathName(p) << ": " << r.output;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFilter, FilterMatrix,
                         testing::Values(FilterCase{A85, false}, FilterCase{Rle, false},
                                         FilterCase{Rle, true}, FilterCase{Lzw, false},
                                         FilterCase{Lzw, true}, FilterCase{Fax, false},
                                         FilterCase{Fax, true}),
                         [](const testing::TestParamInfo<FilterCase>& info) { return Name(info.param); });

}  // namespace
}  // namespace kestrav
