#include "io/progress.h"

#include <cstdio>

namespace kestrav {

void PrintProgress(uint32_t counter, double percentage) {
  std::printf("%s%3.0f%%\r", (counter & 1) ? "\\" : "/", percentage);
}

}  // namespace kestrav
