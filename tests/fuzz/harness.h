// Shared body of the reader fuzz harnesses: runs a reader over an in-memory
// file with a few option sets, writing the document to a scratch stream.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/common.h"
#include "readers/reader.h"

namespace kestrav::fuzz {

template <typename Reader>
void RunReaderOnBytes(const uint8_t* data, size_t size, Reader reader) {
  static const struct {
    FilterType filter;
    uint16_t colourFlags;
    uint16_t outputFlags;
  } kOptions[] = {
      {Hex, Gray, 0},
      {Lzw, Colour | kInvertFlag, kBinaryFlag},
      {Rle, Colour, 0},
      {Fax, Gray | kInvertFlag, kLevel2OnlyFlag},
  };
  for (const auto& o : kOptions) {
    FILE* in = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::tmpfile();
    FILE* out = std::fopen("/dev/null", "wb");
    if (in && out) {
      RunCounters counters;
      ReaderArgs args;
      args.in = in;
      args.out = out;
      args.title = "fuzz.ps";
      args.filter = o.filter;
      args.colourFlags = o.colourFlags;
      args.outputFlags = o.outputFlags;
      args.counters = &counters;
      reader(args);
    }
    if (in) std::fclose(in);
    if (out) std::fclose(out);
  }
}

}  // namespace kestrav::fuzz
