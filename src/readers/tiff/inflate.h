// Decoder of TIFF Compressions 8 and 32946 (Deflate): each strip is one zlib
// stream, decoded through zlib's inflate a piece of input at a time into
// rows of a fixed length. The rows are the bytes as stored: undoing a
// predictor is the caller's.
#pragma once

#include <cstdint>
#include <memory>

#include "base/buffer.h"

namespace kestrav {

// The status word shared with the caller.
enum TiffInflateStatus : int16_t {
  InflateRunning = 0,   // decoding goes on
  InflateEndOfData = 1, // the strip's stream ended
  InflateDamaged = 2,   // not a zlib stream, invalid compressed data or a wrong check value
  InflateCutShort = 3,  // the strip's input ended before its stream did
  InflateNoMemory = -1, // zlib's state or the row could not be allocated
};

// zlib's stream, released with inflateEnd.
struct InflateStream;
struct InflateStreamDeleter {
  void operator()(InflateStream* stream) const;
};

struct TiffInflateState {
  std::unique_ptr<InflateStream, InflateStreamDeleter> stream;
  TiffInflateStatus status = InflateRunning;  // all but InflateRunning stay until the next strip
  // The row being decoded; complete when a call returns true, and kept
  // until the next call.
  ByteBuffer row;
  uint32_t rowBytes = 0;
  uint32_t rowFill = 0;  // bytes of the row decoded so far
  bool rowReady = false;
};

// Sets the decoder up for rows of `rowBytes` bytes (1 or more) and starts the
// first strip. Returns InflateRunning, or InflateNoMemory (InflateDamaged for
// rows of 0 bytes).
TiffInflateStatus StartInflateImage(TiffInflateState& state, uint32_t rowBytes);

// Starts a strip: a new stream, no row bytes held, the status InflateRunning
// (InflateNoMemory when zlib cannot set up).
TiffInflateStatus StartInflateStrip(TiffInflateState& state);

// Decodes from input[position .. fill) on, advancing `position`; true when
// state.row holds a complete row (the status may then already be
// InflateEndOfData: the stream ended with that row). False with the status
// InflateRunning when the input is used up: the caller calls again with the
// next input of the strip. `stripEnds` says that no input of this strip
// follows input[fill - 1]. After the stream's end the rest of the strip is
// not read; after damage the rest of the input given is passed over.
bool InflateRow(TiffInflateState& state, const uint8_t* input, uint32_t fill, uint32_t& position, bool stripEnds,
                TiffInflateStatus& status);

}  // namespace kestrav
