#include "readers/ico.h"

#include <gtest/gtest.h>

#include <fstream>

#include "readers/bitmap_test_util.h"
#include "readers/bmp_test_util.h"
#include "support/text.h"

namespace kestrav::test {
namespace {

// One hand-made icon image: directory fields, image header fields, palette
// (0xRRGGBB) and the XOR bitmap bytes as stored (rows of 4-byte multiples,
// bottom row first). A mask of zeros follows.
struct IcoLayout {
  uint8_t width = 16;
  uint8_t height = 16;
  uint16_t colourCount = 2;  // the count byte and the reserved byte
  uint16_t bits = 1;
  uint32_t headerSize = 40;
  uint32_t imageSize = 1;  // 0: leave 0; 1: the true size of bitmap and mask
  std::vector<uint32_t> palette;
  std::string xorBitmap;  // empty: zeros of the right size
};

std::string MakeIco(const std::vector<IcoLayout>& images, int storedEntries = -1,
                    uint16_t count = 0xFFFF) {
  size_t entries = storedEntries < 0 ? images.size() : static_cast<size_t>(storedEntries);
  LeBytes b;
  b.U16(0).U16(1).U16(count == 0xFFFF ? static_cast<uint16_t>(images.size()) : count);
  std::vector<std::string> bodies;
  uint32_t offset = static_cast<uint32_t>(6 + 16 * entries);
  LeBytes dir;
  for (size_t i = 0; i < images.size(); ++i) {
    const IcoLayout& s = images[i];
    uint32_t stored = IcoStoredRowBytes(s.width, s.bits);
    std::string bitmap = s.xorBitmap.empty() ? std::string(stored * s.height, '\0') : s.xorBitmap;
    uint32_t maskRow = ((s.width + 31) / 32) * 4;
    std::string mask(maskRow * s.height, '\0');
    uint32_t size = s.imageSize == 1 ? static_cast<uint32_t>(bitmap.size() + mask.size()) : s.imageSize;
    LeBytes body;
    body.U32(s.headerSize).U32(s.width).U32(2u * s.height).U16(1).U16(s.bits).U32(0).U32(size);
    body.Zeros(16);
    for (uint32_t c : s.palette) body.U8(c & 0xFF).U8((c >> 8) & 0xFF).U8(c >> 16).U8(0);
    body.Raw(bitmap).Raw(mask);
    if (i < entries) {
      dir.U8(s.width).U8(s.height).U16(s.colourCount).U16(1).U16(s.bits);
      dir.U32(static_cast<uint32_t>(body.s.size())).U32(offset);
    }
    offset += static_cast<uint32_t>(body.s.size());
    bodies.push_back(body.s);
  }
  b.Raw(dir.s);
  for (const auto& body : bodies) b.Raw(body);
  return b.s;
}

struct IcoRun {
  ReaderRun run;
  uint16_t iconCount = 0;
};

IcoRun RunIco(const std::string& bytes, uint16_t colourFlags = Gray, uint16_t iconNumber = 0) {
  IcoRun r;
  ReaderOptions o;
  o.colourFlags = colourFlags;
  o.outputFlags = static_cast<uint16_t>(iconNumber << kIconShift);
  r.run = RunReader(test::ReaderId::Ico, bytes, o);
  r.iconCount = r.run.iconCount;
  return r;
}

IcoLayout Nibbles32() {
  // 32 x 32, 4 bits: entry 1 white, entry 2 red; every row "12 00 ... 21".
  IcoLayout s{32, 32, 16, 4, 40, 1, {0x000000, 0xFFFFFF, 0xFF0000}, ""};
  s.palette.resize(16, 0);
  std::string row(16, '\0');
  row[0] = 0x12;
  row[15] = 0x21;
  for (int y = 0; y < 32; ++y) s.xorBitmap += row;
  return s;
}

TEST(IcoCheck, EntryAndImageHeader) {
  struct Case {
    uint8_t w, h;
    uint16_t colours, bits;
    uint32_t size;
    ResultCode expected;
  } cases[] = {
      {16, 16, 2, 1, 100, rc::Ok},     {32, 32, 16, 4, 100, rc::Ok},   {64, 64, 256, 8, 100, rc::Ok},
      {16, 32, 8, 4, 100, rc::Ok},     {48, 48, 16, 4, 100, rc::Ok},   {16, 0, 16, 4, 100, rc::Ok},  // 0: 256
      {0, 0, 0, 32, 100, rc::Ok},      {20, 24, 16, 4, 100, rc::Ok},
      {32, 32, 0, 8, 100, rc::Ok},          // count byte 0: the depth tells
      {32, 32, 4, 2, 100, rc::Malformed},   {32, 32, 16, 4, 0, rc::Ok},  // image size 0
      {32, 32, 0, 24, 100, rc::Ok},         {32, 32, 0, 32, 100, rc::Ok},
      {32, 32, 16, 0, 100, rc::Malformed},  {32, 32, 3, 4, 100, rc::Malformed},
      {32, 32, 0, 16, 100, rc::UnsupportedSubtype},
      {32, 32, 16, 4, 0x10000, rc::Ok},     // low 16 bits 0: the size is not used
  };
  for (const Case& c : cases) {
    IcoEntry e;
    e.width = c.w;
    e.height = c.h;
    e.colourCount = c.colours;
    IcoImageHeader h;
    h.headerSize = 40;
    h.bits = c.bits;
    h.imageSize = c.size;
    EXPECT_EQ(CheckIcoImage(e, h), c.expected)
        << int(c.w) << "x" << int(c.h) << " colours " << c.colours << " bits " << c.bits;
  }
}

TEST(IcoRead, ChoosingTheImage) {
  IcoLayout one{16, 16, 2, 1, 40, 1, {0, 0xFFFFFF}, ""};
  IcoLayout two = Nibbles32();
  std::string pair = MakeIco({one, two});

  IcoRun r = RunIco(pair);
  EXPECT_EQ(r.run.result, rc::SeveralIcons);
  EXPECT_EQ(r.iconCount, 2);
  EXPECT_EQ(r.run.console, "");
  EXPECT_EQ(r.run.document, "");

  r = RunIco(pair, Gray, 2);
  EXPECT_EQ(r.run.result, rc::Ok);
  EXPECT_EQ(DescriptionLine(r.run.console), "ICO-32x32x16c Image-Index Compression-No\n");

  r = RunIco(pair, Gray, 1);
  EXPECT_EQ(r.run.result, rc::Ok);
  EXPECT_EQ(DescriptionLine(r.run.console), "ICO-16x16x2g Image-biLevel Compression-No\n");

  r = RunIco(pair, Gray, 3);
  EXPECT_EQ(r.run.result, rc::SeveralIcons);
  EXPECT_EQ(r.iconCount, 2);

  // One icon: converted whatever /n=x says, while x is 0 or 1.
  std::string single = MakeIco({two});
  EXPECT_EQ(RunIco(single, Gray, 0).run.result, rc::Ok);
  EXPECT_EQ(RunIco(single, Gray, 1).run.result, rc::Ok);
  EXPECT_EQ(RunIco(single, Gray, 2).run.result, rc::SeveralIcons);

  // Ten icons: /n=7 takes the seventh; only seven entries are read.
  std::vector<IcoLayout> ten(10, one);
  ten[6] = two;
  for (int i = 7; i < 10; ++i) ten[i].width = 5;  // never looked at
  r = RunIco(MakeIco(ten), Gray, 7);
  EXPECT_EQ(r.run.result, rc::Ok);
  EXPECT_EQ(r.iconCount, 10);
  EXPECT_EQ(DescriptionLine(r.run.console), "ICO-32x32x16c Image-Index Compression-No\n");

  // An empty directory has nothing to choose.
  r = RunIco(MakeIco({}), Gray, 1);
  EXPECT_EQ(r.run.result, rc::Malformed);
  r = RunIco(MakeIco({}), Gray, 0);
  EXPECT_EQ(r.run.result, rc::Malformed);
}

TEST(IcoRead, PixelConversions) {
  IcoLayout bi{16, 16, 2, 1, 40, 1, {0x000000, 0xFFFFFF}, ""};
  // Rows of 4 stored bytes, 2 sent: the bottom row A5 0F, the others 80 01.
  bi.xorBitmap = Bits("1010 0101 0000 1111") + HexBytes("EE EE");
  for (int y = 1; y < 16; ++y) bi.xorBitmap += HexBytes("80 01 EE EE");
  std::string biSent = HexBytes("A5 0F");
  for (int y = 1; y < 16; ++y) biSent += HexBytes("80 01");
  std::string biInverted;
  for (char ch : biSent) biInverted += static_cast<char>(~ch);

  IcoLayout nib = Nibbles32();
  std::string nibRow(16, '\0');
  const unsigned red = GrayOf(255, 0, 0) / 16;
  nibRow[0] = static_cast<char>(0xF0 | red);         // white, red
  nibRow[15] = static_cast<char>((red << 4) | 0x0F);  // red, white
  std::string nibGray;
  for (int y = 0; y < 32; ++y) nibGray += nibRow;
  std::string nibIndices = nib.xorBitmap;
  // /i: entry 0 becomes white before the conversion.
  std::string nibInvRow = nibRow;
  for (int k = 1; k < 15; ++k) nibInvRow[k] = static_cast<char>(0xFF);
  std::string nibInverted;
  for (int y = 0; y < 32; ++y) nibInverted += nibInvRow;

  IcoLayout byte{16, 16, 256, 8, 40, 1, {}, ""};
  byte.palette.assign(256, 0);
  byte.palette[7] = 0x102030;
  byte.xorBitmap = std::string(16 * 16, '\x07');
  std::string byteGray(256, static_cast<char>(GrayOf(0x10, 0x20, 0x30)));

  struct Case {
    const char* name;
    IcoLayout layout;
    uint16_t colourFlags;
    std::string expected;
  } cases[] = {
      {"1-bit as stored, without padding", bi, Gray, biSent},
      {"1-bit /i complemented", bi, Gray | kInvertFlag, biInverted},
      {"4-bit nibbles to gray", nib, Gray, nibGray},
      {"4-bit indices in colour", nib, Colour, nibIndices},
      {"4-bit /i through palette entry 0", nib, Gray | kInvertFlag, nibInverted},
      {"8-bit to gray", byte, Gray, byteGray},
      {"8-bit indices in colour", byte, Colour, byte.xorBitmap},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IcoRun r = RunIco(MakeIco({c.layout}), c.colourFlags);
    EXPECT_EQ(r.run.result, rc::Ok);
    EXPECT_EQ(HexDataOf(r.run.document, c.expected.size()), V(c.expected));
  }
}

TEST(IcoRead, ImageSizeFieldIsNotTrusted) {
  // Sizes larger or smaller than the bitmap, and one whose low 16 bits are
  // 0: exactly the XOR bitmap is read each time.
  for (uint32_t size : {1u /* the true size */, 2u, 16u, 0x10000u, 0x10010u, 100000u}) {
    IcoLayout s = Nibbles32();
    s.imageSize = size;
    IcoRun r = RunIco(MakeIco({s}), Colour);
    EXPECT_EQ(r.run.result, rc::Ok) << size;
    EXPECT_EQ(HexDataOf(r.run.document, 512), V(s.xorBitmap)) << size;
  }
  // An image size of 0 (common) is no fault either.
  IcoLayout zero = Nibbles32();
  zero.imageSize = 0;
  IcoRun r = RunIco(MakeIco({zero}), Colour);
  EXPECT_EQ(r.run.result, rc::Ok);
  EXPECT_EQ(DescriptionLine(r.run.console), "ICO-32x32x16c Image-Index Compression-No\n");
  EXPECT_EQ(HexDataOf(r.run.document, 512), V(zero.xorBitmap));
}

TEST(IcoRead, RefusalsAndTruncation) {
  IcoLayout nib = Nibbles32();
  std::string file = MakeIco({nib});
  size_t bitmapAt = 6 + 16 + 40 + 64;

  // Ends inside the bitmap: warning 1, the missing bytes sent as 0.
  IcoRun r = RunIco(file.substr(0, bitmapAt + 100), Colour);
  EXPECT_EQ(r.run.result, rc::WarnEof);
  std::string expected = nib.xorBitmap.substr(0, 100) + std::string(412, '\0');
  EXPECT_EQ(HexDataOf(r.run.document, 512), V(expected));
  EXPECT_TRUE(test::Contains(r.run.document, "%%Trailer"));

  // Ends right before the bitmap: -5.
  r = RunIco(file.substr(0, bitmapAt), Colour);
  EXPECT_EQ(r.run.result, rc::Truncated);

  // Ends inside the palette: -5, and no trailer.
  r = RunIco(file.substr(0, bitmapAt - 10), Colour);
  EXPECT_EQ(r.run.result, rc::Truncated);
  EXPECT_FALSE(test::Contains(r.run.document, "%%Trailer"));

  // Ends inside the image header or the directory: -5, nothing written.
  for (size_t cut : {size_t(6), size_t(10), size_t(6 + 16 + 20), size_t(5)}) {
    r = RunIco(file.substr(0, cut));
    EXPECT_EQ(r.run.result, rc::Truncated) << cut;
    EXPECT_EQ(r.run.console, "") << cut;
    EXPECT_EQ(r.run.document, "") << cut;
  }

  // An entry stored as PNG: a kind of icon not converted, -3.
  IcoLayout png = nib;
  png.headerSize = 0x474E5089;
  r = RunIco(MakeIco({png}));
  EXPECT_EQ(r.run.result, rc::UnsupportedSubtype);
  EXPECT_EQ(r.run.console, "");
  // An image header size other than 40.
  IcoLayout other = nib;
  other.headerSize = 12;
  r = RunIco(MakeIco({other}));
  EXPECT_EQ(r.run.result, rc::Truncated);
  EXPECT_EQ(r.run.console, "");

  // Bad sides, colour counts, bit depths: the line, then -4.
  struct Bad {
    IcoLayout layout;
    const char* line;
  } bad[] = {
      {{32, 32, 4, 2, 40, 1, std::vector<uint32_t>(4, 0), ""}, "ICO-32x32x4c Image-Index Compression-No\n"},
      {{32, 32, 3, 4, 40, 1, std::vector<uint32_t>(3, 0), ""}, "ICO-32x32x3c Image-Index Compression-No\n"},
      {{16, 16, 16, 0, 40, 1, {}, ""}, "ICO-16x16x16c Image-Index Compression-No\n"},
  };
  for (const Bad& b : bad) {
    r = RunIco(MakeIco({b.layout}));
    EXPECT_EQ(r.run.result, rc::Malformed) << b.line;
    EXPECT_EQ(DescriptionLine(r.run.console), b.line);
    EXPECT_EQ(r.run.document, "") << b.line;
  }
  // Colour count byte 0 with the reserved byte 1 reads as 256.
  IcoLayout many{16, 16, 256, 8, 40, 1, std::vector<uint32_t>(256, 0), ""};
  r = RunIco(MakeIco({many}));
  EXPECT_EQ(r.run.result, rc::Ok);
  EXPECT_EQ(DescriptionLine(r.run.console), "ICO-16x16x256c Image-Index Compression-No\n");

  // /c on a 1-bit icon.
  IcoLayout bi{32, 32, 2, 1, 40, 1, {0, 0xFFFFFF}, ""};
  r = RunIco(MakeIco({bi}), Colour);
  EXPECT_EQ(r.run.result, rc::GrayNoColour);
  EXPECT_EQ(DescriptionLine(r.run.console), "ICO-32x32x2g Image-biLevel Compression-No\n");
  EXPECT_EQ(r.run.document, "");
}

TEST(IcoRead, TheStartOfTheSignatureIsTruncated) {
  // The signature or the start of it, then nothing: the file is ours and
  // truncated.
  for (size_t n = 1; n <= 4; ++n) {
    IcoRun r = RunIco(std::string("\0\0\1\0", n));
    EXPECT_EQ(r.run.result, rc::Truncated) << n;
  }
}

// ---------------------------------------------------------------------------
// Icons written by netpbm, rendered by Ghostscript

TEST(IcoRender, NetpbmIcons) {
  TempDir dir;
  std::string bi = dir.File("bi.ppm"), nib = dir.File("nib.ppm"), byte = dir.File("byte.ppm");
  std::string nibGray = dir.File("nibgray.ppm");
  MustRun("convert -size 16x16 pattern:checkerboard -fill white -draw 'rectangle 0,0 3,9' -monochrome -type TrueColor -depth 8 ppm:" +
          ShellQuote(bi));
  MustRun("convert -size 32x32 gradient:red-blue -fill yellow -draw 'circle 16,16 16,8' -colors 12 -type TrueColor -depth 8 ppm:" +
          ShellQuote(nib));
  MustRun("convert -size 64x32 gradient:white-black -colors 16 -type TrueColor -depth 8 ppm:" + ShellQuote(nibGray));
  MustRun("convert -size 64x64 gradient:red-blue -colors 100 -type TrueColor -depth 8 ppm:" + ShellQuote(byte));
  std::string ico = dir.File("set.ico");
  MustRun("ppmtowinicon " + ShellQuote(bi) + " " + ShellQuote(nib) + " " + ShellQuote(byte) + " " +
          ShellQuote(nibGray) + " > " + ShellQuote(ico));

  // Without /n=x: the notice with the count, no output.
  std::string out = dir.File("set.ps");
  CommandResult r = RunKestrav({ico, out});
  EXPECT_EQ(r.status, 256 - 20) << r.output;
  EXPECT_TRUE(test::Contains(r.output, "Info: There are 4 Ico-Images. Do use /n=x option.\n")) << r.output;
  EXPECT_FALSE(std::ifstream(out).good());
  r = RunKestrav({"/n=5", ico, out});
  EXPECT_EQ(r.status, 256 - 20) << r.output;

  // 1 bit: sample 1 (palette entry 1) prints white.
  Raster biRgb = DecodeRgb(bi);
  std::string file = ReadFile(ico);
  auto u32 = [&file](size_t at) {
    return uint32_t(uint8_t(file[at])) | uint32_t(uint8_t(file[at + 1])) << 8 |
           uint32_t(uint8_t(file[at + 2])) << 16 | uint32_t(uint8_t(file[at + 3])) << 24;
  };
  size_t entry1 = u32(6 + 12) + 40 + 4;
  Raster biExpected = GrayRaster(16, 16, {});
  for (size_t i = 0; i < biRgb.pixels.size(); i += 3)
    biExpected.pixels.push_back(uint8_t(file[entry1 + 2]) == biRgb.pixels[i] &&
                                        uint8_t(file[entry1 + 1]) == biRgb.pixels[i + 1] &&
                                        uint8_t(file[entry1]) == biRgb.pixels[i + 2]
                                    ? 255
                                    : 0);
  EXPECT_EQ(ConvertAndCompare(ico, {"/n=1"}, biExpected, kGrayPaths), "");
  EXPECT_EQ(ConvertAndCompare(ico, {"/n=1", "/i"}, Inverted(biExpected), kGrayPaths), "");

  // 4 bits, colour and gray.
  Raster nibRgb = DecodeRgb(nib);
  EXPECT_EQ(CheckEveryPath(ico, nibRgb, SourceKind::Indexed, 4, {"/n=2"}), "");
  Raster nibGrayRgb = DecodeRgb(nibGray);
  EXPECT_EQ(CheckEveryPath(ico, nibGrayRgb, SourceKind::Indexed, 4, {"/n=4"}), "");

  // 256 colours: the directory's colour count byte is 0, the depth comes
  // from the bitmap header.
  r = RunKestrav({"/n=3", ico, out});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(test::Contains(r.output, "ICO-64x64x256c Image-Index Compression-No\n")) << r.output;
  EXPECT_EQ(CheckEveryPath(ico, DecodeRgb(byte), SourceKind::Indexed, 8, {"/n=3"}), "");
}


// ---------------------------------------------------------------------------
// Icons as ImageMagick writes them (32-bit with alpha, several sizes, palette),
// netpbm's with a transparency mask, and a 24-bit icon made by hand: pixels
// the mask or the alpha make transparent print as paper.

uint32_t U32At(const std::string& d, size_t at) {
  return uint32_t(uint8_t(d[at])) | uint32_t(uint8_t(d[at + 1])) << 8 | uint32_t(uint8_t(d[at + 2])) << 16 |
         uint32_t(uint8_t(d[at + 3])) << 24;
}

// The bits per pixel of entry k's bitmap header.
unsigned EntryBits(const std::string& ico, int k) {
  uint32_t offset = U32At(ico, 6 + 16 * k + 12);
  return uint8_t(ico[offset + 14]);
}

TEST(IcoRender, ImageMagickIcons) {
  TempDir dir;
  std::string src = SourcePicture(dir, "37x23");
  std::string alpha = dir.File("alpha.png");
  MustRun("convert " + ShellQuote(src) + " -alpha on -channel A -fx 'j<3 ? 0 : i/(w-1)' +channel " + ShellQuote(alpha));
  struct Case {
    const char* name;
    std::string command;  // writes OUT
    int entries;
    unsigned bits;
  } cases[] = {
      {"32-bit with alpha, 48 x 48", "convert " + ShellQuote(alpha) + " -resize 48x48! OUT", 1, 32},
      {"32-bit, 16, 32 and 64", "convert " + ShellQuote(alpha) + " -define icon:auto-resize=16,32,64 OUT", 3, 32},
      {"opaque true colour", "convert " + ShellQuote(src) + " -resize 32x32! -type TrueColor OUT", 1, 32},
      {"monochrome 40 x 40", "convert " + ShellQuote(src) + " -resize 40x40! -monochrome OUT", 1, 32},
      {"16 colours 24 x 24", "convert " + ShellQuote(src) + " -resize 24x24! -colors 12 -type Palette OUT", 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string ico = dir.File("im.ico");
    std::string command = c.command;
    command.replace(command.find("OUT"), 3, ShellQuote(ico));
    MustRun(command);
    const std::string bytes = ReadFile(ico);
    ASSERT_EQ(uint8_t(bytes[4]), c.entries);
    for (int k = 0; k < c.entries; ++k) {
      SCOPED_TRACE(k);
      ASSERT_EQ(EntryBits(bytes, k), c.bits);
      std::vector<std::string> options;
      if (c.entries > 1) options.push_back("/n=" + std::to_string(k + 1));
      const Raster white = DecodeOverWhite(ico + "[" + std::to_string(k) + "]");
      if (c.bits <= 8)
        EXPECT_EQ(CheckEveryPath(ico, white, SourceKind::Indexed, 4, options), "");
      else
        EXPECT_EQ(CheckTrueColourWithin(ico, white, 1, options), "");
    }
  }

  // 256 x 256 entries are stored as PNG: they print through the PNG reader.
  std::string big = dir.File("big.ico");
  MustRun("convert " + ShellQuote(alpha) + " -resize 256x256! " + ShellQuote(big));
  ASSERT_EQ(U32At(ReadFile(big), U32At(ReadFile(big), 6 + 12)), 0x474E5089u);
  const Raster bigWhite = DecodeOverWhite(big + "[0]");
  EXPECT_EQ(CheckTrueColourWithin(big, bigWhite, 1, {}), "");
  CommandResult r = RunKestrav({big, dir.File("big.ps")});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(test::Contains(r.output, "PNG-256x256")) << r.output;
}

TEST(IcoRender, TransparencyMasks) {
  TempDir dir;
  std::string src = SourcePicture(dir, "37x23");
  std::string pal = dir.File("pal.ppm"), andPgm = dir.File("and.pgm"), ico = dir.File("masked.ico");
  MustRun("convert " + ShellQuote(src) + " -resize 32x32! -colors 12 -depth 8 ppm:" + ShellQuote(pal));
  MustRun("convert -size 32x32 xc:white -fill black -draw 'rectangle 4,4 20,12' -depth 8 pgm:" + ShellQuote(andPgm));
  MustRun("ppmtowinicon -andpgms " + ShellQuote(pal) + " " + ShellQuote(andPgm) + " > " + ShellQuote(ico));
  ASSERT_EQ(EntryBits(ReadFile(ico), 0), 4u);
  Raster white = DecodeOverWhite(ico);
  // The mask leaves 17 x 9 pixels to the paper (the source has no white).
  size_t paper = 0;
  for (size_t i = 0; i + 2 < white.pixels.size(); i += 3)
    paper += white.pixels[i] == 255 && white.pixels[i + 1] == 255 && white.pixels[i + 2] == 255;
  EXPECT_EQ(paper, 17u * 9u);
  EXPECT_EQ(CheckTrueColourWithin(ico, white, 0), "");
  EXPECT_EQ(ConvertAndCompareWithin(ico, {"/i"}, Inverted(GrayOutput(white)), kGrayPaths, 0), "");

  // A 24-bit icon (no tool at hand writes one): ImageMagick's 24-bit BMP
  // rows of the same picture, then an AND mask whose left 8 columns of the
  // bottom 4 rows are set; one directory entry with colour count 0.
  std::string bmp = dir.File("rgb.bmp");
  MustRun("convert " + ShellQuote(src) + " -resize 32x32! -type TrueColor BMP3:" + ShellQuote(bmp));
  std::string b = ReadFile(bmp);
  std::string pixels = b.substr(U32At(b, 10), 32 * 96);
  std::string mask(32 * 4, '\0');
  for (int y = 0; y < 4; ++y) mask[y * 4] = '\xFF';
  LeBytes img;
  img.U32(40).U32(32).U32(64).U16(1).U16(24).U32(0).U32(0).Zeros(16).Raw(pixels).Raw(mask);
  LeBytes file;
  file.U16(0).U16(1).U16(1).U8(32).U8(32).U8(0).U8(0).U16(1).U16(24).U32(static_cast<uint32_t>(img.s.size())).U32(22);
  std::string hand = dir.File("rgb24.ico");
  WriteFile(hand, file.s + img.s);
  Raster expected = DecodeOverWhite(hand);
  Raster plain = DecodeRgb(bmp);
  for (int y = 28; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      for (int k = 0; k < 3; ++k)
        plain.pixels[(size_t(y) * 32 + x) * 3 + k] = x < 8 ? 255 : plain.pixels[(size_t(y) * 32 + x) * 3 + k];
  EXPECT_TRUE(expected.pixels == plain.pixels);  // ImageMagick reads the mask so too
  EXPECT_EQ(CheckTrueColourWithin(hand, expected, 0), "");
}

// ---------------------------------------------------------------------------
// Cursors: the icon layout with type 2 and a hotspot (x, y) in each directory
// entry where icons keep planes and bit count. No program here writes one
// (ImageMagick's "CUR:" and ".cur" write an icon), so they are made from
// icons: the type word set to 2 and every entry's hotspot set to 5, 7 + k.
std::string CursorOf(const std::string& ico) {
  std::string cur = ico;
  cur[2] = 2;
  const unsigned count = uint8_t(cur[4]) | unsigned(uint8_t(cur[5])) << 8;
  for (unsigned k = 0; k < count; ++k) {
    const size_t at = 6 + 16 * k + 4;
    cur[at] = 5;
    cur[at + 1] = 0;
    cur[at + 2] = static_cast<char>(7 + k);
    cur[at + 3] = 0;
  }
  return cur;
}

TEST(IcoCheck, CursorOrTarga) {
  const std::string bitmap("\x28\0\0\0\x10\0\0\0", 8), png("\x89PNG\r\n\x1a\n", 8),
      targaPixels("\x1e\0\0\x30\x31\x32\x33\x34", 8);
  struct Case {
    const char* name;
    uint16_t count;
    uint32_t offset, size;
    uint64_t fileSize;
    const std::string* data;
    bool cursor;
  } cases[] = {
      {"a bitmap entry", 1, 22, 296, 318, &bitmap, true},
      {"an entry of size 0", 1, 22, 0, 318, &bitmap, true},
      {"a PNG entry", 2, 38, 900, 938, &png, true},
      {"no entry (a Targa's colour-map fields of 0)", 0, 22, 296, 318, &bitmap, false},
      {"data past the end", 1, 22, 297, 318, &bitmap, false},
      {"an offset inside the directory", 1, 6, 40, 318, &bitmap, false},
      {"an offset past the end", 1, 0x7FFFFFF0u, 0x20, 318, &bitmap, false},
      {"other data at the offset", 1, 30, 0x00180384u, 1620044, &targaPixels, false},
  };
  for (const Case& c : cases) {
    IcoEntry first;
    first.imageOffset = c.offset;
    first.imageBytes = c.size;
    EXPECT_EQ(IsCursorStart(c.count, first, c.fileSize, reinterpret_cast<const uint8_t*>(c.data->data()),
                            c.data->size()),
              c.cursor)
        << c.name;
  }
}

TEST(IcoRender, CursorsPrintAsTheirIcons) {
  TempDir dir;
  std::string src = SourcePicture(dir, "37x23");
  std::string alpha = dir.File("alpha.png");
  MustRun("convert " + ShellQuote(src) + " -alpha on -channel A -fx 'j<3 ? 0 : i/(w-1)' +channel " + ShellQuote(alpha));
  std::string pal = dir.File("pal.ppm"), andPgm = dir.File("and.pgm");
  MustRun("convert " + ShellQuote(src) + " -resize 32x32! -colors 12 -depth 8 ppm:" + ShellQuote(pal));
  MustRun("convert -size 32x32 xc:white -fill black -draw 'rectangle 4,4 20,12' -depth 8 pgm:" + ShellQuote(andPgm));
  struct Case {
    const char* name;
    std::string command;  // writes OUT, an icon
    int entries;
    bool palette;
    const char* description;  // of entry 1
  } cases[] = {
      {"16 colours (ImageMagick)", "convert " + ShellQuote(src) + " -resize 24x24! -colors 12 -type Palette OUT", 1,
       true, "CUR-24x24x16c Image-Index Compression-No\n"},
      {"32-bit with alpha, 16 and 32 (ImageMagick)",
       "convert " + ShellQuote(alpha) + " -define icon:auto-resize=16,32 OUT", 2, false,
       "CUR-16x16x16Mc Image-RGBA Compression-No\n"},
      {"16 colours with a mask (ppmtowinicon)",
       "ppmtowinicon -andpgms " + ShellQuote(pal) + " " + ShellQuote(andPgm) + " > OUT", 1, false,
       "CUR-32x32x16c Image-Index Compression-No\n"},
      {"256 x 256 stored as PNG (ImageMagick)", "convert " + ShellQuote(alpha) + " -resize 256x256! OUT", 1, false,
       "PNG-256x256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string ico = dir.File("made.ico"), cur = dir.File("made.cur");
    std::string command = c.command;
    command.replace(command.find("OUT"), 3, ShellQuote(ico));
    MustRun(command);
    WriteFile(cur, CursorOf(ReadFile(ico)));
    ASSERT_EQ(uint8_t(ReadFile(cur)[4]), c.entries);
    for (int k = 0; k < c.entries; ++k) {
      SCOPED_TRACE(k);
      std::vector<std::string> options;
      if (c.entries > 1) options.push_back("/n=" + std::to_string(k + 1));
      // ImageMagick reads the cursor as it reads the icon it was made from.
      const std::string entry = "[" + std::to_string(k) + "]";
      const Raster white = DecodeOverWhite(cur + entry);
      EXPECT_TRUE(white.pixels == DecodeOverWhite(ico + entry).pixels);
      if (c.palette)
        EXPECT_EQ(CheckEveryPath(cur, white, SourceKind::Indexed, 4, options), "");
      else
        EXPECT_EQ(CheckTrueColourWithin(cur, white, 1, options), "");
    }
    std::vector<std::string> args;
    if (c.entries > 1) args.push_back("/n=1");
    args.push_back(cur);
    args.push_back(dir.File(std::string("made-") + std::to_string(&c - cases) + ".ps"));
    CommandResult r = RunKestrav(args);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(test::Contains(r.output, c.description)) << r.output;
    if (c.entries > 1) {
      r = RunKestrav({cur, dir.File(std::string("none-") + std::to_string(&c - cases) + ".ps")});
      EXPECT_EQ(r.status, 256 - 20) << r.output;
    }
  }
}

// An uncompressed Targa opens with the cursor's signature 00 00 02 00 (no
// identification, no colour map, type 2): such files stay Targa files, also
// with colour-map fields that are not 0 (the count field of a cursor) and the
// first "entry" they make pointing inside the file.
TEST(IcoRead, TargasWithTheCursorSignatureStayTarga) {
  TempDir dir;
  std::string src = SourcePicture(dir, "37x23");
  std::string magick = dir.File("magick.tga"), pil = dir.File("pil.tga");
  MustRun("convert " + ShellQuote(src) + " -compress None " + ShellQuote(magick));
  // 600 x 900: a file long enough for the size field the first entry reads
  // from the Targa's height, depth and descriptor.
  MustRun("convert -size 600x900 -seed 4 plasma:fractal -depth 8 ppm:" + ShellQuote(dir.File("big.ppm")));
  MustRun("/usr/bin/python3 -c 'import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])' " +
          ShellQuote(dir.File("big.ppm")) + " " + ShellQuote(pil));
  struct Case {
    const char* name;
    std::string file;
    int firstIndex, length, entrySize;  // colour-map fields written over the tool's, -1: kept
    bool offset30;  // the first pixel's bytes make the first entry's offset 30
  } cases[] = {
      {"ImageMagick's", magick, -1, -1, -1, false},
      {"PIL's", pil, -1, -1, -1, false},
      {"a colour-map length of 16", magick, -1, 16, 24, false},
      {"a first index of 256", magick, 256, -1, -1, false},
      {"a first index of 256, an entry inside the file", pil, 256, -1, -1, true},
      {"every colour-map field set", pil, 0x1234, 0x0101, 32, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    std::string bytes = ReadFile(c.file);
    ASSERT_EQ(bytes.substr(0, 4), std::string("\0\0\2\0", 4));
    auto put16 = [&bytes](size_t at, int v) {
      bytes[at] = static_cast<char>(v & 0xFF);
      bytes[at + 1] = static_cast<char>(v >> 8);
    };
    if (c.firstIndex >= 0) put16(3, c.firstIndex);
    if (c.length >= 0) put16(5, c.length);
    if (c.entrySize >= 0) bytes[7] = static_cast<char>(c.entrySize);
    if (c.offset30) {
      put16(18, 30);
      put16(20, 0);
    }
    const std::string path = dir.File("signature" + std::to_string(n) + ".tga");
    WriteFile(path, bytes);
    ReaderRun ico = RunReader(ReaderId::Ico, bytes);
    EXPECT_EQ(ico.result, rc::NotMine);
    EXPECT_EQ(ico.inputOffset, 0);
    CommandResult r = RunKestrav({path, dir.File("signature" + std::to_string(n) + ".ps")});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(test::Contains(r.output, "TGA-")) << r.output;
    // GraphicsMagick, told it is a Targa, reads it so too (it follows the
    // descriptor's origin, as ImageMagick 6.9 does not).
    const std::string ppm = path + ".ppm";
    MustRun("gm convert tga:" + ShellQuote(path) + " -depth 8 ppm:" + ShellQuote(ppm));
    Raster shown;
    ASSERT_TRUE(ReadNetpbm(ppm, shown));
    EXPECT_EQ(CheckEveryPath(path, shown, SourceKind::Rgb, 8), "");
  }
}

class IcoFilters : public testing::TestWithParam<FilterCase> {};

TEST_P(IcoFilters, IconsOnEveryPath) {
  TempDir dir;
  std::string nib = dir.File("nib.ppm"), bi = dir.File("bi.ppm");
  MustRun("convert -size 32x32 gradient:red-blue -fill yellow -draw 'circle 16,16 16,8' -colors 12 "
          "-type TrueColor -depth 8 ppm:" + ShellQuote(nib));
  MustRun("convert -size 16x16 pattern:checkerboard -monochrome -type TrueColor -depth 8 ppm:" + ShellQuote(bi));
  std::string ico = dir.File("pair.ico");
  MustRun("ppmtowinicon " + ShellQuote(nib) + " " + ShellQuote(bi) + " > " + ShellQuote(ico));
  std::vector<std::string> options = FilterOptions(GetParam());
  options.push_back("/n=1");
  EXPECT_EQ(CheckEveryPath(ico, DecodeRgb(nib), SourceKind::Indexed, 4, options), "");
}

INSTANTIATE_TEST_SUITE_P(EveryFilter, IcoFilters, testing::ValuesIn(kFilterCases), FilterCaseName);

}  // namespace
}  // namespace kestrav::test
