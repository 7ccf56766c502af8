// The row output path: every reader sends its sample bytes through SendRow,
// which encodes them with the chosen filter, passes them through the ASCII85
// stage unless the output is binary, writes them and keeps the run counters;
// FinishRows ends the data. The first write the output refuses (a full disk,
// a file size limit) is remembered: from then on nothing more is written and
// SendRow answers false, so that the reader's row loop ends at once.
//
// Once a picture has sent `workerStart` image bytes, the encoding and the
// writing move to a second thread (the row worker), so that a large picture
// is read and converted on one processor while it is encoded and written on
// another; a filter's output that goes through the ASCII85 stage takes a
// third (the ASCII85 worker) for that stage and the writing. The worker is
// given the very pieces SendRow was given, in order, so the document is the
// same byte for byte. SendRow then copies each piece into a batch and hands
// full batches over (a few at a time); a write the output refuses is seen by
// SendRow a few batches later, and nothing after it is written. FinishRows, ReleaseBuffers and the row
// output's end first wait until the worker has written every piece it was
// given, so whatever the reader writes after them follows the rows.
//
// The buffers belong to the RowOutput and free themselves with it. The
// filter's rules come from encode/filters.h; the rest of the reader services
// live beside it (input.h, pixels.h, palette.h, describe.h, progress.h). This
// folder includes only base/ and encode/.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "encode/filters.h"
#include "base/buffer.h"
#include "base/handoff.h"
#include "base/common.h"

namespace kestrav {

// The buffers of one conversion, allocated by SetupBuffers and freed with the
// row output (or earlier by ReleaseBuffers).
struct ConversionBuffers {
  ByteBuffer input;   // the reader's input buffer (NextInputWindow)
  ByteBuffer work;    // an optional work buffer of the reader
  ByteBuffer encode;  // encoder output after the ASCII85 carry reserve (kA85CarryReserve)
  ByteBuffer a85;     // ASCII85 output
};

// Image bytes a picture sends before its encoding moves to the row worker:
// small pictures never start a thread. kNoRowWorker keeps every picture on
// the reader's thread.
constexpr uint64_t kRowWorkerStart = uint64_t(256) << 10;
constexpr uint64_t kNoRowWorker = UINT64_MAX;

// The row worker's batches of pieces (base/handoff.h).
constexpr uint32_t kRowBatchBytes = 128 * 1024;

// Everything the row output path keeps for one conversion.
struct RowOutput {
  RowOutput(FILE* out, FilterType filter, bool binary, RunCounters& counters,
            uint64_t workerStart = kRowWorkerStart)
      : out(out), filter(filter), binary(binary), counters(counters), workerStart(workerStart) {}
  // The worker holds on to its row output: it stays where it was made.
  RowOutput(const RowOutput&) = delete;
  RowOutput& operator=(const RowOutput&) = delete;

  FILE* out;
  FilterType filter;
  bool binary;
  RunCounters& counters;
  uint16_t hexColumn = 0;    // bytes on the current ASCIIHex line
  uint16_t faxRowBytes = 0;  // image row length the Fax encoder codes by (SetupBuffers)
  uint64_t sentBytes = 0;    // image bytes sent so far (SendRow)
  bool writeFailed = false;  // the output refused a write; nothing more goes out
  ConversionBuffers buffers;
  EncoderStates encoders;
  uint64_t workerStart;  // image bytes sent before the row worker starts
  // The ASCII85 worker, behind the row worker when the filter's output goes
  // through the ASCII85 stage: encoded pieces go over as their 16-bit length,
  // kA85CarryReserve bytes of room and their bytes.
  std::unique_ptr<Handoff> a85Worker;
  // The row worker: pieces go over as their 16-bit length (host order) and
  // their bytes. Last, so that it ends (having written its rows, to the
  // ASCII85 worker too) before that worker and the buffers and the encoder
  // states they use go.
  std::unique_ptr<Handoff> worker;
};

// Allocates the input buffer (inputSize, 0 = none), the work buffer
// (workSize, 0 = none) and the encode and ASCII85 buffers for pieces of up to
// `rowLength` bytes, and records the image row length the Fax encoder codes by
// (faxRowBytes; 0 takes rowLength). Returns 0, -1 (no memory) or -19 (one
// piece would need a buffer of more than 65535 bytes with this filter); on
// failure every buffer is released. Starts the LZW encoder.
ResultCode SetupBuffers(RowOutput& ro, uint16_t inputSize, uint32_t rowLength, uint16_t workSize,
                        uint16_t faxRowBytes = 0);

// Frees every buffer before the row output itself goes (after the row
// worker has written its rows).
void ReleaseBuffers(RowOutput& ro);

// Encodes and writes `count` bytes of image data. Returns false once the
// output has refused a write (this one or an earlier one, the document header
// included): the reader stops sending rows.
bool SendRow(RowOutput& ro, const uint8_t* data, uint16_t count);

// True once the output has refused a write.
bool OutputFailed(RowOutput& ro);

// After the last row: waits for the row worker's rows, then flushes the
// encoder and the ASCII85 stage and writes the end-of-data marks (nothing
// after a refused write).
void FinishRows(RowOutput& ro);

// Filler stands in for the rows a picture cut short is missing; a picture
// whose data ended before its first row was complete has nothing to print.
// Both helpers return -5 (truncated, nothing written) when fewer image bytes
// than one row were sent, 1 (the EOF warning) after the filler, or -4 when
// the filler block could not be allocated. After a refused write they write
// nothing and return 1.

// Writes rows fromRow up to (not including) toRow of filler (byte 0), each
// `rowBytes` long, with a progress line each.
ResultCode EmitFillerRows(RowOutput& ro, uint16_t fromRow, uint16_t toRow, uint16_t rowBytes);

// Writes total - done filler bytes in pieces of at most `chunk`, advancing
// `done`. A row is the image row length given to SetupBuffers.
ResultCode EmitFillerBytes(RowOutput& ro, uint32_t total, uint32_t& done, uint16_t chunk);

}  // namespace kestrav
