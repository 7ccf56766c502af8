// Compressed TIFF scans: CCITT Group 3 and 4, Deflate and FillOrder 2, from
// the programs users have (libtiff's tiffcp and fax2tiff, ImageMagick),
// rendered by Ghostscript and compared with what libtiff's tifftopnm shows;
// and hand-made files for each fault the decoders meet.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "base/common.h"
#include "readers/tiff/tiff_test_util.h"
#include "support/bytes.h"
#include "support/raster_ops.h"
#include "support/reader_run.h"
#include "support/render.h"
#include "support/text.h"
#include "support/tiff_strips.h"

namespace kestrav {
namespace {

using test::PsPath;
using test::Raster;
using test::Shell;

using test::kBothPaths;

using test::Q;


// A dithered diagonal ramp, bilevel, as a TIFF of ImageMagick's.
std::string BilevelTiff(const test::TempDir& dir, int width, int height) {
  const std::string pbm = dir.File("b.pbm");
  const std::string tif = dir.File("b.tif");
  Shell("pgmramp -diag " + std::to_string(width) + " " + std::to_string(height) + " | pgmtopbm -fs > " + Q(pbm));
  Shell("convert " + Q(pbm) + " " + Q(tif));
  return tif;
}

TEST(TiffCompressed, FaxCodingsFromTiffcp) {
  test::TempDir dir;
  // Widths not a multiple of 8, one wide enough for the long make-up codes.
  for (int width : {61, 1731, 2600}) {
    const std::string source = BilevelTiff(dir, width, width > 100 ? 9 : 37);
    for (const char* coding : {"g3", "g3:2d", "g3:fill", "g3:2d:fill", "g4"}) {
      for (const char* extra : {"", " -f lsb2msb", " -r 5", " -r 3 -f lsb2msb -B"}) {
        // Both photometric values: the data are the same, what is shown swaps.
        for (const char* photometric : {"1", "0"}) {
          const std::string tif = dir.File("f.tif");
          Shell("tiffcp -c " + std::string(coding) + extra + " " + Q(source) + " " + Q(tif));
          if (std::string(photometric) == "0") Shell("tiffset -s 262 0 " + Q(tif));
          const Raster shown = test::LibtiffShows(dir, tif);
          const std::string what = std::to_string(width) + " " + coding + extra + " photometric " + photometric;
          EXPECT_EQ(test::ConvertAndCompare(tif, {}, shown, kBothPaths), "") << what;
          EXPECT_EQ(test::ConvertAndCompare(tif, {"/i"}, test::Inverted(shown), {PsPath::Level2}), "") << what;
        }
      }
    }
  }
}

TEST(TiffCompressed, FaxDataThroughEveryFilter) {
  test::TempDir dir;
  const std::string tif = dir.File("g4.tif");
  Shell("tiffcp -c g4 " + Q(BilevelTiff(dir, 300, 200)) + " " + Q(tif));
  const Raster shown = test::LibtiffShows(dir, tif);
  for (const char* f : {"/zFAX", "/zLZW", "/zRLE", "/zA85"})
    EXPECT_EQ(test::ConvertAndCompare(tif, {f}, shown, kBothPaths), "") << f;
}

TEST(TiffCompressed, ImageMagickGroup4AndFax) {
  test::TempDir dir;
  const std::string source = BilevelTiff(dir, 77, 31);
  for (const char* compress : {"Group4", "Fax"}) {
    const std::string tif = dir.File(std::string(compress) + ".tif");
    Shell("convert " + Q(source) + " -compress " + compress + " " + Q(tif));
    EXPECT_EQ(test::ConvertAndCompare(tif, {}, test::LibtiffShows(dir, tif), kBothPaths), "") << compress;
  }
}

TEST(TiffCompressed, RawFaxDataThroughFax2tiff) {
  // The strip of a one-strip Group 3 file of tiffcp is raw fax data; fax2tiff
  // writes it again as a fax server does: two-dimensional, EOLs aligned,
  // bits in reverse order (FillOrder 2), WhiteIsZero.
  test::TempDir dir;
  const int width = 203;
  const std::string source = BilevelTiff(dir, width, 41);
  for (const char* coding : {"g3", "g3:2d"}) {
    const std::string g3 = dir.File("g3.tif");
    Shell("tiffcp -c " + std::string(coding) + " " + Q(source) + " " + Q(g3));
    test::TiffStrips strips;
    ASSERT_TRUE(test::ReadTiffStrips(test::ReadFile(g3), strips));
    ASSERT_EQ(strips.strips.size(), 1u);
    const std::string raw = dir.File("fax.raw");
    test::WriteFile(raw, strips.strips[0]);
    const std::string fax = dir.File("fax.tif");
    Shell("fax2tiff -M -B -X " + std::to_string(width) + (std::string(coding) == "g3" ? " -1" : " -2") + " -o " +
          Q(fax) + " " + Q(raw) + " 2>/dev/null");
    test::CommandResult info = test::RunCommand("tiffinfo " + Q(fax));
    ASSERT_TRUE(test::Contains(info.output, "lsb-to-msb")) << info.output;
    const Raster shown = test::LibtiffShows(dir, fax);
    EXPECT_EQ(test::ConvertAndCompare(fax, {}, shown, kBothPaths), "") << coding;
  }
}

TEST(TiffCompressed, DeflateFromTiffcpAndImageMagick) {
  test::TempDir dir;
  Shell("pgmramp -diag 67 29 > " + Q(dir.File("g.pgm")));
  Shell("convert " + Q(dir.File("g.pgm")) + " " + Q(dir.File("g.tif")));
  test::WriteFile(dir.File("c.rgb"), test::Noise(53 * 19 * 3, 7));
  Shell("convert -size 53x19 -depth 8 rgb:" + Q(dir.File("c.rgb")) + " " + Q(dir.File("c.tif")));
  for (const char* v : {"-c zip", "-c zip:2", "-c zip -r 4 -B", "-c zip:2 -r 1 -L", "-c zip:p9"}) {
    for (const char* name : {"g.tif", "c.tif"}) {
      const std::string tif = dir.File("z.tif");
      Shell("tiffcp " + std::string(v) + " " + Q(dir.File(name)) + " " + Q(tif));
      const Raster shown = test::LibtiffShows(dir, tif);
      if (shown.channels == 1) {
        EXPECT_EQ(test::ConvertAndCompare(tif, {}, shown, kBothPaths), "") << v << " " << name;
        EXPECT_EQ(test::ConvertAndCompare(tif, {"/i"}, test::Inverted(shown), {PsPath::Level2}), "") << v;
      } else {
        EXPECT_EQ(test::ConvertAndCompare(tif, {"/c"}, shown, kBothPaths), "") << v << " " << name;
        EXPECT_EQ(test::ConvertAndCompare(tif, {}, test::GrayOfRgb(shown), kBothPaths), "") << v << " " << name;
      }
    }
  }
  for (const char* name : {"g.tif", "c.tif"}) {
    const std::string tif = dir.File("im.tif");
    Shell("convert " + Q(dir.File(name)) + " -compress Zip " + Q(tif));
    test::CommandResult info = test::RunCommand("tiffinfo " + Q(tif));
    ASSERT_TRUE(test::Contains(info.output, "Deflate")) << info.output;
    const Raster shown = test::LibtiffShows(dir, tif);
    const std::vector<std::string> options = shown.channels == 3 ? std::vector<std::string>{"/c"} : std::vector<std::string>{};
    EXPECT_EQ(test::ConvertAndCompare(tif, options, shown, kBothPaths), "") << name;
  }
}

TEST(TiffCompressed, DeflateDescribedByItsPredictor) {
  test::TempDir dir;
  Shell("pgmramp -lr 20 4 > " + Q(dir.File("g.pgm")));
  Shell("convert " + Q(dir.File("g.pgm")) + " " + Q(dir.File("g.tif")));
  for (const char* c : {"zip", "zip:2"}) {
    const std::string tif = dir.File("z.tif");
    Shell("tiffcp -c " + std::string(c) + " " + Q(dir.File("g.tif")) + " " + Q(tif));
    test::CommandResult r = test::RunKestrav({"/o", tif, dir.File("z.ps")});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(test::Contains(r.output, std::string("TIF-20x4x256g Image-Gray Compression-") +
                                             (c[3] ? "Deflate with Horizontal differencing\n" : "Deflate\n")))
        << r.output;
  }
}

// --- Hand-made files for the faults. Each picture is 8 pixels wide and 4
// rows high, one strip, WhiteIsZero as faxes are: the bytes sent are 1 for
// white, so a row of filler (decoded as all white-coded) goes out as FF.

std::string FaxFile(uint16_t compression, const std::string& bits, uint32_t t4Options = 0) {
  test::TiffBuilder b;
  b.Image(8, 4, {1}, 0, test::Bits(bits), compression);
  if (compression == 3) b.Long(292, {t4Options});
  return b.Build();
}

struct FaxFault {
  const char* what;
  uint16_t compression;
  uint32_t t4Options;
  const char* bits;
  ResultCode result;
  std::vector<uint8_t> rows;  // the four rows sent
};

TEST(TiffCompressed, FaxFaultsEndTheStripWithFiller) {
  // Group 4 codes: horizontal 001, white run 0 = 00110101, black run 8 =
  // 000101, white run 4 = 1011; V0 = 1; the extension code 0000001. Below a
  // black row, V0 V0 is a black row again (changes at 0 and at the end).
  const std::vector<FaxFault> cases = {
      {"a whole black row, then V0 rows", 4, 0, "001 00110101 000101  11  11  11", rc::Ok, {0x00, 0x00, 0x00, 0x00}},
      {"bad 2-D code (extension) in row 2", 4, 0, "001 00110101 000101  0000001111 0000", rc::WarnMalformed,
       {0x00, 0xFF, 0xFF, 0xFF}},
      {"run past the row: white 4 then black 8", 4, 0, "001 00110101 000101  001 1011 000101 0000", rc::WarnMalformed,
       {0x00, 0xFF, 0xFF, 0xFF}},
      {"data end after two rows", 4, 0, "001 00110101 000101  11", rc::WarnEof, {0x00, 0x00, 0xFF, 0xFF}},
      // Group 3, one-dimensional: EOL 000000000001, white 8 = 10011, white 0 then black 8.
      {"Group 3 rows with EOLs", 3, 0,
       "000000000001 10011 000000000001 00110101 000101 000000000001 10011 000000000001 10011", rc::Ok,
       {0xFF, 0x00, 0xFF, 0xFF}},
      {"Group 3 run past the row", 3, 0, "000000000001 10011 000000000001 1011 000101 0000", rc::WarnMalformed,
       {0xFF, 0xFF, 0xFF, 0xFF}},
      // Two-dimensional Group 3: each EOL followed by the tag bit (1: 1-D row).
      {"Group 3 2-D with a bad code", 3, 1,
       "000000000001 1 00110101 000101 000000000001 0 11 000000000001 0 0000001111", rc::WarnMalformed,
       {0x00, 0x00, 0xFF, 0xFF}},
  };
  for (const FaxFault& c : cases) {
    test::ReaderRun run = test::RunReader(test::ReaderId::Tiff, FaxFile(c.compression, c.bits, c.t4Options));
    EXPECT_EQ(run.result, c.result) << c.what << "\n" << run.console;
    EXPECT_EQ(test::HexDataOf(run.document, 4), c.rows) << c.what;
  }
}

std::string Compressed(const std::vector<uint8_t>& bytes) {
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, bytes.data(), bytes.size(), 9), Z_OK);
  out.resize(size);
  return out;
}

TEST(TiffCompressed, DeflateFaultsEndTheStripWithFiller) {
  // 8 x 4 gray rows 10.., 20.., 30.., 40...
  std::vector<uint8_t> rows;
  for (uint8_t v : {0x10, 0x20, 0x30, 0x40}) rows.insert(rows.end(), 8, v);
  const std::string whole = Compressed(rows);
  const std::vector<uint8_t> twoRows(rows.begin(), rows.begin() + 16);
  struct Case {
    const char* what;
    std::string strip;
    ResultCode result;
    std::vector<uint8_t> sent;  // the first two rows' bytes sent
  };
  std::vector<uint8_t> filler(16, 0);
  const std::vector<Case> cases = {
      {"whole", whole, rc::Ok, std::vector<uint8_t>(rows.begin(), rows.begin() + 16)},
      // The stream of two rows only: it ends early.
      {"stream ends after two rows", Compressed(twoRows), rc::WarnEof, twoRows},
      {"stream cut short", whole.substr(0, 2), rc::WarnEof, filler},
      {"not a zlib stream", std::string(12, '\x55'), rc::WarnMalformed, filler},
  };
  for (const Case& c : cases) {
    test::TiffBuilder b;
    b.Image(8, 4, {8}, 1, c.strip, 8);
    test::ReaderRun run = test::RunReader(test::ReaderId::Tiff, b.Build());
    EXPECT_EQ(run.result, c.result) << c.what << "\n" << run.console;
    const std::vector<uint8_t> data = test::HexDataOf(run.document, 32);
    ASSERT_EQ(data.size(), 32u) << c.what;
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 16), c.sent) << c.what;
  }
}

TEST(TiffCompressed, FillOrderTwoOfStoredData) {
  // Stored bilevel rows with their bits reversed: 0x01 is the leftmost pixel.
  test::TiffBuilder b;
  b.Image(8, 2, {1}, 1, std::string("\x01\x0F", 2));
  b.Short(266, {2});
  test::ReaderRun run = test::RunReader(test::ReaderId::Tiff, b.Build());
  EXPECT_EQ(run.result, rc::Ok) << run.console;
  EXPECT_EQ(test::HexDataOf(run.document, 2), (std::vector<uint8_t>{0x80, 0xF0}));
}

TEST(TiffCompressed, FillOrderTwoStaysRefusedForOtherCompressions) {
  test::TiffBuilder b;
  b.Image(8, 2, {8}, 1, std::string(16, '\x80'), 32773);
  b.Short(266, {2});
  test::ReaderRun run = test::RunReader(test::ReaderId::Tiff, b.Build());
  EXPECT_EQ(run.result, rc::LowOrderBits) << run.console;
}

}  // namespace
}  // namespace kestrav
