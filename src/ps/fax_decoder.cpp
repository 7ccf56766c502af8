// Fax data source: CCITTFaxDecode set-up and the Level-1 Modified Huffman
// decoder, with its code tables B (black) and W (white) written from the T.4
// code table the encoder uses.
#include <cstdio>
#include <string>

#include "encode/t4_codes.h"
#include "ps/datasource.h"
#include "ps/filter_sources.h"

namespace kestrav {

namespace {

constexpr size_t kTableLineLength = 77;

// Writes tokens separated by single spaces, starting a new line instead of a
// space where the next token would make the line longer than 77 characters.
class TokenWriter {
 public:
  explicit TokenWriter(FILE* out) : out_(out) {}
  void Put(const std::string& token) {
    if (column_ > 0 && column_ + 1 + token.size() > kTableLineLength) {
      std::fputc('\n', out_);
      column_ = 0;
    }
    if (column_ > 0) {
      std::fputc(' ', out_);
      ++column_;
    }
    std::fputs(token.c_str(), out_);
    column_ += token.size();
  }
  void Put(unsigned value) { Put(std::to_string(value)); }
  void End() {
    std::fputc('\n', out_);
    column_ = 0;
  }

 private:
  FILE* out_;
  size_t column_ = 0;
};

std::string Hex2(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "16#%02X", v & 0xFF);
  return buf;
}

// One table: for each code length a group of `stride` elements holding 2n
// and then n pairs (code, run length), in increasing run order.
void WriteTable(TokenWriter& w, const char* name, bool white, unsigned firstLength,
                unsigned lastLength, unsigned stride) {
  w.Put(std::string("/") + name);
  w.Put(lastLength - firstLength + 1);
  w.Put(stride);
  w.Put("mul");
  w.Put("array");
  w.Put("def");
  for (unsigned length = firstLength; length <= lastLength; ++length) {
    unsigned base = stride * (length - firstLength);
    unsigned n = 0;
    for (const T4Code& c : kT4Codes)
      if ((white ? c.whiteLength : c.blackLength) == length) ++n;
    if (n == 0) continue;  // no white code has 10 bits: its group stays empty
    w.Put(name);
    w.Put(base);
    w.Put(2 * n);
    w.Put("put");
    unsigned k = 0;
    for (const T4Code& c : kT4Codes) {
      if ((white ? c.whiteLength : c.blackLength) != length) continue;
      w.Put(name);
      w.Put(base + 1 + 2 * k);
      w.Put(Hex2(white ? c.white : c.black));
      w.Put("put");
      w.Put(name);
      w.Put(base + 2 + 2 * k);
      w.Put(c.run);
      w.Put("put");
      ++k;
    }
  }
}

// The decoder after "/f00 <rowBytes> def ": f01/f02 the partly filled output
// byte and its bits in use, f03 end flag, f04 colour (1 white), f05 bytes
// completed in the row, f06/f10 the code being collected, f07 index in L85O,
// f16/f17 the input byte and its bit, f08 the table look-up, f11 the run
// writer. Twelve 0 bits end the data.
constexpr const char* kFaxDecoder =
    "/f01 16#00 def /f02 16#00 def /f03 0 def\n"
    "/f04 16#01 def /f05 16#0000 def /f06 0 def /f07 0 def /index_dest 0 def\n"
    "/adr_dest 1000 string def R85D A85DPL}bind def /f08{f04 16#00 eq{f06 1 le{\n"
    "16#FFFF}{f06 13 gt{(Error: Black-length more than 13-bits !\\n)print showpage\n"
    "quit}if /f09 f06 2 sub 109 mul def true B f09 get 2 idiv {/f09 f09 1 add def B\n"
    "f09 get f10 eq{B f09 1 add get exch not}if /f09 f09 1 add def}repeat {16#FFFF}\n"
    "if}ifelse}{f06 3 le f06 10 eq or{16#FFFF}{f06 12 gt{(Error: White-length more\n"
    "than 12-bits !\\n)print showpage quit}if /f09 f06 4 sub 85 mul def true W f09\n"
    "get 2 idiv {/f09 f09 1 add def W f09 get f10 eq{W f09 1 add get exch not}if\n"
    "/f09 f09 1 add def}repeat {16#FFFF}if}ifelse}ifelse}bind def /f11{index_dest\n"
    "f04 16#00 eq{/f12 16#00 def}{/f12 16#FF def}ifelse /f13 f14 def /f15 8 f02 sub\n"
    "def f02 f13 add 16 ge{adr_dest index_dest f01 f12 f02 neg bitshift or put\n"
    "/index_dest index_dest 1 add def /f13 f13 f15 sub def f13 8 idiv {adr_dest\n"
    "index_dest f12 put /index_dest index_dest 1 add def}repeat /f02 f13 8 mod def\n"
    "/f01 f12 8 f02 sub bitshift 255 and def}{f15 f13 gt{/f01 f01 f12 8 f13 sub\n"
    "bitshift 255 and f02 neg bitshift or def /f02 f02 f13 add def}{adr_dest\n"
    "index_dest f01 f12 f02 neg bitshift or put /index_dest index_dest 1 add def\n"
    "/f02 f13 f15 sub def /f01 f12 8 f02 sub bitshift 255 and def}ifelse}ifelse\n"
    "index_dest exch sub}bind def /FAX_Run{{f07 I85O eq{/f07 0 def /I85O 0 def\n"
    "A85DPL}if /f16 L85O f07 get def /f07 1 f07 add def /f17 8 def 8{/f17 f17 1\n"
    "sub def f06 0 eq{/f10 f16 f17 neg bitshift 16#01 and def}{/f10 f10 1 bitshift\n"
    "255 and f16 f17 neg bitshift 16#01 and or def}ifelse /f06 f06 1 add def f06\n"
    "12 eq f10 16#00 eq and {/f03 1 def exit}{/f14 f08 def}ifelse f14 16#FFFF ne\n"
    "{/f06 0 def /f05 f05 f11 add def f14 63 le {/f04 f04 not 1 and def}if f05\n"
    "f00 eq f14 63 le and {/f05 16#0000 def /f04 16#01 def}if}if}repeat index_dest\n"
    "600 ge f03 1 eq or{exit}if}loop}bind def\n";

}  // namespace

void WriteFaxDataSource(FILE* out, bool binary, bool level2Only, uint16_t rowBytes) {
  std::fputs("/_ReadData{/in_data currentfile ", out);
  if (!binary) std::fputs("/ASCII85Decode filter ", out);
  std::fputs(
      "9 dict dup\n/Uncompressed false put dup /K 0 put dup /EndOfLine false put dup\n"
      "/EncodedByteAlign false put dup /Columns",
      out);
  std::fprintf(out, " %u ", static_cast<unsigned>(rowBytes) * 8u);
  std::fputs(
      "put dup /Rows\nHd put dup /EndOfBlock false put dup /Blackls1 false put dup\n"
      "/DamagedRowsBeforeError 0 put /CCITTFaxDecode filter def}bind def\n",
      out);
  if (level2Only) return;
  std::fputs(binary ? "/_FirstFilter{(CCITTFaxDecode)}bind def\n"
                      "/_SecondFilter{(CCITTFaxDecode)}bind def\n"
                    : "/_FirstFilter{(ASCII85Decode)}bind def /_SecondFilter{(CCITTFaxDecode)}bind def\n",
             out);
  std::fputs("/_Start{FAX_Start}bind def /_Run{FAX_Run}bind def\n", out);
  WriteLineReader(out, binary);

  TokenWriter w(out);
  WriteTable(w, "B", false, 2, 13, 109);
  WriteTable(w, "W", true, 4, 12, 85);
  w.End();

  std::fprintf(out, "/FAX_Start{/f00 %u def ", static_cast<unsigned>(rowBytes));
  std::fputs(kFaxDecoder, out);
}

}  // namespace kestrav
