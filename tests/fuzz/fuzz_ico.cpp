// Fuzz harness of the ICO reader. A file of several icons is also converted
// with /n=2, so that a chosen entry other than the first is exercised.
#include <cstdio>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrav::fuzz::RunReaderOnBytes(data, size, [](const kestrav::ReaderArgs& a) {
    kestrav::ResultCode r = kestrav::ReadIco(a);
    if (r != kestrav::rc::SeveralIcons) return r;
    kestrav::ReaderArgs second = a;
    second.outputFlags = static_cast<uint16_t>(a.outputFlags | (2u << kestrav::kIconShift));
    std::rewind(second.in);
    return kestrav::ResultCode(kestrav::ReadIco(second));
  });
  return 0;
}
