// The progress line the row loops print: a backslash for an odd counter, "/"
// for an even one, then the percentage rounded to whole percent and a carriage
// return. Printed only on a terminal, and there only when the whole
// percentage differs from the one last printed, or at the first call of a row
// loop (a counter not above the one of the call before).
#pragma once

#include <cstdint>

namespace kestrav {

void PrintProgress(uint32_t counter, double percentage);

}  // namespace kestrav
