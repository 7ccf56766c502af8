/*
 * Writes the PostScript procedures that draw the picture, then the line that calls one, so that
 * the printer picks the variant it can run. Level-2 variants read decoded bytes from in_data,
 * which _ReadData sets up. Level-1 variants call _Start once and then _Run, which adds decoded
 * bytes to adr_dest and moves index_dest on. The document must define these names, and Wd, Hd and
 * _Matrix, before the calling line runs. A Level-2-only document gets one drawing procedure and no
 * tests.
 */
#include "ps/image_procs.h"

#include <cstdio>

namespace kestrav {

namespace {

constexpr const char* kCheckColorL2 =
    "/Check_ColorL2 systemdict /setcolorspace known def /Check_ColorL12 systemdict\n"
    "/colorimage known def ";

// Check_Filter is a boolean worked out once, when this definition runs, so _FirstFilter and
// _SecondFilter must be defined earlier. resourcestatus leaves two values under its true, hence
// the pop pop, but nothing under a false. The text holds bare percent signs and must go out
// through fputs, not as a printf format.
constexpr const char* kCheckFilter =
    "/Check_Filter systemdict /resourcestatus known{\n"
    "_FirstFilter /Filter resourcestatus{pop pop _SecondFilter /Filter\n"
    "resourcestatus{pop pop true}{false}ifelse}{false}ifelse}{false}ifelse def\n"
    "%\n%/Check_Filter false def % Remove comments to make run without Filters\n%\n";

std::string Format(const char* format, unsigned a, unsigned b = 0, unsigned c = 0) {
  char text[512];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

// In a binary LZW document the Level-1 decoder can return the last pixels
// before it has read the end-of-data code; the block reader would then leave
// the rest of the stream to be parsed as program text. Reading the stream on
// to its end code after the image operator keeps the document in step.
std::string Level1Drain(const PsImageParams& p) {
  // index_dest returns to 0 before each extra LZW_Run, so the discarded bytes do not pile up in
  // adr_dest.
  if (p.filter == Lzw && IsBinary(p.outputFlags))
    return " {z17 257 eq{exit}if /index_dest 0 def LZW_Run}loop";
  return "";
}

void WriteG8(FILE* out, const PsImageParams& p, bool level2Only) {
  // The outer braces serve twice: as the whole procedure body in a Level-2-only document, and
  // otherwise as the true branch of Check_Filter's ifelse.
  const char* f =
      "{_ReadData Wd Hd Bits _Matrix in_data image\n"
      "(PostScript Level-2 (image with filters Gray->Gray)\\n)print\n}";
  if (level2Only) {
    std::fprintf(out, "/G8%sbind def\n", f);
    return;
  }
  // The filled part of adr_dest is taken before index_dest is reset; the other way round, image
  // would get an empty string and stop early.
  std::string l =
      "{_Start Wd Hd Bits _Matrix{_Run adr_dest 0 index_dest getinterval /index_dest\n"
      "0 def}image" + Level1Drain(p) +
      "\n(PostScript Level-1 (image without filters Gray->Gray)\\n)print\n}ifelse}bind def\n";
  std::fprintf(out, "/G8{Check_Filter%s%s", f, l.c_str());
}

void WriteC24(FILE* out, const PsImageParams& p, bool level2Only) {
  const char* f =
      "{_ReadData Wd Hd 8 _Matrix in_data false 3 colorimage\n"
      "(PostScript Level-2 (colorimage with filters ColorRGB->ColorRGB)\\n)print\n}";
  if (level2Only) {
    std::fprintf(out, "/C24%sbind def\n", f);
    return;
  }
  std::fprintf(out, "/C24{Check_Filter%s", f);
  std::string l =
      "{_Start Wd Hd 8 _Matrix{_Run adr_dest 0 index_dest getinterval /index_dest\n"
      "0 def}false 3 colorimage" + Level1Drain(p) +
      "\n(PostScript Level-1 (colorimage without filters ColorRGB->ColorRGB)\\n)print\n"
      "}ifelse}bind def\n";
  std::fputs(l.c_str(), out);
}

void WriteG24(FILE* out, const PsImageParams& p) {
  // The data procedure returns one gray pixel a call in the one-byte string _gstr. cvi drops the
  // fraction: pure red gives 255 * 0.299 = 76.245, sent as 76.
  std::fputs(
      "/G24{Check_Filter{/_gstr 1 string def _ReadData Wd Hd 8 _Matrix{in_data read\n"
      "pop 0.299 mul in_data read pop 0.587 mul add in_data read pop 0.114 mul add\n",
      out);
  std::fputs(
      "cvi _gstr exch 0 exch put _gstr}image\n"
      "(PostScript Level-2 (image with filters ColorRGB->Gray)\\n)print\n",
      out);
  // A run may end inside an RGB triple. Its last rgb_tail bytes (1 or 2) move to the front of
  // adr_dest, and the next run continues behind them. After 601 bytes, 200 pixels are sent and
  // byte 600 moves to position 0.
  std::fputs(
      "}{_Start /rgb_tail 0 def Wd Hd 8 _Matrix{rgb_tail 0 ne{adr_dest 0 adr_dest\n"
      "index_dest rgb_tail sub get put rgb_tail 2 eq {adr_dest 1 adr_dest index_dest 1 sub\n",
      out);
  // Up to three runs gather at least one whole triple, since an empty string would end the image.
  std::fputs(
      "get put}if /index_dest rgb_tail def}{/index_dest 0 def}ifelse _Run index_dest\n"
      "3 lt{_Run}if index_dest 3 lt{_Run}if /i 0 def /j 0 def /rgb_tail index_dest 3\n",
      out);
  // Gray values overwrite adr_dest in place. j never passes i, so no unread triple is lost, and
  // the tail beyond the last whole triple stays intact for the next call.
  std::fputs(
      "mod def index_dest rgb_tail sub 3 idiv{adr_dest i get 0.299 mul adr_dest i 1\n"
      "add get 0.587 mul add adr_dest i 2 add get 0.114 mul add cvi adr_dest exch j\n",
      out);
  std::string last = "exch put /j j 1 add def /i i 3 add def}repeat adr_dest 0 j getinterval}image" +
                     Level1Drain(p) +
                     "\n(PostScript Level-1 (image without filters ColorRGB->Gray)\\n)print\n"
                     "}ifelse}bind def\n";
  std::fputs(last.c_str(), out);
}

// The palette entries the procedures hold: every index the data's bits can
// carry has one. A palette shorter than 2^bits (a corrupt file's, or one that
// simply names fewer colours) is padded with black: the Level-2 interpreter
// would clamp an index past the end to the last entry, while the Level-1
// lookups (getinterval in CG8_Clr and CG8_Gry) stop with a rangecheck.
unsigned HeldEntries(const PsImageParams& p) {
  unsigned all = 1u << p.bits;
  return p.paletteCount < all ? all : p.paletteCount;
}

void WriteReadPalette(FILE* out, const PsImageParams& p) {
  const unsigned held = HeldEntries(p);
  if (held == p.paletteCount) {
    // The string (CR_LF) is just a buffer for readline, which takes the rest of the palette's last
    // line so that the image data start on a fresh one.
    std::fprintf(out,
                 "/ReadPalette{/Palette currentfile %u string readhexstring pop def currentfile\n"
                 "(CR_LF) readline pop pop}bind def ",
                 p.paletteCount * 3u);
    return;
  }
  // A new PostScript string is filled with zeros, which makes the padding black. With 4 bits and
  // 10 colours, 30 bytes are read into a string of 48.
  std::fprintf(out,
               "/ReadPalette{/Palette %u string dup 0 currentfile %u string readhexstring pop\n"
               "putinterval def currentfile (CR_LF) readline pop pop}bind def ",
               held * 3u, p.paletteCount * 3u);
}

void WriteCg8Dict(FILE* out, uint16_t bits, unsigned entries) {
  std::fprintf(out, "/CG8_Dict {ReadPalette _ReadData [/Indexed\n/DeviceRGB %u Palette] setcolorspace ",
               entries - 1u);
  std::fprintf(out,
               "9 dict dup /ImageMatrix _Matrix put dup\n"
               "/Width Wd put dup /Height Hd put dup /ImageType 1 put dup /BitsPerComponent\n"
               "%u put dup ",
               unsigned(bits));
  // This Decode range passes samples through unchanged as palette indices, [0 15] for 4 bits.
  std::fprintf(out,
               "/MultipleDataSources false put dup /Interpolate false put dup\n"
               "/Decode [0 %u] put dup /DataSource in_data put image\n"
               "(PostScript Level-2 (image with dictionary ColorIndex->ColorIndex)\\n)print\n"
               "}bind def\n",
               (1u << bits) - 1u);
}

void WriteCg8Clr(FILE* out, const PsImageParams& p) {
  // simg holds the pixels of one data byte at 3 bytes each: 6 bytes for 4 bits, 24 for 1 bit. tc
  // counts the data bytes used in the current row.
  std::fprintf(out,
               "/CG8_Clr{ReadPalette /simg %u string def /tc 0 def Check_Filter{_ReadData Wd Hd\n"
               "8 _Matrix{",
               24u / p.bits);
  std::fputs("in_data read pop ", out);
  // The temporary string lives until fputs returns; its c_str() must not be kept in a variable.
  std::fputs(p.bits == 8 ? "3 mul Palette exch 3 getinterval "
                         : UnpackingCode(p.bits, p.width, false, true).c_str(),
             out);
  std::fputs("}false 3 colorimage\n(PostScript Level-2 (colorimage with filters ColorIndex->ColorRGB)\\n)print}{\n",
             out);
  // j is the next unread byte of adr_dest; when it reaches index_dest the buffer is used up and
  // refilled from the start.
  std::fputs("/j 0 def _Start Wd Hd 8 _Matrix{j index_dest eq{/j 0 def /index_dest 0 def\n_Run}if ", out);
  std::fputs(p.bits == 8 ? "Palette adr_dest j get 3 mul 3 getinterval "
                         : UnpackingCode(p.bits, p.width, true, true).c_str(),
             out);
  std::string tail = "/j j 1 add def}false 3 colorimage" + Level1Drain(p) +
                     "\n(PostScript Level-2 (colorimage without filters ColorIndex->ColorRGB)\\n)print\n"
                     "}ifelse}bind def\n";
  std::fputs(tail.c_str(), out);
}

void WriteGetGrayPalette(FILE* out, unsigned entries) {
  // Works in place: entry i is read from bytes 3i to 3i + 2 and written to byte i, so rising order
  // never overwrites an unread colour. Palette is then cut to one byte an entry, so this must run
  // once, after ReadPalette.
  std::fprintf(out,
               "/GetGrayPalette{0 1 %u{Palette exch dup /c02 exch 3 mul def Palette c02 0\n"
               "add get 0.299 mul Palette c02 1 add get 0.587 mul add Palette c02 2 add get\n",
               entries - 1u);
  std::fprintf(out, "0.114 mul add cvi put}for /Palette Palette 0 %u getinterval def}bind def\n",
               entries);
}

void WriteCg8Gry(FILE* out, const PsImageParams& p) {
  std::fprintf(out,
               "/CG8_Gry{ReadPalette GetGrayPalette /simg %u string def /tc 0 def Check_Filter\n"
               "{_ReadData Wd Hd 8 _Matrix{",
               8u / p.bits);
  std::fputs("in_data read pop\n", out);
  std::fputs(p.bits == 8 ? "Palette exch 1 getinterval " : UnpackingCode(p.bits, p.width, false, false).c_str(),
             out);
  std::fputs("}image\n(PostScript Level-2 (image with filters ColorIndex->Gray)\\n)print\n}{", out);
  std::fputs("/j 0 def _Start Wd Hd 8 _Matrix{j index_dest eq{/j 0 def /index_dest 0 def\n_Run}if ", out);
  std::fputs(p.bits == 8 ? "Palette adr_dest j get 1 getinterval " : UnpackingCode(p.bits, p.width, true, false).c_str(),
             out);
  std::string tail = "/j j 1 add def}image" + Level1Drain(p) +
                     "\n(PostScript Level-2 (image without filters ColorIndex->Gray)\\n)print\n"
                     "}ifelse}bind def\n";
  std::fputs(tail.c_str(), out);
}

}  // namespace

std::string UnpackingCode(uint16_t bits, uint16_t width, bool levelOne, bool colour) {
  // Callers handle 8-bit data themselves, as one byte is then one pixel.
  if (bits != 1 && bits != 2 && bits != 4) return "";
  unsigned pixels = 8u / bits;
  unsigned mask = (1u << bits) - 1u;
  unsigned bytesPerPixel = colour ? 3u : 1u;
  unsigned rowBytes = (width + pixels - 1u) / pixels;
  std::string code;
  for (unsigned n = 0; n < pixels; ++n) {
    // The leftmost pixel is in the highest bits, and a negative bitshift moves right. For 4 bits
    // the shifts are -4 and 0, so byte 16#A7 gives indices 10 and 7.
    int shift = static_cast<int>(bits) - 8 + static_cast<int>(n * bits);
    char piece[96];
    // Both formats take the same three arguments. In the Level-2 one, 3 index copies the data byte
    // from beneath simg, the offset and Palette; the closing pop removes it.
    std::snprintf(piece, sizeof piece,
                  levelOne ? "simg %u Palette adr_dest j get %d bitshift %u and "
                           : "simg %u Palette 3 index %d bitshift %u and ",
                  n * bytesPerPixel, shift, mask);
    code += piece;
    if (!colour)
      code += "get put\n";
    else
      code += levelOne ? "3 mul 3 getinterval\nputinterval " : "3 mul\n3 getinterval putinterval ";
  }
  code += levelOne ? "simg " : "pop simg ";
  // The last byte of a row may hold unused pixels, which would shift all later rows. With width 5
  // and 4 bits, every third byte yields one pixel: 3 bytes in colour, 1 in gray.
  if (width % pixels != 0)
    code += Format("/tc tc 1 add def tc %u eq{0 %u getinterval\n/tc 0 def}if ", rowBytes,
                   (width % pixels) * bytesPerPixel);
  return code;
}

// The calling line goes last because the procedures read palette and image data from currentfile,
// directly behind it.
void WriteImageProcedures(const PsImageParams& p) {
  FILE* out = p.out;
  bool level2Only = IsLevel2Only(p.outputFlags);
  switch (p.kind) {
    case ImageKind::Gray:
      WriteG8(out, p, level2Only);
      if (!level2Only) std::fputs(kCheckFilter, out);
      std::fputs("G8\n", out);
      return;
    case ImageKind::Rgb:
      WriteC24(out, p, level2Only);
      if (level2Only) {
        std::fputs("C24\n", out);
        return;
      }
      WriteG24(out, p);
      std::fputs(kCheckColorL2, out);
      std::fputs(kCheckFilter, out);
      std::fputs("Check_ColorL12{C24}{G24}ifelse\n", out);
      return;
    case ImageKind::Indexed:
      WriteReadPalette(out, p);
      WriteCg8Dict(out, p.bits, HeldEntries(p));
      if (level2Only) {
        std::fputs("CG8_Dict\n", out);
        return;
      }
      WriteCg8Clr(out, p);
      WriteGetGrayPalette(out, HeldEntries(p));
      WriteCg8Gry(out, p);
      std::fputs(kCheckColorL2, out);
      std::fputs(kCheckFilter, out);
      // CG8_Dict needs both setcolorspace and the filters. Failing either, colorimage decides
      // between colour and gray, and those two procedures test Check_Filter again for their data
      // source.
      std::fputs("Check_ColorL2 Check_Filter and{CG8_Dict}{Check_ColorL12{CG8_Clr}{CG8_Gry\n}ifelse}ifelse\n",
                 out);
      return;
  }
}

}  // namespace kestrav
