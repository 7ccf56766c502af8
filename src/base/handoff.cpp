/*
 * Bytes collect in a ring of batches, and each batch handed over goes to the consume callback in
 * order. Without a thread, HandOver consumes on the caller and leaves both counters alone, so the
 * same batch is refilled. With one, the counters move under the lock and the two condition
 * variables pace the sides. OpenHandoff must succeed before anything is written.
 */
#include "base/handoff.h"

#include <cstring>

namespace kestrav {

namespace {

// Consumes one batch unless an earlier one was refused, and empties it.
void ConsumeBatch(Handoff& h, uint32_t index) {
  if (!h.failed.load(std::memory_order_relaxed) && h.used[index] != 0 &&
      !h.consume(h.context, h.batches[index].data(), h.used[index]))
    h.failed.store(true, std::memory_order_release);
  // Emptied even when refused or dropped, so the maker can always go on filling.
  h.used[index] = 0;
}

void RunConsumer(Handoff& h) {
  for (;;) {
    uint32_t index;
    {
      std::unique_lock<std::mutex> hold(h.lock);
      h.madeReady.wait(hold, [&] { return h.published != h.consumed || h.ending; });
      // Tested after the wait, so batches still pending when `ending` is set are consumed first.
      if (h.published == h.consumed) return;
      index = static_cast<uint32_t>(h.consumed % kHandoffBatches);
    }
    ConsumeBatch(h, index);
    {
      std::lock_guard<std::mutex> hold(h.lock);
      ++h.consumed;
    }
    h.madeFree.notify_one();
  }
}

// Hands the batch being filled over: to the thread, which the maker then
// waits on for a free batch, or to the consumer at once.
void HandOver(Handoff& h) {
  if (!h.thread.joinable()) {
    ConsumeBatch(h, static_cast<uint32_t>(h.published % kHandoffBatches));
    return;
  }
  {
    std::lock_guard<std::mutex> hold(h.lock);
    ++h.published;
  }
  h.madeReady.notify_one();
  std::unique_lock<std::mutex> hold(h.lock);
  // With 4 published and 0 consumed, the next batch would be number 0 again, still unread; the
  // maker waits until consumed is 1.
  h.madeFree.wait(hold, [&] { return h.published - h.consumed < kHandoffBatches; });
}

}  // namespace

Handoff::~Handoff() { CloseHandoff(*this); }

bool OpenHandoff(Handoff& h, size_t batchBytes, Handoff::Consume consume, void* context) {
  h.consume = consume;
  h.context = context;
  h.batchBytes = batchBytes;
  for (ByteBuffer& b : h.batches) {
    if (!b.Allocate(batchBytes)) {
      for (ByteBuffer& f : h.batches) f.Release();
      // Zero marks the hand-over as closed, which StartHandoffThread and CloseHandoff test.
      h.batchBytes = 0;
      return false;
    }
  }
  return true;
}

bool StartHandoffThread(Handoff& h) {
  if (h.batchBytes == 0 || h.thread.joinable()) return h.thread.joinable();
  try {
    h.thread = std::thread(RunConsumer, std::ref(h));
  } catch (...) {
    return false;
  }
  return true;
}

uint8_t* HandoffRoom(Handoff& h, size_t n) {
  uint32_t index = static_cast<uint32_t>(h.published % kHandoffBatches);
  if (h.batchBytes - h.used[index] < n) {
    HandOver(h);
    index = static_cast<uint32_t>(h.published % kHandoffBatches);
  }
  return h.batches[index].data() + h.used[index];
}

void HandoffWrite(Handoff& h, const uint8_t* data, size_t n) {
  while (n != 0) {
    uint32_t index = static_cast<uint32_t>(h.published % kHandoffBatches);
    // A full batch is handed over only when more bytes come: with 8-byte batches and 6 used, 5
    // bytes split into 2 and 3.
    if (h.used[index] == h.batchBytes) {
      HandOver(h);
      index = static_cast<uint32_t>(h.published % kHandoffBatches);
    }
    size_t part = h.batchBytes - h.used[index];
    if (part > n) part = n;
    std::memcpy(h.batches[index].data() + h.used[index], data, part);
    h.used[index] += part;
    data += part;
    n -= part;
  }
}

void CloseHandoff(Handoff& h) {
  if (h.batchBytes == 0) return;
  if (h.used[h.published % kHandoffBatches] != 0) HandOver(h);
  if (h.thread.joinable()) {
    {
      std::lock_guard<std::mutex> hold(h.lock);
      // Set under the lock, so the consumer cannot miss it between its test and its sleep.
      h.ending = true;
    }
    h.madeReady.notify_one();
    h.thread.join();
  }
  for (ByteBuffer& b : h.batches) b.Release();
  h.batchBytes = 0;
}

}  // namespace kestrav
