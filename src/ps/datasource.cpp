#include "ps/datasource.h"
#include "ps/filter_sources.h"

namespace kestrav {

void WriteDataSource(FILE* out, FilterType filter, bool binary, bool level2Only, ImageKind kind,
                     uint16_t rowBytes, uint32_t totalBytes) {
  switch (filter) {
    case Lzw: WriteLzwDataSource(out, binary, level2Only); return;
    case Fax: WriteFaxDataSource(out, binary, level2Only, rowBytes); return;
    case Rle: WriteRleDataSource(out, binary, level2Only, kind); return;
    case A85: WriteA85DataSource(out, level2Only); return;
    case Hex: WriteHexDataSource(out, level2Only, totalBytes); return;
  }
}

void WriteHexDataSource(FILE* out, bool level2Only, uint32_t totalBytes) {
  std::fputs("/_ReadData{/in_data currentfile /ASCIIHexDecode filter def}bind def\n", out);
  if (level2Only) return;
  std::fputs(
      "/_FirstFilter{(ASCIIHexDecode)}bind def\n/_SecondFilter{(ASCIIHexDecode)}bind def\n"
      "/_Start{WOC_Start}bind def /_Run{WOC_Run}bind def\n",
      out);
  // The Level-1 reader takes the data as lines of 39 bytes: the number of
  // complete lines and the bytes on the last, incomplete one. (Counted without
  // doubling the total, which would wrap for totals of 2 GiB and more.)
  unsigned long fullLines = totalBytes / 39u;
  unsigned long lastLine = totalBytes % 39u;
  std::fprintf(out,
               "/WOC_Start{/w00 39 string def /adr_dest 39 string def /w01 0 def /index_dest 0\n"
               "def /w02 0 def /w03 %lu def /w04 %lu def /w05 39 def R80D}bind def /w06\n",
               fullLines, lastLine);
  std::fputs(
      "{currentfile w00 readhexstring pop pop}bind def /w07 {currentfile (CR_LF)\n"
      "readline pop pop currentfile (>) readline pop pop}bind def /R80D{w02 w03 lt{w06\n",
      out);
  std::fputs(
      "/w02 w02 1 add def}{w04 0 ne{/w00 w04 string def w06 w07 /w01 1 def}{w07 /w01\n"
      "2 def}ifelse}ifelse}bind def /A80DPL{w01 0 eq w01 1 eq or{w01 1 eq{/w05 w04 def\n",
      out);
  std::fputs(
      "}if /index_dest w05 def adr_dest 0 w00 0 w05 getinterval putinterval w01 1 ne{\n"
      "R80D}if}if}bind def /WOC_Run {A80DPL}bind def\n",
      out);
}

}  // namespace kestrav
