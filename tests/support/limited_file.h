// Test support: an output stream that takes a fixed number of bytes and then
// refuses every write, as a full disk or a file size limit does. It only
// counts what it takes; nothing is kept.
#pragma once

#include <cstdint>
#include <cstdio>

namespace kestrav::test {

struct LimitedSink {
  uint64_t budget = 0;    // bytes still taken
  uint64_t taken = 0;     // bytes taken so far
  uint64_t refused = 0;   // write calls refused
};

namespace limited_file_detail {
inline ssize_t Write(void* cookie, const char* /*data*/, size_t size) {
  LimitedSink& sink = *static_cast<LimitedSink*>(cookie);
  size_t n = size <= sink.budget ? size : static_cast<size_t>(sink.budget);
  sink.budget -= n;
  sink.taken += n;
  if (n < size) ++sink.refused;
  // A short count sets the stream's error flag (0 would too: nothing written).
  return static_cast<ssize_t>(n);
}
}  // namespace limited_file_detail

// A write stream into `sink` (which must outlive it), fully buffered with a
// buffer of `bufferSize` bytes (0: unbuffered). Close it with fclose.
inline FILE* OpenLimitedFile(LimitedSink& sink, size_t bufferSize = 0) {
  cookie_io_functions_t functions{};
  functions.write = limited_file_detail::Write;
  FILE* f = fopencookie(&sink, "w", functions);
  if (f != nullptr) setvbuf(f, nullptr, bufferSize ? _IOFBF : _IONBF, bufferSize);
  return f;
}

}  // namespace kestrav::test
