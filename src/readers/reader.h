// The common entry of every image reader. A reader that does not recognise the
// file seeks it back to offset 0 and returns -21 without writing anything.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/common.h"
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
  RunCounters* counters = nullptr;  // the run's byte counters (kept by EmitRow)
};

// The document parameters every reader takes from its arguments: filter,
// output flags, output file, title and EPS flag. The reader fills in the
// picture (row order, size, bits, palette, kind).
inline PsImageParams DocumentParams(const ReaderArgs& args) {
  PsImageParams p;
  p.filter = args.filter;
  p.outputFlags = args.outputFlags;
  p.out = args.out;
  p.title = args.title;
  p.eps = args.eps;
  return p;
}

ResultCode ReadPcx(const ReaderArgs& args);
ResultCode ReadGif(const ReaderArgs& args);
ResultCode ReadBmp(const ReaderArgs& args);
// iconCount receives the number of icons when the result is -20.
ResultCode ReadIco(const ReaderArgs& args, uint16_t& iconCount);
ResultCode ReadJfif(const ReaderArgs& args);
ResultCode ReadPnm(const ReaderArgs& args);
// tagFailed is set when the reader fails on a tag; the result is then the tag number.
ResultCode ReadTiff(const ReaderArgs& args, int16_t& tagFailed);
ResultCode ReadTga(const ReaderArgs& args);

}  // namespace kestrav
