// TIFF files written by other programs (libtiff's tiffcp, ImageMagick,
// Python's PIL), converted by the program and rendered by Ghostscript on the
// Level-2 and the Level-1 paths, compared pixel for pixel.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/common.h"
#include "support/document.h"
#include "readers/tiff/tiff_test_util.h"
#include "support/raster_ops.h"
#include "support/render.h"
#include "support/bytes.h"
#include "support/text.h"

namespace kestrav {
namespace {

using test::PsPath;
using test::Raster;

using test::kBothPaths;
// Paths where an RGB document cannot use colourimage. RgbFromTiffcpInColour expects a /c document
// to come out there in gray, so these are compared with GrayOfRgb(rgb, true) and not with the
// colours.
const std::vector<PsPath> kRgbFallbacks = {PsPath::Level2NoColourImage, PsPath::Level1NoColourImage};
// Paths on which the tests below expect a palette picture converted with /c to keep its colours.
// Level1NoColourImage is left out because the same document prints gray there, which the palette
// tests check separately.
const std::vector<PsPath> kIndexedColourPaths = {PsPath::Level2, PsPath::Level2NoL2Colour, PsPath::Level1,
                                                 PsPath::Level1NoL2Colour};

// ASSERT_EQ needs a function that returns void, and its failure leaves just this function: the
// calling test goes on to its next line with the failure recorded. A test must therefore not count
// on the command's output file being there.
void Shell(const std::string& command) {
  test::CommandResult r = test::RunCommand(command);
  ASSERT_EQ(r.status, 0) << command << ": " << r.output;
}

using test::Q;

using test::Noise;

// Raw samples in a file, for ImageMagick's raw formats (gray:, rgb:, cmyk:).
std::string RawFile(const test::TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  // A file of the same name is replaced, so a loop may reuse one name. The samples carry no
  // header: the -size and -depth given to convert must agree with the number of bytes written
  // here, 37 * 21 * 3 = 2331 for a 37x21 RGB picture.
  std::string path = dir.File(name);
  test::WriteFile(path, bytes);
  return path;
}

// What ImageMagick reads back from a TIFF: the stored gray levels or colours.
Raster Decoded(const test::TempDir& dir, const std::string& tif, bool gray) {
  // One fixed name for each kind, overwritten by the next call. That does no harm, because the
  // raster is read into memory before the function returns.
  std::string out = dir.File(gray ? "decoded.pgm" : "decoded.ppm");
  Raster r;
  test::CommandResult c = test::RunCommand("convert " + Q(tif) + " -depth 8" + (gray ? " pgm:" : " ppm:") + Q(out));
  // EXPECT and not ASSERT, since a function that returns a value cannot use the fatal form. After
  // a failure the caller still gets a raster, and its comparisons then fail too.
  EXPECT_EQ(c.status, 0) << c.output;
  EXPECT_TRUE(test::ReadNetpbm(out, r)) << tif;
  return r;
}



// A palette picture in gray mode keeps its depth: the gray of each entry
// reduced to `bits` bits, which the device shows scaled back to 0..255.
Raster PaletteGray(const Raster& colours, int bits) {
  // Works from the gray of the colours, not from the palette indices, so it needs the picture
  // already decoded as RGB.
  Raster g = test::GrayOfRgb(colours, false);
  const int levels = (1 << bits) - 1;
  // Keeps the top `bits` bits and spreads them over 0..255. With 2 bits a gray of 180 becomes 180
  // >> 6 = 2, then 2 * 85 = 170; with 4 bits it becomes 11 * 17 = 187; with 8 bits it stays 180.
  // The division 255 / levels leaves no remainder for depths 1, 2, 4 and 8, so the top level
  // reaches exactly 255.
  for (auto& v : g.pixels) v = static_cast<uint8_t>((v >> (8 - bits)) * (255 / levels));
  return g;
}

// The variants libtiff's tiffcp writes of one file.
const std::vector<std::string> kTiffcpVariants = {
    "-c none",       "-c lzw",          "-c lzw:2",          "-c packbits",
    "-c lzw:2 -r 3", "-c packbits -r 2 -B", "-c lzw -L -r 5", "-c none -r 1 -B",
};

// The options go to the shell unquoted, because one string may hold several of them, as in "-c
// lzw:2 -r 3"; the two paths are quoted. Loops pass the same name each time, so a variant must be
// compared before the next one is made.
std::string Tiffcp(const test::TempDir& dir, const std::string& source, const std::string& options,
                   const std::string& name) {
  std::string out = dir.File(name);
  Shell("tiffcp " + options + " " + Q(source) + " " + Q(out));
  return out;
}

TEST(TiffRender, GrayFromTiffcpInEveryCompressionAndByteOrder) {
  test::TempDir dir;
  Shell("pgmramp -diag 41 23 > " + Q(dir.File("g.pgm")));
  Shell("convert " + Q(dir.File("g.pgm")) + " " + Q(dir.File("g.tif")));
  const Raster gray = Decoded(dir, dir.File("g.tif"), true);
  // The variants differ in compression, strip height and byte order but not in samples, as these
  // codecs are lossless. One raster decoded from the source therefore serves as the reference for
  // each of them.
  for (const std::string& v : kTiffcpVariants) {
    std::string tif = Tiffcp(dir, dir.File("g.tif"), v, "v.tif");
    EXPECT_EQ(test::ConvertAndCompare(tif, {}, gray, kBothPaths), "") << v;
  }
  std::string tif = Tiffcp(dir, dir.File("g.tif"), "-c lzw:2 -r 4", "i.tif");
  EXPECT_EQ(test::ConvertAndCompare(tif, {"/i"}, Inverted(gray), kBothPaths), "");
}

TEST(TiffRender, RgbFromTiffcpInGray) {
  test::TempDir dir;
  std::string raw = RawFile(dir, "c.rgb", Noise(37 * 21 * 3, 1));
  Shell("convert -size 37x21 -depth 8 rgb:" + Q(raw) + " " + Q(dir.File("c.tif")));
  const Raster rgb = Decoded(dir, dir.File("c.tif"), false);
  for (const std::string& v : kTiffcpVariants) {
    std::string tif = Tiffcp(dir, dir.File("c.tif"), v, "v.tif");
    // Without /c the converter works out the gray itself, and the tests here compare such output
    // with GrayOfRgb(..., false). The `true` form is kept for documents made with /c whose colours
    // are turned to gray when they are rendered.
    EXPECT_EQ(test::ConvertAndCompare(tif, {}, test::GrayOfRgb(rgb, false), kBothPaths), "") << v;
  }
}

TEST(TiffRender, RgbFromTiffcpInColour) {
  test::TempDir dir;
  std::string raw = RawFile(dir, "c.rgb", Noise(37 * 21 * 3, 2));
  Shell("convert -size 37x21 -depth 8 rgb:" + Q(raw) + " " + Q(dir.File("c.tif")));
  const Raster rgb = Decoded(dir, dir.File("c.tif"), false);
  for (const std::string& v : kTiffcpVariants) {
    std::string tif = Tiffcp(dir, dir.File("c.tif"), v, "v.tif");
    EXPECT_EQ(test::ConvertAndCompare(tif, {"/c"}, rgb, kBothPaths), "") << v;
  }
  // ImageMagick's own files, plain and compressed.
  EXPECT_EQ(test::ConvertAndCompare(dir.File("c.tif"), {"/c"}, rgb, kBothPaths), "");
  for (const char* compress : {"LZW", "RLE"}) {
    std::string im = dir.File(std::string("im-") + compress + ".tif");
    Shell("convert " + Q(dir.File("c.tif")) + " -compress " + compress + " " + Q(im));
    EXPECT_EQ(test::ConvertAndCompare(im, {"/c"}, rgb, kBothPaths), "") << compress;
  }
  // Strips of 2 rows for 21 rows: ten full strips and a last one of a single row, with horizontal
  // differencing starting afresh in each row.
  std::string tif = Tiffcp(dir, dir.File("c.tif"), "-c lzw:2 -r 2", "f.tif");
  // The document holds colours, but these paths lack colourimage, so the expected picture is the
  // gray of the same pixels.
  EXPECT_EQ(test::ConvertAndCompare(tif, {"/c"}, test::GrayOfRgb(rgb, true), kRgbFallbacks), "");
  // /i does not apply to colour output: warning 4, the colours unchanged.
  EXPECT_EQ(test::ConvertAndCompare(tif, {"/c", "/i"}, rgb, {PsPath::Level2}), "");
}

TEST(TiffRender, LibtiffOrganisations) {
  test::TempDir dir;
  std::string raw = RawFile(dir, "c.rgb", Noise(20 * 10 * 3, 3));
  Shell("convert -size 20x10 -depth 8 rgb:" + Q(raw) + " " + Q(dir.File("c.tif")));
  const Raster rgb = Decoded(dir, dir.File("c.tif"), false);
  // Planes and tiles convert; their description line is the plain one.
  for (const char* options : {"-p separate", "-t", "-p separate -t"}) {
    // TIFF tile sides are multiples of 16, so no tiling fits a 20x10 picture exactly. The padding
    // right of and below the picture has to be dropped for the comparison to hold.
    std::string tif = Tiffcp(dir, dir.File("c.tif"), options, "r.tif");
    test::CommandResult r = test::RunKestrav({"/o", tif, dir.File("r.ps")});
    EXPECT_EQ(r.status, 0) << options << ": " << r.output;
    EXPECT_TRUE(test::Contains(r.output, "TIF-20x10x16Mc Image-RGB Compression-None\n")) << r.output;
    EXPECT_EQ(test::ConvertAndCompare(tif, {"/c"}, rgb, kBothPaths), "") << options;
  }
  // Group 3 that may hold uncompressed mode (T4Options bit 1) is described
  // and refused.
  Shell("pgmramp -lr 30 8 | pgmtopbm -threshold > " + Q(dir.File("b.pbm")));
  Shell("convert " + Q(dir.File("b.pbm")) + " " + Q(dir.File("b.tif")));
  // The rows are coded as plain one-dimensional Group 3. The tiffset call that follows changes
  // just tag 292 and not the coded data, so the refusal checked below comes from the tag's value.
  std::string g3 = Tiffcp(dir, dir.File("b.tif"), "-c g3:1d", "g3.tif");
  Shell("tiffset -s 292 2 " + Q(g3));
  test::CommandResult r = test::RunKestrav({"/o", g3, dir.File("g3.ps")});
  // The program ends with -3, and the system passes on the low 8 bits of an exit status: 256 - 3 =
  // 253.
  EXPECT_EQ(r.status, 256 - 3);
  EXPECT_TRUE(test::Contains(r.output, "TIF-30x8x2g Image-biLevel Compression-Group 3 Fax\n")) << r.output;
}

TEST(TiffRender, ImageMagickGrayAndBilevel) {
  test::TempDir dir;
  Shell("pgmramp -diag 33 17 > " + Q(dir.File("g.pgm")));
  // A width of 43 takes 6 bytes a row and leaves 5 unused bits in the last one, which must not
  // show up as pixels.
  Shell("pgmramp -diag 43 9 | pgmtopbm -fs > " + Q(dir.File("b.pbm")));
  Shell("convert " + Q(dir.File("g.pgm")) + " " + Q(dir.File("g.tif")));
  Shell("convert " + Q(dir.File("b.pbm")) + " " + Q(dir.File("b.tif")));
  EXPECT_EQ(test::ConvertAndCompare(dir.File("g.tif"), {}, Decoded(dir, dir.File("g.tif"), true), kBothPaths), "");
  // ImageMagick writes bilevel pictures with 0 as black: a 1 prints white.
  const Raster bits = Decoded(dir, dir.File("b.tif"), true);
  EXPECT_EQ(test::ConvertAndCompare(dir.File("b.tif"), {}, bits, kBothPaths), "");
  EXPECT_EQ(test::ConvertAndCompare(dir.File("b.tif"), {"/i"}, Inverted(bits), kBothPaths), "");
  test::CommandResult c = test::RunKestrav({"/o", "/c", dir.File("b.tif"), dir.File("b.ps")});
  // Asking for colour from a bilevel picture ends with -6, seen here as 250. The conversions
  // above, without /c, take the same file.
  EXPECT_EQ(c.status, 256 - 6) << c.output;
}

TEST(TiffRender, ImageMagickPalettes) {
  test::TempDir dir;
  // Pictures of a few colours, which ImageMagick keeps exactly in the
  // ColorMap (its high bytes are what the palette takes).
  struct Palette {
    int colours;
    int bits;
  };
  // Each count of colours needs the depth beside it and no smaller one: 3 colours fit 2 bits (4
  // entries), 12 fit 4 bits (16) and 200 need 8 bits (256).
  for (Palette p : {Palette{3, 2}, Palette{12, 4}, Palette{200, 8}}) {
    const std::vector<uint8_t> colourSet = Noise(size_t(p.colours) * 3, 40 + p.bits);
    const std::vector<uint8_t> choice = Noise(37 * 21, 50 + p.bits);
    std::vector<uint8_t> pixels;
    for (uint8_t c : choice) {
      // Maps a noise byte to one of the colours and then to its first byte in colourSet. With 12
      // colours a choice of 203 gives 203 % 12 = 11, so k = 33 and bytes 33 to 35 are copied.
      const size_t k = (c % p.colours) * 3;
      pixels.insert(pixels.end(), colourSet.begin() + k, colourSet.begin() + k + 3);
    }
    std::string tif = dir.File("p" + std::to_string(p.bits) + ".tif");
    Shell("convert -size 37x21 -depth 8 rgb:" + Q(RawFile(dir, "n.rgb", pixels)) + " -type palette " + Q(tif));
    test::CommandResult info = test::RunCommand("tiffinfo " + Q(tif));
    // The depth is chosen by ImageMagick, not requested. PaletteGray below reduces the grays to
    // p.bits, so a file of another depth would be compared with the wrong levels.
    ASSERT_TRUE(test::Contains(info.output, "Bits/Sample: " + std::to_string(p.bits))) << info.output;
    const Raster colours = Decoded(dir, tif, false);
    EXPECT_EQ(test::ConvertAndCompare(tif, {}, PaletteGray(colours, p.bits), kBothPaths), "") << p.bits;
    EXPECT_EQ(test::ConvertAndCompare(tif, {"/c"}, colours, kIndexedColourPaths), "") << p.bits;
    // Here the gray is made from the full colours when the document is rendered, so it is not
    // reduced to the depth of the palette as in the gray conversion above.
    EXPECT_EQ(test::ConvertAndCompare(tif, {"/c"}, test::GrayOfRgb(colours, true), {PsPath::Level1NoColourImage}), "")
        << p.bits;
    // Big-endian order matters for the 16-bit ColorMap entries, whose high byte then comes first;
    // the packed indices are bytes and read the same in both orders.
    std::string lzw = Tiffcp(dir, tif, "-c lzw -r 3 -B", "pl" + std::to_string(p.bits) + ".tif");
    EXPECT_EQ(test::ConvertAndCompare(lzw, {"/c"}, colours, {PsPath::Level2, PsPath::Level1}), "") << p.bits;
  }
}

TEST(TiffRender, ImageMagickRgbaAndCmyk) {
  test::TempDir dir;
  const int w = 29, h = 13;
  const std::vector<uint8_t> rgba = Noise(size_t(w) * h * 4, 5);
  Shell("convert -size 29x13 -depth 8 rgba:" + Q(RawFile(dir, "a.rgba", rgba)) + " " + Q(dir.File("a.tif")));
  test::CommandResult info = test::RunCommand("tiffinfo " + Q(dir.File("a.tif")));
  // Both checks make sure that the file really carries an alpha sample marked as unassociated.
  // Without it the comparisons below would not exercise the compositing at all.
  ASSERT_TRUE(test::Contains(info.output, "Samples/Pixel: 4")) << info.output;
  ASSERT_TRUE(test::Contains(info.output, "unassoc-alpha")) << info.output;
  // The alpha is laid over white paper: transparent prints as paper.
  const Raster rgb = test::PilOverWhite(dir, dir.File("a.tif"));
  for (const std::string& v : {std::string("-c none"), std::string("-c lzw:2 -r 2"), std::string("-c packbits -B")}) {
    std::string tif = Tiffcp(dir, dir.File("a.tif"), v, "av.tif");
    // Compositing rounds, and PIL and the converter may round differently, so a difference of one
    // level is allowed. The CMYK comparisons further down are exact.
    EXPECT_EQ(test::ConvertAndCompareNear(tif, {"/c"}, rgb, kBothPaths, 1), "") << v;
    EXPECT_EQ(test::ConvertAndCompareNear(tif, {}, test::GrayOfRgb(rgb, false), kBothPaths, 1), "") << v;
  }

  const std::vector<uint8_t> cmyk = Noise(size_t(w) * h * 4, 6);
  Shell("convert -size 29x13 -depth 8 cmyk:" + Q(RawFile(dir, "k.cmyk", cmyk)) + " " + Q(dir.File("k.tif")));
  Raster fromCmyk{w, h, 3, {}};
  for (size_t i = 0; i < cmyk.size(); i += 4)
    for (int c = 0; c < 3; ++c) fromCmyk.pixels.push_back(static_cast<uint8_t>(255 - std::min(255, cmyk[i + c] + cmyk[i + 3])));
  for (const std::string& v : {std::string("-c none"), std::string("-c lzw -r 3 -B")}) {
    std::string tif = Tiffcp(dir, dir.File("k.tif"), v, "kv.tif");
    EXPECT_EQ(test::ConvertAndCompare(tif, {"/c"}, fromCmyk, kBothPaths), "") << v;
    EXPECT_EQ(test::ConvertAndCompare(tif, {}, test::GrayOfRgb(fromCmyk, false), kBothPaths), "") << v;
  }
}

TEST(TiffRender, ModifiedHuffmanFromPil) {
  test::TempDir dir;
  // Widths not a multiple of 8, and one above 4224 whose white runs need the
  // 2560 and 1664 make-up codes.
  for (int width : {43, 1731, 4300}) {
    // The widest picture gets 3 rows to keep it small. That still leaves two whitened rows, 0 and
    // 2, around a dithered one.
    const int height = width > 2000 ? 3 : 11;
    std::string pbm = dir.File("b.pbm");
    std::string tif = dir.File("mh.tif");
    Shell("pgmramp -diag " + std::to_string(width) + " " + std::to_string(height) + " | pgmtopbm -fs > " + Q(pbm));
    // Every other row all white, so that long white runs are coded too. Both
    // photometric values print what libtiff shows (white-coded runs are
    // samples 0, white under WhiteIsZero and black under BlackIsZero).
    for (int photometric : {0, 1}) {
      // The script whitens rows 0, 2, 4 and so on, then saves with compression tiff_ccitt and sets
      // tag 262 (PhotometricInterpretation) to its third argument. tiffinfo below confirms that
      // both took effect.
      Shell("/usr/bin/python3 -c " +
            Q("import sys\nfrom PIL import Image\n"
              "im = Image.open(sys.argv[1]).convert('1')\n"
              "px = im.load()\n"
              "for y in range(0, im.size[1], 2):\n"
              "  for x in range(im.size[0]): px[x, y] = 255\n"
              "im.save(sys.argv[2], compression='tiff_ccitt', tiffinfo={262: int(sys.argv[3])})\n") +
            " " + Q(pbm) + " " + Q(tif) + " " + std::to_string(photometric));
      test::CommandResult info = test::RunCommand("tiffinfo " + Q(tif));
      ASSERT_TRUE(test::Contains(info.output, "CCITT RLE")) << info.output;  // Compression 2
      ASSERT_TRUE(test::Contains(info.output, photometric == 0 ? "min-is-white" : "min-is-black"));
      // The reference is read from the TIFF and not from the PBM, because the photometric value
      // changes how the same coded runs look.
      const Raster looks = Decoded(dir, tif, true);
      const Raster& printed = looks;
      EXPECT_EQ(test::ConvertAndCompare(tif, {}, printed, kBothPaths), "") << width;
      EXPECT_EQ(test::ConvertAndCompare(tif, {"/i"}, Inverted(printed), {PsPath::Level2}), "") << width;
      if (photometric == 0) {
        for (const char* f : {"/zFAX", "/zLZW"})
          EXPECT_EQ(test::ConvertAndCompare(tif, {f}, printed, kBothPaths), "") << width << " " << f;
        // tiffcp keeps the compression: the same rows in strips of 2 rows.
        std::string strips = Tiffcp(dir, tif, "-r 2", "mh2.tif");
        // Both heights are odd, so the last strip holds a single row: 11 rows make five strips of
        // 2 and one of 1, and 3 rows make one of 2 and one of 1.
        EXPECT_EQ(test::ConvertAndCompare(strips, {}, printed, kBothPaths), "") << width;
      }
    }
  }
}

TEST(TiffRender, EveryFilterAcrossBlockBoundaries) {
  // 300 x 240 RGB with differencing: 216000 decoded bytes, several blocks
  // for every filter; the predictor and the sample selection carry pixels
  // across the block boundaries.
  test::TempDir dir;
  const int w = 300, h = 240;
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  // A formula instead of noise; the cast keeps the low byte. For i = 2402 it is 16814 ^ 2 = 16812,
  // stored as 172.
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>((i * 7) ^ (i / 1201));
  // The fourth sample is marked unspecified: it is passed over, not composited.
  Shell("convert -size 300x240 -depth 8 -define tiff:alpha=unspecified rgba:" + Q(RawFile(dir, "a.rgba", rgba)) + " " + Q(dir.File("a.tif")));
  // 240 rows in strips of 7 make 34 full strips and a last one of 2 rows. Differencing runs over
  // four samples a pixel, so the fourth must be decoded along with the others even though it is
  // not printed.
  std::string tif = Tiffcp(dir, dir.File("a.tif"), "-c lzw:2 -r 7", "big.tif");
  Raster rgb{w, h, 3, {}};
  // Takes the first three bytes of each group of four, which is the picture expected once the
  // unspecified sample is passed over.
  for (size_t i = 0; i < rgba.size(); i += 4) rgb.pixels.insert(rgb.pixels.end(), &rgba[i], &rgba[i] + 3);
  const Raster gray = test::GrayOfRgb(rgb, false);
  const std::vector<std::vector<std::string>> filters = {
      {}, {"/zA85"}, {"/zRLE"}, {"/zLZW"}, {"/zFAX"}, {"/zLZW", "/b"}, {"/zRLE", "/b"}, {"/zFAX", "/b"}};
  for (const auto& f : filters) {
    // A copy, so that /c does not stay in the list: the gray conversion below uses f as it stands.
    std::vector<std::string> colour = f;
    colour.push_back("/c");
    EXPECT_EQ(test::ConvertAndCompare(tif, colour, rgb, {PsPath::Level2}), "");
    EXPECT_EQ(test::ConvertAndCompare(tif, f, gray, {PsPath::Level2}), "");
  }
}

TEST(TiffRender, EveryFilterOnTheLevel1Path) {
  test::TempDir dir;
  const int w = 120, h = 90;
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  // The Level-1 counterpart of the test above, on a smaller picture: 120 * 90 * 3 = 32400 colour
  // bytes against 216000.
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>((i * 5) ^ (i / 613));
  Shell("convert -size 120x90 -depth 8 -define tiff:alpha=unspecified rgba:" + Q(RawFile(dir, "a.rgba", rgba)) + " " + Q(dir.File("a.tif")));
  std::string tif = Tiffcp(dir, dir.File("a.tif"), "-c lzw:2 -r 5", "l1.tif");
  Raster rgb{w, h, 3, {}};
  for (size_t i = 0; i < rgba.size(); i += 4) rgb.pixels.insert(rgb.pixels.end(), &rgba[i], &rgba[i] + 3);
  for (const char* f : {"/zHEX", "/zA85", "/zRLE", "/zLZW", "/zFAX"}) {
    EXPECT_EQ(test::ConvertAndCompare(tif, {f, "/c"}, rgb, {PsPath::Level1}), "") << f;
    EXPECT_EQ(test::ConvertAndCompare(tif, {f}, test::GrayOfRgb(rgb, false), {PsPath::Level1}), "") << f;
  }
}

TEST(TiffRender, SameDocumentFromBothByteOrders) {
  // The first folder holds the inputs, the other two one output each. This lets both runs write to
  // the same name, out.ps, so that neither the messages nor the documents differ because of the
  // name.
  test::TempDir dir, a, b;
  std::string raw = RawFile(dir, "c.rgb", Noise(23 * 9 * 3, 8));
  Shell("convert -size 23x9 -depth 8 rgb:" + Q(raw) + " " + Q(dir.File("c.tif")));
  std::string little = Tiffcp(dir, dir.File("c.tif"), "-c lzw:2 -r 2 -L", "le.tif");
  std::string big = Tiffcp(dir, dir.File("c.tif"), "-c lzw:2 -r 2 -B", "be.tif");
  // The same output name in two folders: the documents differ only in their
  // creation date.
  test::CommandResult ra = test::RunKestrav({"/c", "/zLZW", little, "out.ps"}, a.path());
  test::CommandResult rb = test::RunKestrav({"/c", "/zLZW", big, "out.ps"}, b.path());
  ASSERT_EQ(ra.status, 0) << ra.output;
  ASSERT_EQ(rb.status, 0) << rb.output;
  // The messages must agree as well, so nothing the program prints may depend on the byte order of
  // its input.
  EXPECT_EQ(ra.output, rb.output);
  // Drops the header up to the %%Pages: comment, and with it the creation date. When the comment
  // is not found, find returns npos; std::min turns that into the length and substr gives an empty
  // string instead of throwing.
  auto body = [](const std::string& d) { return d.substr(std::min(d.size(), d.find("%%Pages:"))); };
  const std::string docA = test::ReadFile(a.File("out.ps"));
  // Two empty documents would compare equal below, so the first must hold something.
  EXPECT_FALSE(docA.empty());
  EXPECT_EQ(body(docA), body(test::ReadFile(b.File("out.ps"))));
}

TEST(TiffRender, ShortLastStripKeepsTheDocumentWhole) {
  // The directory first, then two strips of 10 rows of 40 pixels, the second
  // counted whole but cut after 6 rows: warning 1, the missing rows filled.
  test::TempDir dir;
  Raster gray{40, 20, 1, Noise(40 * 20, 9)};
  // The strip offsets depend on the size of the directory that contains them, so it is built
  // twice: once with offset 0 to measure it, then with the real one. The size stays the same
  // because a LONG takes 4 bytes whatever its value.
  auto directory = [](uint32_t first) {
    test::TiffBuilder b(true);
    b.Long(256, {40}).Long(257, {20}).Short(258, {8}).Short(262, {1}).Long(278, {10});
    // A strip is 10 rows of 40 bytes, 400 in all. The second count promises 400 bytes although
    // only 240 will follow.
    b.Long(273, {first, first + 400}).Long(279, {400, 400});
    return b.Build();
  };
  const uint32_t first = static_cast<uint32_t>(directory(0).size());
  std::string file = directory(first);
  // The whole first strip and 6 rows of the second (6 * 40 = 240), so the file ends after row 15
  // of the picture.
  file.append(reinterpret_cast<const char*>(gray.pixels.data()), 400 + 240);
  test::WriteFile(dir.File("cut.tif"), file);
  // Rows 16 to 19 are expected as 0, the filler. This has to come after the file is written, since
  // the same raster supplied its samples.
  std::fill(gray.pixels.begin() + 16 * 40, gray.pixels.end(), 0);
  EXPECT_EQ(test::ConvertAndCompare(dir.File("cut.tif"), {}, gray, kBothPaths), "");
  test::CommandResult r = test::RunKestrav({"/o", dir.File("cut.tif"), dir.File("cut.ps")});
  // A cut strip is a warning and not a failure: the status stays 0 and the document is complete.
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(test::Contains(r.output, "Warning: Unexpected EOF encountered.\n")) << r.output;
}

TEST(TiffRender, IndexedRowsEndWithZeroBits) {
  // A 2-bit palette of four colours, 7 pixels a row: the last byte of each
  // row has 2 unused bits, set to 1 in the file. They go out as 0, and every
  // path prints the 7 pixels.
  test::TempDir dir;
  const std::vector<uint8_t> palette = {0x10, 0x20, 0x30, 0xC0, 0x40, 0x00, 0x00, 0x90, 0xE0, 0xFF, 0xFF, 0x50};
  std::vector<uint32_t> map;
  // A ColorMap lists the reds of all entries, then the greens, then the blues, while `palette` is
  // ordered by entry. Multiplying by 257 repeats the byte in both halves of the 16-bit value: 0xC0
  // becomes 0xC0C0.
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 4; ++i) map.push_back(uint32_t(palette[i * 3 + c]) * 257);
  const std::string rows = test::HexBytes("1B E7 6C 93 FF FF");  // 3 rows of 2 bytes
  test::TiffBuilder b;
  b.Image(7, 3, {2}, 3, rows).Short(320, map);
  std::string tif = dir.File("pad.tif");
  test::WriteFile(tif, b.Build());
  Raster expected{7, 3, 3, {}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) {
      const uint8_t byte = static_cast<uint8_t>(rows[y * 2 + x / 4]);
      // The leftmost pixel sits in the top two bits. For x = 5 in the first row the byte is E7
      // (11100111), the shift is 6 - 2 * 1 = 4, and 1110 & 3 gives index 2.
      const int index = (byte >> (6 - 2 * (x % 4))) & 3;
      expected.pixels.insert(expected.pixels.end(), &palette[index * 3], &palette[index * 3] + 3);
    }
  EXPECT_EQ(test::ConvertAndCompare(tif, {"/c"}, expected, kIndexedColourPaths), "");
  EXPECT_EQ(test::ConvertAndCompare(tif, {"/c"}, test::GrayOfRgb(expected, true), {PsPath::Level1NoColourImage}), "");
  test::CommandResult r = test::RunKestrav({"/o", "/c", tif, dir.File("pad.ps")});
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string doc = test::ReadFile(dir.File("pad.ps"));
  // Each row's second byte loses its two lowest bits: E7 becomes E4, 93 becomes 90 and FF becomes
  // FC. The first bytes hold four real pixels and stay as they are.
  EXPECT_TRUE(test::Contains(doc, "1BE46C90FFFC\n>")) << "the unused bits are sent as 0";
}

TEST(TiffRender, RefusedTagThroughTheDriver) {
  test::TempDir dir;
  test::TiffBuilder b;
  b.Image(4, 4, {8}, 1, std::string(16, 'x'));
  b.Long(256, {4, 4});  // ImageWidth as a LONG with count 2
  std::string tif = dir.File("tag.tif");
  test::WriteFile(tif, b.Build());
  test::CommandResult r = test::RunKestrav({"/o", tif, dir.File("tag.ps")});
  EXPECT_TRUE(test::Contains(r.output, "\aError: TIF failed in Tag number 256.\nFor Help /h,?\n")) << r.output;
  EXPECT_NE(r.status, 0);
  // Opening a file for reading does not create it, so a stream that is not good shows that no
  // output is left behind.
  EXPECT_FALSE(std::ifstream(dir.File("tag.ps")).good()) << "the output is deleted";
}

TEST(TiffRender, OrientationFourPutsTheFirstRowAtTheBottom) {
  test::TempDir dir;
  const std::vector<uint8_t> pixels = Noise(13 * 7, 12);
  test::TiffBuilder b(true);
  b.Image(13, 7, {8}, 1, std::string(pixels.begin(), pixels.end())).Short(274, {4});
  std::string tif = dir.File("o4.tif");
  test::WriteFile(tif, b.Build());
  Raster expected{13, 7, 1, {}};
  // Orientation 4 stores the bottom row first, so the expected picture takes the stored rows from
  // 6 down to 0, each still left to right. For row 6 the end pointer is 78 + 13 = 91, one past the
  // last sample.
  for (int y = 6; y >= 0; --y) expected.pixels.insert(expected.pixels.end(), &pixels[y * 13], &pixels[y * 13] + 13);
  EXPECT_EQ(test::ConvertAndCompare(tif, {}, expected, kBothPaths), "");
}

}  // namespace
}  // namespace kestrav
