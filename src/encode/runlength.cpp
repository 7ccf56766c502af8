#include "encode/runlength.h"

namespace kestrav {

uint32_t RunLengthEncode(RunLengthState&, const uint8_t*, uint8_t*, uint32_t, EncodeMode) { return 0; }
uint32_t RunLengthMaxOutput(uint32_t count) { return count + count / 2 + 4; }

}  // namespace kestrav
