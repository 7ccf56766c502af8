// Fuzz harness of the PNG reader: the bytes as a whole file, and the same
// bytes after a 3-byte prefix through the entry point for a PNG inside
// another file.
#include <cstdio>

#include "fuzz/harness.h"
#include "readers/png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrav::fuzz::RunReaderOnBytes(data, size, kestrav::ReadPng);
  if (size > 3)
    kestrav::fuzz::RunReaderOnBytes(data, size, [size](const kestrav::ReaderArgs& a) {
      return kestrav::ReadPngAt(a, 3, static_cast<uint32_t>(size - 3));
    });
  return 0;
}
