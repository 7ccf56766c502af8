// Decoder of TIFF Compressions 3 and 4: CCITT Group 3 rows (T.4), one- or
// two-dimensional, and Group 4 rows (T.6). It produces one row at a time,
// 1 bit per pixel, most significant bit first, padded with 0 bits to a whole
// byte. A 0 bit is a pixel of a run the codes call white, a 1 bit one of a
// run they call black: the samples as the file stores them, which
// PhotometricInterpretation 0 shows as white 0 and black 1, and
// PhotometricInterpretation 1 the other way round.
//
// Group 3 rows may be preceded by an EOL code (eleven 0 bits or more, then a
// 1: so the fill bits that T4Options bit 2 puts before each EOL to end it on a
// byte boundary are read like any other). In two-dimensional Group 3
// (T4Options bit 0) every row begins with an EOL and a tag bit, 1 for a
// one-dimensional row and 0 for a two-dimensional one. Two EOLs with no row
// between them (RTC), an EOL before a Group 4 row (EOFB), or a strip whose
// input ends between rows, end the data.
//
// The decoder is bounded: every run is checked against the row, and an
// invalid code, a run past the row, an EOL inside a row, an extension code
// (uncompressed mode) or a row cut short by the end of the strip ends the
// strip with FaxDamaged; the rest of the input given is then passed over.
#pragma once

#include <cstdint>

#include "base/buffer.h"

namespace kestrav {

enum TiffFaxCoding : uint8_t {
  FaxGroup3OneD = 0,  // Compression 3, T4Options bit 0 clear
  FaxGroup3TwoD = 1,  // Compression 3, T4Options bit 0 set
  FaxGroup4 = 2,      // Compression 4
};

// The status word shared with the caller.
enum TiffFaxStatus : int16_t {
  FaxRunning = 0,     // decoding goes on
  FaxEndOfData = 1,   // RTC, EOFB, or the strip's input ended between rows
  FaxDamaged = 2,     // the strip cannot be decoded further
  FaxNoMemory = -1,   // the row buffers could not be allocated
};

// Where the decoder is between calls (whole codes are read at a time, so a
// call always stops between two codes).
enum TiffFaxPhase : uint8_t {
  FaxRowStart = 0,   // before a row: an EOL or the row's first code
  FaxFill = 1,       // inside an EOL: eleven 0 bits read, more 0 bits or the 1 to come
  FaxTag = 2,        // after an EOL of two-dimensional Group 3: the tag bit
  FaxRow1D = 3,      // a one-dimensional row: run-length codes
  FaxRow2D = 4,      // a two-dimensional row: a mode code
  FaxHorizontal = 5, // the two run lengths of a horizontal mode code
};

struct TiffFaxState {
  TiffFaxCoding coding = FaxGroup3OneD;
  uint16_t width = 0;
  TiffFaxStatus status = FaxRunning;  // FaxEndOfData and FaxDamaged stay until the next strip
  // The row being decoded, FaxRowBytes(width) bytes; complete when a call
  // returns true, and kept until the next call.
  ByteBuffer row;
  // The changing elements of the reference line and of the coding line: two
  // lists of width + 4 entries, each the pixel where the colour changes,
  // strictly increasing and below the width, followed on the reference line
  // by three entries equal to the width.
  ByteBuffer lines;
  bool codingIsSecond = false;  // the coding line is the second list
  uint32_t codingCount = 0;     // changing elements of the coding line so far

  // Bits read but not used, the next one highest, 0 below the last.
  uint32_t bits = 0;
  uint8_t bitCount = 0;

  TiffFaxPhase phase = FaxRowStart;
  bool rowReady = false;    // the last call completed the row
  uint8_t eols = 0;         // EOLs read since the last row (saturates at 2)
  bool nextTwoD = false;    // the tag bit after the last EOL asked for a two-dimensional row
  uint8_t colour = 0;       // colour of a0 and of the run being decoded: 0 white, 1 black
  int32_t a0 = -1;          // -1 at the start of a row, before its first pixel
  uint32_t referenceIndex = 0;  // first reference entry to the right of a0
  uint32_t run = 0;         // make-up lengths read for the run being decoded
  uint8_t runsLeft = 0;     // run lengths still to come in horizontal mode
};

// Bytes of an output row.
constexpr uint32_t FaxRowBytes(uint16_t width) { return (uint32_t(width) + 7) / 8; }

// Sets the decoder up for an image of `width` pixels (1 or more), allocating
// its buffers, and starts the first strip. Returns FaxRunning, or FaxNoMemory
// (FaxDamaged for a width of 0).
TiffFaxStatus StartFaxImage(TiffFaxState& state, TiffFaxCoding coding, uint16_t width);

// Starts a strip: the reference line all white, no bits held, the status
// FaxRunning.
void StartFaxStrip(TiffFaxState& state);

// Decodes from input[position .. fill) on, advancing `position`; true when
// state.row holds a complete row. False with the status FaxRunning when the
// input is used up in the middle of a row or before one: the caller calls
// again with the next input of the strip. `stripEnds` says that no input of
// this strip follows input[fill - 1]: the last codes are then decoded with the
// bits there are. `status` receives the decoder's status.
bool DecodeFaxRow(TiffFaxState& state, const uint8_t* input, uint32_t fill, uint32_t& position, bool stripEnds,
                  TiffFaxStatus& status);

}  // namespace kestrav
