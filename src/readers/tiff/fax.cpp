#include "readers/tiff/fax.h"

#include <cstring>

#include "readers/tiff/ccitt.h"

namespace kestrav {

namespace {

constexpr uint8_t kWhite = 0;
constexpr uint8_t kBlack = 1;

// ---- Run-length codes ----

constexpr int kRunPeek = 13;  // bits of the longest code
constexpr int16_t kNoCode = -1;

struct RunEntry {
  int16_t run = kNoCode;  // run length, or kNoCode
  uint8_t length = 0;     // bits of the code
};

// The code at the head of `peek` (the next 13 bits), looked up one length at
// a time in the Modified Huffman decoder's table of the T.4 codes. An EOL,
// twelve 0 bits or a code that grows too long is no code here.
RunEntry LookupRun(uint32_t peek, uint8_t colour) {
  for (uint16_t length = 1; length <= kRunPeek; ++length) {
    const auto code = static_cast<uint8_t>(peek >> (kRunPeek - length));
    const int16_t run = LookupMhCode(code, length, colour == kWhite ? 1 : 0);
    if (run >= 0) return {run, static_cast<uint8_t>(length)};
    if (run != MhNotYet) break;
  }
  return {};
}

// ---- Mode codes of two-dimensional rows: a lookup of the next 7 bits ----

constexpr int kModePeek = 7;

enum ModeKind : uint8_t { NoMode = 0, Pass, Horizontal, Vertical, Extension };

struct ModeCode {
  const char* bits;
  ModeKind kind;
  int8_t offset;  // a1 - b1 of a vertical mode
};

constexpr ModeCode kModeCodes[] = {
    {"1", Vertical, 0},         {"011", Vertical, 1},     {"000011", Vertical, 2}, {"0000011", Vertical, 3},
    {"010", Vertical, -1},      {"000010", Vertical, -2}, {"0000010", Vertical, -3},
    {"001", Horizontal, 0},     {"0001", Pass, 0},
    {"0000001", Extension, 0},  // followed by three bits naming the extension
};

struct ModeEntry {
  ModeKind kind = NoMode;
  int8_t offset = 0;
  uint8_t length = 0;
};

struct ModeTable {
  ModeEntry entries[1 << kModePeek];

  constexpr ModeTable() : entries{} {
    for (const ModeCode& c : kModeCodes) {
      unsigned value = 0, length = 0;
      for (; c.bits[length] != '\0'; ++length) value = (value << 1) | unsigned(c.bits[length] - '0');
      const unsigned free = kModePeek - length;
      for (unsigned low = 0; low < (1u << free); ++low) entries[(value << free) | low] = {c.kind, c.offset, uint8_t(length)};
    }
  }
};

constexpr ModeTable kModeTable;

static_assert(kModeTable.entries[0x40].kind == Vertical && kModeTable.entries[0x40].length == 1, "V0 is 1");
static_assert(kModeTable.entries[0x08].kind == Pass && kModeTable.entries[0x08].length == 4, "P is 0001");
static_assert(kModeTable.entries[0x02].offset == -3 && kModeTable.entries[0x03].offset == 3, "VL3 0000010, VR3 0000011");
static_assert(kModeTable.entries[0x00].kind == NoMode, "seven 0 bits begin no mode code");

// ---- The state's lists and bits ----

uint32_t* ListBase(TiffFaxState& s) { return reinterpret_cast<uint32_t*>(s.lines.data()); }
uint32_t ListSize(const TiffFaxState& s) { return uint32_t(s.width) + 4; }
uint32_t* CodingLine(TiffFaxState& s) { return ListBase(s) + (s.codingIsSecond ? ListSize(s) : 0); }
uint32_t* ReferenceLine(TiffFaxState& s) { return ListBase(s) + (s.codingIsSecond ? 0 : ListSize(s)); }

void Load(TiffFaxState& s, const uint8_t* input, uint32_t fill, uint32_t& position) {
  while (s.bitCount <= 24 && position < fill) {
    s.bits |= uint32_t(input[position++]) << (24 - s.bitCount);
    s.bitCount = static_cast<uint8_t>(s.bitCount + 8);
  }
}

uint32_t Peek(const TiffFaxState& s, int n) { return s.bits >> (32 - n); }

void Consume(TiffFaxState& s, unsigned n) {
  s.bits <<= n;  // n is at most 13
  s.bitCount = static_cast<uint8_t>(s.bitCount - n);
}

// Sets the pixels [from, to) of the row to 1.
void SetBits(uint8_t* row, uint32_t from, uint32_t to) {
  if (from >= to) return;
  uint32_t first = from / 8, last = (to - 1) / 8;
  const uint8_t head = static_cast<uint8_t>(0xFFu >> (from % 8));
  const uint8_t tail = static_cast<uint8_t>(0xFFu << (7 - (to - 1) % 8));
  if (first == last) {
    row[first] |= head & tail;
    return;
  }
  row[first] |= head;
  if (last > first + 1) std::memset(row + first + 1, 0xFF, last - first - 1);
  row[last] |= tail;
}

// Records a changing element of the coding line; a change where the last one
// was undoes it (a run of length 0), so the list stays strictly increasing.
void AddChange(TiffFaxState& s, uint32_t at) {
  if (at >= s.width) return;
  uint32_t* line = CodingLine(s);
  if (s.codingCount > 0 && line[s.codingCount - 1] == at)
    --s.codingCount;
  else
    line[s.codingCount++] = at;
}

uint32_t Start(const TiffFaxState& s) { return s.a0 < 0 ? 0u : uint32_t(s.a0); }

// Paints the run from a0 to `to` in a0's colour and moves a0 there.
void PaintTo(TiffFaxState& s, uint32_t to) {
  if (s.colour == kBlack) SetBits(s.row.data(), Start(s), to);
  s.a0 = static_cast<int32_t>(to);
}

// b1 (and b2): the first changing element of the reference line to the
// right of a0 whose new colour is the opposite of a0's, and the next one.
// Entries of even index change to black. a0 is below the width here, and the
// three entries equal to the width after the list keep both in bounds.
void FindB1(TiffFaxState& s, uint32_t& b1, uint32_t& b2) {
  const uint32_t* ref = ReferenceLine(s);
  while (int32_t(ref[s.referenceIndex]) <= s.a0) ++s.referenceIndex;
  uint32_t i = s.referenceIndex;
  if ((i & 1u) != s.colour) ++i;
  b1 = ref[i];
  b2 = ref[i + 1];
}

void BeginRow(TiffFaxState& s) {
  std::memset(s.row.data(), 0, FaxRowBytes(s.width));
  s.rowReady = false;
  s.codingCount = 0;
  s.colour = kWhite;
  s.a0 = -1;
  s.referenceIndex = 0;
  s.run = 0;
  s.runsLeft = 0;
  s.phase = FaxRowStart;
}

// The row is complete: its changing elements become the reference line.
void EndRow(TiffFaxState& s) {
  uint32_t* line = CodingLine(s);
  for (int k = 0; k < 3; ++k) line[s.codingCount + k] = s.width;
  s.codingIsSecond = !s.codingIsSecond;
  s.rowReady = true;
  s.eols = 0;
  s.phase = FaxRowStart;
}

enum Step { Going, NeedInput, Stop };

Step Fail(TiffFaxState& s, TiffFaxStatus status) {
  s.status = status;
  return Stop;
}

// One run-length code of a one-dimensional row or of horizontal mode. Going
// when a code was used; a terminating code ends the run.
Step RunCode(TiffFaxState& s, bool more, bool& runEnded) {
  runEnded = false;
  const RunEntry e = LookupRun(Peek(s, kRunPeek), s.colour);
  if (e.length == 0 || e.length > s.bitCount) {
    if (more && s.bitCount < kRunPeek) return NeedInput;
    return Fail(s, FaxDamaged);  // no code (an EOL inside the row, say), or the strip cut short
  }
  Consume(s, e.length);
  const uint32_t end = Start(s) + s.run + uint32_t(e.run);
  if (end > s.width) return Fail(s, FaxDamaged);  // the run goes past the row
  if (e.run >= 64) {
    s.run += uint32_t(e.run);
    return Going;
  }
  PaintTo(s, end);
  AddChange(s, end);
  s.colour ^= 1u;
  s.run = 0;
  runEnded = true;
  return Going;
}

Step ModeCodeStep(TiffFaxState& s, bool more) {
  const ModeEntry& e = kModeTable.entries[Peek(s, kModePeek)];
  if (e.length == 0 || e.length > s.bitCount) {
    if (more && s.bitCount < kModePeek) return NeedInput;
    return Fail(s, FaxDamaged);  // seven 0 bits (a premature EOL or no code), or the strip cut short
  }
  if (e.kind == Extension) return Fail(s, FaxDamaged);  // uncompressed mode is not read
  Consume(s, e.length);
  uint32_t b1 = 0, b2 = 0;
  switch (e.kind) {
    case Pass:
      FindB1(s, b1, b2);
      PaintTo(s, b2);
      break;
    case Horizontal:
      s.a0 = static_cast<int32_t>(Start(s));
      s.run = 0;
      s.runsLeft = 2;
      s.phase = FaxHorizontal;
      return Going;
    default: {
      FindB1(s, b1, b2);
      const int32_t a1 = int32_t(b1) + e.offset;
      if (a1 < int32_t(Start(s)) || a1 > int32_t(s.width)) return Fail(s, FaxDamaged);
      PaintTo(s, uint32_t(a1));
      AddChange(s, uint32_t(a1));
      s.colour ^= 1u;
      break;
    }
  }
  if (s.a0 >= int32_t(s.width)) EndRow(s);
  return Going;
}

// Before a row: EOLs and their fill bits, or the row's first code.
Step RowStartStep(TiffFaxState& s, bool more) {
  if (s.bitCount < 11) {
    if (more) return NeedInput;
    // The strip ends: 0 bits left are padding.
    if (s.bitCount == 0 || Peek(s, s.bitCount) == 0) return Fail(s, FaxEndOfData);
  } else if (Peek(s, 11) == 0) {
    Consume(s, 11);
    s.phase = FaxFill;
    return Going;
  }
  bool twoD = s.coding == FaxGroup4;
  if (s.coding == FaxGroup3TwoD) {
    if (s.eols == 0) return Fail(s, FaxDamaged);  // a row without its EOL and tag bit
    twoD = s.nextTwoD;
  }
  s.phase = twoD ? FaxRow2D : FaxRow1D;
  return Going;
}

Step FillStep(TiffFaxState& s, bool more) {
  while (s.bitCount > 0 && Peek(s, 1) == 0) Consume(s, 1);
  if (s.bitCount == 0) return more ? NeedInput : Fail(s, FaxEndOfData);
  Consume(s, 1);
  if (s.eols < 2) ++s.eols;
  if (s.coding == FaxGroup4 || s.eols == 2) return Fail(s, FaxEndOfData);  // EOFB, RTC
  s.phase = s.coding == FaxGroup3TwoD ? FaxTag : FaxRowStart;
  return Going;
}

}  // namespace

TiffFaxStatus StartFaxImage(TiffFaxState& s, TiffFaxCoding coding, uint16_t width) {
  s.coding = coding;
  s.width = width;
  if (width == 0) {
    s.status = FaxDamaged;
    return s.status;
  }
  if (!s.row.Allocate(FaxRowBytes(width)) || !s.lines.Allocate(size_t(ListSize(s)) * 2 * sizeof(uint32_t))) {
    s.row.Release();
    s.lines.Release();
    s.status = FaxNoMemory;
    return s.status;
  }
  StartFaxStrip(s);
  return s.status;
}

void StartFaxStrip(TiffFaxState& s) {
  if (s.lines.empty()) return;  // not set up: the status stays
  s.status = FaxRunning;
  s.bits = 0;
  s.bitCount = 0;
  s.eols = 0;
  s.nextTwoD = false;
  uint32_t* ref = ReferenceLine(s);
  for (int k = 0; k < 3; ++k) ref[k] = s.width;
  BeginRow(s);
}

bool DecodeFaxRow(TiffFaxState& s, const uint8_t* input, uint32_t fill, uint32_t& position, bool stripEnds,
                  TiffFaxStatus& status) {
  if (s.status != FaxRunning) {
    if (s.status == FaxDamaged) position = fill;
    status = s.status;
    return false;
  }
  if (s.rowReady) BeginRow(s);
  for (;;) {
    Load(s, input, fill, position);
    const bool more = position < fill || !stripEnds;
    Step step = Going;
    bool runEnded = false;
    switch (s.phase) {
      case FaxRowStart: step = RowStartStep(s, more); break;
      case FaxFill: step = FillStep(s, more); break;
      case FaxTag:
        if (s.bitCount == 0) {
          step = more ? NeedInput : Fail(s, FaxEndOfData);
          break;
        }
        s.nextTwoD = Peek(s, 1) == 0;
        Consume(s, 1);
        s.phase = FaxRowStart;
        break;
      case FaxRow1D:
        step = RunCode(s, more, runEnded);
        if (step == Going && runEnded && s.a0 == int32_t(s.width)) EndRow(s);
        break;
      case FaxRow2D: step = ModeCodeStep(s, more); break;
      case FaxHorizontal:
        step = RunCode(s, more, runEnded);
        if (step == Going && runEnded && --s.runsLeft == 0) {
          s.phase = FaxRow2D;
          if (s.a0 >= int32_t(s.width)) EndRow(s);
        }
        break;
    }
    if (s.rowReady) {
      status = s.status;
      return true;
    }
    if (step == NeedInput) {
      status = s.status;
      return false;
    }
    if (step == Stop) {
      if (s.status == FaxDamaged) position = fill;
      status = s.status;
      return false;
    }
  }
}

}  // namespace kestrav
