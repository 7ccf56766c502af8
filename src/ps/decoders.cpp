// Level-1 decoders for the A85, RunLength and LZW data, and the line reader
// they share with the Fax decoder.
#include <cstdio>

#include "ps/datasource.h"
#include "ps/filter_sources.h"

namespace kestrav {

namespace {

// ASCII variant: R85D reads one line of ASCII85 text (a full line is 16 groups
// of 5; the last, shorter line is padded to whole groups, its final character
// raised by one so that the truncated group rounds the right way, and the
// "~>" line after it is dropped). A85DPL decodes the line read into L85O,
// appending from I85O, with arithmetic that stays within 32 bits, and reads
// the next line. Reading one line ahead means the line that holds the end of
// the data has always been taken from the file once its first byte is used.
constexpr const char* kAsciiLineReader =
    "/I85O 0 def /a00 0 def /a01 80 def /a02 a01 5 idiv def /a03 a01 string def\n"
    "/L85O 66 string def /a04 {a03 a05 get /a05 1 a05 add def}bind def /a06 {L85O\n"
    "exch I85O exch put /I85O 1 I85O add def}bind def /R85D {currentfile a03\n"
    "readline pop length dup a01 ne {/a02 exch def a03 0 get (~>) 0 get ne{/a07 a02\n"
    "5 mod def a07 0 ne{a03 a02 1 sub a03 a02 1 sub get 1 add put /a08 5 a07 sub\n"
    "def /a02 a02 a08 add def /a09 a08 string def 0 1 a08 1 sub {a09 exch 33 put}\n"
    "for a03 a02 a08 sub a09 putinterval}if /a02 a02 5 idiv def /a00 1 def\n"
    "currentfile (~>) readline pop pop}{/a00 2 def}ifelse}{pop}ifelse}bind def\n"
    "/A85DPL {a00 0 eq a00 1 eq or{/a05 0 def a02 {a04 33 sub dup 3 mul exch 4{a04\n"
    "33 sub}repeat exch 85 mul add exch 7225 mul add exch 614125 mul 3 1 roll exch\n"
    "1868977 mul add dup dup 16777216 idiv 3 index 16777216 idiv add exch 16777216\n"
    "mod 3 index 16777216 mod add 16777216 idiv add 4 -1 roll add a06 add 16777216\n"
    "mod dup 65536 idiv a06 65536 mod dup 256 idiv a06 256 mod a06}repeat a00 0 eq\n"
    "{R85D}{/a00 2 def}ifelse}if}bind def\n";

// Binary variant: blocks of 9 bytes; the last block may run up to 8 bytes past
// the data, into the spaces that begin a binary document's trailer.
constexpr const char* kBinaryLineReader =
    "/I85O 9 def /L85O I85O string def /R85D {} bind def /A85DPL {currentfile L85O\n"
    "readstring pop length /I85O exch def}bind def\n";

// The LZW decoder: z00 bit accumulator, z01 bits held, z06 code width (z07 =
// z06 + 8), z05 the table (last byte in bits 16-23, prefix in bits 0-15),
// z02 the string being built backwards, z03 its length, z16/z04 a pending
// byte, z17 the code just read, z18 the previous code. LZW_Start defines z17
// and a clear code directly followed by the end code leaves z17 at 257, so
// that a loop that drains the stream through its end code after the image
// (needed in binary documents, where nothing reads ahead) always stops.
constexpr const char* kLzwDecoder =
    "/LZW_Start{/z00 16#00000000 def /z01 0 def /z02 3841 string def /z03 0 def\n"
    "/z04 0 def /z05 4096 array def /z06 9 def /z07 17 def /z08 257 def /z09 0 def\n"
    "/z17 0 def\n"
    "/index_dest 0 def /adr_dest 1000 string def R85D A85DPL}bind def /z10{0 1 257{\n"
    "z05 exch dup 16 bitshift 65535 or put}for 258 1 4095 {z05 exch 16#ffffffff put\n"
    "}for /z08 257 def /z06 9 def /z07 17 def}bind def /z11 {dup 258 ne{dup 258 gt{\n"
    "z05 exch 1 sub get -16 bitshift}if}{z05 exch get 65535 and}ifelse /z08 1 z08\n"
    "add def 16 bitshift or z05 exch z08 exch put z08 510 eq z08 1022 eq or z08\n"
    "2046 eq or{/z07 1 z07 add def /z06 1 z06 add def /z00 z00 1 bitshift def}if}\n"
    "bind def /z12{z09 I85O eq{/z09 0 def /I85O 0 def A85DPL}if L85O z09 get /z09\n"
    "1 z09 add def z07 z01 sub bitshift /z00 exch z00 or def /z01 z01 8 add def}\n"
    "bind def /z13{z12 z06 z01 sub 0 gt{z12}if z00 -16 bitshift 65535 and /z00 z00\n"
    "16#0000FFFF and z06 bitshift def /z01 z01 z06 sub def}bind def /z14{{\n"
    "index_dest 1000 eq{exit}if /z03 z03 1 sub def adr_dest index_dest z02 z03 get\n"
    "put /index_dest index_dest 1 add def z03 0 eq{exit}if}loop}bind def /z15{{dup\n"
    "65535 eq{pop exit}if dup z05 exch get -16 bitshift 255 and z02 exch z03 exch\n"
    "put /z03 z03 1 add def z05 exch get 65535 and}loop}bind def /LZW_Run{{z03 0\n"
    "ne{z14}if z03 0 ne{exit}if z04 1 eq{index_dest 1000 eq{exit}if adr_dest\n"
    "index_dest z16 put /index_dest index_dest 1 add def /z04 0 def}if /z17 z13\n"
    "def z17 257 eq{exit}if z17 256 eq{/z00 z00 z07 17 sub neg bitshift def z10\n"
    "/z18 z13 def z18 257 eq{/z17 257 def exit}if index_dest 1000 ne{adr_dest\n"
    "index_dest z18 255 and put /index_dest index_dest 1 add def}{/z16 z18 255 and\n"
    "def /z04 1 def}ifelse exit}if z17 z08 le{z17 z15 z14 z18 z17 z11}{z18 z15 /z16 z02 z03\n"
    "1 sub get def z14 /z04 1 def z18 z18 z11}ifelse /z18 z17 def index_dest 1000\n"
    "eq{exit}if}loop}bind def\n";

// The RunLength decoder: one record a call. r01 is the index in L85O (the
// line is refilled as soon as its last byte is taken), r03 a copy buffer for
// records that cross a refill.
constexpr const char* kRleDecoder =
    "/r00{/r01 exch r01 add def r01 I85O eq{/r01 0 def /I85O 0 def A85DPL}if}bind\n"
    "def /r02{L85O r01 get 1 r00}bind def /RLE_Start{/r01 0 def /r03 130 string def\n"
    "R85D A85DPL /index_dest 0 def}bind def /RLE_Run{/r04 r02 def r04 127 le{/r04\n"
    "r04 1 add def /r05 I85O r01 sub def /r06 r05 r04 sub def r06 0 ge{r06 0 eq{0\n"
    "1 r04 1 sub{r03 exch L85O r01 get put /r01 r01 1 add def}for 0 r00 r03 0 r04\n"
    "getinterval}{L85O r01 r04 getinterval r04 r00}ifelse}{0 1 r05 1 sub{r03 exch\n"
    "L85O r01 get put /r01 r01 1 add def}for 0 r00 r06 abs{r03 r05 r02 put /r05\n"
    "r05 1 add def}repeat r03 0 r04 getinterval}ifelse}{/r04 257 r04 sub def /r07\n"
    "r02 def 0 1 r04 1 sub{r03 exch r07 put}for r03 0 r04 getinterval}ifelse dup\n";
// RGB pictures append each record to adr_dest (G24 keeps an incomplete triple
// in front of it); the other kinds take the record as adr_dest.
constexpr const char* kRleAppend =
    "adr_dest exch index_dest exch putinterval /index_dest exch length index_dest\n"
    "add def";
constexpr const char* kRleReplace = "length /index_dest exch def /adr_dest exch def";

}  // namespace

void WriteLineReader(FILE* out, bool binary) {
  std::fputs(binary ? kBinaryLineReader : kAsciiLineReader, out);
}

void WriteA85DataSource(FILE* out, bool level2Only) {
  std::fputs("/_ReadData{/in_data currentfile /ASCII85Decode filter def}bind def\n", out);
  if (level2Only) return;
  std::fputs(
      "/_FirstFilter{(ASCII85Decode)}bind def\n/_SecondFilter{(ASCII85Decode)}bind def\n"
      "/_Start{A85_Start}bind def /_Run{A85_Run}bind def\n",
      out);
  WriteLineReader(out, false);
  std::fputs(
      "/A85_Start{/index_dest 0 def R85D /adr_dest L85O def}bind def\n"
      "/A85_Run {/I85O index_dest def A85DPL /index_dest I85O def}def\n",
      out);
}

void WriteRleDataSource(FILE* out, bool binary, bool level2Only, ImageKind kind) {
  std::fputs(binary ? "/_ReadData{/in_data currentfile /RunLengthDecode filter def}bind def\n"
                    : "/_ReadData{/in_data currentfile\n"
                      "/ASCII85Decode filter /RunLengthDecode filter def}bind def\n",
             out);
  if (level2Only) return;
  std::fputs(binary ? "/_FirstFilter{(RunLengthDecode)}bind def\n"
                      "/_SecondFilter{(RunLengthDecode)}bind def\n"
                    : "/_FirstFilter{(ASCII85Decode)}bind def\n"
                      "/_SecondFilter{(RunLengthDecode)}bind def\n",
             out);
  std::fputs("/_Start{RLE_Start}bind def /_Run{RLE_Run}bind def\n", out);
  WriteLineReader(out, binary);
  if (kind == ImageKind::Rgb) std::fputs("/adr_dest 130 string def\n", out);
  std::fputs(kRleDecoder, out);
  std::fputs(kind == ImageKind::Rgb ? kRleAppend : kRleReplace, out);
  std::fputs("}bind def\n", out);
}

void WriteLzwDataSource(FILE* out, bool binary, bool level2Only) {
  std::fputs(binary ? "/_ReadData{/in_data currentfile /LZWDecode filter def}bind def\n"
                    : "/_ReadData{/in_data currentfile\n"
                      "/ASCII85Decode filter /LZWDecode filter def}bind def\n",
             out);
  if (level2Only) return;
  std::fputs(binary ? "/_FirstFilter{(LZWDecode)}bind def /_SecondFilter{(LZWDecode)}bind def\n"
                    : "/_FirstFilter{(ASCII85Decode)}bind def /_SecondFilter{(LZWDecode)}bind def\n",
             out);
  std::fputs("/_Start{LZW_Start}bind def /_Run{LZW_Run}bind def\n", out);
  WriteLineReader(out, binary);
  std::fputs(kLzwDecoder, out);
}

}  // namespace kestrav
