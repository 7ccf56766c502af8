#include "encode/ascii85.h"

namespace kestrav {

uint32_t Ascii85Encode(Ascii85State&, uint8_t*, uint8_t*, uint32_t, EncodeMode) { return 0; }
uint32_t Ascii85MaxOutput(uint32_t count) { return count + count / 4 + 8 + (count / 16) + 8; }

}  // namespace kestrav
