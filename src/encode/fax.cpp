#include "encode/fax.h"

namespace kestrav {

uint32_t FaxEncode(FaxState&, const uint8_t*, uint8_t*, uint32_t, uint16_t, EncodeMode) { return 0; }
uint32_t FaxMaxOutput(uint32_t count) { return count * 5 + 8; }

}  // namespace kestrav
