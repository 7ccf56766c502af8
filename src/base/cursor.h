// A bounds-checked reader of little- and big-endian fields over a byte span.
// Reading past the end yields 0 and clears ok(), so a header parser can take
// all its fields and test once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kestrav {

class ByteCursor {
 public:
  ByteCursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool ok() const { return ok_; }
  size_t position() const { return pos_; }
  size_t remaining() const { return pos_ <= size_ ? size_ - pos_ : 0; }
  void Seek(size_t pos) {
    if (pos > size_) ok_ = false;
    pos_ = pos;
  }
  void Skip(size_t n) { Seek(pos_ + n); }

  uint8_t U8() { return Have(1) ? data_[pos_++] : 0; }
  uint16_t U16LE() {
    if (!Have(2)) return 0;
    uint16_t v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  uint16_t U16BE() {
    if (!Have(2)) return 0;
    uint16_t v = static_cast<uint16_t>((data_[pos_] << 8) | data_[pos_ + 1]);
    pos_ += 2;
    return v;
  }
  uint32_t U32LE() {
    if (!Have(4)) return 0;
    uint32_t v = uint32_t(data_[pos_]) | (uint32_t(data_[pos_ + 1]) << 8) |
                 (uint32_t(data_[pos_ + 2]) << 16) | (uint32_t(data_[pos_ + 3]) << 24);
    pos_ += 4;
    return v;
  }
  uint32_t U32BE() {
    if (!Have(4)) return 0;
    uint32_t v = (uint32_t(data_[pos_]) << 24) | (uint32_t(data_[pos_ + 1]) << 16) |
                 (uint32_t(data_[pos_ + 2]) << 8) | uint32_t(data_[pos_ + 3]);
    pos_ += 4;
    return v;
  }
  uint16_t U16(bool bigEndian) { return bigEndian ? U16BE() : U16LE(); }
  uint32_t U32(bool bigEndian) { return bigEndian ? U32BE() : U32LE(); }
  // Copies n bytes out; on a short span copies nothing, zero-fills and fails.
  void Bytes(uint8_t* dest, size_t n) {
    if (!Have(n)) {
      std::memset(dest, 0, n);
      return;
    }
    std::memcpy(dest, data_ + pos_, n);
    pos_ += n;
  }

 private:
  bool Have(size_t n) {
    if (pos_ > size_ || size_ - pos_ < n) {
      ok_ = false;
      return false;
    }
    return true;
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace kestrav
