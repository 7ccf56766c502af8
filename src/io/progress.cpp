#include "io/progress.h"

#include <cstdio>

#include "io/console.h"

namespace kestrav {

void PrintProgress(uint32_t counter, double percentage) {
  if (!ProgressShown()) return;
  std::fprintf(MessageStream(), "%s%3.0f%%\r", (counter & 1) ? "\\" : "/", percentage);
}

}  // namespace kestrav
