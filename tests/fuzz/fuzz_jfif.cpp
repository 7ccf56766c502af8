// Fuzz harness of the JFIF reader: any bytes, a few option sets.
#include "fuzz/harness.h"
#include "readers/jfif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrav::fuzz::LowerJpegMemoryLimit();
  kestrav::fuzz::RunReaderOnBytes(data, size, kestrav::ReadJfif);
  return 0;
}
