#include "driver/run.h"

namespace kestrav {

int RunKestrav(int, char**) { return 1; }

}  // namespace kestrav
