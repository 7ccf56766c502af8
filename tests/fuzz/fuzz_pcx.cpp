// Fuzz harness of the PCX reader: any bytes, a few option sets.
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrav::fuzz::RunReaderOnBytes(data, size, kestrav::ReadPcx);
  return 0;
}
