// A picture held whole for a reader whose layout needs it before its first row
// can be sent (interlaced rows, rows stored out of order): rows of one length,
// written in any order and read back in any order. Up to a memory limit the
// rows are held in memory, above it in an unnamed temporary file, so that
// peak memory stays flat whatever the picture size. A row never written reads
// as zeros.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "base/buffer.h"
#include "base/common.h"

namespace kestrav {

// The largest picture held in memory.
constexpr uint64_t kRowStoreMemoryLimit = 4u * 1024u * 1024u;

struct RowStoreFileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

struct RowStore {
  uint32_t rowBytes = 0;
  uint32_t rows = 0;
  ByteBuffer memory;  // the rows, when in memory
  std::unique_ptr<FILE, RowStoreFileCloser> file;  // the rows, when in a file
};

// Sets the store up for `rows` rows of `rowBytes` bytes: in memory when the
// picture is at most `memoryLimit` bytes, else in a temporary file. Returns
// 0, or -1 when neither the memory nor the file could be had.
ResultCode OpenRowStore(RowStore& s, uint32_t rowBytes, uint32_t rows, uint64_t memoryLimit = kRowStoreMemoryLimit);

// Writes row `row` (below rows) from `data`; false when the file refused it.
bool PutStoredRow(RowStore& s, uint32_t row, const uint8_t* data);

// Reads row `row` (below rows) into `data`; false when the file failed.
bool GetStoredRow(RowStore& s, uint32_t row, uint8_t* data);

}  // namespace kestrav
