#include "base/handoff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace kestrav {
namespace {

// A consumer that keeps what it is given, batch by batch, and refuses the
// batch numbered `refuseAt` (counting from 0; -1: none). `slow` makes it
// sleep a little per batch, so that the maker has to wait for free batches.
struct Collector {
  std::string bytes;
  std::vector<size_t> sizes;
  std::vector<std::thread::id> threads;
  int refuseAt = -1;
  bool slow = false;

  static bool Take(void* context, const uint8_t* data, size_t size) {
    Collector& c = *static_cast<Collector*>(context);
    if (c.slow) std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (int(c.sizes.size()) == c.refuseAt) {
      c.sizes.push_back(0);
      return false;
    }
    c.bytes.append(reinterpret_cast<const char*>(data), size);
    c.sizes.push_back(size);
    c.threads.push_back(std::this_thread::get_id());
    return true;
  }
};

std::string Pattern(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char& ch : s) ch = static_cast<char>(random());
  return s;
}

// Writes `data` in pieces of random lengths up to `longest`, through
// HandoffWrite or (odd pieces) HandoffRoom and HandoffCommit.
void WriteInPieces(Handoff& h, const std::string& data, size_t longest, uint32_t seed, size_t startThreadAt) {
  std::mt19937 random(seed);
  size_t done = 0;
  bool odd = false;
  while (done < data.size()) {
    if (done >= startThreadAt) {
      EXPECT_TRUE(StartHandoffThread(h));
    }
    size_t n = std::min<size_t>(data.size() - done, 1 + random() % longest);
    const uint8_t* from = reinterpret_cast<const uint8_t*>(data.data()) + done;
    if (odd && n <= h.batchBytes) {
      uint8_t* room = HandoffRoom(h, n);
      std::memcpy(room, from, n);
      HandoffCommit(h, n);
    } else {
      HandoffWrite(h, from, n);
    }
    odd = !odd;
    done += n;
  }
}

TEST(Handoff, EveryByteArrivesInOrderInWholeBatches) {
  struct Case {
    size_t batch;
    size_t total;
    size_t longest;       // longest piece written at once
    size_t startThread;   // bytes written before the thread starts (SIZE_MAX: never)
    bool slow;
  } cases[] = {
      {64, 10000, 10, SIZE_MAX, false},  // inline throughout
      {64, 10000, 10, 0, false},         // threaded throughout
      {64, 10000, 200, 0, true},         // pieces longer than a batch, a consumer slower than the maker
      {1000, 100000, 999, 5000, false},  // the thread starts part-way
      {4096, 1, 1, 0, false},            // one byte
      {4096, 0, 1, 0, false},            // nothing at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "batch " << c.batch << " total " << c.total << " thread at "
                                    << c.startThread);
    Collector got;
    got.slow = c.slow;
    const std::string data = Pattern(c.total, static_cast<uint32_t>(c.total));
    {
      Handoff h;
      ASSERT_TRUE(OpenHandoff(h, c.batch, Collector::Take, &got));
      WriteInPieces(h, data, c.longest, 7, c.startThread);
      CloseHandoff(h);
      EXPECT_FALSE(HandoffFailed(h));
    }
    EXPECT_EQ(got.bytes, data);
    for (size_t k = 0; k < got.sizes.size(); ++k) {
      EXPECT_LE(got.sizes[k], c.batch);
      EXPECT_GT(got.sizes[k], 0u) << "an empty batch was handed over";
    }
    if (c.startThread == SIZE_MAX) {
      for (std::thread::id id : got.threads) EXPECT_EQ(id, std::this_thread::get_id());
    } else if (c.startThread == 0) {
      for (std::thread::id id : got.threads) EXPECT_NE(id, std::this_thread::get_id());
    }
  }
}

TEST(Handoff, RoomHandsOverABatchWithTooLittleLeft) {
  Collector got;
  Handoff h;
  ASSERT_TRUE(OpenHandoff(h, 10, Collector::Take, &got));
  const uint8_t seven[7] = {1, 2, 3, 4, 5, 6, 7};
  for (int k = 0; k < 3; ++k) {
    std::memcpy(HandoffRoom(h, 7), seven, 7);
    HandoffCommit(h, 7);
  }
  CloseHandoff(h);
  // Never split: three batches of 7, not 10 + 10 + 1.
  EXPECT_EQ(got.sizes, (std::vector<size_t>{7, 7, 7}));
}

// The first refused batch ends the consuming: nothing after it arrives, the
// maker sees the failure and goes on (and ends) without waiting forever.
TEST(Handoff, ARefusedBatchEndsTheConsuming) {
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "threaded" : "inline");
    Collector got;
    got.refuseAt = 2;
    Handoff h;
    ASSERT_TRUE(OpenHandoff(h, 100, Collector::Take, &got));
    if (threaded) {
      ASSERT_TRUE(StartHandoffThread(h));
    }
    const std::string data = Pattern(100000, 3);
    bool seen = false;
    for (size_t done = 0; done < data.size(); done += 50) {
      HandoffWrite(h, reinterpret_cast<const uint8_t*>(data.data()) + done, 50);
      seen = seen || HandoffFailed(h);
    }
    CloseHandoff(h);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(HandoffFailed(h));
    EXPECT_EQ(got.bytes, data.substr(0, 200));
    EXPECT_EQ(got.sizes.size(), 3u) << "batches after the refused one were consumed";
  }
}

// Closing waits until the last batch is consumed; closing again, or the end
// of the record, does nothing more.
TEST(Handoff, CloseWaitsForTheConsumer) {
  Collector got;
  got.slow = true;
  {
    Handoff h;
    ASSERT_TRUE(OpenHandoff(h, 16, Collector::Take, &got));
    ASSERT_TRUE(StartHandoffThread(h));
    const std::string data = Pattern(16 * 40 + 5, 9);
    HandoffWrite(h, reinterpret_cast<const uint8_t*>(data.data()), data.size());
    CloseHandoff(h);
    EXPECT_EQ(got.bytes, data);
    CloseHandoff(h);
    EXPECT_FALSE(StartHandoffThread(h)) << "a closed hand-over takes no thread";
  }
  EXPECT_EQ(got.sizes.size(), 41u);
}

// A hand-over that was never opened or closed explicitly ends cleanly with
// its record, writing what it holds.
TEST(Handoff, TheRecordsEndWritesWhatItHolds) {
  Collector got;
  {
    Handoff h;
    ASSERT_TRUE(OpenHandoff(h, 1000, Collector::Take, &got));
    ASSERT_TRUE(StartHandoffThread(h));
    const uint8_t bytes[3] = {'a', 'b', 'c'};
    HandoffWrite(h, bytes, 3);
  }
  EXPECT_EQ(got.bytes, "abc");
  { Handoff never; }
}

}  // namespace
}  // namespace kestrav
