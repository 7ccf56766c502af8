// Fuzz harness of the TIFF reader.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrav::fuzz::RunReaderOnBytes(data, size, kestrav::ReadTiff);
  return 0;
}
