// A bounded hand-over of bytes from the thread that makes them to a thread
// that consumes them: the maker fills batches, the consumer is given each
// batch whole, in order, and at most kHandoffBatches are filled and not yet
// consumed (the maker waits for one to come free). Until its thread starts,
// a full batch is consumed on the maker's thread, so a user can start the
// thread only once it knows the work is large. The first batch the consumer
// refuses ends the consuming: later batches are dropped, and the maker sees
// HandoffFailed. It includes only base/ and the standard library.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "base/buffer.h"

namespace kestrav {

constexpr uint32_t kHandoffBatches = 4;

struct Handoff {
  // Consumes `size` bytes; false when nothing more can be consumed.
  using Consume = bool (*)(void* context, const uint8_t* data, size_t size);

  Handoff() = default;
  Handoff(const Handoff&) = delete;
  Handoff& operator=(const Handoff&) = delete;
  // Hands over what is filled, waits until it is consumed, ends the thread.
  ~Handoff();

  Consume consume = nullptr;
  void* context = nullptr;
  size_t batchBytes = 0;
  ByteBuffer batches[kHandoffBatches];
  size_t used[kHandoffBatches] = {};
  // The maker fills batch `published % kHandoffBatches`; the consumer takes
  // batch `consumed % kHandoffBatches`. Both counters change under the lock.
  uint64_t published = 0;
  uint64_t consumed = 0;
  bool ending = false;
  std::atomic<bool> failed{false};
  std::mutex lock;
  std::condition_variable madeReady;  // a batch was published, or the end came
  std::condition_variable madeFree;   // a batch was consumed
  std::thread thread;
};

// Sets the hand-over up with batches of `batchBytes` bytes, consumed on the
// maker's thread until StartHandoffThread. False when the memory ran out.
bool OpenHandoff(Handoff& h, size_t batchBytes, Handoff::Consume consume, void* context);

// From now on batches are consumed on a thread of their own. False when the
// thread could not be made: the batches are then still consumed inline.
bool StartHandoffThread(Handoff& h);

// Room for `n` bytes (at most batchBytes) at the end of the batch being
// filled; when the batch has less room it is handed over first.
uint8_t* HandoffRoom(Handoff& h, size_t n);

// The `n` bytes written at the room belong to the batch.
inline void HandoffCommit(Handoff& h, size_t n) { h.used[h.published % kHandoffBatches] += n; }

// Copies `n` bytes of any length into the batches.
void HandoffWrite(Handoff& h, const uint8_t* data, size_t n);

// True once the consumer has refused a batch.
inline bool HandoffFailed(const Handoff& h) { return h.failed.load(std::memory_order_acquire); }

// Hands over what is filled and waits until every batch is consumed (and
// the thread, if any, has ended). Afterwards nothing more is handed over.
void CloseHandoff(Handoff& h);

}  // namespace kestrav
