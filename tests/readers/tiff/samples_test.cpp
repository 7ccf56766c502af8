// The chunk stream of the TIFF sample path, driven a unit at a time: units
// that end inside a PackBits run or an LZW string, chunks that end early or
// lie past the file, and the zero filler that stands for what is missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/common.h"
#include "readers/tiff/directory.h"
#include "readers/tiff/samples.h"
#include "readers/tiff/tiff_test_util.h"
#include "support/bytes.h"
#include "support/files.h"

namespace kestrav {
namespace {

struct UnitCase {
  const char* name;
  uint16_t compression;
  std::string chunk;                // the chunk's bytes, at offset 4 of the file
  uint32_t declared;                // its byte count as the table gives it
  uint32_t unitBytes;
  std::vector<std::string> units;   // what each call gives, as hex
  std::vector<ResultCode> statuses; // the chunk's status after each call
};

std::string Hex(const std::vector<uint8_t>& v) { return test::ToHex(test::Bytes(v.begin(), v.end())); }
// The same form for an expected unit written as plain hex digits.
std::string Hex(const std::string& digits) { return test::ToHex(test::FromHex(digits)); }

TEST(TiffChunkStream, UnitsCallByCall) {
  const std::vector<UnitCase> cases = {
      {"stored, a short chunk: the rest is filler", 1, test::HexBytes("0102030405"), 5, 3,
       {"010203", "040500", "000000"}, {rc::Ok, rc::WarnEof, rc::WarnEof}},
      {"stored, the table claims more than the file has", 1, test::HexBytes("0a0b"), 400, 2,
       {"0a0b", "0000"}, {rc::Ok, rc::WarnEof}},
      {"PackBits: a run across three units, then a literal", 32773, test::HexBytes("fb07" "0211" "2233"), 9, 3,
       {"070707", "070707", "112233"}, {rc::Ok, rc::Ok, rc::Ok}},
      {"PackBits: a literal cut short", 32773, test::HexBytes("0411" "22"), 3, 3,
       {"112200"}, {rc::WarnEof}},
      {"PackBits: the no-op byte 128 is passed over", 32773, test::HexBytes("80" "0155" "66"), 4, 2,
       {"5566"}, {rc::Ok}},
      {"LZW: one string across units",
       5, test::PackCodes({{256, 9}, {'a', 9}, {258, 9}, {259, 9}, {257, 9}}), 0, 2,
       {"6161", "6161", "6161", "0000"}, {rc::Ok, rc::Ok, rc::Ok, rc::WarnEof}},
      {"LZW without a leading Clear: read, and reported",
       5, test::PackCodes({{'x', 9}, {'y', 9}, {257, 9}}), 0, 2,
       {"7879"}, {rc::WarnMalformed}},
  };
  for (const UnitCase& c : cases) {
    std::string file = "IIxx" + c.chunk;
    test::UniqueFile f = test::MemoryFile(file);
    TiffChunkStream s;
    ASSERT_EQ(StartChunkStream(s, f.get(), c.compression, c.unitBytes), rc::Ok) << c.name;
    OpenChunk(s, 4, c.declared != 0 ? c.declared : static_cast<uint32_t>(c.chunk.size()));
    for (size_t i = 0; i < c.units.size(); ++i) {
      std::vector<uint8_t> unit(c.unitBytes, 0xEE);
      NextUnit(s, unit.data());
      EXPECT_EQ(Hex(unit), Hex(c.units[i])) << c.name << " unit " << i;
      EXPECT_EQ(s.status, c.statuses[i]) << c.name << " unit " << i;
    }
  }
}

TEST(TiffChunkStream, ChunkPastTheFileAndAFreshStart) {
  std::string file = "IIxx" + test::HexBytes("0102");
  test::UniqueFile f = test::MemoryFile(file);
  TiffChunkStream s;
  ASSERT_EQ(StartChunkStream(s, f.get(), 1, 2), rc::Ok);
  OpenChunk(s, 100000, 2);
  std::vector<uint8_t> unit(2, 0xEE);
  NextUnit(s, unit.data());
  EXPECT_EQ(Hex(unit), Hex(std::string("0000")));
  EXPECT_EQ(s.status, rc::WarnEof);
  // The next chunk starts clean.
  OpenChunk(s, 4, 2);
  NextUnit(s, unit.data());
  EXPECT_EQ(Hex(unit), Hex(std::string("0102")));
  EXPECT_EQ(s.status, rc::Ok);
  // An offset beyond what a file position can hold.
  OpenChunk(s, 0xFFFFFFF0u, 2);
  NextUnit(s, unit.data());
  EXPECT_EQ(Hex(unit), Hex(std::string("0000")));
  EXPECT_EQ(s.status, rc::WarnEof);
}

TEST(TiffChunkStream, DeflateCutShortAndDamaged) {
  // zlib of "abcabcabc" (python3 zlib.compress(b"abcabcabc")).
  const std::string whole = test::HexBytes("789c4b4c4a4e042300113d0373");
  struct Case {
    const char* name;
    std::string chunk;
    std::vector<std::string> units;
    ResultCode status;
  };
  const std::vector<Case> cases = {
      {"whole", whole, {"616263", "616263", "616263"}, rc::Ok},
      {"cut short: what came out stays", whole.substr(0, 5), {"616200"}, rc::WarnEof},
      {"not a zlib stream", test::HexBytes("0102030405"), {"000000"}, rc::WarnMalformed},
  };
  for (const Case& c : cases) {
    std::string file = "IIxx" + c.chunk;
    test::UniqueFile f = test::MemoryFile(file);
    TiffChunkStream s;
    ASSERT_EQ(StartChunkStream(s, f.get(), 8, 3), rc::Ok);
    OpenChunk(s, 4, static_cast<uint32_t>(c.chunk.size()));
    for (size_t i = 0; i < c.units.size(); ++i) {
      std::vector<uint8_t> unit(3, 0xEE);
      NextUnit(s, unit.data());
      EXPECT_EQ(Hex(unit), Hex(c.units[i])) << c.name << " unit " << i;
    }
    EXPECT_EQ(s.status, c.status) << c.name;
  }
}

// The fax codings in chunks of 16-pixel rows. Group 4 rows (T.6 codes): all
// white (V0); white 4, black 4, white 8 (horizontal mode 001 with white 4
// 1011 and black 4 011, then V0); the same again (V0 three times); EOFB.
const std::string kG4Rows = "1" "0011011011" "1" "111" "000000000001" "000000000001" "0";
// Modified Huffman rows, each from a byte boundary: white 16 (101010); white
// 4, black 4, white 8 (1011 011 10011).
const std::string kMhRows = "101010" "00" "1011" "011" "10011" "0000";

std::string Reversed(std::string bytes) {
  for (char& c : bytes) {
    uint8_t b = static_cast<uint8_t>(c), r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | (((b >> i) & 1) << (7 - i)));
    c = static_cast<char>(r);
  }
  return bytes;
}

TEST(TiffChunkStream, FaxCodingsCallByCall) {
  struct Case {
    const char* name;
    uint16_t compression;
    std::string chunk;
    bool reverse;
    std::vector<std::string> units;
    std::vector<ResultCode> statuses;
  };
  const std::vector<Case> cases = {
      {"Group 4: three rows, then EOFB", 4, test::Bits(kG4Rows), false,
       {"0000", "0f00", "0f00", "0000"}, {rc::Ok, rc::Ok, rc::Ok, rc::WarnEof}},
      {"Group 4, FillOrder 2: the input's bits reversed", 4, Reversed(test::Bits(kG4Rows)), true,
       {"0000", "0f00", "0f00"}, {rc::Ok, rc::Ok, rc::Ok}},
      {"Group 4: an extension code (0000001) damages the chunk", 4, test::Bits("1" "0000001" "00000000"), false,
       {"0000", "0000", "0000"}, {rc::Ok, rc::WarnMalformed, rc::WarnMalformed}},
      {"Modified Huffman: white-coded runs come out as 1", 2, test::Bits(kMhRows), false,
       {"ffff", "f0ff", "0000"}, {rc::Ok, rc::Ok, rc::WarnEof}},
      {"Modified Huffman: no black code 0000000: the row is filler", 2,
       test::Bits("1011" "0000000" "0" "00000000"), false, {"0000"}, {rc::WarnMalformed}},
  };
  for (const Case& c : cases) {
    std::string file = "IIxx" + c.chunk;
    test::UniqueFile f = test::MemoryFile(file);
    TiffChunkForm form;
    form.compression = c.compression;
    form.unitBytes = 2;
    form.width = 16;
    form.reverseInput = c.reverse;
    form.rows.compression = c.compression;
    form.rows.width = 16;
    form.rows.rowBytes = 2;
    form.rows.coding = FaxGroup4;
    TiffChunkStream s;
    ASSERT_EQ(StartChunkStream(s, f.get(), form), rc::Ok) << c.name;
    for (int chunk = 0; chunk < 2; ++chunk) {
      // The same chunk twice: each starts afresh whatever the last one met.
      OpenChunk(s, 4, static_cast<uint32_t>(c.chunk.size()), 3);
      for (size_t i = 0; i < c.units.size(); ++i) {
        std::vector<uint8_t> unit(2, 0xEE);
        NextUnit(s, unit.data());
        EXPECT_EQ(Hex(unit), Hex(c.units[i])) << c.name << " unit " << i;
        EXPECT_EQ(s.status, c.statuses[i]) << c.name << " unit " << i;
      }
    }
  }
}

}  // namespace
}  // namespace kestrav
