// Test support: the data encodings a file is converted with, for
// parameterised reader tests (each encoding a test of its own).
#pragma once

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace kestrav::test {

struct Encoding {
  std::string name;
  std::vector<std::string> options;
};

inline void PrintTo(const Encoding& e, std::ostream* os) { *os << e.name; }

inline const Encoding kEncodings[] = {
    {"Hex", {"/zHEX"}}, {"Rle", {"/zRLE"}}, {"Lzw", {"/zLZW"}}, {"Fax", {"/zFAX"}}, {"A85", {"/zA85"}}};
inline const Encoding kBinaryEncodings[] = {
    {"RleBinary", {"/zRLE", "/b"}}, {"LzwBinary", {"/zLZW", "/b"}}, {"FaxBinary", {"/zFAX", "/b"}}};

// The option sets a file is converted with for one encoding: the encoding
// itself and, for ASCIIHex, the encoding with /i as well.
inline std::vector<std::vector<std::string>> OptionSetsFor(const std::vector<std::string>& encoding) {
  std::vector<std::vector<std::string>> sets = {encoding};
  if (!encoding.empty() && encoding.front() == "/zHEX") {
    sets.push_back(encoding);
    sets.back().push_back("/i");
  }
  return sets;
}

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<std::tuple<Case, Encoding>>& i) {
  return std::get<0>(i.param).name + "_" + std::get<1>(i.param).name;
}

}  // namespace kestrav::test
