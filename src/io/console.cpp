/*
 * Holds two process-wide settings, the message stream and the progress flag, behind accessors, and
 * cleans names for printing.
 */
#include "io/console.h"

namespace kestrav {

namespace {

FILE* gMessages = nullptr;  // nullptr: standard output
bool gProgressShown = false;

}  // namespace

FILE* MessageStream() { return gMessages != nullptr ? gMessages : stdout; }

void SetMessageStream(FILE* to) { gMessages = to; }

bool ProgressShown() { return gProgressShown; }

void SetProgressShown(bool shown) { gProgressShown = shown; }

std::string PrintableName(const char* name) {
  std::string s = name != nullptr ? name : "";
  for (char& c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up stay as they are; compared as signed char they would be negative and
    // become "?".
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return s;
}

}  // namespace kestrav
