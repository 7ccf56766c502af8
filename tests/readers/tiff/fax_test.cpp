/*
 * Tests the CCITT fax decoder on rows whose codes are spelled out by hand as text of 0s and 1s,
 * and on TIFF files made by external tools, where libtiff's own decoding is the reference. Apart
 * from a few tests that call DecodeFaxRow directly, a strip goes through DecodeStrip, which feeds
 * it in pieces and gathers rows, packed bytes and the final status in a FaxRun. A decoder state
 * needs StartFaxImage once and StartFaxStrip before each strip. Input is also cut at different
 * places, because the rows must not depend on where a piece ends.
 */
#include "readers/tiff/fax.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "readers/tiff/fill_order.h"
#include "readers/tiff/tiff_test_util.h"
#include "support/render.h"
#include "support/tiff_strips.h"

namespace kestrav {
namespace {

using test::Bits;

// ---- Codes written out for hand-made rows ----

// The run-length codes of the project's table (run, white bits, black bits).
struct T4Text {
  // Keyed by run length. Make-up codes, at multiples of 64, share the map with the codes for 0 to
  // 63, so Run finds both parts of a long run in one table.
  std::map<int, std::string> white, black;
};

// The table is read on the first call and kept for the rest of the program. That first call comes
// from the initializer of kReference, before main, so a function-local static is needed: it is
// ready whenever it is asked for.
const T4Text& Codes() {
  static const T4Text codes = [] {
    T4Text t;
    // A file that cannot be opened gives no lines and leaves both maps empty; it shows up later as
    // a failed lookup in Run.
    std::ifstream in(std::string(KESTRAV_TEST_DATA) + "/encode/t4-codes.tsv");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#' || line.compare(0, 3, "run") == 0) continue;
      std::istringstream fields(line);
      int run;
      std::string w, b;
      // The codes are read as strings, not numbers, because their leading zeros are part of the
      // code.
      fields >> run >> w >> b;
      t.white[run] = w;
      t.black[run] = b;
    }
    return t;
  }();
  return codes;
}

// The code of a white (black) run, a make-up code first when it needs one.
std::string Run(const std::map<int, std::string>& table, int run) {
  // A run of 130 becomes the make-up code for 128 and the code for 2. A run of exactly 64 still
  // gets a second code, the one for 0, since a make-up code never ends a run. At most one make-up
  // code is written, so the table must hold the largest multiple of 64 in the run.
  std::string bits;
  if (run >= 64) {
    const int makeUp = run / 64 * 64;
    // The expectation names the missing run length in the test output; at() below would only
    // throw.
    EXPECT_TRUE(table.count(makeUp)) << makeUp;
    bits += table.at(makeUp) + " ";
    run -= makeUp;
  }
  EXPECT_TRUE(table.count(run)) << run;
  return bits + table.at(run) + " ";
}
std::string W(int run) { return Run(Codes().white, run); }
std::string B(int run) { return Run(Codes().black, run); }

// The constants down to kP, and kReference further on, are initialized in the order they are
// written. A constant built from others, such as kEol1D from kEol, has to stay below them.
const std::string kEol = "000000000001 ";
const std::string kEol1D = kEol + "1 ";  // two-dimensional Group 3: the next row is one-dimensional
const std::string kEol2D = kEol + "0 ";  // ... two-dimensional
const std::string kEofb = kEol + kEol;
// The digit is the distance between the new changing element and the one it refers to in the line
// above, R to the right and L to the left. With a reference element at 4, VR1 puts the change at 5
// and VL3 at 1.
const std::string kV0 = "1 ", kVR1 = "011 ", kVR2 = "000011 ", kVR3 = "0000011 ";
const std::string kVL1 = "010 ", kVL2 = "000010 ", kVL3 = "0000010 ";
// Horizontal mode is followed by two run codes, the first in the current colour. Pass mode has no
// operand and leaves the colour as it is.
const std::string kH = "001 ", kP = "0001 ";

// ---- Driving the decoder ----

struct FaxRun {
  // Text makes a failed comparison of hand-made rows readable; the packed form is what the file
  // tests compare with libtiff's bytes.
  std::vector<std::string> rows;  // pixels as '0' and '1'
  std::string packed;             // the rows' bytes as the decoder wrote them
  TiffFaxStatus status = FaxRunning;
};

std::string RowText(const uint8_t* row, uint16_t width) {
  std::string s;
  // The leftmost pixel is the highest bit of its byte: pixel 10 is bit 5 of byte 1.
  for (uint32_t x = 0; x < width; ++x) s += (row[x / 8] >> (7 - x % 8)) & 1 ? '1' : '0';
  return s;
}

// Decodes one strip handed over in pieces of `chunk` bytes, the last one
// marked as the end of the strip, until the decoder stops.
void DecodeStrip(TiffFaxState& s, const std::string& data, size_t chunk, FaxRun& run) {
  // The state must have been through StartFaxImage already. Starting the strip here lets a caller
  // use one state for several strips in turn.
  StartFaxStrip(s);
  // The loop has no condition of its own: it ends with a final status or after the last piece. An
  // empty strip thus still gets one round, with 0 bytes marked as last.
  for (size_t at = 0;; at += chunk) {
    // The inner minimum keeps the unsigned subtraction from wrapping once `at` is past the end.
    // Five bytes in pieces of 2 come as 2, 2 and 1, and the third is the last because 4 + 1
    // reaches 5.
    const uint32_t n = static_cast<uint32_t>(std::min(chunk, data.size() - std::min(at, data.size())));
    const bool last = at + n >= data.size();
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data()) + std::min(at, data.size());
    // Counts within the current piece, so it starts at 0 each time; a code that straddles two
    // pieces has to be carried in the state.
    uint32_t position = 0;
    TiffFaxStatus status = FaxRunning;
    // Each true result is one finished row in s.row, copied before the next call. A false result
    // leaves the reason in status, where FaxRunning means that more input is wanted.
    while (DecodeFaxRow(s, bytes, n, position, last, status)) {
      const uint8_t* row = s.row.data();
      run.rows.push_back(RowText(row, s.width));
      run.packed.append(reinterpret_cast<const char*>(row), FaxRowBytes(s.width));
      // For width 10 the row has 2 bytes and the mask is 0xFF >> 2 = 0x3F, the six bits behind the
      // last pixel. The files' comparison is byte for byte, so these bits matter.
      if (s.width % 8) {
        EXPECT_EQ(row[FaxRowBytes(s.width) - 1] & (0xFF >> (s.width % 8)), 0) << "padding bits are 0";
      }
      // Ends the test if the decoder keeps producing rows without using up its input.
      ASSERT_LE(run.rows.size(), 100000u);
    }
    EXPECT_LE(position, n);
    if (status != FaxRunning) {
      run.status = status;
      // Only damage must use up the piece. After a regular end of data, bytes may be left over, as
      // behind an EOFB.
      if (status == FaxDamaged) {
        EXPECT_EQ(position, n) << "the rest of the input is passed over";
      }
      return;
    }
    // The next piece starts `chunk` bytes further on, so input left unread here would be lost.
    EXPECT_EQ(position, n) << "stopped for input with input left";
    // The last piece has to bring a final status. Without this return the loop would go on forever
    // with empty pieces.
    if (last) {
      ADD_FAILURE() << "still running at the end of the strip";
      return;
    }
  }
}

// Uses a fresh state for each strip. The default piece size is far larger than the hand-made
// strips, so they arrive whole.
FaxRun Decode(TiffFaxCoding coding, uint16_t width, const std::string& bits, size_t chunk = 1 << 20) {
  FaxRun run;
  TiffFaxState s;
  EXPECT_EQ(StartFaxImage(s, coding, width), FaxRunning);
  DecodeStrip(s, Bits(bits), chunk, run);
  return run;
}

std::vector<std::string> Rows(std::initializer_list<const char*> rows) { return {rows.begin(), rows.end()}; }

// The rows are those finished before the end. A damaged strip therefore lists its good rows, and a
// row broken off midway does not appear.
struct Case {
  const char* name;
  TiffFaxCoding coding;
  uint16_t width;
  std::string bits;
  std::vector<std::string> rows;
  TiffFaxStatus status;
};

// One-byte pieces split every code longer than 8 bits, such as the 12-bit EOL, so the decoder must
// resume in the middle of a code.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Whole, and a byte at a time: the same rows and the same end.
    for (size_t chunk : {size_t(1) << 20, size_t(1), size_t(2)}) {
      FaxRun r = Decode(c.coding, c.width, c.bits, chunk);
      EXPECT_EQ(r.rows, c.rows) << c.name << ", input in pieces of " << chunk;
      EXPECT_EQ(r.status, c.status) << c.name << ", input in pieces of " << chunk;
    }
  }
}

// Width 16, a first row white 4, black 8, white 4 (changing elements 4 and
// 12), coded as Group 4: the reference line of the second row.
const std::string kReference = kH + W(4) + B(8) + kV0;
// The horizontal mode covers pixels 0 to 11. The closing V0 refers to the white line above the
// first row, whose next changing element is the row's end at 16, and so fills in the last four
// white pixels.
const char* kReferenceRow = "0000111111110000";

// Each row starts with a white run, so a black row begins with W(0). A row is complete when its
// runs add up to the width, which is why rows can follow each other without an EOL.
TEST(FaxDecoder, Group3OneDimensionalRows) {
  // In the make-up case W(64) is the codes for 64 and 0 and B(130) those for 128 and 2; with W(6)
  // they add up to 200. Zeros too few or too many for a code at the end of a strip count as
  // padding and not as damage.
  RunCases({
      {"EOL before each row, then RTC", FaxGroup3OneD, 8,
       kEol + W(3) + B(2) + W(3) + kEol + W(8) + kEol + kEol + kEol + kEol + kEol + kEol,
       Rows({"00011000", "00000000"}), FaxEndOfData},
      {"fill bits before the EOLs (T4Options bit 2)", FaxGroup3OneD, 8,
       "0000 " + kEol + W(3) + B(2) + W(3) + "0000000 " + kEol + W(0) + B(8) + "00000000 0000 " + kEol + kEol,
       Rows({"00011000", "11111111"}), FaxEndOfData},
      {"rows without EOLs, the strip ending in padding", FaxGroup3OneD, 8, W(3) + B(2) + W(3) + W(8) + "0000000",
       Rows({"00011000", "00000000"}), FaxEndOfData},
      {"a width not a multiple of 8", FaxGroup3OneD, 10, kEol + W(2) + B(7) + W(1), Rows({"0011111110"}),
       FaxEndOfData},
      {"make-up codes of both colours", FaxGroup3OneD, 200, kEol + W(64) + B(130) + W(6),
       {std::string(64, '0') + std::string(130, '1') + std::string(6, '0')}, FaxEndOfData},
      {"a row of 2560 white pixels", FaxGroup3OneD, 2560, kEol + "000000011111 " + W(0),
       {std::string(2560, '0')}, FaxEndOfData},
      {"an empty strip", FaxGroup3OneD, 8, "", {}, FaxEndOfData},
      {"a strip of fill bits only", FaxGroup3OneD, 8, "00000000 00000000 00000000", {}, FaxEndOfData},
  });
}

// The bit after each EOL selects the coding of the row that follows. In the first case the row
// 00011000 has changes at 3 and 5; VR1 moves the first to 4, V0 keeps 5 and another V0 runs to the
// end, giving 00001000. The six tagged EOLs at the close end the data.
TEST(FaxDecoder, Group3TwoDimensionalRows) {
  RunCases({
      {"the tag bit chooses each row's coding", FaxGroup3TwoD, 8,
       kEol1D + W(3) + B(2) + W(3) + kEol2D + kV0 + kV0 + kV0 + kEol2D + kVR1 + kV0 + kV0 + kEol1D + W(8) + kEol1D +
           kEol1D + kEol1D + kEol1D + kEol1D + kEol1D,
       Rows({"00011000", "00011000", "00001000", "00000000"}), FaxEndOfData},
      {"fill bits before the EOLs", FaxGroup3TwoD, 8,
       "000 " + kEol1D + W(3) + B(2) + W(3) + "0000 0000 0000 " + kEol2D + kV0 + kV0 + kV0, Rows({"00011000", "00011000"}),
       FaxEndOfData},
      {"a two-dimensional first row refers to a white line", FaxGroup3TwoD, 8, kEol2D + kH + W(3) + B(2) + kV0,
       Rows({"00011000"}), FaxEndOfData},
  });
}

// Pass mode in a black run, traced: the first row changes at 2, 4, 8 and 10. In the second, V0
// starts black at 2, pass skips the elements 4 and 8 and stays black up to 8, VL1 ends the run at
// 10 - 1 = 9, and V0 fills the rest with white.
TEST(FaxDecoder, Group4ModesAgainstTheReferenceLine) {
  // A row's reference is the row just before it, not the first one. In the case of VR and VL on
  // the black run's end, VR2 moves the end from 12 to 14, and VL3 in the third row counts from 14,
  // giving 11.
  const std::string ref = kReference;
  // Zero-length runs leave the position where it was, so a second horizontal mode can follow in
  // the same row. With W(3) and B(5) that one reaches width 8 exactly, and no further code is
  // needed to finish the row.
  RunCases({
      {"V0 three times repeats the line", FaxGroup4, 16, ref + kV0 + kV0 + kV0, Rows({kReferenceRow, kReferenceRow}),
       FaxEndOfData},
      {"VR1", FaxGroup4, 16, ref + kVR1 + kV0 + kV0, Rows({kReferenceRow, "0000011111110000"}), FaxEndOfData},
      {"VR2", FaxGroup4, 16, ref + kVR2 + kV0 + kV0, Rows({kReferenceRow, "0000001111110000"}), FaxEndOfData},
      {"VR3", FaxGroup4, 16, ref + kVR3 + kV0 + kV0, Rows({kReferenceRow, "0000000111110000"}), FaxEndOfData},
      {"VL1", FaxGroup4, 16, ref + kVL1 + kV0 + kV0, Rows({kReferenceRow, "0001111111110000"}), FaxEndOfData},
      {"VL2", FaxGroup4, 16, ref + kVL2 + kV0 + kV0, Rows({kReferenceRow, "0011111111110000"}), FaxEndOfData},
      {"VL3", FaxGroup4, 16, ref + kVL3 + kV0 + kV0, Rows({kReferenceRow, "0111111111110000"}), FaxEndOfData},
      {"VR and VL on the black run's end", FaxGroup4, 16, ref + kV0 + kVR2 + kV0 + kV0 + kVL3 + kV0,
       Rows({kReferenceRow, "0000111111111100", "0000111111100000"}), FaxEndOfData},
      {"pass mode keeps a0's colour to b2", FaxGroup4, 16, ref + kP + kV0, Rows({kReferenceRow, "0000000000000000"}),
       FaxEndOfData},
      {"pass mode in a black run", FaxGroup4, 16, kH + W(2) + B(2) + kH + W(4) + B(2) + kV0 + kV0 + kP + kVL1 + kV0,
       Rows({"0011000011000000", "0011111110000000"}), FaxEndOfData},
      {"horizontal mode at a row's start", FaxGroup4, 16, ref + kH + W(2) + B(3) + kV0,
       Rows({kReferenceRow, "0011100000000000"}), FaxEndOfData},
      {"horizontal mode in a black run", FaxGroup4, 16, ref + kV0 + kH + B(3) + W(2) + kV0 + kV0,
       Rows({kReferenceRow, "0000111001110000"}), FaxEndOfData},
      {"a row beginning with black", FaxGroup4, 16, kH + W(0) + B(4) + kV0 + kV0 + kV0 + kV0,
       Rows({"1111000000000000", "1111000000000000"}), FaxEndOfData},
      {"runs of length 0 in horizontal mode", FaxGroup4, 8, kH + W(0) + B(0) + kH + W(3) + B(5) + kV0 + kV0,
       Rows({"00011111", "00011111"}), FaxEndOfData},
      {"EOFB ends the data; what follows is not read", FaxGroup4, 16, ref + kEofb + "1111 1111", Rows({kReferenceRow}),
       FaxEndOfData},
      {"a row of 1728 pixels", FaxGroup4, 1728, kH + W(1000) + B(700) + kV0 + kV0 + kV0 + kV0,
       {std::string(1000, '0') + std::string(700, '1') + std::string(28, '0'),
        std::string(1000, '0') + std::string(700, '1') + std::string(28, '0')},
       FaxEndOfData},
  });
}

// Each case breaks one limit, most by the smallest step: runs 3 + 2 + 4 make 9 in a row of 8, and
// VR1 from the end of a white line of 8 points to 9. In the case left of a0, V0 has moved to 4 and
// VL3 then asks for 5 - 3 = 2, which would go backwards.
TEST(FaxDecoder, DamagedStripsEndWithoutOverrun) {
  RunCases({
      {"a one-dimensional run past the row", FaxGroup3OneD, 8, kEol + W(10) + B(6), {}, FaxDamaged},
      {"the sum of a row's runs past the row", FaxGroup3OneD, 8, kEol + W(3) + B(2) + W(4), {}, FaxDamaged},
      {"a make-up code past the row", FaxGroup3OneD, 100, kEol + W(2) + B(128), {}, FaxDamaged},
      {"an EOL inside a row", FaxGroup3OneD, 8, kEol + W(3) + kEol + W(8), {}, FaxDamaged},
      {"a code that is no code (13 bits of 0 after a run)", FaxGroup3OneD, 8, kEol + W(3) + "0000000000000 1", {},
       FaxDamaged},
      {"a row cut short by the end of the strip", FaxGroup3OneD, 8, kEol + W(3) + B(2), {}, FaxDamaged},
      {"a row without its EOL in two-dimensional Group 3", FaxGroup3TwoD, 8, W(8), {}, FaxDamaged},
      {"a horizontal run past the row", FaxGroup4, 8, kH + W(9) + B(0), {}, FaxDamaged},
      {"horizontal runs adding up past the row", FaxGroup4, 8, kH + W(4) + B(5), {}, FaxDamaged},
      {"a vertical mode past the row", FaxGroup4, 8, kVR1, {}, FaxDamaged},
      {"a vertical mode left of a0", FaxGroup4, 8, kH + W(4) + B(1) + kV0 + kV0 + kVL3, Rows({"00001000"}),
       FaxDamaged},
      {"seven 0 bits that are no mode code", FaxGroup4, 16, kReference + "0000000 1111", Rows({kReferenceRow}),
       FaxDamaged},
      {"an extension code (uncompressed mode)", FaxGroup4, 16, kReference + "0000001 111 1111", Rows({kReferenceRow}),
       FaxDamaged},
      {"an EOL inside a two-dimensional row", FaxGroup4, 16, kReference + kV0 + kEol, Rows({kReferenceRow}),
       FaxDamaged},
      {"a horizontal mode cut short", FaxGroup4, 16, kReference + kH + W(4), Rows({kReferenceRow}), FaxDamaged},
  });
}

TEST(FaxDecoder, DamageStaysUntilTheNextStrip) {
  TiffFaxState s;
  ASSERT_EQ(StartFaxImage(s, FaxGroup4, 16), FaxRunning);
  FaxRun first;
  // The first row is whole; the seven zeros that follow match no mode, so the strip ends damaged
  // within its second row.
  DecodeStrip(s, Bits(kReference + "0000000 1"), 1 << 20, first);
  EXPECT_EQ(first.status, FaxDamaged);
  // More input of the same strip is passed over whole.
  const std::string more = Bits(kV0 + kV0 + kV0);
  uint32_t position = 0;
  TiffFaxStatus status = FaxRunning;
  // The piece is not marked as the last, so the status comes from the earlier damage and not from
  // the strip running out.
  EXPECT_FALSE(DecodeFaxRow(s, reinterpret_cast<const uint8_t*>(more.data()), 1, position, false, status));
  EXPECT_EQ(status, FaxDamaged);
  EXPECT_EQ(position, 1u);
  // A new strip starts from a white reference line: V0 V0 V0 would repeat
  // the reference row, but is a white row now.
  FaxRun second;
  // A single V0 makes a whole row only against a white line, whose next changing element is the
  // end at 16. Against the old reference it would stop at 4, and the EOFB would then fall inside a
  // row.
  DecodeStrip(s, Bits(kV0 + kEofb), 1 << 20, second);
  EXPECT_EQ(second.rows, Rows({"0000000000000000"}));
  EXPECT_EQ(second.status, FaxEndOfData);
}

TEST(FaxDecoder, EveryPieceBoundaryGivesTheSameRows) {
  // Rows of every mode, cut into two pieces at every byte.
  const std::string bits = kReference + kVR1 + kV0 + kV0 + kP + kV0 + kH + W(2) + B(3) + kV0 + kVL2 + kVR3 + kV0 + kEofb;
  const std::string data = Bits(bits);
  const FaxRun whole = Decode(FaxGroup4, 16, bits);
  // The fourth row has changes at 2 and 5. In the fifth, VL2 moves the first to 0, VR3 moves the
  // second to 8 and V0 runs to 16, so the row starts with eight black pixels.
  ASSERT_EQ(whole.rows.size(), 5u);
  // The cut runs from 1 to size - 1, so both pieces hold at least one byte.
  for (size_t cut = 1; cut < data.size(); ++cut) {
    TiffFaxState s;
    ASSERT_EQ(StartFaxImage(s, FaxGroup4, 16), FaxRunning);
    FaxRun r;
    StartFaxStrip(s);
    TiffFaxStatus status = FaxRunning;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    uint32_t position = 0;
    // The first piece is passed with `last` false: running out of bytes must then mean waiting,
    // not the end of the strip.
    while (DecodeFaxRow(s, bytes, static_cast<uint32_t>(cut), position, false, status))
      r.rows.push_back(RowText(s.row.data(), 16));
    // The first piece may already hold the EOFB.
    if (status == FaxRunning) {
      EXPECT_EQ(position, cut);
      // The second call gets a pointer that already starts at the cut, so the position counts from
      // 0 again.
      position = 0;
      while (DecodeFaxRow(s, bytes + cut, static_cast<uint32_t>(data.size() - cut), position, true, status))
        r.rows.push_back(RowText(s.row.data(), 16));
    }
    EXPECT_EQ(r.rows, whole.rows) << "cut at " << cut;
    EXPECT_EQ(status, FaxEndOfData) << "cut at " << cut;
  }
}

TEST(FaxDecoder, SetUp) {
  TiffFaxState s;
  // A width of 0 is refused, and the refusal stays in the state: the call below yields no row and
  // reports damage even though nobody looked at the result of the set-up.
  EXPECT_EQ(StartFaxImage(s, FaxGroup4, 0), FaxDamaged);
  TiffFaxStatus status = FaxRunning;
  uint32_t position = 0;
  const uint8_t byte = 0x80;
  EXPECT_FALSE(DecodeFaxRow(s, &byte, 1, position, true, status));
  EXPECT_EQ(status, FaxDamaged);
  // The same state can be set up again after a refusal. 65535 is the widest value of the type;
  // rounded up to bytes it gives 8192, where a sum kept in 16 bits would wrap around.
  EXPECT_EQ(StartFaxImage(s, FaxGroup4, 65535), FaxRunning);
  EXPECT_EQ(s.row.size(), 8192u);
}

TEST(FillOrder, ReversesTheBitsOfEveryByte) {
  std::string bytes = Bits("00000001 11000010 10110000 11111111");
  // Only the bits within a byte change places: 11000010 becomes 01000011, and the bytes keep their
  // order.
  ReverseBitOrder(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  EXPECT_EQ(bytes, Bits("10000000 01000011 00001101 11111111"));
}

// ---- Files written by libtiff's tiffcp and fax2tiff, ImageMagick and PIL ----

using test::Shell;

using test::Q;

// Decodes every strip of a CCITT TIFF file with the decoder set up from its
// tags, in input pieces of `chunk` bytes.
FaxRun DecodeFile(const test::TiffStrips& tiff, size_t chunk) {
  FaxRun all;
  const uint32_t compression = tiff.Tag(259);
  // Tag 259 is Compression, where 4 means Group 4; other values are taken as Group 3. Bit 0 of tag
  // 292, T4Options, then tells two-dimensional from one-dimensional coding.
  const TiffFaxCoding coding = compression == 4 ? FaxGroup4 : (tiff.Tag(292) & 1) ? FaxGroup3TwoD : FaxGroup3OneD;
  TiffFaxState s;
  EXPECT_EQ(StartFaxImage(s, coding, static_cast<uint16_t>(tiff.Width())), FaxRunning);
  for (size_t i = 0; i < tiff.strips.size(); ++i) {
    std::string strip = tiff.strips[i];
    // Tag 266 is FillOrder, 1 when absent. The decoder reads codes from the highest bit down, so
    // strips of order 2 are reversed first, in a copy that leaves the caller's strips alone.
    if (tiff.Tag(266, 1) == 2) ReverseBitOrder(reinterpret_cast<uint8_t*>(strip.data()), strip.size());
    FaxRun r;
    DecodeStrip(s, strip, chunk, r);
    // Rows and status are checked strip by strip, so an error in one strip is reported with its
    // number. The status in `all` is not filled in.
    EXPECT_EQ(r.rows.size(), tiff.RowsOfStrip(i)) << "strip " << i;
    EXPECT_EQ(r.status, FaxEndOfData) << "strip " << i;
    all.packed += r.packed;
    all.rows.insert(all.rows.end(), r.rows.begin(), r.rows.end());
  }
  return all;
}

// The stored samples of a bilevel TIFF as libtiff decodes them: the strips of
// `tiffcp -c none -f msb2lsb`, rows of whole bytes one after the other.
std::string Samples(const test::TempDir& dir, const std::string& tif) {
  // The name is the same on each call and the file is overwritten, so the samples are returned as
  // a string and not read from the file later.
  const std::string none = dir.File("none.tif");
  Shell("tiffcp -c none -f msb2lsb " + Q(tif) + " " + Q(none));
  test::TiffStrips t;
  std::string why;
  EXPECT_TRUE(test::ReadTiffStrips(test::ReadFile(none), t, &why)) << why;
  std::string samples;
  for (const std::string& s : t.strips) samples += s;
  return samples;
}

// The source pictures are made once for the suite and only read by the tests, which write their
// results under other names in the same directory. Those result files are overwritten from one
// case to the next, so each is checked before the next is made.
class FaxFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    const std::string sample = Q(std::string(KESTRAV_EXAMPLES) + "/sample.ppm");
    // The sample picture thresholded (large runs), and scaled to a fax
    // page's width and dithered (short runs, every mode code).
    Shell("ppmtopgm " + sample + " | pgmtopbm -threshold > " + Q(dir_->File("t.pbm")));
    Shell("ppmtopgm " + sample + " | pamscale -width 1728 -height 240 | pgmtopbm > " + Q(dir_->File("d.pbm")));
    // 1725 pixels are 215 bytes and 5 bits, so each row ends in 3 padding bits.
    Shell("ppmtopgm " + sample + " | pamscale -width 1725 -height 97 | pgmtopbm -threshold > " +
          Q(dir_->File("o.pbm")));
    for (const char* name : {"t", "d", "o"})
      Shell("convert " + Q(dir_->File(std::string(name) + ".pbm")) + " -compress None " +
            Q(dir_->File(std::string(name) + "0.tif")));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // Checks the decoder's rows of `tif` against libtiff's.
  static void Check(const std::string& tif, const std::string& what, bool everyPiece = false) {
    test::TiffStrips tiff;
    std::string why;
    ASSERT_TRUE(test::ReadTiffStrips(test::ReadFile(tif), tiff, &why)) << what << ": " << why;
    const std::string expected = Samples(*dir_, tif);
    // Checks the reference itself first: whole-byte rows, as many as the picture is high.
    // Otherwise a short output from tiffcp would look like a decoder error.
    ASSERT_EQ(expected.size(), size_t(FaxRowBytes(static_cast<uint16_t>(tiff.Width()))) * tiff.Height()) << what;
    for (size_t chunk : everyPiece ? std::vector<size_t>{size_t(1) << 20, 1, 5} : std::vector<size_t>{size_t(1) << 20}) {
      FaxRun r = DecodeFile(tiff, chunk);
      // Compared inside EXPECT_TRUE so that a failure does not print the bytes of two whole
      // pictures.
      EXPECT_TRUE(r.packed == expected) << what << ", input in pieces of " << chunk;
    }
  }

  static test::TempDir* dir_;
};

test::TempDir* FaxFiles::dir_ = nullptr;

TEST_F(FaxFiles, TiffcpCompressions) {
  // The -r options set the rows per strip, so the decoder restarts many times within a picture,
  // and -f lsb2msb writes FillOrder 2, which takes DecodeFile through its bit reversal.
  const std::vector<std::string> options = {
      "-c g3",         "-c g3:fill",   "-c g3:2d",          "-c g3:2d:fill",        "-c g4",
      "-c g4 -r 7",    "-c g3:2d -r 5", "-c g4 -f lsb2msb",  "-c g3:2d:fill -f lsb2msb", "-c g3 -f lsb2msb -r 16",
  };
  for (const char* source : {"t0.tif", "d0.tif", "o0.tif"})
    for (const std::string& o : options) {
      const std::string out = dir_->File("cp.tif");
      Shell("tiffcp " + o + " " + Q(dir_->File(source)) + " " + Q(out));
      // Small pieces are tried on just two of the options, one of Group 3 and one of Group 4.
      Check(out, std::string(source) + " tiffcp " + o, o == "-c g3:2d:fill -f lsb2msb" || o == "-c g4");
    }
}

TEST_F(FaxFiles, ImageMagickAndPil) {
  for (const char* source : {"t.pbm", "d.pbm", "o.pbm"}) {
    const std::string in = Q(dir_->File(source));
    for (const char* compress : {"Group4", "Fax"}) {
      const std::string out = dir_->File("im.tif");
      Shell("convert " + in + " -compress " + compress + " " + Q(out));
      Check(out, std::string(source) + " convert -compress " + compress);
    }
    for (const char* compression : {"group3", "group4"}) {
      const std::string out = dir_->File("pil.tif");
      // The file names and the compression reach Python as arguments, so they need no quoting
      // inside the script's text.
      Shell("/usr/bin/python3 -c \"import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], "
            "compression=sys.argv[3])\" " + in + " " + Q(out) + " " + compression);
      Check(out, std::string(source) + " PIL " + compression);
    }
  }
}

TEST_F(FaxFiles, Fax2tiffOfRawFaxData) {
  // Raw fax data: the one strip of tiffcp's Group 3 coding of the dithered
  // page, one- and two-dimensional, read by fax2tiff and written in each of
  // its output codings (by default two-dimensional Group 3, EOLs on byte
  // boundaries, FillOrder 2).
  for (const std::string& input : {std::string("-1"), std::string("-2")}) {
    const std::string cp = dir_->File("raw.tif");
    // 100000 rows per strip is more than the 240 of the page, so it all lands in one strip. The
    // strip's bytes can then stand as raw fax data, without a join between strips.
    Shell("tiffcp -r 100000 " + std::string(input == "-1" ? "-c g3" : "-c g3:2d") + " " + Q(dir_->File("d0.tif")) +
          " " + Q(cp));
    test::TiffStrips t;
    ASSERT_TRUE(test::ReadTiffStrips(test::ReadFile(cp), t));
    ASSERT_EQ(t.strips.size(), 1u);
    test::WriteFile(dir_->File("page.g3"), t.strips[0]);
    for (const std::string output : {"", "-5", "-8", "-p", "-m", "-5 -p -m"}) {
      const std::string out = dir_->File("fax.tif");
      // Raw data has no tags, so the width of 1728 and the bit order have to be given on the
      // command line.
      Shell("fax2tiff -M " + input + " -X 1728 " + output + " -o " + Q(out) + " " + Q(dir_->File("page.g3")));
      Check(out, "fax2tiff " + input + " " + output, output.empty());
      // The same rows as the page coded.
      EXPECT_EQ(Samples(*dir_, out), Samples(*dir_, dir_->File("d0.tif"))) << "fax2tiff " << input << " " << output;
    }
  }
}

}  // namespace
}  // namespace kestrav
