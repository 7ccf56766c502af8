// Fuzz harness of the ICO reader.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrav::fuzz::RunReaderOnBytes(data, size, [](const kestrav::ReaderArgs& a) {
    uint16_t count = 0;
    return kestrav::ReadIco(a, count);
  });
  return 0;
}
