/*
 * Keeps each row at offset row * rowBytes, in one memory block or a temporary file. OpenRowStore
 * chooses and must come first; the put and get calls then go by whether `file` is set.
 */
#include "io/row_store.h"

#include <cstring>

namespace kestrav {

ResultCode OpenRowStore(RowStore& s, uint32_t rowBytes, uint32_t rows, uint64_t memoryLimit) {
  s.rowBytes = rowBytes;
  s.rows = rows;
  s.memory.Release();
  s.file.reset();
  // Widened before multiplying: 65536 rows of 65536 bytes would wrap to 0 in 32 bits and pass the
  // limit.
  const uint64_t size = static_cast<uint64_t>(rowBytes) * rows;
  if (size <= memoryLimit) return s.memory.Allocate(static_cast<size_t>(size)) ? rc::Ok : rc::NoMemory;
  s.file.reset(std::tmpfile());
  return s.file ? rc::Ok : rc::NoMemory;
}

namespace {

// Seeking before each transfer also meets C's rule for switching between reads and writes on one
// stream.
bool SeekRow(RowStore& s, uint32_t row) {
  const uint64_t offset = static_cast<uint64_t>(row) * s.rowBytes;
  return fseeko(s.file.get(), static_cast<off_t>(offset), SEEK_SET) == 0;
}

}  // namespace

bool PutStoredRow(RowStore& s, uint32_t row, const uint8_t* data) {
  if (row >= s.rows) return false;
  if (!s.file) {
    std::memcpy(s.memory.data() + static_cast<size_t>(row) * s.rowBytes, data, s.rowBytes);
    return true;
  }
  return SeekRow(s, row) && std::fwrite(data, 1, s.rowBytes, s.file.get()) == s.rowBytes;
}

bool GetStoredRow(RowStore& s, uint32_t row, uint8_t* data) {
  if (row >= s.rows) return false;
  if (!s.file) {
    std::memcpy(data, s.memory.data() + static_cast<size_t>(row) * s.rowBytes, s.rowBytes);
    return true;
  }
  if (!SeekRow(s, row)) return false;
  // Past the end of what was written the file holds nothing: zeros.
  const size_t n = std::fread(data, 1, s.rowBytes, s.file.get());
  // With only row 0 written, reading row 3 gives n = 0 without an error, so the whole row is
  // zeroed.
  if (n < s.rowBytes) {
    if (std::ferror(s.file.get())) return false;
    std::clearerr(s.file.get());
    std::memset(data + n, 0, s.rowBytes - n);
  }
  return true;
}

}  // namespace kestrav
