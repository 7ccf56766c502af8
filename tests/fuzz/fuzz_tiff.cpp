// Fuzz harness of the TIFF reader.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrav::fuzz::RunReaderOnBytes(data, size, [](const kestrav::ReaderArgs& a) {
    int16_t tagFailed = 0;
    return kestrav::ReadTiff(a, tagFailed);
  });
  return 0;
}
