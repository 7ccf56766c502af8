#include "driver/run.h"

int main(int argc, char** argv) {
  // The result is a signed 16-bit code; the host passes its low byte on
  // (-21 becomes 235).
  return kestrav::RunKestrav(argc, argv) & 0xFF;
}
