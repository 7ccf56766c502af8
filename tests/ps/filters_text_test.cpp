// The data-source texts of the filters: what each option combination writes.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "encode/t4_codes.h"
#include "ps/datasource.h"
#include "support/memout.h"
#include "support/text.h"

namespace kestrav {
namespace {

// Captures what WriteDataSource writes to an in-memory file and returns it as a string, so the
// tests compare PostScript text without running it. The defaults are a gray picture with 13 bytes
// a row.
std::string Text(FilterType filter, bool binary, bool level2Only, ImageKind kind = ImageKind::Gray,
                 uint16_t rowBytes = 13) {
  test::MemOut out;
  WriteDataSource(out.file(), filter, binary, level2Only, kind, rowBytes, 100);
  return out.Text();
}

// Whole-string equality also catches stray output, such as a decoder procedure. ASCII documents
// put ASCII85Decode ahead of the decompression filter; binary ones drop it.
TEST(FilterTexts, Level2OnlyWritesOnlyReadData) {
  EXPECT_EQ(Text(Lzw, false, true),
            "/_ReadData{/in_data currentfile\n/ASCII85Decode filter /LZWDecode filter def}bind def\n");
  EXPECT_EQ(Text(Lzw, true, true), "/_ReadData{/in_data currentfile /LZWDecode filter def}bind def\n");
  EXPECT_EQ(Text(Rle, false, true),
            "/_ReadData{/in_data currentfile\n/ASCII85Decode filter /RunLengthDecode filter def}bind def\n");
  EXPECT_EQ(Text(Rle, true, true, ImageKind::Rgb),
            "/_ReadData{/in_data currentfile /RunLengthDecode filter def}bind def\n");
  EXPECT_EQ(Text(A85, false, true), "/_ReadData{/in_data currentfile /ASCII85Decode filter def}bind def\n");
  // 13 bytes a row: 104 columns.
  EXPECT_EQ(Text(Fax, false, true),
            "/_ReadData{/in_data currentfile /ASCII85Decode filter 9 dict dup\n"
            "/Uncompressed false put dup /K 0 put dup /EndOfLine false put dup\n"
            "/EncodedByteAlign false put dup /Columns 104 put dup /Rows\n"
            "Hd put dup /EndOfBlock false put dup /Blackls1 false put dup\n"
            "/DamagedRowsBeforeError 0 put /CCITTFaxDecode filter def}bind def\n");
  // The prefix stops inside a key name on purpose: only the start differs from the ASCII form.
  const std::string binaryStart =
      "/_ReadData{/in_data currentfile 9 dict dup\n"
      "/Uncompressed false put dup /K 0 put dup /EndOfLine false put dup\n/Enco";
  EXPECT_EQ(Text(Fax, true, true, ImageKind::Gray, 8192).substr(0, binaryStart.size()), binaryStart);
  // 8192 bytes times 8 is 65536 columns, one more than 16 bits hold, so a product kept in uint16_t
  // would print 0.
  EXPECT_TRUE(test::Contains(Text(Fax, true, true, ImageKind::Gray, 8192), "/Columns 65536 put"));
}

TEST(FilterTexts, LineReaderVariants) {
  for (FilterType f : {Rle, Lzw, Fax}) {
    std::string ascii = Text(f, false, false), binary = Text(f, true, false);
    EXPECT_TRUE(test::Contains(ascii, "/L85O 66 string def")) << f;
    EXPECT_TRUE(test::Contains(ascii, "/_FirstFilter{(ASCII85Decode)}bind def")) << f;
    EXPECT_FALSE(test::Contains(binary, "ASCII85")) << f;
    // In binary documents R85D does nothing and A85DPL reads up to 9 raw bytes. It stores the
    // length actually read in I85O, so a short read at the end of the file keeps its true count.
    EXPECT_TRUE(test::Contains(binary, "/I85O 9 def /L85O I85O string def /R85D {} bind def /A85DPL {currentfile L85O\n"
                            "readstring pop length /I85O exch def}bind def\n"))
        << f;
  }
  std::string a85 = Text(A85, false, false);
  // With ASCII85 alone, adr_dest is the line buffer L85O itself, so decoded bytes need no copy;
  // I85O only carries the fill index into and out of A85DPL.
  EXPECT_TRUE(test::Contains(a85, "/A85_Start{/index_dest 0 def R85D /adr_dest L85O def}bind def\n"
                       "/A85_Run {/I85O index_dest def A85DPL /index_dest I85O def}def\n"));
}

TEST(FilterTexts, RunLengthEndingByKind) {
  std::string rgb = Text(Rle, false, false, ImageKind::Rgb);
  std::string gray = Text(Rle, false, false, ImageKind::Gray);
  std::string indexed = Text(Rle, true, false, ImageKind::Indexed);
  EXPECT_TRUE(test::Contains(rgb, "/adr_dest 130 string def\n"));
  // RGB appends each piece at index_dest and then advances it by the piece's length: a 128-byte
  // piece at index 2 ends at 130, exactly filling the buffer. Gray and indexed pictures use the
  // piece itself as adr_dest.
  EXPECT_TRUE(test::Contains(rgb, "dup\nadr_dest exch index_dest exch putinterval /index_dest exch length index_dest\nadd def}bind def\n"));
  for (const std::string& t : {gray, indexed}) {
    EXPECT_FALSE(test::Contains(t, "/adr_dest 130 string def"));
    EXPECT_TRUE(test::Contains(t, "dup\nlength /index_dest exch def /adr_dest exch def}bind def\n"));
  }
}

TEST(FilterTexts, LzwStartDefinesTheLastCode) {
  // The drain after the image tests z17 even when the image read nothing.
  std::string t = Text(Lzw, true, false);
  // Limits the search to the body of LZW_Start, since z17 is also defined elsewhere.
  size_t start = t.find("/LZW_Start{"), end = t.find("}bind def", start);
  EXPECT_TRUE(test::Contains(t.substr(start, end - start), "/z17 0 def"));
  EXPECT_TRUE(test::Contains(t, "z18 257 eq{/z17 257 def exit}if"));
}

TEST(FilterTexts, FaxTablesAreTheT4Codes) {
  std::string t = Text(Fax, false, false, ImageKind::Gray, 216);
  // One row per code length: 12 for black (2 to 13 bits), 9 for white (4 to 12). A row holds a
  // count and then code and run pairs, so 109 slots take 54 pairs and 85 take 42.
  size_t b = t.find("/B 12 109 mul array def");
  size_t w = t.find("/W 9 85 mul array def");
  size_t end = t.find("/FAX_Start{/f00 216 def /f01 16#00 def");
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(w, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  std::string tables = t.substr(b, end - b);
  ASSERT_EQ(tables.back(), '\n');
  std::string flat = tables;  // the line breaks stand for spaces
  for (char& c : flat)
    if (c == '\n') c = ' ';
  EXPECT_EQ(flat.find("/B 12 109 mul array def B 0 4 put B 1 16#03 put B 2 2 put B 3 16#02 put B 4 3 "
                      "put B 109 4 put B 110 16#02 put B 111 1 put B 112 16#03 put B 113 4 put "),
            0u);
  EXPECT_TRUE(test::Contains(flat, "/W 9 85 mul array def W 0 12 put W 1 16#07 put W 2 2 put W 3 16#08 put W 4 3 put"));
  EXPECT_EQ(flat.substr(flat.size() - 31), "W 699 16#1F put W 700 2560 put ");
  // Lines of at most 77 characters, tokens separated by single spaces.
  std::istringstream lines(tables);
  std::string line;
  while (std::getline(lines, line)) {
    EXPECT_LE(line.size(), 77u) << line;
    EXPECT_FALSE(test::Contains(line, "  "));
  }
  // Interpret the puts and check every group against the code table.
  std::map<char, std::map<int, std::string>> arrays;
  std::istringstream tokens(tables);
  std::vector<std::string> tk;
  for (std::string s; tokens >> s;) tk.push_back(s);
  // Splitting on whitespace lets a put continue over a line break. Values stay text, so the number
  // format is checked too.
  for (size_t i = 0; i + 3 < tk.size(); ++i)
    if ((tk[i] == "B" || tk[i] == "W") && tk[i + 3] == "put") {
      arrays[tk[i][0]][std::stoi(tk[i + 1])] = tk[i + 2];
      i += 3;
    }
  for (bool white : {false, true}) {
    char name = white ? 'W' : 'B';
    int first = white ? 4 : 2, last = white ? 12 : 13, stride = white ? 85 : 109;
    int codes = 0;
    for (int len = first; len <= last; ++len) {
      std::vector<const T4Code*> expected;
      for (const T4Code& c : kT4Codes)
        if ((white ? c.whiteLength : c.blackLength) == len) expected.push_back(&c);
      int base = stride * (len - first);
      if (expected.empty()) {
        // No white code has 10 bits, so slot 510 must stay unset. count is used because operator[]
        // would create the entry.
        EXPECT_EQ(arrays[name].count(base), 0u) << name << " " << len;
        continue;
      }
      // The count is in slots, not codes: two codes give 4.
      ASSERT_EQ(arrays[name][base], std::to_string(2 * expected.size())) << name << " " << len;
      for (size_t k = 0; k < expected.size(); ++k) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "16#%02X", white ? expected[k]->white : expected[k]->black);
        EXPECT_EQ(arrays[name][base + 1 + 2 * int(k)], hex) << name << " " << len;
        EXPECT_EQ(arrays[name][base + 2 + 2 * int(k)], std::to_string(expected[k]->run)) << name << " " << len;
        ++codes;
      }
    }
    // 64 terminating and 40 make-up codes. The total also catches a code whose length lies outside
    // first to last, which the loop would skip.
    EXPECT_EQ(codes, 104) << name;
  }
}

}  // namespace
}  // namespace kestrav
