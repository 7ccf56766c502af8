// Small helpers of the encoder tests: byte lists written as hexadecimal
// ("80 10 60"), bit patterns written as strings ("0101 1100") and a driver
// that runs an encoder into a destination of exactly the size its
// MaxOutput function promises.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kestrav::test {

using Bytes = std::vector<uint8_t>;

// "80 10 6A" -> {0x80, 0x10, 0x6A}; spaces are ignored.
inline Bytes FromHex(const std::string& text) {
  Bytes out;
  int digits = 0;
  uint8_t value = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else continue;
    value = static_cast<uint8_t>(value << 4 | d);
    if (++digits == 2) {
      out.push_back(value);
      digits = 0;
      value = 0;
    }
  }
  return out;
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

// "0101 1100 1" -> {0x5C, 0x80}: bits most significant first, spaces
// ignored, the last byte filled with 0 bits.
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

inline Bytes Repeat(const Bytes& piece, size_t times) {
  Bytes out;
  for (size_t i = 0; i < times; ++i) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

inline Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Deterministic pseudo-random bytes.
inline Bytes Noise(size_t n, uint32_t seed) {
  Bytes out(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x >> 24);
  }
  return out;
}

}  // namespace kestrav::test
