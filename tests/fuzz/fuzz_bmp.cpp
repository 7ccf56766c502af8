// Fuzz harness of the BMP reader.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrav::fuzz::RunReaderOnBytes(data, size, [](const kestrav::ReaderArgs& a) { return kestrav::ReadBmp(a); });
  return 0;
}
