// Test support: a FILE* that collects what a writer puts into it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kestrav::test {

class MemOut {
 public:
  MemOut() { f_ = open_memstream(&buf_, &size_); }
  ~MemOut() {
    if (f_) std::fclose(f_);
    std::free(buf_);
  }
  MemOut(const MemOut&) = delete;
  MemOut& operator=(const MemOut&) = delete;
  FILE* file() { return f_; }
  std::string Text() {
    std::fflush(f_);
    return std::string(buf_, size_);
  }

 private:
  FILE* f_ = nullptr;
  char* buf_ = nullptr;
  size_t size_ = 0;
};

}  // namespace kestrav::test
