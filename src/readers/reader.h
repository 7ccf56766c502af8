// The frame every image reader follows, and the helpers that spell it once.
//
// A reader is one function `ReaderResult ReadXxx(const ReaderArgs&)`:
//   1. recognise the file by its signature, or return DeclineFile(args)
//      (which rewinds the file for the next reader; nothing is written);
//   2. parse and judge the header, print the description line;
//   3. write the document header through a ReaderDocument (doc.WriteHeader),
//      then the palette (WritePalette);
//   4. set up the row output (ReaderRowOutput, SetupBuffers with the Fax row
//      length given once), send the rows (SendRow), the filler that makes up
//      for missing data (EmitFillerRows / EmitFillerBytes), then FinishRows;
//      the row loop ends when SendRow answers false (the output refused a
//      write), and the filler helpers refuse a picture with no complete row;
//   5. return doc.Close(result): the trailer goes out when the document is
//      kept. The buffers free themselves with the row output.
// The pixel rules the readers share live in io/pixels.h.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/common.h"
#include "io/row_output.h"
#include "ps/document.h"

namespace kestrav {

struct ReaderArgs {
  FILE* in = nullptr;        // opened for binary reading, at its start
  FILE* out = nullptr;       // the output document
  const char* title = "";    // the output path, written as the document title
  FilterType filter = Hex;
  uint16_t colourFlags = Gray;
  uint16_t outputFlags = 0;
  uint16_t eps = 0;
  RunCounters* counters = nullptr;  // the run's byte counters (kept by the row output)
  uint64_t rowWorkerStart = kRowWorkerStart;  // image bytes before the encoding takes its own thread
};

// What a reader ends with. It converts from and to its result code, so that a
// reader returns a plain code and a caller that wants only the code reads it.
struct ReaderResult {
  ReaderResult(ResultCode r = rc::NotMine) : result(r) {}
  operator ResultCode() const { return result; }

  ResultCode result = rc::NotMine;
  uint16_t iconCount = 0;  // ICO with -20: the number of icons in the file
  int16_t tagFailed = 0;   // TIFF: set when the reader fails on a tag, whose number is the result
};

using ReaderFunction = ReaderResult (*)(const ReaderArgs& args);

// Step 1's refusal: the file goes back to offset 0 with a clear error state,
// and the result is -21.
ReaderResult DeclineFile(const ReaderArgs& args);

// The document parameters every reader takes from its arguments: filter,
// output flags, output file, title and EPS flag. The reader fills in the
// picture (row order, size, bits, palette, kind).
PsImageParams DocumentParams(const ReaderArgs& args);

// The row output of one conversion, writing to the reader's output.
RowOutput ReaderRowOutput(const ReaderArgs& args);

// The document of one conversion: the header once the reader has judged the
// picture, and Close on the way out, which writes the trailer when a header
// went out and the result keeps the document (0 or a warning) and the output
// has taken every write. An error never gets a trailer: its document is
// deleted, as is one whose output refused a write.
struct ReaderDocument {
  explicit ReaderDocument(const ReaderArgs& a) : args(a) {}

  void WriteHeader(const PsImageParams& params);
  ReaderResult Close(ReaderResult result);

  const ReaderArgs& args;
  bool headerWritten = false;
};

ReaderResult ReadPcx(const ReaderArgs& args);
ReaderResult ReadGif(const ReaderArgs& args);
ReaderResult ReadBmp(const ReaderArgs& args);
ReaderResult ReadIco(const ReaderArgs& args);
ReaderResult ReadJfif(const ReaderArgs& args);
ReaderResult ReadPng(const ReaderArgs& args);
ReaderResult ReadPnm(const ReaderArgs& args);
ReaderResult ReadTiff(const ReaderArgs& args);
ReaderResult ReadTga(const ReaderArgs& args);

}  // namespace kestrav
