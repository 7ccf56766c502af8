/*
 * Builds small TIFF files in memory and checks what the directory reader records, what the later
 * checks decide and how the image is described in one line. All but the last test go through
 * Parse, which hands one record from ReadTiffDirectory to CheckTiffImage and then to DescribeTiff.
 * Reading and judging fail separately: a malformed directory shows in the reader's result, while a
 * well-formed directory of an unsupported image reads with 0 and is refused in the verdict. Fields
 * are given by tag number, and no pixel data is decoded, so the strips can be dummy bytes.
 */
#include "readers/tiff/directory.h"

#include <gtest/gtest.h>

#include <string>

#include "readers/tiff/tiff_test_util.h"

namespace kestrav {
namespace {

using test::TiffBuilder;

// Everything one run produces, kept together so that a test can compare the reader's result with
// the verdict and the line. The verdict and line are filled in even when result is not 0, and then
// they describe a record that was filled only up to the failure.
struct Parsed {
  ResultCode result = 0;
  // Not 0 when a field was refused for its type or count; result is then the number of that tag.
  // Other read failures leave it 0 and give a negative result.
  int16_t tagFailed = 0;
  TiffImageInfo info;
  TiffVerdict verdict;
  std::string line;
};

// Reads the first 8 bytes itself because ReadTiffDirectory takes them as an argument, beside a
// file already positioned after them. The file and its bytes are gone when this returns, yet tests
// still call Get on the strip tables, so the record must hold those values itself.
Parsed Parse(std::string bytes) {
  Parsed p;
  test::UniqueFile f = test::MemoryFile(bytes);
  uint8_t header[8];
  // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
  // function that returns one. Input must therefore have at least 8 bytes, even when a test cuts
  // it short.
  EXPECT_EQ(std::fread(header, 1, 8, f.get()), 8u);
  p.result = ReadTiffDirectory(f.get(), header, p.info, p.tagFailed);
  p.verdict = CheckTiffImage(p.info);
  char line[192];
  DescribeTiff(p.info, p.verdict, line);
  p.line = line;
  return p;
}

// Only the length matters here, as it becomes the strip's byte count. Many cases pass a single
// byte for a much larger image, which works because the strip size is not compared with the
// dimensions.
std::string Pixels(size_t n) { return std::string(n, '\x7F'); }

// The same fields are written in both byte orders and must give equal records apart from
// bigEndian. The strip offset is 8 because the builder puts the pixels straight after the 8-byte
// header. Three samples of 8 bits add up to 24 bits per pixel, which the line names 16M.
TEST(TiffDirectory, BothByteOrdersGiveTheSameRecord) {
  for (bool big : {false, true}) {
    TiffBuilder b(big);
    b.Image(800, 600, {8, 8, 8}, 2, Pixels(30), 5).Short(317, {2}).Short(274, {4}).Short(284, {1});
    Parsed p = Parse(b.Build());
    ASSERT_EQ(p.result, 0) << big;
    EXPECT_EQ(p.info.bigEndian, big);
    EXPECT_EQ(p.info.width, 800u);
    EXPECT_EQ(p.info.height, 600u);
    EXPECT_EQ(p.info.bitsPerPixel, 24);
    EXPECT_EQ(p.info.samplesPerPixel, 3);
    EXPECT_EQ(p.info.compression, 5);
    EXPECT_EQ(p.info.predictor, 2);
    EXPECT_EQ(p.info.orientation, 4);
    // ASSERT stops the test here if the table is empty, so that Get(0) is not called on a missing
    // entry.
    ASSERT_EQ(p.info.stripOffsets.count, 1u);
    EXPECT_EQ(p.info.stripOffsets.Get(0), 8u);
    EXPECT_EQ(p.info.stripByteCounts.Get(0), 30u);
    EXPECT_EQ(p.verdict.result, 0);
    EXPECT_EQ(p.line, "TIF-800x600x16Mc Image-RGB Compression-LZW with Horizontal differencing\n");
  }
}

// A classic entry has a 4-byte value field, so two SHORTs fit inside it and three (6 bytes) are
// stored elsewhere with an offset in the field. Tags 258 and 273 take the first path, 279 and 339
// the second. In big-endian files a lone SHORT such as the width lies in the first half of the
// field, so reading the field as one 32-bit number would give the wrong value.
TEST(TiffDirectory, ShortValuesInLineAndOutOfLine) {
  for (bool big : {false, true}) {
    TiffBuilder b(big);
    b.Short(256, {300}).Short(257, {2}).Short(258, {8, 8}).Short(273, {100, 200}).Short(279, {5, 6, 7});
    b.Short(339, {1, 1, 4});
    Parsed p = Parse(b.Build());
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.info.width, 300u);
    EXPECT_EQ(p.info.bitsPerPixel, 16);  // the two in-line halves added
    // Two offsets against three byte counts: the reader keeps each table with its own count and
    // does not require them to agree.
    ASSERT_EQ(p.info.stripOffsets.count, 2u);
    EXPECT_EQ(p.info.stripOffsets.Get(1), 200u);
    ASSERT_EQ(p.info.stripByteCounts.count, 3u);
    EXPECT_EQ(p.info.stripByteCounts.Get(2), 7u);
    EXPECT_EQ(p.info.sampleFormat, 1);
  }
}

// The file stores the map by colour, all reds, then all greens, then all blues, while the record's
// palette holds the three colours of each entry together. With 4 entries, the blue of entry 3 is
// map value 2 * 4 + 3 = 11, stored as 0xBBBB, and is found as 0xBB at palette[3 * 3 + 2].
TEST(TiffDirectory, ColorMapTakesTheHighBytes) {
  for (bool big : {false, true}) {
    TiffBuilder b(big);
    std::vector<uint32_t> map;
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 4; ++i) map.push_back(uint32_t((c * 4 + i) * 0x1111));
    // Four pixels of 2 bits fill exactly one byte, and 2 bits per pixel allow the 4 colours that
    // the line and paletteEntries report.
    b.Image(4, 1, {2}, 3, Pixels(1)).Short(320, map);
    Parsed p = Parse(b.Build());
    ASSERT_EQ(p.result, 0);
    EXPECT_TRUE(p.info.hasColorMap);
    EXPECT_EQ(p.info.paletteEntries, 4);
    EXPECT_EQ(p.info.palette[0], 0x00);
    EXPECT_EQ(p.info.palette[1], 0x44);  // green of entry 0: value 4
    EXPECT_EQ(p.info.palette[2], 0x88);
    EXPECT_EQ(p.info.palette[3 * 3 + 2], 0xBB);
    EXPECT_EQ(p.info.palette[4 * 3], 0x00);  // entries past the map stay zero
    EXPECT_EQ(p.line, "TIF-4x1x4c Image-Index Compression-None\n");
  }
}

// A field refused for its type or count returns its own tag number and sets tagFailed; a map that
// is too large or values that cannot be read return a negative code and leave tagFailed at 0.
// Keeping the two apart matters because both arrive through the same result.
TEST(TiffDirectory, RefusedFields) {
  struct Case {
    const char* name;
    std::function<void(TiffBuilder&)> build;
    ResultCode result;
    bool tagFailed;
  };
  // Several cases sit right at a limit: 16384 strip offsets are one too many, and 769 map values
  // are one more than 3 * 256. Raw writes the count and value field as given, without storing any
  // values, which is how an offset can point outside the file.
  const std::vector<Case> cases = {
      {"ImageWidth as LONG with count 2", [](TiffBuilder& b) { b.Long(256, {1, 2}); }, 256, true},
      {"ImageLength as a RATIONAL", [](TiffBuilder& b) { b.Raw(257, 5, 1, 0); }, 257, true},
      {"StripOffsets with 16384 values",
       [](TiffBuilder& b) { b.Long(273, std::vector<uint32_t>(16384, 8)); }, 273, true},
      {"StripByteCounts with no value", [](TiffBuilder& b) { b.Raw(279, 4, 0, 0); }, 279, true},
      {"ColorMap of count 2 in line", [](TiffBuilder& b) { b.Short(320, {1, 2}); }, 320, true},
      {"ColorMap of 769 values", [](TiffBuilder& b) { b.Short(320, std::vector<uint32_t>(769, 0)); }, -3, false},
      {"Compression as LONG", [](TiffBuilder& b) { b.Long(259, {1}); }, 259, true},
      {"BitsPerSample as LONG", [](TiffBuilder& b) { b.Long(258, {8}); }, 258, true},
      {"out-of-line values past the end", [](TiffBuilder& b) { b.Raw(273, 4, 3, 0x7FFFFF00); }, -5, false},
      {"out-of-line values beyond any seek", [](TiffBuilder& b) { b.Raw(258, 3, 3, 0xFFFFFF00); }, -5, false},
  };
  for (const Case& c : cases) {
    TiffBuilder b;
    c.build(b);
    // Added after the bad field, so a width of 5 in the record would mean that the scan had gone
    // on past the failure.
    b.Long(256, {5});  // never reached after a failure
    Parsed p = Parse(b.Build());
    EXPECT_EQ(p.result, c.result) << c.name;
    EXPECT_EQ(p.tagFailed != 0, c.tagFailed) << c.name;
    if (c.result != 0) {
      EXPECT_EQ(p.info.width, 0u) << c.name << ": the scan stops at the failure";
    }
  }
}

// The largest accepted count; one more is refused in RefusedFields. A change to the limit has to
// move both tests together.
TEST(TiffDirectory, StripOffsetsWith16383ValuesAreAccepted) {
  TiffBuilder b;
  b.Long(273, std::vector<uint32_t>(16383, 8));
  Parsed p = Parse(b.Build());
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.info.stripOffsets.count, 16383u);
}

TEST(TiffDirectory, UnreadableDirectory) {
  // The IFD offset points past the end, or the entries are cut off.
  std::string past = TiffBuilder().Build();
  // Byte 4 is the first byte of the directory offset in the header. The file has no entries and is
  // only a few bytes long, so this change is enough to move the offset beyond its end.
  past[4] = '\x40';
  EXPECT_EQ(Parse(past).result, -4);
  std::string cut = TiffBuilder().Short(259, {1}).Short(262, {1}).Build();
  // Ten bytes are more than the 4-byte next-directory offset that closes a classic directory, so
  // the cut also reaches into the last 12-byte entry.
  cut.resize(cut.size() - 10);
  EXPECT_EQ(Parse(cut).result, -4);
}

// The description line and result of a directory judged by the checks.
struct Judged {
  const char* name;
  std::function<void(TiffBuilder&)> build;
  const char* line;
  // The verdict's result, not the reader's: the reader has to return 0 for every case in the
  // table.
  ResultCode result;
};

// The line is built from the record whatever the verdict, so refused images have an expected line
// too. Its colour count comes from the sum of BitsPerSample, not from one sample: {4, 4, 4} is 12
// bits and gives 4K, and gray {8, 8} is 16 bits and gives 64K. The letter after it is g for gray
// and bilevel images and c for the others. Equal sums can still read differently: 32 bits is 16M
// for RGBA, >16M for CMYK and Unknown for gray.
TEST(TiffDirectory, ChecksAndDescriptionLines) {
  // Some cases break several rules and so fix which result wins. An empty directory gives -9 for
  // its size, though it also lacks a PhotometricInterpretation and strips, and a tile tag gives
  // -18 even without StripOffsets. The width limit counts three bytes per pixel even for gray:
  // 21845 * 3 = 65535 passes, 21846 * 3 = 65538 does not. In the case for the decoded total, 21845
  // * 65535 * 11 is 15,747,732,825 bytes, above the 4,294,967,296 that 32 bits can count.
  const std::vector<Judged> cases = {
      {"no entries", [](TiffBuilder&) {}, "TIF-0x0x2c Image-Unknown Compression-None\n", -9},
      {"8-bit gray LZW", [](TiffBuilder& b) { b.Image(800, 600, {8}, 1, Pixels(1), 5); },
       "TIF-800x600x256g Image-Gray Compression-LZW\n", 0},
      {"bilevel Modified Huffman", [](TiffBuilder& b) { b.Image(1728, 2200, {1}, 0, Pixels(1), 2); },
       "TIF-1728x2200x2g Image-biLevel Compression-CCITT 1D Modified Huffman\n", 0},
      {"RGBA", [](TiffBuilder& b) { b.Image(5, 5, {8, 8, 8, 8}, 2, Pixels(1), 32773); },
       "TIF-5x5x16Mc Image-RGBA Compression-PackBits\n", 0},
      {"CMYK", [](TiffBuilder& b) { b.Image(5, 5, {8, 8, 8, 8}, 5, Pixels(1)); },
       "TIF-5x5x>16Mc Image-CMYK Compression-None\n", 0},
      {"no PhotometricInterpretation",
       [](TiffBuilder& b) { b.Long(256, {4}).Long(257, {4}).Long(273, {8}); },
       "TIF-4x4x2c Image-Unknown Compression-None\n", -15},
      {"tiled", [](TiffBuilder& b) { b.Image(4, 4, {8}, 1, Pixels(1)).Long(322, {16}); },
       "TIF-4x4x256g Image-Gray Compression-None\n", -18},
      {"planar and tiled: the later check",
       [](TiffBuilder& b) { b.Image(4, 4, {8, 8, 8}, 2, Pixels(1)).Short(284, {2}).Long(324, {8}); },
       "TIF-4x4x16Mc Image-RGB Compression-None\n", -18},
      {"planar", [](TiffBuilder& b) { b.Image(4, 4, {8, 8, 8}, 2, Pixels(1)).Short(284, {2}); },
       "TIF-4x4x16Mc Image-RGB Compression-None\n", 0},
      {"PlanarConfiguration 3", [](TiffBuilder& b) { b.Image(4, 4, {8, 8, 8}, 2, Pixels(1)).Short(284, {3}); },
       "TIF-4x4x16Mc Image-RGB Compression-None\n", -16},
      {"tiled", [](TiffBuilder& b) { b.Image(4, 4, {8}, 1, Pixels(1)).Long(322, {16}).Long(323, {16}); },
       "TIF-4x4x256g Image-Gray Compression-None\n", 0},
      {"tiles whose rows end inside a byte",
       [](TiffBuilder& b) { b.Image(4, 4, {1}, 1, Pixels(1)).Long(322, {4}).Long(323, {16}); },
       "TIF-4x4x2g Image-biLevel Compression-None\n", -18},
      {"low-order bits first, stored", [](TiffBuilder& b) { b.Image(4, 4, {1}, 1, Pixels(1)).Short(266, {2}); },
       "TIF-4x4x2g Image-biLevel Compression-None\n", 0},
      {"low-order bits first, PackBits", [](TiffBuilder& b) { b.Image(4, 4, {8}, 1, Pixels(1), 32773).Short(266, {2}); },
       "TIF-4x4x256g Image-Gray Compression-PackBits\n", -17},
      {"fill order 3", [](TiffBuilder& b) { b.Image(4, 4, {1}, 1, Pixels(1)).Short(266, {3}); },
       "TIF-4x4x2g Image-biLevel Compression-None\n", -17},
      {"Group 3", [](TiffBuilder& b) { b.Image(4, 4, {1}, 1, Pixels(1), 3); },
       "TIF-4x4x2g Image-biLevel Compression-Group 3 Fax\n", 0},
      {"Group 3, uncompressed mode allowed", [](TiffBuilder& b) { b.Image(4, 4, {1}, 1, Pixels(1), 3).Long(292, {2}); },
       "TIF-4x4x2g Image-biLevel Compression-Group 3 Fax\n", -3},
      {"Group 4 of 8-bit samples", [](TiffBuilder& b) { b.Image(4, 4, {8}, 1, Pixels(1), 4); },
       "TIF-4x4x256g Image-Gray Compression-Group 4 Fax\n", -3},
      {"Deflate", [](TiffBuilder& b) { b.Image(4, 4, {8}, 1, Pixels(1), 8); },
       "TIF-4x4x256g Image-Gray Compression-Deflate\n", 0},
      {"Deflate of Adobe's number, differencing", [](TiffBuilder& b) { b.Image(4, 4, {8}, 1, Pixels(1), 32946).Short(317, {2}); },
       "TIF-4x4x256g Image-Gray Compression-Deflate with Horizontal differencing\n", 0},
      {"LZMA", [](TiffBuilder& b) { b.Image(4, 4, {8}, 1, Pixels(1), 34925); },
       "TIF-4x4x256g Image-Gray Compression-Unknown\n", -11},
      {"ZSTD", [](TiffBuilder& b) { b.Image(4, 4, {8}, 1, Pixels(1), 50000); },
       "TIF-4x4x256g Image-Gray Compression-Unknown\n", -11},
      {"WebP", [](TiffBuilder& b) { b.Image(4, 4, {8, 8, 8}, 2, Pixels(1), 50001); },
       "TIF-4x4x16Mc Image-RGB Compression-Unknown\n", -11},
      {"SGILog", [](TiffBuilder& b) { b.Image(4, 4, {8}, 1, Pixels(1), 34676); },
       "TIF-4x4x256g Image-Gray Compression-Unknown\n", -11},
      {"JPEG, gray", [](TiffBuilder& b) { b.Image(4, 4, {8}, 1, Pixels(1), 7); },
       "TIF-4x4x256g Image-Gray Compression-JPEG\n", 0},
      {"JPEG, YCbCr", [](TiffBuilder& b) { b.Image(4, 4, {8, 8, 8}, 6, Pixels(1), 7); },
       "TIF-4x4x16Mc Image-YCbCr Compression-JPEG\n", 0},
      {"JPEG, CMYK", [](TiffBuilder& b) { b.Image(4, 4, {8, 8, 8, 8}, 5, Pixels(1), 7); },
       "TIF-4x4x>16Mc Image-CMYK Compression-JPEG\n", 0},
      {"JPEG of a palette", [](TiffBuilder& b) { b.Image(4, 4, {8}, 3, Pixels(1), 7); },
       "TIF-4x4x256c Image-Index Compression-JPEG\n", -3},
      {"JPEG, bilevel", [](TiffBuilder& b) { b.Image(4, 4, {1}, 1, Pixels(1), 7); },
       "TIF-4x4x2g Image-biLevel Compression-JPEG\n", -3},
      {"YCbCr in old-style JPEG", [](TiffBuilder& b) { b.Image(4, 4, {8, 8, 8}, 6, Pixels(1), 6); },
       "TIF-4x4x16Mc Image-YCbCr Compression-JPEG\n", -3},
      {"compression 6", [](TiffBuilder& b) { b.Image(4, 4, {8}, 1, Pixels(1), 6); },
       "TIF-4x4x256g Image-Gray Compression-JPEG\n", -3},
      {"floating-point samples", [](TiffBuilder& b) { b.Image(4, 4, {8}, 1, Pixels(1)).Short(339, {3}); },
       "TIF-4x4x256g Image-Gray Compression-None\n", -3},
      {"SampleFormat 4 is taken as 1", [](TiffBuilder& b) { b.Image(4, 4, {8}, 1, Pixels(1)).Short(339, {4}); },
       "TIF-4x4x256g Image-Gray Compression-None\n", 0},
      {"gray and an extra sample", [](TiffBuilder& b) { b.Image(4, 4, {8, 8}, 1, Pixels(1)); },
       "TIF-4x4x64Kg Image-Gray Compression-None\n", 0},
      {"palette and an extra sample", [](TiffBuilder& b) { b.Image(4, 4, {8, 8}, 3, Pixels(1)); },
       "TIF-4x4x64Kc Image-Index Compression-None\n", -3},
      {"samples of two depths", [](TiffBuilder& b) { b.Image(4, 4, {8, 16, 8}, 2, Pixels(1)); },
       "TIF-4x4x16Mc Image-RGB Compression-None\n", -3},
      {"32-bit gray", [](TiffBuilder& b) { b.Image(4, 4, {32}, 1, Pixels(1)); },
       "TIF-4x4xUnknown Image-Gray Compression-None\n", -3},
      {"32-bit RGB", [](TiffBuilder& b) { b.Image(4, 4, {32, 32, 32}, 2, Pixels(1)); },
       "TIF-4x4x16Mc Image-RGB Compression-None\n", -3},
      {"floating-point RGB", [](TiffBuilder& b) { b.Image(4, 4, {16, 16, 16}, 2, Pixels(1)).Short(339, {3, 3, 3}); },
       "TIF-4x4x16Mc Image-RGB Compression-None\n", -3},
      {"4-bit RGB", [](TiffBuilder& b) { b.Image(4, 4, {4, 4, 4}, 2, Pixels(1)); },
       "TIF-4x4x4Kc Image-RGB Compression-None\n", 0},
      {"4-bit RGBA", [](TiffBuilder& b) { b.Image(4, 4, {4, 4, 4, 4}, 2, Pixels(1)); },
       "TIF-4x4x64Kc Image-RGBA Compression-None\n", -3},
      {"16-bit RGB", [](TiffBuilder& b) { b.Image(4, 4, {16, 16, 16}, 2, Pixels(1)); },
       "TIF-4x4x16Mc Image-RGB Compression-None\n", 0},
      {"no samples", [](TiffBuilder& b) { b.Image(4, 4, {8}, 1, Pixels(1)).Short(277, {0}); },
       "TIF-4x4x256g Image-Gray Compression-None\n", -3},
      {"16-bit gray", [](TiffBuilder& b) { b.Image(4, 4, {16}, 1, Pixels(1)); },
       "TIF-4x4x64Kg Image-Gray Compression-None\n", 0},
      {"16-bit palette", [](TiffBuilder& b) { b.Image(4, 4, {16}, 3, Pixels(1)); },
       "TIF-4x4x64Kc Image-Index Compression-None\n", -3},
      {"YCbCr", [](TiffBuilder& b) { b.Image(4, 4, {8, 8, 8}, 6, Pixels(1)); },
       "TIF-4x4x16Mc Image-YCbCr Compression-None\n", 0},
      {"YCbCr subsampled 4 x 1", [](TiffBuilder& b) { b.Image(4, 4, {8, 8, 8}, 6, Pixels(1)).Short(530, {4, 1}); },
       "TIF-4x4x16Mc Image-YCbCr Compression-None\n", 0},
      {"YCbCr subsampled 3 x 1", [](TiffBuilder& b) { b.Image(4, 4, {8, 8, 8}, 6, Pixels(1)).Short(530, {3, 1}); },
       "TIF-4x4x16Mc Image-YCbCr Compression-None\n", -3},
      {"YCbCr subsampled 1 x 2", [](TiffBuilder& b) { b.Image(4, 4, {8, 8, 8}, 6, Pixels(1)).Short(530, {1, 2}); },
       "TIF-4x4x16Mc Image-YCbCr Compression-None\n", -3},
      {"transparency mask", [](TiffBuilder& b) { b.Image(4, 4, {1}, 4, Pixels(1)); },
       "TIF-4x4x2c Image-Transparency Mask Compression-None\n", -3},
      {"CIELab", [](TiffBuilder& b) { b.Image(4, 4, {8, 8, 8}, 8, Pixels(1)); },
       "TIF-4x4x16Mc Image-CIELab Compression-None\n", 0},
      {"16-bit CIELab", [](TiffBuilder& b) { b.Image(4, 4, {16, 16, 16}, 8, Pixels(1)); },
       "TIF-4x4xUnknown Image-CIELab Compression-None\n", -3},
      {"CIELab of one sample", [](TiffBuilder& b) { b.Image(4, 4, {8}, 8, Pixels(1)); },
       "TIF-4x4x256c Image-CIELab Compression-None\n", -3},
      {"depth without a name", [](TiffBuilder& b) { b.Image(4, 4, {16, 16}, 1, Pixels(1)).Short(277, {3}); },
       "TIF-4x4xUnknown Image-Gray Compression-None\n", -3},
      {"a palette image without ColorMap", [](TiffBuilder& b) { b.Image(4, 4, {4}, 3, Pixels(1)); },
       "TIF-4x4x16c Image-Index Compression-None\n", -14},
      {"no StripOffsets",
       [](TiffBuilder& b) { b.Long(256, {4}).Long(257, {4}).Short(258, {8}).Short(262, {1}); },
       "TIF-4x4x256g Image-Gray Compression-None\n", -4},
      {"a tiled file has no StripOffsets either",
       [](TiffBuilder& b) { b.Long(256, {4}).Long(257, {4}).Short(262, {1}).Long(324, {8}); },
       "TIF-4x4x2g Image-biLevel Compression-None\n", -18},
      {"width above 65535", [](TiffBuilder& b) { b.Image(65536, 1, {1}, 1, Pixels(1)); },
       "TIF-65536x1x2g Image-biLevel Compression-None\n", -9},
      {"height above 65535", [](TiffBuilder& b) { b.Image(1, 65536, {1}, 1, Pixels(1)); },
       "TIF-1x65536x2g Image-biLevel Compression-None\n", -9},
      {"width times 3 above 65535", [](TiffBuilder& b) { b.Image(21846, 1, {8}, 1, Pixels(1)); },
       "TIF-21846x1x256g Image-Gray Compression-None\n", -9},
      {"width times 3 at 65535", [](TiffBuilder& b) { b.Image(21845, 1, {8, 8, 8}, 2, Pixels(1)); },
       "TIF-21845x1x16Mc Image-RGB Compression-None\n", 0},
      {"decoded total past 32 bits",
       [](TiffBuilder& b) { b.Image(21845, 65535, std::vector<uint32_t>(11, 8), 2, Pixels(1)); },
       "TIF-21845x65535x16Mc Image-RGBA Compression-None\n", -9},
      {"PhotometricInterpretation 0 is 1", [](TiffBuilder& b) { b.Image(3, 3, {4}, 0, Pixels(1)); },
       "TIF-3x3x16g Image-Gray Compression-None\n", 0},
  };
  for (const Judged& c : cases) {
    TiffBuilder b;
    c.build(b);
    Parsed p = Parse(b.Build());
    // Shows that the refusal, if there is one, comes from the checks and not from a directory that
    // could not be read.
    EXPECT_EQ(p.result, 0) << c.name;
    EXPECT_EQ(p.line, c.line) << c.name;
    EXPECT_EQ(p.verdict.result, c.result) << c.name;
  }
}

// A BigTIFF file written by hand: the 16-byte header, then one directory of
// 20-byte entries (tag, type, 8-byte count, 8-byte value), little-endian.
std::string BigTiff(uint64_t ifdOffset, const std::vector<std::string>& entries, uint64_t count) {
  // Writes the low n bytes of v, lowest first, so le(43, 2) gives 2B 00.
  auto le = [](uint64_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  };
  // The fields take 2 + 2 + 2 + 2 + 8 = 16 bytes. The directory offset starts at byte 8, after the
  // part that Parse reads, so the reader has to fetch it from the file.
  std::string file = std::string("II") + le(43, 2) + le(8, 2) + le(0, 2) + le(ifdOffset, 8);
  // The count is a separate argument and is not taken from entries, so the caller must keep the
  // two in step. No next-directory offset follows the entries; a caller that needs bytes there
  // adds them.
  file += le(count, 8);
  for (const std::string& e : entries) file += e;
  return file;
}
// Produces 2 + 2 + 8 + 8 = 20 bytes. The value goes in as one little-endian number, so several
// short values must be packed by the caller with the first in the lowest bits; values that do not
// fit are replaced by their file offset.
std::string BigEntry(uint16_t tag, uint16_t type, uint64_t count, uint64_t value) {
  std::string s;
  for (uint64_t v : {uint64_t(tag), uint64_t(type)}) s += std::string{char(v & 0xFF), char(v >> 8)};
  for (uint64_t v : {count, value})
    for (int i = 0; i < 8; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// The packed BitsPerSample value is 0x0000000800080008 after the shift, which is stored as 08 00
// 08 00 08 00 00 00: three SHORTs of 8 and two unused bytes.
TEST(TiffDirectory, BigTiffEntries) {
  // Three SHORT BitsPerSample values fit in the 8-byte value field; two
  // LONG8 strip offsets do not: they lie at the value's offset.
  const std::string entries[] = {
      BigEntry(256, 3, 1, 5), BigEntry(257, 4, 1, 2), BigEntry(258, 3, 3, 0x0008000800080000ull >> 16),
      BigEntry(262, 3, 1, 2), BigEntry(273, 16, 2, 200), BigEntry(277, 3, 1, 3), BigEntry(279, 16, 1, 15),
  };
  std::string file = BigTiff(16, std::vector<std::string>(std::begin(entries), std::end(entries)), 7);
  // The header, count and seven entries end at 16 + 8 + 7 * 20 = 164. Padding to 200 places the
  // two strip offsets appended next exactly where the entry for tag 273 points. If entries are
  // added, the directory must still end by 200, or this resize would cut it.
  file.resize(200, '\0');
  for (uint64_t v : {uint64_t(300), uint64_t(315)})
    for (int i = 0; i < 8; ++i) file += static_cast<char>((v >> (8 * i)) & 0xFF);
  Parsed p = Parse(file);
  EXPECT_EQ(p.result, 0);
  EXPECT_TRUE(p.info.bigTiff);
  EXPECT_EQ(p.info.bitsPerPixel, 24);
  EXPECT_EQ(p.info.bitsPerSample, 8);
  ASSERT_EQ(p.info.stripOffsets.count, 2u);
  EXPECT_EQ(p.info.stripOffsets.Get(0), 300u);
  EXPECT_EQ(p.info.stripOffsets.Get(1), 315u);
  ASSERT_EQ(p.info.stripByteCounts.count, 1u);
  EXPECT_EQ(p.info.stripByteCounts.Get(0), 15u);
  EXPECT_EQ(p.line, "TIF-5x2x16Mc Image-RGB Compression-None\n");

  // A directory past 32 bits, or a header cut short: not readable.
  EXPECT_EQ(Parse(BigTiff(uint64_t(1) << 32, {}, 0)).result, -4);
  // Twelve bytes are enough for the 8 that Parse reads but end halfway through the 8-byte
  // directory offset.
  EXPECT_EQ(Parse(BigTiff(16, {}, 0).substr(0, 12)).result, -4);
  // LONG8 is a BigTIFF type: in a classic file the strip table is refused.
  Parsed classic = Parse(TiffBuilder().Raw(273, 16, 1, 8).Build());
  EXPECT_EQ(classic.result, 273);
}

// Calls the field check directly, without a file. It returns 0 for an accepted field, or the tag
// number with the flag set to 1 for a refused one. LONG is accepted for tag 256, where the second
// bool is true, and refused for tag 262, where it is false.
TEST(TiffDirectory, CheckFieldRules) {
  int16_t flag = 0;
  EXPECT_EQ(CheckTiffField(true, false, false, false, 259, TiffShort, flag), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(CheckTiffField(true, true, false, false, 256, TiffLong, flag), 0);
  EXPECT_EQ(CheckTiffField(true, false, true, false, 320, TiffShort, flag), 320);
  EXPECT_EQ(flag, 1);
  // Cleared by hand so that the 1 expected below must come from the next call and not from the
  // refusal before it.
  flag = 0;
  EXPECT_EQ(CheckTiffField(true, false, false, false, 262, TiffLong, flag), 262);
  EXPECT_EQ(flag, 1);
}

}  // namespace
}  // namespace kestrav
