// The filter table: for every data filter of the command line, its encoder,
// the largest output one call can make, the nominal growth the one-piece size
// test assumes, and the start the encoder needs. The row output path asks only
// this table; a new filter adds a row here, its command-line name and its
// data-source text. This folder includes only base/.
#pragma once

#include <cstdint>

#include "base/common.h"
#include "encode/ascii85.h"
#include "encode/fax.h"
#include "encode/lzw.h"
#include "encode/runlength.h"

namespace kestrav {

// The encoders' state, one set per conversion.
struct EncoderStates {
  Ascii85State a85;
  RunLengthState rle;
  LzwState lzw;
  FaxState fax;
};

// Bytes kept in front of the encoder output for the ASCII85 stage's carry.
constexpr uint32_t kA85CarryReserve = 3;

struct FilterInfo {
  // Encodes `count` bytes (EncodeData) or flushes (EncodeFinish) into dest and
  // returns the bytes made; faxRowBytes is the image row length. Null for the
  // ASCIIHex filter, whose text the row output writes itself.
  uint32_t (*encode)(EncoderStates& e, const uint8_t* data, uint8_t* dest, uint16_t count, uint16_t faxRowBytes,
                     EncodeMode mode);
  // Largest output of one call for `count` input bytes.
  uint32_t (*maxOutput)(uint32_t count);
  // Nominal growth of a piece: numerator / denominator.
  uint32_t growthNumerator;
  uint32_t growthDenominator;
  // Started once before the first piece; false when it could not be. Null
  // when the encoder needs no start.
  bool (*start)(EncoderStates& e);
  // A large picture's encoding and writing may go to threads of their own
  // (the row worker, the document stream's writer). Not for Fax: its encoder
  // codes a row in less time than handing the row and the document's blocks
  // to other threads costs, so the program is faster on one thread.
  bool threads;
};

// The row of a filter.
const FilterInfo& FilterOf(FilterType filter);

// A piece of `rowLength` bytes scaled by the filter's nominal growth, in
// 64 bits (nothing wraps).
inline uint64_t NominalOutput(FilterType filter, uint64_t rowLength) {
  const FilterInfo& f = FilterOf(filter);
  return rowLength * f.growthNumerator / f.growthDenominator;
}

}  // namespace kestrav
