// Decoder of TIFF Compression 2: CCITT one-dimensional Modified Huffman data
// as TIFF stores it (rows of alternating white and black runs beginning with
// white, each row starting on a byte boundary, no EOL codes). The output is a
// bilevel image, 1 bit per pixel, white 1 and black 0, most significant bit
// first, each row padded to a whole byte with 0 bits.
#pragma once

#include <cstdint>

#include "base/common.h"

namespace kestrav {

// Results of LookupMhCode besides a run length (0 .. 2560).
enum MhLookup : int16_t {
  MhNotYet = -1,        // collect another bit
  MhEndOfData = -2,     // twelve bits whose last eight are 0
  MhInvalidBlack = -3,  // a black code grew past 13 bits
  MhInvalidWhite = -4,  // a white code grew past 12 bits
};

// Decoder state, kept between calls for the whole conversion; codes, runs
// and rows may span input buffers and output blocks.
struct MhDecoderState {
  uint8_t colour = 1;        // colour of the run being decoded: 1 white, 0 black
  uint8_t code = 0;          // last 8 bits of the code being collected
  uint16_t codeLength = 0;   // bits collected for the current code
  uint16_t rowPixels = 0;    // pixels of the current row produced so far
  uint8_t partialByte = 0;   // output bits not yet forming a byte, from the top down
  uint8_t partialCount = 0;  // bits held in partialByte, 0 to 7
  // A call can stop in the middle of an input byte when the output block has
  // no room for the run just decoded: the run is kept here and the byte's
  // unused bits below, and the next call goes on with them.
  uint8_t currentByte = 0;
  uint8_t bitsLeft = 0;      // unused low bits of currentByte
  bool runPending = false;
  uint16_t pendingRun = 0;
};

// The smallest output block the decoder works with: the longest run (2560
// pixels) behind up to 7 pending bits, plus the byte that ends a row.
constexpr uint16_t kMhMinCapacity = 322;

// Looks up the code of `length` bits whose last 8 bits are `code`, for white
// (colour 1) or black (colour 0): the run length, or an MhLookup value.
int16_t LookupMhCode(uint8_t code, uint16_t length, uint8_t colour);

// Appends `run` pixels of `colour` to the output at out[written], advancing
// `written`. The caller makes sure there is room: (partialCount + run) / 8
// bytes.
void PutRun(MhDecoderState& state, uint8_t* out, uint32_t& written, uint8_t colour, uint16_t run);

// True when the state holds work that needs no more input (a run waiting for
// room, or bits of a byte not yet decoded).
inline bool MhHasPendingWork(const MhDecoderState& state) {
  return state.runPending || state.bitsLeft != 0;
}

// What a call of the Modified Huffman decoder ended with.
enum MhStatus : int16_t {
  MhRunning = 0,       // decoding goes on; the caller sets it before the first call
  MhDataEnded = 2,     // the end-of-data code (or a block too small to decode into)
  MhBadBlackCode = 3,  // no black code matches
  MhBadWhiteCode = 4,  // no white code matches
};

// Decodes input[position .. fill) into out (capacity bytes, at least
// kMhMinCapacity), advancing `position`; returns the bytes written. After an
// invalid code the rest of the input is consumed.
uint32_t DecodeMhData(MhDecoderState& state, const uint8_t* input, uint8_t* out, uint16_t capacity,
                      uint16_t fill, uint16_t& position, uint16_t width, MhStatus& status);

}  // namespace kestrav
