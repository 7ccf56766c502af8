// Shared body of the reader fuzz harnesses. The first two input bytes choose
// the conversion's options, so that every combination is reachable; the rest
// is the picture, which the reader reads from a real file (an anonymous
// memory file), so that seeks past the end and rewinds behave as in the
// program. The document goes into a counting sink that refuses every write
// after a budget of document bytes or of image bytes sent: big pictures end
// fast through the refused-write path, which is fuzzed as well.
//
//   byte 0: bits 0-2 filter (Hex, RLE, LZW, Fax, A85, Hex, RLE, Fax), bit 3
//           binary, bit 4 colour, bit 5 inversion, bit 6 Level 2 only,
//           bit 7 EPS
//   byte 1: bits 0-1 paper mode (3 wraps to the image size), bit 2 rotation,
//           bits 3-5 icon number, bit 6 a small write budget (byte 2 times
//           256 bytes) instead of the large one, bit 7 the large image
//           budget instead of the small one
//   byte 2: the small budget, when chosen
//
// The row worker (the encoding and the writing on a thread of their own) runs
// from the first row when the filter is the table's second Hex or second RLE
// (5 or 6), the large write budget is chosen and byte 2, unread then, has the
// low four bits 1010: one input in 128. Byte 2 is otherwise left at 0 by the
// seeds (the fax ones hold 0x60), so every seed keeps its run, and the
// documents are the same with the worker, byte for byte. 1010 rather than
// 1111: the fuzzer's favourite byte values (0, 0xFF, 0x7F, 0x80, 1) never
// choose the worker. The share is small because a worker run costs far more
// than the others: a thread start (a few hundred microseconds under the
// sanitizers), and the reader goes on until the worker has its first batch of
// 128 KB, whatever the image budget, so a run of a large picture makes that
// much image data (5-10 ms in the GIF harness, against 1 ms; a few runs take
// five batches and more, kWorkerImageBudget). At one input in 128 the GIF
// and BMP harnesses made as many runs per processor-second as without the
// worker.
//
// The sink's image budget is judged on the reader's thread only, where
// SendRow counts the image bytes: on the worker's thread reading that counter
// would race with the reader. There the sink counts the bytes it took on that
// thread instead, and refuses once they stand for more than the image budget:
// Hex writes two digits for every byte, RLE at least two bytes for a run of
// 128, so twice the budget of Hex or a 64th of it of RLE stand for the image
// bytes of the budget at most. That is why the worker goes with these two
// filters only: LZW and Fax codes shrink flat rows without such a bound. The
// sink's other fields are used by one thread at a time: the worker starts
// after the reader's first writes and is joined before its last ones.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <thread>

#include "base/common.h"
#include "io/console.h"
#include "readers/jfif.h"
#include "readers/reader.h"

namespace kestrav::fuzz {

constexpr size_t kOptionBytes = 3;
constexpr uint64_t kLargeBudget = 64u << 10;  // bytes of document before writes are refused
// Image bytes sent before writes are refused: filler and flat pictures shrink
// so well with RLE and LZW that the document's size alone would not stop them.
// The rows and the encoders cost most of a run, so most runs stop early; the
// large budget lets an encoder's state grow over many rows.
constexpr uint64_t kSmallImageBudget = 4u << 10;
constexpr uint64_t kLargeImageBudget = 64u << 10;
// A worker run with the large image budget and byte 2's bits 4-5 set (one
// input in 1024) takes this much instead: more than the hand-over's four
// batches of 128 KB and one more, so that the reader waits for a free batch
// and the worker carries the encoders' state from batch to batch. The
// document budget grows with it. Such a run costs about 25 ms in the GIF
// harness: at one input in 256 the GIF harness lost a sixth of its runs per
// processor-second.
constexpr uint64_t kWorkerImageBudget = 640u << 10;
constexpr uint64_t kWorkerBudget = 3 * kWorkerImageBudget;

struct Sink {
  uint64_t budget = 0;
  uint64_t imageBudget = kSmallImageBudget;
  uint64_t taken = 0;
  const RunCounters* counters = nullptr;
  std::thread::id reader;    // the thread the reader runs on
  uint64_t workerBudget = 0;  // bytes taken from any other thread (the row worker) before it is refused
  uint64_t workerTaken = 0;
};

inline ssize_t SinkWrite(void* cookie, const char*, size_t size) {
  Sink& s = *static_cast<Sink*>(cookie);
  if (std::this_thread::get_id() == s.reader) {
    if (s.counters != nullptr && s.counters->imageBytes > s.imageBudget) return 0;
  } else if (s.workerTaken > s.workerBudget) {
    return 0;
  }
  const size_t n = size <= s.budget ? size : static_cast<size_t>(s.budget);
  s.budget -= n;
  s.taken += n;
  if (std::this_thread::get_id() != s.reader) s.workerTaken += n;
  return static_cast<ssize_t>(n);
}

inline ssize_t DiscardWrite(void*, const char*, size_t size) { return static_cast<ssize_t>(size); }

// libjpeg's memory limit for whole-image buffers, lowered from the program's
// 1 GB: under AddressSanitizer a picture near that limit takes more than the
// fuzzer's memory limit of 1 GB and seconds of filling, and finds nothing the
// refusal at this limit does not. The fuzzer's memory limit stays what it is
// for every harness, so that memory any other allocation runs away with is
// still reported.
constexpr uint32_t kFuzzJpegMemoryLimit = 16u << 20;

inline void LowerJpegMemoryLimit() {
  static const bool done = (SetJfifMemoryLimit(kFuzzJpegMemoryLimit), true);
  (void)done;
}

// The messages (description line, progress) go nowhere.
inline void SilenceMessages() {
  static FILE* quiet = [] {
    cookie_io_functions_t f{};
    f.write = DiscardWrite;
    return fopencookie(nullptr, "w", f);
  }();
  SetMessageStream(quiet);
  SetProgressShown(false);
}

struct FuzzOptions {
  ReaderArgs args;
  uint64_t budget = kLargeBudget;
  uint64_t imageBudget = kSmallImageBudget;
};

// The row worker from the first row (see the comment at the top).
inline bool RowWorkerChosen(const uint8_t* o) {
  const uint8_t filter = o[0] & 7;
  return (filter == 5 || filter == 6) && (o[1] & 0x40) == 0 && (o[2] & 0x0F) == 0x0A;
}

inline FuzzOptions OptionsFrom(const uint8_t* o) {
  // LZW once only: under AddressSanitizer its 2 MB code table makes a run
  // cost three times what one of the other filters costs.
  static const FilterType kFilters[8] = {Hex, Rle, Lzw, Fax, A85, Hex, Rle, Fax};
  FuzzOptions f;
  ReaderArgs& a = f.args;
  a.filter = kFilters[o[0] & 7];
  a.colourFlags = static_cast<uint16_t>(((o[0] & 0x10) ? Colour : Gray) | ((o[0] & 0x20) ? kInvertFlag : 0));
  uint16_t out = 0;
  if (o[0] & 0x08) out |= kBinaryFlag;
  if (o[0] & 0x40) out |= kLevel2OnlyFlag;
  const uint16_t paper = o[1] & 3;
  out |= paper == 3 ? uint16_t{ImageSize} : paper;
  if (o[1] & 0x04) out |= kRotateFlag;
  out |= static_cast<uint16_t>(((o[1] >> 3) & 7) << kIconShift);
  a.outputFlags = out;
  a.eps = (o[0] & 0x80) ? 1 : 0;
  if (o[1] & 0x40) f.budget = uint64_t(o[2]) * 256;
  if (o[1] & 0x80) f.imageBudget = kLargeImageBudget;
  if (RowWorkerChosen(o)) {
    a.rowWorkerStart = 0;
    if ((o[1] & 0x80) && (o[2] & 0x30) == 0x30) {
      f.imageBudget = kWorkerImageBudget;
      f.budget = kWorkerBudget;
    }
  }
  return f;
}

// The picture in an anonymous memory file, open for reading at its start.
inline FILE* RealFile(const uint8_t* data, size_t size) {
  int fd = memfd_create("fuzz-input", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) {
      ::close(fd);
      return nullptr;
    }
    done += static_cast<size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);
  FILE* f = ::fdopen(fd, "rb");
  if (f == nullptr) ::close(fd);
  return f;
}

template <typename Reader>
void RunReaderOnBytes(const uint8_t* data, size_t size, Reader reader) {
  if (size < kOptionBytes) return;
  SilenceMessages();
  FuzzOptions options = OptionsFrom(data);
  FILE* in = RealFile(data + kOptionBytes, size - kOptionBytes);
  Sink sink;
  sink.budget = options.budget;
  sink.imageBudget = options.imageBudget;
  sink.reader = std::this_thread::get_id();
  sink.workerBudget = options.args.filter == Hex ? 2 * options.imageBudget : options.imageBudget / 64;
  cookie_io_functions_t functions{};
  functions.write = SinkWrite;
  FILE* out = fopencookie(&sink, "w", functions);
  // Unbuffered, so that the image budget is looked at on every write.
  if (out) setvbuf(out, nullptr, _IONBF, 0);
  RunCounters counters;
  sink.counters = &counters;
  if (in && out) {
    ReaderArgs& args = options.args;
    args.in = in;
    args.out = out;
    args.title = "fuzz.ps";
    args.counters = &counters;
    const ReaderResult r = reader(args);
    // A reader that declines leaves the file where the next one starts.
    if (r.result == rc::NotMine && std::ftell(in) != 0) __builtin_trap();
  }
  if (in) std::fclose(in);
  if (out) std::fclose(out);
}

}  // namespace kestrav::fuzz
