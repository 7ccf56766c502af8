// The row output path: every reader sends its sample bytes through EmitRow,
// which encodes them with the chosen filter, passes them through the ASCII85
// stage unless the output is binary, writes them and keeps the run counters.
#pragma once

#include <cstdint>
#include <cstdio>

#include "encode/ascii85.h"
#include "encode/fax.h"
#include "encode/lzw.h"
#include "encode/runlength.h"
#include "base/buffer.h"
#include "base/common.h"

namespace kestrav {

// The buffers of one conversion, owned by the reader between SetupBuffers and
// ReleaseBuffers.
struct ConversionBuffers {
  ByteBuffer input;   // the reader's input buffer (NextInputWindow)
  ByteBuffer second;  // an optional work buffer of the reader
  ByteBuffer encode;  // encoder output from byte 3 on; bytes 0-2 are the ASCII85 reserve
  ByteBuffer a85;     // ASCII85 output
};

// The encoders' state, one set per conversion.
struct EncoderStates {
  Ascii85State a85;
  RunLengthState rle;
  LzwState lzw;
  FaxState fax;
};

// Everything the row output path keeps for one conversion.
struct RowOutput {
  RowOutput(FILE* out, FilterType filter, bool binary, RunCounters& counters)
      : out(out), filter(filter), binary(binary), counters(counters) {}

  FILE* out;
  FilterType filter;
  bool binary;
  RunCounters& counters;
  uint16_t hexColumn = 0;  // bytes on the current ASCIIHex line
  ConversionBuffers buffers;
  EncoderStates encoders;
};

// Allocates the input buffer (inputSize, 0 = none), the second buffer
// (secondSize, 0 = none) and the encode and ASCII85 buffers for rows of up to
// `rowLength` bytes. Returns 0, -1 (no memory) or -19 (one row would need a
// buffer of more than 65535 bytes with this filter); on failure every buffer
// is released. Starts the LZW encoder.
ResultCode SetupBuffers(RowOutput& ro, uint16_t inputSize, uint32_t rowLength, uint16_t secondSize);

// Frees the input, encode and ASCII85 buffers, and the second buffer when
// releaseSecond is set.
void ReleaseBuffers(RowOutput& ro, bool releaseSecond);

// Data: encodes and writes `count` bytes (rowBytes is the image row length,
// used by the Fax encoder). Finish: flushes the encoder and the ASCII85 stage
// and writes the end-of-data marks.
void EmitRow(RowOutput& ro, const uint8_t* data, uint16_t count, uint16_t rowBytes, EmitMode mode);

// Writes rows fromRow up to (not including) toRow of filler (byte 0), each
// `rowBytes` long, with a progress line each. Returns 1 (the EOF warning), or
// -4 when the filler block could not be allocated.
ResultCode EmitFillerRows(RowOutput& ro, uint16_t fromRow, uint16_t toRow, uint16_t rowBytes,
                          uint16_t faxRowBytes);

// Writes total - done filler bytes in pieces of at most `chunk`, advancing
// `done`. Returns 1, or -4 when the block could not be allocated.
ResultCode EmitFillerBytes(RowOutput& ro, uint32_t total, uint32_t& done, uint16_t chunk,
                           uint16_t faxRowBytes);

}  // namespace kestrav
