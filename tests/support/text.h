// Test support: whether a text holds a piece, as an assertion result that
// shows the piece and the text (the start of a long one) either way, so that
// EXPECT_TRUE(Contains(output, "All done")) and EXPECT_FALSE(...) say what
// was looked for and where.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace kestrav::test {

inline std::string Shown(const std::string& text) {
  constexpr size_t kShown = 2000;
  if (text.size() <= kShown) return "\"" + text + "\"";
  return "\"" + text.substr(0, kShown) + "\"... (" + std::to_string(text.size()) + " bytes)";
}

inline testing::AssertionResult Contains(const std::string& text, const std::string& piece) {
  const size_t at = text.find(piece);
  if (at == std::string::npos)
    return testing::AssertionFailure() << Shown(piece) << " is not in " << Shown(text);
  return testing::AssertionSuccess() << Shown(piece) << " is at offset " << at << " of " << Shown(text);
}

inline testing::AssertionResult Contains(const std::string& text, char piece) {
  return Contains(text, std::string(1, piece));
}

}  // namespace kestrav::test
