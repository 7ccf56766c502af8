/*
 * Checks the PostScript text written around the image data: header, image procedures, unpacking
 * code, palette and trailer. The writers print into a MemOut, and the tests compare exact
 * fragments of the captured text, so a changed blank or line break in one of them fails. Nothing
 * is run through an interpreter here. Most header tests go through one helper that fills
 * PsImageParams, while the palette tests also look at the caller's array, which WritePalette can
 * change.
 */
#include "ps/document.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>

#include "io/palette.h"
#include "ps/image_procs.h"
#include "support/document.h"

#include "support/memout.h"
#include "support/text.h"

namespace kestrav {
namespace {

using test::MemOut;

// The defaults describe an 8-bit gray picture that is not EPS, so a test names only what it
// varies. Row order has no parameter here; a test that needs another one fills PsImageParams
// itself.
std::string Header(uint16_t width, uint16_t height, uint16_t outputFlags, uint16_t eps = 0,
                   ImageKind kind = ImageKind::Gray, uint16_t bits = 8, uint16_t paletteCount = 0,
                   const char* title = "out.ps") {
  MemOut out;
  PsImageParams p;
  p.width = width;
  p.height = height;
  p.bits = bits;
  p.kind = kind;
  p.paletteCount = paletteCount;
  p.outputFlags = outputFlags;
  p.eps = eps;
  p.out = out.file();
  p.title = title;
  WriteDocumentHeader(p);
  return out.Text();
}

// The placement line: the one after "/Wd ... /Bits ... def".
std::string PlacementLine(const std::string& doc) {
  // If "/Bits " is missing, npos + 1 wraps to 0 and the first line of the document comes back,
  // which fails the comparison rather than throwing.
  size_t at = doc.find("/Bits ");
  at = doc.find('\n', at) + 1;
  return doc.substr(at, doc.find('\n', at) - at);
}

TEST(DocumentHeader, Geometry) {
  // Scaled pictures keep their proportions: 640 x 480 becomes 518.70 x 389.02, still 4:3. In the
  // rotated case "0 -612 translate" follows "90 rotate", which alone would put the picture left of
  // the page; the shift moves its origin to x = 612, the right edge of US Letter. The EPS case has
  // no translate because its box starts at 0 0.
  struct Case {
    uint16_t width, height, flags, eps;
    const char* line;
  } cases[] = {
      {100, 100, ImageSize, 0, "248.03 371.34 translate 100.00 100.00 scale"},
      {640, 480, A4Europe, 0, "40.32 227.96 translate 518.70 389.02 scale"},
      {400, 300, A4Usa | kRotateFlag, 0,
       "90 rotate 0 -612 translate 54.85 50.14 translate 687.71 515.78 scale"},
      {100, 50, ImageSize, 1, "100 50 scale"},
      // 519 pixels (181.65 mm) are centred at one point per pixel; 520 (182.0
      // mm in single precision) no longer fit and are scaled as with /A4E.
      {519, 10, ImageSize, 0, "40.18 415.98 translate 519.00 10.00 scale"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PlacementLine(Header(c.width, c.height, c.flags, c.eps)), c.line) << c.width;
  EXPECT_EQ(PlacementLine(Header(520, 10, ImageSize)), PlacementLine(Header(520, 10, A4Europe)));
}

TEST(DocumentHeader, DscComments) {
  std::string ps = Header(10, 5, 0);
  // rfind with position 0 matches only at the very start, so this is a prefix test.
  EXPECT_EQ(ps.rfind("%!PS-Adobe-3.0\n%%Title: out.ps\n%%Creator: KESTRAV V4.10", 0), 0u);
  EXPECT_TRUE(test::Contains(ps, "\n%%DocumentData: Clean7Bit\n"));
  EXPECT_TRUE(test::Contains(ps, "\n%%Orientation: Portrait\n"));
  EXPECT_FALSE(test::Contains(ps, "%%LanguageLevel"));

  std::string bin = Header(10, 5, kBinaryFlag | kRotateFlag | kLevel2OnlyFlag);
  EXPECT_TRUE(test::Contains(bin, "\n%%DocumentData: Binary\n"));
  EXPECT_TRUE(test::Contains(bin, "\n%%Orientation: Landscape\n%%LanguageLevel: 2\n"));

  std::string eps = Header(100, 50, 0, 1);
  // The picture covers 0..100 x 0..50 points: the box holds all of it.
  EXPECT_EQ(eps.rfind("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 50\n"
                      "%%HiResBoundingBox: 0 0 100 50\n%%Title:", 0),
            0u);
}

TEST(DocumentHeader, CreationDateFormat) {
  std::string ps = Header(10, 5, 0);
  // 16 is the length of "%%CreationDate: ", blank included.
  size_t at = ps.find("%%CreationDate: ") + 16;
  std::string date = ps.substr(at, ps.find('\n', at) - at);
  // "Tue Dec 22 03:29:27 2026"
  ASSERT_EQ(date.size(), 24u) << date;
  // The clock decides the values, so only the fixed separators are checked.
  EXPECT_EQ(date[3], ' ');
  EXPECT_EQ(date[7], ' ');
  EXPECT_EQ(date[13], ':');
}

TEST(DocumentHeader, ControlCharactersInTitleAreReplaced) {
  // A raw newline would end the DSC comment and leave "showpage" as program text. Each control
  // byte, 0x7F included, becomes one question mark, in both places that print the title.
  std::string ps = Header(10, 5, 0, 0, ImageKind::Gray, 8, 0, "a\nshowpage\x7f\tb.ps");
  EXPECT_TRUE(test::Contains(ps, "%%Title: a?showpage??b.ps\n"));
  EXPECT_TRUE(test::Contains(ps, "%%BeginDocument: a?showpage??b.ps\n"));
}

TEST(DocumentHeader, RowOrderMatrix) {
  // The matrix maps the unit square to image rows. Here y = 1 gives -Hd + Hd = 0, so the first row
  // sent lands at the top; in the bottom-up form below, y = 0 gives row 0.
  EXPECT_TRUE(test::Contains(Header(4, 4, 0), "/_Matrix{[Wd 0 0 Hd neg 0 Hd]}bind def\n"));
  MemOut out;
  PsImageParams p;
  p.width = p.height = 4;
  p.rowOrder = BottomUp;
  p.out = out.file();
  WriteDocumentHeader(p);
  EXPECT_TRUE(test::Contains(out.Text(), "/_Matrix{[Wd 0 0 Hd 0 0]}bind def\n"));
}

TEST(DocumentHeader, HexLineCounts) {
  // /w03 counts full groups of 39 bytes (78 hex digits) and /w04 the bytes left over: 80 = 2 * 39
  // + 2. The total runs across rows, since 39 x 2 gives the same counts as 78 x 1.
  struct Case {
    uint16_t width, height;
    const char* counts;
  } cases[] = {{78, 1, "/w03 2 def /w04 0 def"}, {80, 1, "/w03 2 def /w04 2 def"},
               {39, 2, "/w03 2 def /w04 0 def"}, {5, 1, "/w03 0 def /w04 5 def"}};
  for (const auto& c : cases)
    EXPECT_TRUE(test::Contains(Header(c.width, c.height, 0), c.counts)) << c.width;
  EXPECT_FALSE(test::Contains(Header(78, 1, kLevel2OnlyFlag), "WOC_Start"));
}

TEST(ImageProcedures, WhatEachKindGets) {
  std::string g2 = Header(4, 4, kLevel2OnlyFlag);
  EXPECT_TRUE(test::Contains(g2, "/G8{_ReadData Wd Hd Bits _Matrix in_data image\n"));
  EXPECT_FALSE(test::Contains(g2, "Check_Filter"));
  // The header must end with the call that starts reading, because the image data follows it
  // directly.
  EXPECT_EQ(g2.substr(g2.size() - 3), "G8\n");
  std::string g1 = Header(4, 4, 0);
  EXPECT_FALSE(test::Contains(g1, "Check_ColorL2"));
  EXPECT_TRUE(test::Contains(g1, "%/Check_Filter false def"));

  std::string rgb2 = Header(4, 4, kLevel2OnlyFlag, 0, ImageKind::Rgb);
  EXPECT_FALSE(test::Contains(rgb2, "/G24"));
  EXPECT_EQ(rgb2.substr(rgb2.size() - 4), "C24\n");
  std::string rgb1 = Header(4, 4, 0, 0, ImageKind::Rgb);
  EXPECT_TRUE(test::Contains(rgb1, "/G24{"));
  // Without the Level-2-only flag both procedures are in the document, and this last line chooses
  // between them when it runs.
  EXPECT_EQ(rgb1.substr(rgb1.size() - 31), "Check_ColorL12{C24}{G24}ifelse\n");

  std::string ix2 = Header(4, 4, kLevel2OnlyFlag, 0, ImageKind::Indexed, 4, 16);
  // 48 bytes are 16 palette entries of 3 bytes.
  EXPECT_TRUE(test::Contains(ix2, "/ReadPalette{/Palette currentfile 48 string readhexstring"));
  EXPECT_FALSE(test::Contains(ix2, "CG8_Clr"));
  EXPECT_EQ(ix2.substr(ix2.size() - 9), "CG8_Dict\n");
}

// Each pixel is shifted down, masked and multiplied by 3 to find its palette entry: byte 0x5A
// gives pixels 5 and 10, at offsets 15 and 30. tc counts the bytes of a row, so a 4-bit row of 9
// pixels ends at tc = 5.
TEST(ImageProcedures, UnpackingCode) {
  // 4-bit colour, Level-1 form, even width: two pixels and no row-end code.
  EXPECT_EQ(UnpackingCode(4, 10, true, true),
            "simg 0 Palette adr_dest j get -4 bitshift 15 and 3 mul 3 getinterval\n"
            "putinterval simg 3 Palette adr_dest j get 0 bitshift 15 and 3 mul 3 getinterval\n"
            "putinterval simg ");
  // Odd width: the last byte of a row yields one pixel (3 bytes, or 1 in gray).
  EXPECT_TRUE(test::Contains(UnpackingCode(4, 9, true, true), "/tc tc 1 add def tc 5 eq{0 3 getinterval\n"));
  EXPECT_TRUE(test::Contains(UnpackingCode(4, 9, false, false), "tc 5 eq{0 1 getinterval\n"));
  // 1 bit, 10 wide: eight pixels with shifts -7..0, r = 2, last byte 2 pixels.
  std::string one = UnpackingCode(1, 10, false, true);
  EXPECT_TRUE(test::Contains(one, "simg 0 Palette 3 index -7 bitshift 1 and 3 mul\n3 getinterval putinterval "));
  // The eighth pixel of a byte goes to offset 7 * 3 = 21.
  EXPECT_TRUE(test::Contains(one, "simg 21 Palette 3 index 0 bitshift 1 and "));
  EXPECT_TRUE(test::Contains(one, "pop simg /tc tc 1 add def tc 2 eq{0 6 getinterval\n"));
  EXPECT_TRUE(test::Contains(UnpackingCode(1, 10, true, false), "tc 2 eq{0 2 getinterval\n"));
}

TEST(DocumentTrailer, BinaryAndEps) {
  // The second trailer has both flags set, the first has neither.
  MemOut a, b;
  WriteDocumentTrailer(a.file(), false, false);
  WriteDocumentTrailer(b.file(), true, true);
  std::string text = a.Text(), bin = b.Text();
  EXPECT_EQ(text.rfind("\n\n%vmstatus\n%(VM-Maximum      = )print == dup\n", 0), 0u);
  EXPECT_TRUE(test::Contains(text, "restore end\nshowpage\n%%PageTrailer\n%%EndDocument\n%%Trailer\n%%EOF\n"));
  EXPECT_EQ(bin.rfind("         \n\n%vmstatus", 0), 0u);
  EXPECT_FALSE(test::Contains(bin, "showpage"));
  EXPECT_FALSE(test::Contains(bin, "%%EOF"));
}

TEST(WritePalette, LinesOfElevenEntries) {
  std::vector<uint8_t> pal(256 * 3, 0xAB);
  MemOut out;
  WritePalette(Colour, 8, out.file(), pal.data(), 256);
  std::string t = out.Text();
  // An entry takes six digits and a separator. Every eleventh separator is a newline instead of a
  // blank, so 23 full lines add no length; the last line, with 3 entries, keeps its blank and adds
  // the one extra newline.
  EXPECT_EQ(t.size(), 256u * 7 + 1);
  EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 24);
  EXPECT_EQ(t.substr(t.size() - 2), " \n");

  MemOut o22;
  WritePalette(Colour, 8, o22.file(), pal.data(), 22);
  std::string t22 = o22.Text();
  // 22 entries fill two lines exactly, and no empty third line may follow.
  EXPECT_EQ(std::count(t22.begin(), t22.end(), '\n'), 2);
  EXPECT_EQ(t22.back(), '\n');
}

TEST(WritePalette, InversionAndGrayMode) {
  // The three calls share this array and their order matters: the gray call prints nothing but
  // inverts the first entry in place, and the colour call then prints that changed entry as
  // FFEF00.
  uint8_t pal[6] = {0x00, 0x10, 0xFF, 1, 2, 3};
  MemOut gray;
  WritePalette(Gray | kInvertFlag, 4, gray.file(), pal, 2);
  EXPECT_EQ(gray.Text(), "");
  EXPECT_EQ(pal[0], 0xFF);
  EXPECT_EQ(pal[1], 0xEF);
  EXPECT_EQ(pal[2], 0x00);
  EXPECT_EQ(pal[3], 1);
  MemOut colour;
  WritePalette(Colour, 4, colour.file(), pal, 2);
  EXPECT_EQ(colour.Text(), "FFEF00 010203 \n");
  MemOut bilevel;
  WritePalette(Colour | kInvertFlag, 1, bilevel.file(), pal, 2);
  EXPECT_EQ(bilevel.Text(), "");
  // The bilevel call leaves the array alone despite the invert flag; a second inversion would have
  // turned this byte back to 0x00.
  EXPECT_EQ(pal[0], 0xFF);
}

}  // namespace
}  // namespace kestrav
