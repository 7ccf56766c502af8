/*
 * Checks through `file` and `memory` which backing OpenRowStore picks on each side of its limit,
 * and that PutStoredRow and GetStoredRow behave the same with both. A store is opened first, with
 * the bytes of a row and then the number of rows.
 */
#include "io/row_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrav {
namespace {

// Rows written out of order (some never) read back as written, zeros for the
// others, in memory and in the temporary file alike.
TEST(RowStore, RowsReadBackAsWrittenInMemoryAndInAFile) {
  const struct {
    const char* where;
    uint64_t memoryLimit;
    // 7 * 9 = 63 bytes just fill a limit of 63, so the limit itself still counts as memory.
    bool inFile;
  } cases[] = {{"memory", kRowStoreMemoryLimit, false}, {"file", 0, true}, {"exactly the limit", 7 * 9, false}};
  for (const auto& c : cases) {
    RowStore s;
    ASSERT_EQ(OpenRowStore(s, 7, 9, c.memoryLimit), rc::Ok) << c.where;
    EXPECT_EQ(s.file != nullptr, c.inFile) << c.where;
    for (uint32_t row : {8u, 0u, 4u, 2u, 6u}) {
      std::vector<uint8_t> data(7, static_cast<uint8_t>(0x10 + row));
      ASSERT_TRUE(PutStoredRow(s, row, data.data())) << c.where << row;
    }
    // Row 4 again: the later write holds.
    std::vector<uint8_t> again = {1, 2, 3, 4, 5, 6, 7};
    ASSERT_TRUE(PutStoredRow(s, 4, again.data()));
    for (uint32_t row = 0; row < 9; ++row) {
      // The 0xEE fill proves that the zeros of the odd, unwritten rows come from the store.
      std::vector<uint8_t> data(7, 0xEE), expected(7, row % 2 == 0 ? static_cast<uint8_t>(0x10 + row) : 0);
      if (row == 4) expected = again;
      ASSERT_TRUE(GetStoredRow(s, row, data.data())) << c.where << row;
      EXPECT_EQ(data, expected) << c.where << " row " << row;
    }
    std::vector<uint8_t> data(7);
    EXPECT_FALSE(PutStoredRow(s, 9, data.data())) << c.where;
    EXPECT_FALSE(GetStoredRow(s, 9, data.data())) << c.where;
  }
}

TEST(RowStore, APictureAboveTheLimitGoesToAFile) {
  RowStore s;
  ASSERT_EQ(OpenRowStore(s, 4096, 1025), rc::Ok);
  EXPECT_NE(s.file, nullptr);
  EXPECT_TRUE(s.memory.empty());
  // Reopening the same store must drop the file: 1024 rows of 4096 bytes fit, 1025 do not.
  ASSERT_EQ(OpenRowStore(s, 4096, 1024), rc::Ok);
  EXPECT_EQ(s.file, nullptr);
}

}  // namespace
}  // namespace kestrav
