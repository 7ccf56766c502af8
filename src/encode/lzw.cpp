#include "encode/lzw.h"

namespace kestrav {

int32_t LzwEncode(LzwState&, const uint8_t*, uint8_t*, uint32_t, EncodeMode) { return 0; }
uint32_t LzwMaxOutput(uint32_t count) { return count * 2 + 16; }

}  // namespace kestrav
