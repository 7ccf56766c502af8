#include "ps/datasource.h"

namespace kestrav {

void WriteDataSource(FILE*, FilterType, bool, bool, ImageKind, uint16_t, uint32_t) {}
void WriteHexDataSource(FILE*, bool, uint32_t) {}

}  // namespace kestrav
