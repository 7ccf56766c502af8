// The bit packer of the LZW encoder: codes of up to 32 bits go most
// significant bit first into a 64-bit register that is written to the output
// four bytes at a time. Between calls the encoder
// keeps the 0-7 bits of a byte not yet complete.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace kestrav {

struct BitPacker {
  uint64_t acc = 0;  // the pending bits, left-aligned
  uint32_t used = 0; // how many, below 32 between codes
  uint8_t* out;

  // Takes over `bits` (the low `pending` bits, pending 0-7) kept from the
  // call before.
  BitPacker(uint8_t* dest, uint32_t bits, uint32_t pending)
      : acc(pending ? uint64_t(bits) << (64 - pending) : 0), used(pending), out(dest) {}

  void Put(uint32_t value, uint32_t width) {
    used += width;
    acc |= uint64_t(value) << (64 - used);
    if (used >= 32) {
      uint32_t word = static_cast<uint32_t>(acc >> 32);
      if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
      std::memcpy(out, &word, 4);
      out += 4;
      acc <<= 32;
      used -= 32;
    }
  }

  // Put without a branch on a full word: the register's top word is stored
  // every time and the output advances only when it is full, so the output
  // needs 4 bytes of room past the last byte it ends with.
  void PutStoring(uint32_t value, uint32_t width) {
    used += width;
    acc |= uint64_t(value) << (64 - used);
    uint32_t word = static_cast<uint32_t>(acc >> 32);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
    std::memcpy(out, &word, 4);
    const uint32_t full = used >= 32 ? 1 : 0;
    out += 4 * full;
    acc <<= 32 * full;
    used -= 32 * full;
  }

  // Writes the complete bytes and hands back the 0-7 bits left, in the low
  // bits of `bits`.
  void Save(uint32_t& bits, uint32_t& pending) {
    while (used >= 8) {
      *out++ = static_cast<uint8_t>(acc >> 56);
      acc <<= 8;
      used -= 8;
    }
    bits = used ? static_cast<uint32_t>(acc >> (64 - used)) : 0;
    pending = used;
  }

  // Writes every pending bit, the last byte filled with 0 bits.
  void Flush() {
    while (used > 0) {
      *out++ = static_cast<uint8_t>(acc >> 56);
      acc <<= 8;
      used = used > 8 ? used - 8 : 0;
    }
  }
};

}  // namespace kestrav
