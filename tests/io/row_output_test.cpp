#include "io/row_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <vector>

#include "base/handoff.h"
#include "io/console.h"
#include "support/limited_file.h"
#include "support/memout.h"

namespace kestrav {
namespace {

using test::MemOut;

TEST(SetupBuffers, SizeLimitPerFilter) {
  struct Case {
    FilterType filter;
    bool binary;
    uint32_t rowLength;
    ResultCode expected;
  } cases[] = {
      {Hex, false, 200000, 0},   // Hex is never refused for size
      {Fax, false, 13000, -19},  // n = 65003 fits, its ASCII85 form does not
      {Fax, true, 13000, 0},
      {Rle, true, 50000, -19},   // n = 66669
      {Rle, true, 49000, 0},
      {A85, false, 51000, 0},
      {A85, false, 52000, -19},
      {Lzw, true, 46000, 0},
      {Lzw, true, 47000, -19},
  };
  for (const auto& c : cases) {
    RunCounters counters;
    MemOut out;
    RowOutput ro(out.file(), c.filter, c.binary, counters);
    EXPECT_EQ(SetupBuffers(ro, 100, c.rowLength, 10), c.expected)
        << int(c.filter) << " " << c.binary << " " << c.rowLength;
    if (c.expected != 0) {
      EXPECT_TRUE(ro.buffers.input.empty());
      EXPECT_TRUE(ro.buffers.work.empty());
    } else {
      EXPECT_FALSE(ro.buffers.input.empty());
      EXPECT_EQ(ro.buffers.encode.empty(), c.filter == Hex);
    }
    ReleaseBuffers(ro);
    EXPECT_TRUE(ro.buffers.input.empty());
    EXPECT_TRUE(ro.buffers.work.empty());
  }
}

TEST(EmitRow, HexLinesAndEndMark) {
  struct Case {
    uint16_t count;
    size_t lineFeeds;
    const char* end;
  } cases[] = {{39, 1, ">"}, {40, 1, "\n>"}, {78, 2, ">"}, {1, 0, "\n>"}, {0, 0, ">"}};
  for (const auto& c : cases) {
    RunCounters counters;
    MemOut out;
    RowOutput ro(out.file(), Hex, false, counters);
    ASSERT_EQ(SetupBuffers(ro, 0, c.count, 0), 0);
    std::string row(c.count, '\xA5');
    SendRow(ro, reinterpret_cast<const uint8_t*>(row.data()), c.count);
    std::string data = out.Text();
    FinishRows(ro);
    std::string all = out.Text();
    EXPECT_EQ(std::count(data.begin(), data.end(), '\n'), long(c.lineFeeds)) << c.count;
    EXPECT_EQ(all.substr(data.size()), c.end) << c.count;
    std::string digits = data;
    digits.erase(std::remove(digits.begin(), digits.end(), '\n'), digits.end());
    std::string expected;
    for (int i = 0; i < c.count; ++i) expected += "A5";
    EXPECT_EQ(digits, expected) << c.count;
    EXPECT_EQ(counters.imageBytes, c.count);
    EXPECT_EQ(counters.psBytes, 2u * c.count);
  }
}

TEST(EmitRow, HexDigitsAreUpperCase) {
  RunCounters counters;
  MemOut out;
  RowOutput ro(out.file(), Hex, false, counters);
  const uint8_t row[] = {0x00, 0x0F, 0xA0, 0xFF, 0x5C};
  SendRow(ro, row, sizeof row);
  FinishRows(ro);
  EXPECT_EQ(out.Text(), "000FA0FF5C\n>");
}

// ASCIIHex written a byte at a time: two digits a byte and a line feed after
// every 39th byte of the data, counted across the rows.
std::string PlainHex(const std::vector<std::vector<uint8_t>>& rows) {
  std::string text;
  size_t column = 0;
  for (const auto& row : rows) {
    for (uint8_t b : row) {
      text += "0123456789ABCDEF"[b >> 4];
      text += "0123456789ABCDEF"[b & 15];
      if (++column == 39) {
        column = 0;
        text += '\n';
      }
    }
  }
  return text + (column != 0 ? "\n>" : ">");
}

TEST(EmitRow, HexTextIsTheBytesDigitsAcrossRowsOfAnyLength) {
  // Rows of lengths that start lines at every column, and rows longer than
  // the block the text is formatted in.
  const std::vector<uint16_t> lengths[] = {
      {1, 1, 1, 40, 38, 39, 0, 77, 5},
      {65535, 3, 65535},
      {8192, 4096, 4095, 4097, 101, 102, 103},
      // Lines are formatted 48 bytes at a time where that many remain.
      {47, 48, 49, 86, 87, 88, 96, 9, 48},
  };
  uint32_t seed = 1;
  for (const auto& list : lengths) {
    RunCounters counters;
    MemOut out;
    RowOutput ro(out.file(), Hex, false, counters);
    std::vector<std::vector<uint8_t>> rows;
    uint64_t total = 0;
    for (uint16_t n : list) {
      std::vector<uint8_t> row(n);
      for (auto& b : row) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
      }
      SendRow(ro, row.data(), n);
      rows.push_back(row);
      total += n;
    }
    FinishRows(ro);
    std::string text = out.Text();
    EXPECT_TRUE(text == PlainHex(rows)) << "rows of " << ::testing::PrintToString(list);
    EXPECT_EQ(counters.psBytes, 2 * total);
  }
}

TEST(EmitFiller, RowsAndBytesCompleteTheData) {
  RunCounters counters;
  MemOut out;
  RowOutput ro(out.file(), Hex, false, counters);
  const uint8_t rows[8] = {};
  SendRow(ro, rows, sizeof rows);
  EXPECT_EQ(EmitFillerRows(ro, 2, 5, 4), 1);
  EXPECT_EQ(counters.imageBytes, 20u);
  uint32_t done = 10;
  EXPECT_EQ(EmitFillerBytes(ro, 25, done, 4), 1);
  EXPECT_EQ(done, 25u);
  EXPECT_EQ(counters.imageBytes, 35u);
  std::string text = out.Text();
  EXPECT_EQ(text, std::string(70, '0'));
}

// Filler completes a picture whose data were cut short; before the first
// complete row there is no picture, and both helpers refuse it.
TEST(EmitFiller, NothingBeforeTheFirstCompleteRow) {
  struct Case {
    const char* what;
    uint16_t sent;  // image bytes sent before the filler, rows of 4
    ResultCode rows;
    ResultCode bytes;
  } cases[] = {
      {"no data", 0, rc::Truncated, rc::Truncated},
      {"three bytes of row 1", 3, rc::Truncated, rc::Truncated},
      {"row 1", 4, rc::WarnEof, rc::WarnEof},
      {"row 1 and a byte", 5, rc::WarnEof, rc::WarnEof},
  };
  const uint8_t data[8] = {};
  for (const Case& c : cases) {
    for (bool byRows : {true, false}) {
      RunCounters counters;
      MemOut out;
      RowOutput ro(out.file(), Hex, false, counters);
      ASSERT_EQ(SetupBuffers(ro, 0, 4, 0), rc::Ok);
      if (c.sent) SendRow(ro, data, c.sent);
      uint32_t done = c.sent;
      ResultCode r = byRows ? EmitFillerRows(ro, c.sent / 4, 3, 4) : EmitFillerBytes(ro, 12, done, 4);
      EXPECT_EQ(r, byRows ? c.rows : c.bytes) << c.what << (byRows ? " (rows)" : " (bytes)");
      // A refusal adds nothing to what was sent.
      if (r == rc::Truncated) {
        EXPECT_EQ(counters.imageBytes, c.sent) << c.what;
      }
    }
  }
}

// The first write the output refuses ends the rows: SendRow answers false
// from then on and nothing more reaches the output, filler and end marks
// included. The sink is unbuffered, so each refusal shows at once. With the
// row worker the refusal reaches SendRow later: the reader's thread runs on
// at most the hand-over's batches past the piece that failed, and those of
// the ASCII85 worker behind it where the filter's output goes through that
// stage (noise rows do not get shorter in any filter).
TEST(SendRow, StopsAtTheFirstRefusedWrite) {
  const uint64_t rowsAhead = (kHandoffBatches + 1) * (kRowBatchBytes / (2 + 64)) + 1;
  const uint64_t encodedRowsAhead = (kHandoffBatches + 1) * (kRowBatchBytes / (2 + kA85CarryReserve + 64)) + 1;
  struct Case {
    uint64_t workerStart;
    uint64_t budget;
    uint64_t mostRows;  // rows SendRow may accept
  } cases[] = {
      {kNoRowWorker, 100, 1000},
      {0, 100, rowsAhead},
      {3000, 100, 1000},              // refused before the worker starts
      {3000, 200000, 3200 + rowsAhead},  // refused on the worker's thread
  };
  for (const Case& c : cases) {
    for (FilterType filter : {Hex, Rle, Lzw, Fax, A85}) {
      for (bool binary : {false, true}) {
        SCOPED_TRACE(testing::Message() << "filter " << filter << (binary ? " binary" : "") << " worker from "
                                        << c.workerStart << " budget " << c.budget);
        test::LimitedSink sink;
        sink.budget = c.budget;
        FILE* f = test::OpenLimitedFile(sink);
        ASSERT_NE(f, nullptr);
        RunCounters counters;
        {
          RowOutput ro(f, filter, binary, counters, c.workerStart);
          ASSERT_EQ(SetupBuffers(ro, 0, 64, 0), rc::Ok);
          // Noise, so that no filter packs many rows into the budget.
          uint8_t row[64];
          uint32_t seed = 11;
          uint64_t accepted = 0;
          for (;;) {
            for (uint8_t& b : row) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
            if (accepted == 100000 || !SendRow(ro, row, sizeof row)) break;
            ++accepted;
          }
          const bool a85Worker = c.workerStart != kNoRowWorker && c.mostRows > 1000 && !binary &&
                                 (filter == Rle || filter == Lzw || filter == Fax);
          EXPECT_LT(accepted, c.mostRows + (a85Worker ? encodedRowsAhead : 0));
          EXPECT_TRUE(OutputFailed(ro));
          EXPECT_FALSE(SendRow(ro, row, sizeof row));
          uint32_t done = 0;
          EXPECT_EQ(EmitFillerRows(ro, 0, 100, 64), rc::WarnEof);
          EXPECT_EQ(EmitFillerBytes(ro, 6400, done, 64), rc::WarnEof);
          FinishRows(ro);
          EXPECT_TRUE(OutputFailed(ro));
          EXPECT_EQ(sink.refused, 1u) << "written after the refusal";
          EXPECT_EQ(sink.taken, c.budget);
        }
        std::fclose(f);
      }
    }
  }
}

// The row worker encodes the very pieces SendRow was given: the document and
// the counters are the same whether it starts at the first row, part-way
// (at a piece boundary or not) or never. Rows of every length from 1 byte to
// 65535, noise and runs, so that batches fill in every way.
TEST(SendRow, TheWorkerWritesTheSameDocument) {
  std::vector<std::vector<uint8_t>> rows;
  uint32_t seed = 5;
  const auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  for (int k = 0; k < 400; ++k) {
    const uint16_t lengths[] = {1, 2, 39, 64, 1000, 4097};
    std::vector<uint8_t> row(k % 50 == 49 ? 65535 : lengths[next() % 6]);
    const bool runs = next() % 3 == 0;
    for (auto& b : row) b = static_cast<uint8_t>(runs ? (next() % 8 == 0 ? next() : 0) : next());
    rows.push_back(std::move(row));
  }
  for (FilterType filter : {Hex, Rle, Lzw, Fax, A85}) {
    // The longest piece each filter's buffers take (Fax grows the most).
    const uint16_t longest = filter == Hex ? 65535 : filter == Fax ? 10000 : 30000;
    for (bool binary : {false, true}) {
      std::string documents[4];
      RunCounters counts[4];
      const uint64_t starts[4] = {kNoRowWorker, 0, 100003, 500000};
      for (int w = 0; w < 4; ++w) {
        MemOut out;
        {
          RowOutput ro(out.file(), filter, binary, counts[w], starts[w]);
          // Fax codes rows of its row length: 1000 bytes (the pieces cross rows).
          ASSERT_EQ(SetupBuffers(ro, 0, longest, 0, filter == Fax ? 1000 : 0), rc::Ok) << filter << binary;
          for (const auto& row : rows)
            ASSERT_TRUE(SendRow(ro, row.data(), static_cast<uint16_t>(std::min<size_t>(row.size(), longest))));
          if (starts[w] == 0) {
            EXPECT_TRUE(ro.worker != nullptr);
          }
          FinishRows(ro);
          EXPECT_TRUE(ro.worker == nullptr);
        }
        documents[w] = out.Text();
      }
      for (int w = 1; w < 4; ++w) {
        EXPECT_TRUE(documents[w] == documents[0])
            << "filter " << filter << (binary ? " binary" : "") << ", worker from " << starts[w] << ": "
            << documents[w].size() << " bytes against " << documents[0].size();
        EXPECT_EQ(counts[w].imageBytes, counts[0].imageBytes);
        EXPECT_EQ(counts[w].psBytes, counts[0].psBytes);
      }
    }
  }
}

// A refusal the stream reports before the rows (the document header did not
// fit) stops the first row already.
TEST(SendRow, AnEarlierRefusalStopsTheFirstRow) {
  test::LimitedSink sink;
  sink.budget = 10;
  FILE* f = test::OpenLimitedFile(sink);
  ASSERT_NE(f, nullptr);
  std::fputs("a header longer than ten bytes", f);
  ASSERT_NE(std::ferror(f), 0);
  RunCounters counters;
  {
    RowOutput ro(f, Hex, false, counters);
    const uint8_t row[4] = {};
    EXPECT_FALSE(SendRow(ro, row, sizeof row));
    EXPECT_EQ(counters.imageBytes, 0u);
  }
  std::fclose(f);
}

TEST(EmitFiller, ProgressLineOnlyWhenItsPercentageChanges) {
  RunCounters counters;
  MemOut out;
  RowOutput ro(out.file(), Hex, false, counters);
  // As on a terminal.
  SetProgressShown(true);
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  // One row of data first: filler completes a picture, it does not make one.
  const uint8_t first = 0;
  SendRow(ro, &first, 1);
  EmitFillerRows(ro, 0, 1000, 1);
  // A second loop shows its first line even at a percentage shown last.
  EmitFillerRows(ro, 999, 1000, 1);
  std::fflush(stdout);
  std::string console = testing::internal::GetCapturedStdout();
  SetProgressShown(false);
  // Each row's line as it would be printed; a line is shown when its
  // percentage text differs from the one shown before.
  std::string expected, shown;
  char line[16];
  for (int r = 0; r < 1000; ++r) {
    std::snprintf(line, sizeof line, "%3.0f", static_cast<double>(r) / 1000 * 100.0);
    if (line == shown) continue;
    shown = line;
    expected += (r % 2 ? "\\" : "/") + shown + "%\r";
  }
  expected += "\\100%\r";
  EXPECT_EQ(console, expected);
}

}  // namespace
}  // namespace kestrav
