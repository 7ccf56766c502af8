// Test support of the driver tests: the texts every run prints and a small
// picture to convert.
#pragma once

#include <string>

#include "driver/messages.h"

namespace kestrav::test {

inline const std::string kHint = "For Help /h,?\n";

inline std::string Titles() { return TitleLine(0) + "\n" + TitleLine(1) + "\n"; }

// A binary PGM whose pixels are (x * 7 + y * 13) & 0xFF.
inline std::string Pgm(int width, int height) {
  std::string bytes = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bytes += static_cast<char>((x * 7 + y * 13) & 0xFF);
  return bytes;
}

inline bool StartsWith(const std::string& s, const std::string& head) { return s.rfind(head, 0) == 0; }

inline bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace kestrav::test
