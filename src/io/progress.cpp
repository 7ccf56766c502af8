#include "io/progress.h"

#include <cmath>
#include <cstdio>

#include "io/console.h"

namespace kestrav {

namespace {

// What the progress line last showed. Printing it for every row costs more
// than coding a row of a bilevel page.
struct ProgressState {
  bool any = false;
  uint32_t counter = 0;  // of the last call, printed or not
  double percent = 0;    // the whole percentage last printed
};
ProgressState progressState;

}  // namespace

void PrintProgress(uint32_t counter, double percentage) {
  if (!ProgressShown()) return;
  ProgressState& p = progressState;
  // "%3.0f" rounds to the nearest whole number, halves to even, as nearbyint.
  const double percent = std::nearbyint(percentage);
  const bool newLoop = !p.any || counter <= p.counter;
  p.any = true;
  p.counter = counter;
  if (!newLoop && percent == p.percent) return;
  p.percent = percent;
  std::fprintf(MessageStream(), "%s%3.0f%%\r", (counter & 1) ? "\\" : "/", percentage);
}

}  // namespace kestrav
