// CCITT Group 3 one-dimensional Modified Huffman encoder.
#pragma once

#include <cstdint>

#include "base/common.h"

namespace kestrav {

// Kept between the calls of one stream (a row may span calls); the finishing
// call zeroes it.
struct FaxState {
  bool white = true;       // colour of the current run
  uint16_t run = 0;        // pixels of the current run not yet coded (below 2560 between bytes)
  uint16_t bytesDone = 0;  // bytes of the current row consumed so far
  uint32_t bits = 0;       // pending bits, in the low `pending` bits
  uint16_t pending = 0;    // 0-7 between calls
};

// EncodeData: codes `count` bytes of rows `rowBytes` long, 8 pixels a byte,
// most significant bit first, 1 bits white; every row starts with a white run
// and rows are neither byte-aligned nor separated by end-of-line codes.
// `count` or `rowBytes` 0 writes nothing. EncodeFinish (source, count and
// rowBytes ignored): codes the run of a row left incomplete, appends twelve 0
// bits and the last partial byte. Returns the number of bytes written to
// `dest`.
uint32_t FaxEncode(FaxState& state, const uint8_t* source, uint8_t* dest, uint32_t count,
                   uint16_t rowBytes, EncodeMode mode);

// The loops FaxEncode chooses from by what the processor has; each makes the
// same bytes. FaxEncodeWith runs the one named and sets `written` (the tests
// run each): false, with nothing written, when this processor or build lacks
// it.
enum class FaxLoop : uint8_t { Plain, Bits };
bool FaxEncodeWith(FaxLoop loop, FaxState& state, const uint8_t* source, uint8_t* dest, uint32_t count,
                   uint16_t rowBytes, EncodeMode mode, uint32_t& written);

// Largest output of one data call for `count` input bytes, whatever the row
// length, and of the finishing call.
uint32_t FaxMaxOutput(uint32_t count);

}  // namespace kestrav
