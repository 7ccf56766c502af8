#include <csignal>

#include "driver/run.h"

int main(int argc, char** argv) {
  // A reader of the document's pipe that goes away is a write failure the run
  // reports, not a signal that kills it silently.
  std::signal(SIGPIPE, SIG_IGN);
  return kestrav::ExitStatusOf(kestrav::RunKestrav(argc, argv));
}
