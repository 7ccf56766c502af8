#include "driver/run.h"

int main(int argc, char** argv) {
  return kestrav::ExitStatusOf(kestrav::RunKestrav(argc, argv));
}
