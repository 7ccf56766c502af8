// The entry point's run sequence: command line, files, reader chain, report.
#pragma once

namespace kestrav {

// Runs one conversion and returns the 16-bit result that becomes the exit
// status (the host keeps its low byte).
int RunKestrav(int argc, char** argv);

}  // namespace kestrav
