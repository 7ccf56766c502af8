// An owned, zero-filled byte buffer whose allocation failure is a return
// value, not an exception: the services report it as ResultCode -1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace kestrav {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

class ByteBuffer {
 public:
  ByteBuffer() = default;

  // Replaces the contents by `size` zero bytes; false when memory ran out
  // (the buffer is then empty).
  bool Allocate(size_t size) {
    data_.reset(size ? static_cast<uint8_t*>(std::calloc(size, 1)) : nullptr);
    size_ = data_ ? size : 0;
    return size == 0 || data_ != nullptr;
  }
  void Release() {
    data_.reset();
    size_ = 0;
  }

  uint8_t* data() { return data_.get(); }
  const uint8_t* data() const { return data_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return data_ == nullptr; }
  uint8_t& operator[](size_t i) { return data_.get()[i]; }
  const uint8_t& operator[](size_t i) const { return data_.get()[i]; }

 private:
  std::unique_ptr<uint8_t, FreeDeleter> data_;
  size_t size_ = 0;
};

}  // namespace kestrav
