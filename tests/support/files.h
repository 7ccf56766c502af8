// Test support: files a test reads from or writes into without naming one on
// disk: an owned FILE*, a temporary file, a read stream over bytes in memory,
// and the contents of an open file.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace kestrav::test {

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// A temporary file, removed when closed.
inline UniqueFile TemporaryFile() { return UniqueFile(std::tmpfile()); }

// A read stream over `bytes` (which must outlive it); an empty temporary file
// for no bytes, which fmemopen does not take.
inline UniqueFile MemoryFile(std::string& bytes) {
  if (bytes.empty()) return TemporaryFile();
  return UniqueFile(fmemopen(bytes.data(), bytes.size(), "rb"));
}

// The whole contents of an open file, read from its start.
inline std::string Contents(FILE* f) {
  std::string text;
  std::fflush(f);
  std::rewind(f);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  return text;
}

}  // namespace kestrav::test
