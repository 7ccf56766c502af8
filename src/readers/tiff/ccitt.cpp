#include "readers/tiff/ccitt.h"

#include <cstring>

#include "encode/t4_codes.h"

namespace kestrav {

namespace {

constexpr uint16_t kMaxCodeLength = 13;

// Direct lookup of every code by colour, length and last 8 bits: the run
// length, or -1 where no code has those bits. Built at compile time from the
// T.4 codes the fax encoder writes; a code longer than 8 bits begins with 0
// bits, so its value fits in 8 bits and with its length identifies it.
struct MhTable {
  int16_t runs[2][kMaxCodeLength + 1][256];

  constexpr MhTable() : runs{} {
    for (auto& colour : runs)
      for (auto& length : colour)
        for (auto& entry : length) entry = -1;
    for (const T4Code& c : kT4Codes) {
      runs[1][c.whiteLength][c.white] = static_cast<int16_t>(c.run);
      runs[0][c.blackLength][c.black] = static_cast<int16_t>(c.run);
    }
  }
};

constexpr MhTable kMhTable;

static_assert(kT4CodeCount == 104, "64 terminating and 40 make-up codes");
static_assert(kMhTable.runs[1][4][0x8] == 3 && kMhTable.runs[0][2][0x3] == 2, "white 3 is 1000, black 2 is 11");
static_assert(kMhTable.runs[1][12][0x1F] == 2560 && kMhTable.runs[0][12][0x1F] == 2560,
              "extended make-up code 2560 in both colours");

constexpr uint8_t kWhite = 1;

// Appends a run and moves on in the row; true when the run completed the row
// (the partial byte is then written and the next row starts with white).
bool ApplyRun(MhDecoderState& s, uint8_t* out, uint32_t& written, uint16_t run, uint16_t width) {
  PutRun(s, out, written, s.colour, run);
  if (run < 64) s.colour ^= 1;
  s.rowPixels = static_cast<uint16_t>(s.rowPixels + run);
  if (s.rowPixels == width && run < 64) {
    s.rowPixels = 0;
    s.colour = kWhite;
    if (s.partialCount != 0) {
      out[written++] = s.partialByte;
      s.partialByte = 0;
      s.partialCount = 0;
    }
    return true;
  }
  return false;
}

// Room a run needs in the output: the whole bytes it completes and the byte
// that may end the row.
uint32_t RoomFor(const MhDecoderState& s, uint16_t run) { return (uint32_t(s.partialCount) + run) / 8 + 1; }

}  // namespace

int16_t LookupMhCode(uint8_t code, uint16_t length, uint8_t colour) {
  if (length == 12 && code == 0) return MhEndOfData;
  if (colour == kWhite) {
    if (length < 4 || length == 10) return MhNotYet;
    if (length > 12) return MhInvalidWhite;
  } else {
    if (length < 2) return MhNotYet;
    if (length > 13) return MhInvalidBlack;
  }
  int16_t run = kMhTable.runs[colour ? 1 : 0][length][code];
  return run < 0 ? int16_t(MhNotYet) : run;
}

void PutRun(MhDecoderState& s, uint8_t* out, uint32_t& written, uint8_t colour, uint16_t run) {
  const unsigned fillByte = colour ? 0xFFu : 0x00u;
  const unsigned p = s.partialCount;
  const unsigned freeBits = 8 - p;
  if (p + run >= 16) {
    out[written++] = static_cast<uint8_t>(s.partialByte | (fillByte & (0xFFu >> p)));
    unsigned rest = run - freeBits;
    unsigned whole = rest / 8;
    std::memset(out + written, static_cast<int>(fillByte), whole);
    written += whole;
    unsigned left = rest % 8;
    s.partialByte = static_cast<uint8_t>(fillByte & ~(0xFFu >> left));
    s.partialCount = static_cast<uint8_t>(left);
  } else if (run < freeBits) {
    unsigned mask = (0xFFu >> p) & ~(0xFFu >> (p + run));
    s.partialByte = static_cast<uint8_t>(s.partialByte | (fillByte & mask));
    s.partialCount = static_cast<uint8_t>(p + run);
  } else {
    out[written++] = static_cast<uint8_t>(s.partialByte | (fillByte & (0xFFu >> p)));
    unsigned left = run - freeBits;
    s.partialByte = static_cast<uint8_t>(fillByte & ~(0xFFu >> left));
    s.partialCount = static_cast<uint8_t>(left);
  }
}

uint32_t DecodeMhData(MhDecoderState& s, const uint8_t* input, uint8_t* out, uint16_t capacity,
                      uint16_t fill, uint16_t& position, uint16_t width, MhStatus& status) {
  if (fill == 0 || width == 0) return 0;
  if (capacity < kMhMinCapacity) {
    // No block this small is ever used; refuse it rather than overrun it.
    status = MhDataEnded;
    position = fill;
    return 0;
  }
  uint32_t written = 0;

  if (s.runPending) {
    s.runPending = false;
    if (ApplyRun(s, out, written, s.pendingRun, width)) s.bitsLeft = 0;
  }

  for (;;) {
    if (s.bitsLeft == 0) {
      if (position >= fill) break;
      s.currentByte = input[position++];
      s.bitsLeft = 8;
    }
    --s.bitsLeft;
    const uint8_t bit = (s.currentByte >> s.bitsLeft) & 1u;

    if (s.codeLength == 0)
      s.code = bit;
    else
      s.code = static_cast<uint8_t>((s.code << 1) | bit);
    if (s.codeLength < 64) ++s.codeLength;  // saturates on a code that never ends

    const int16_t found = LookupMhCode(s.code, s.codeLength, s.colour);
    if (found == MhNotYet) continue;
    if (found < 0) {
      // End of data or an invalid code; the rest of the byte is not used.
      // After an invalid code the code is kept, so every later bit is refused
      // the same way: the rest of this input is passed over in one call.
      status = found == MhEndOfData ? MhDataEnded : found == MhInvalidBlack ? MhBadBlackCode : MhBadWhiteCode;
      s.bitsLeft = 0;
      if (found != MhEndOfData) position = fill;
      return written;
    }

    const uint16_t run = static_cast<uint16_t>(found);
    s.codeLength = 0;
    if (written + RoomFor(s, run) > capacity) {
      s.runPending = true;
      s.pendingRun = run;
      return written;
    }
    if (ApplyRun(s, out, written, run, width)) s.bitsLeft = 0;  // the rest of the byte is fill
  }
  return written;
}

}  // namespace kestrav
