// Test support: bytes written the way a reader of the test sees them. Byte
// lists as hexadecimal ("80 10 6A"), bit patterns as strings ("0101 1100",
// most significant bit first, the last byte filled with 0 bits), repeats and
// joins, and deterministic pseudo-random bytes.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace kestrav::test {

using Bytes = std::vector<uint8_t>;

// "80 10 6A" -> {0x80, 0x10, 0x6A}; other characters are ignored.
inline Bytes FromHex(const std::string& text) {
  Bytes out;
  int digits = 0;
  uint8_t value = 0;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) continue;
    const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
    value = static_cast<uint8_t>(value << 4 | d);
    if (++digits == 2) {
      out.push_back(value);
      digits = 0;
      value = 0;
    }
  }
  return out;
}

// The same bytes in a string: "03 41 00 00" -> "\x03\x41\x00\x00".
inline std::string HexBytes(const std::string& text) {
  const Bytes b = FromHex(text);
  return std::string(b.begin(), b.end());
}

// {0x80, 0x10} -> "80 10".
inline std::string ToHex(const Bytes& bytes) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
    if (i) out += ' ';
    out += buf;
  }
  return out;
}

// "0101 1100 1" -> {0x5C, 0x80}: bits most significant first, other
// characters ignored, the last byte filled with 0 bits.
inline Bytes FromBits(const std::string& text) {
  Bytes out;
  int n = 0;
  uint8_t value = 0;
  for (char c : text) {
    if (c != '0' && c != '1') continue;
    value = static_cast<uint8_t>(value << 1 | (c - '0'));
    if (++n == 8) {
      out.push_back(value);
      n = 0;
      value = 0;
    }
  }
  if (n) out.push_back(static_cast<uint8_t>(value << (8 - n)));
  return out;
}

// The same bytes in a string.
inline std::string Bits(const std::string& text) {
  const Bytes b = FromBits(text);
  return std::string(b.begin(), b.end());
}

inline Bytes V(const std::string& bytes) { return Bytes(bytes.begin(), bytes.end()); }

inline Bytes Repeat(const Bytes& piece, size_t times) {
  Bytes out;
  for (size_t i = 0; i < times; ++i) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

inline Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// `n` pseudo-random bytes, the same for the same seed.
inline Bytes Noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

}  // namespace kestrav::test
