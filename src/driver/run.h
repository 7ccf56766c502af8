// The entry point's run sequence: command line, files, reader chain, report.
// The chain is a plain array of reader functions; each returns one
// ReaderResult, which the outcome carries to the report.
#pragma once

#include <cstdint>
#include <cstdio>

#include "driver/options.h"
#include "base/common.h"
#include "readers/reader.h"

namespace kestrav {

// What one conversion ended with, as the report needs it.
struct RunOutcome {
  ReaderResult reader;      // the result, with the ICO reader's icon count or the TIFF reader's refused tag
  RunCounters counters;
  uint32_t startTime = 0;   // whole seconds, when timing is on
  uint32_t endTime = 0;
  bool writeFailed = false; // the output stream reported an error or failed to close
};

// Offers the input to the readers in their fixed order (PCX, GIF, BMP, ICO,
// JFIF, PBM/PGM/PPM, TIFF, TGA), each only while the ones before it declined
// with -21, and returns the last result.
ReaderResult RunReaderChain(const ReaderArgs& args);

// True when the output is deleted: an error result, a refused TIFF tag, or a
// code outside the message table.
bool ConversionFailed(const RunOutcome& outcome);

// Prints the one result message and the statistics lines to `to` and returns
// the run's 16-bit result.
int ReportOutcome(FILE* to, const ConversionOptions& options, const RunOutcome& outcome);

// Runs one conversion and returns the 16-bit result that becomes the exit
// status (the host keeps its low byte).
int RunKestrav(int argc, char** argv);

// The process exit status for a run's result: its low byte (-21 becomes
// 235), except that a failure whose low byte is 0 (a refused TIFF tag 256 or
// 512) exits with 1 rather than with the status of success.
int ExitStatusOf(int result);

}  // namespace kestrav
