// The progress line the row loops print: a backslash for an odd counter, "/"
// for an even one, then the percentage rounded to whole percent and a carriage return.
#pragma once

#include <cstdint>

namespace kestrav {

void PrintProgress(uint32_t counter, double percentage);

}  // namespace kestrav
