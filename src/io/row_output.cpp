#include "io/row_output.h"

#include <algorithm>
#include <cstring>
#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "io/describe.h"
#include "io/progress.h"

namespace kestrav {

namespace {

// Two upper-case hexadecimal digits for every byte value.
struct HexTable {
  char digits[256][2];
  constexpr HexTable() : digits{} {
    const char* d = "0123456789ABCDEF";
    for (int i = 0; i < 256; ++i) {
      digits[i][0] = d[i >> 4];
      digits[i][1] = d[i & 15];
    }
  }
};
constexpr HexTable kHex;

constexpr uint16_t kHexBytesPerLine = 39;

#ifdef __SSE2__
// The 32 digits of 16 bytes: each nibble n becomes '0' + n, and 7 more (to
// 'A' - 10 + n) where n is above 9.
inline void HexDigits16(const uint8_t* in, char* out) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i nibble = _mm_set1_epi8(0x0F), nine = _mm_set1_epi8(9);
  const __m128i zero = _mm_set1_epi8('0'), letters = _mm_set1_epi8('A' - '0' - 10);
  const auto digits = [&](__m128i n) {
    return _mm_add_epi8(_mm_add_epi8(n, zero), _mm_and_si128(_mm_cmpgt_epi8(n, nine), letters));
  };
  const __m128i high = digits(_mm_and_si128(_mm_srli_epi16(v, 4), nibble));
  const __m128i low = digits(_mm_and_si128(v, nibble));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(high, low));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(high, low));
}
#endif

void WriteHex(RowOutput& ro, const uint8_t* data, uint16_t count) {
  // 39 bytes make a line of 78 digits; whole lines are formatted into a local
  // block and written in large pieces. A whole line may be formatted as 48
  // bytes (96 digits), its line feed and the next line then written over the
  // digits past it: the block keeps room for that.
  char block[8192];
  constexpr size_t kLongestWrite = 96;
  char* out = block;
  uint32_t column = ro.hexColumn;
  const uint8_t* end = data + count;
  while (data != end) {
    if (out > block + sizeof block - kLongestWrite) {
      std::fwrite(block, 1, static_cast<size_t>(out - block), ro.out);
      out = block;
    }
#ifdef __SSE2__
    if (column == 0 && end - data >= 48) {
      HexDigits16(data, out);
      HexDigits16(data + 16, out + 32);
      HexDigits16(data + 32, out + 64);
      out[2 * kHexBytesPerLine] = '\n';
      out += 2 * kHexBytesPerLine + 1;
      data += kHexBytesPerLine;
      continue;
    }
#endif
    uint32_t take = std::min<uint32_t>(kHexBytesPerLine - column, static_cast<uint32_t>(end - data));
    for (const uint8_t* stop = data + take; data != stop; ++data, out += 2)
      std::memcpy(out, kHex.digits[*data], 2);
    column += take;
    if (column == kHexBytesPerLine) {
      column = 0;
      *out++ = '\n';
    }
  }
  if (out != block) std::fwrite(block, 1, static_cast<size_t>(out - block), ro.out);
  ro.hexColumn = static_cast<uint16_t>(column);
  ro.counters.psBytes += 2u * count;
}

// The filter's encoder output, after the ASCII85 carry reserve.
uint8_t* EncodeOutput(RowOutput& ro) { return ro.buffers.encode.data() + kA85CarryReserve; }

// Writes n bytes of the document's data and counts them.
void WriteCounted(RowOutput& ro, const uint8_t* block, uint32_t n) {
  if (n) std::fwrite(block, 1, n, ro.out);
  ro.counters.psBytes += n;
}

// The ASCII85 stage over n encoded bytes (or its flush), then the write.
void WriteThroughA85(RowOutput& ro, uint8_t* encoded, uint32_t n, EncodeMode mode) {
  uint8_t* text = ro.buffers.a85.data();
  WriteCounted(ro, text, Ascii85Encode(ro.encoders.a85, encoded, text, n, mode));
}

// Queues a piece for a worker: its 16-bit length (host order), `gap` bytes
// of room, its bytes. Returns false once the worker has refused a batch.
bool QueuePiece(Handoff& worker, const uint8_t* data, uint32_t count, uint32_t gap = 0) {
  const size_t size = 2 + gap + size_t(count);
  uint8_t* room = HandoffRoom(worker, size);
  const uint16_t length = static_cast<uint16_t>(count);
  std::memcpy(room, &length, 2);
  std::memcpy(room + 2 + gap, data, count);
  HandoffCommit(worker, size);
  return !HandoffFailed(worker);
}

// Hands each piece of a worker's batch (queued with `gap`) to `use`, which
// may write in the gap before it; stops at the first piece `use` refuses.
template <class Use>
bool EachPiece(const uint8_t* data, size_t size, uint32_t gap, Use&& use) {
  for (const uint8_t* end = data + size; data != end;) {
    uint16_t count;
    std::memcpy(&count, data, 2);
    // The batch is the consumer's until it returns.
    if (!use(const_cast<uint8_t*>(data) + 2 + gap, count)) return false;
    data += 2 + gap + count;
  }
  return true;
}

// Encodes one piece of image data and writes it: on the reader's thread, or
// on the worker's once it has started.
void EncodePiece(RowOutput& ro, const uint8_t* data, uint16_t count) {
  const FilterInfo& filter = FilterOf(ro.filter);
  if (filter.encode == nullptr) {
    WriteHex(ro, data, count);
    return;
  }
  uint8_t* encoded = EncodeOutput(ro);
  uint32_t n = filter.encode(ro.encoders, data, encoded, count, ro.faxRowBytes, EncodeData);
  if (ro.binary)
    WriteCounted(ro, encoded, n);
  else if (ro.a85Worker)
    QueuePiece(*ro.a85Worker, encoded, n, kA85CarryReserve);
  else
    WriteThroughA85(ro, encoded, n, EncodeData);
}

// The ASCII85 worker's consumer: the encoded pieces of one batch, each with
// the carry reserve before it (where the ASCII85 stage may put its carried
// bytes), through the ASCII85 stage and written.
bool EncodeA85Pieces(void* context, const uint8_t* data, size_t size) {
  RowOutput& ro = *static_cast<RowOutput*>(context);
  return EachPiece(data, size, kA85CarryReserve, [&](uint8_t* piece, uint16_t count) {
    WriteThroughA85(ro, piece, count, EncodeData);
    return std::ferror(ro.out) == 0;
  });
}

// The row worker's consumer: the pieces of one batch, encoded and written
// (or handed to the ASCII85 worker, whose refusal ends the row worker's).
bool EncodePieces(void* context, const uint8_t* data, size_t size) {
  RowOutput& ro = *static_cast<RowOutput*>(context);
  return EachPiece(data, size, 0, [&](uint8_t* piece, uint16_t count) {
    EncodePiece(ro, piece, count);
    return ro.a85Worker ? !HandoffFailed(*ro.a85Worker) : std::ferror(ro.out) == 0;
  });
}

// Stops the ASCII85 worker once it has written every piece it was given.
void StopA85Worker(RowOutput& ro) {
  if (!ro.a85Worker) return;
  CloseHandoff(*ro.a85Worker);
  if (HandoffFailed(*ro.a85Worker)) ro.writeFailed = true;
  ro.a85Worker.reset();
}

// Moves the encoding to a worker thread. Without the memory or the thread the
// picture simply goes on here.
//
// A filter's output that goes through the ASCII85 stage gets a third thread
// for that stage, when there is one to have.
void StartRowWorker(RowOutput& ro) {
  ro.workerStart = kNoRowWorker;  // one attempt
  const FilterInfo& filter = FilterOf(ro.filter);
  if (filter.encode != nullptr && ro.filter != A85 && !ro.binary) {
    std::unique_ptr<Handoff> a(new (std::nothrow) Handoff);
    if (a && OpenHandoff(*a, kRowBatchBytes, EncodeA85Pieces, &ro) && StartHandoffThread(*a))
      ro.a85Worker = std::move(a);
  }
  std::unique_ptr<Handoff> w(new (std::nothrow) Handoff);
  if (!w || !OpenHandoff(*w, kRowBatchBytes, EncodePieces, &ro) || !StartHandoffThread(*w)) {
    StopA85Worker(ro);
    return;
  }
  ro.worker = std::move(w);
}

// Back to one thread: every piece given to the workers is written, and a
// refused write is the row output's again.
void StopRowWorker(RowOutput& ro) {
  if (!ro.worker) return;
  CloseHandoff(*ro.worker);
  if (HandoffFailed(*ro.worker)) ro.writeFailed = true;
  ro.worker.reset();
  StopA85Worker(ro);
}

}  // namespace

ResultCode SetupBuffers(RowOutput& ro, uint16_t inputSize, uint32_t rowLength, uint16_t workSize,
                        uint16_t faxRowBytes) {
  ro.faxRowBytes = faxRowBytes != 0 ? faxRowBytes : static_cast<uint16_t>(rowLength);
  ConversionBuffers& b = ro.buffers;
  if (inputSize != 0 && !b.input.Allocate(inputSize)) return rc::NoMemory;
  if (workSize != 0 && !b.work.Allocate(workSize)) {
    b.input.Release();
    return rc::NoMemory;
  }
  const FilterInfo& filter = FilterOf(ro.filter);
  if (filter.encode == nullptr) return rc::Ok;

  // The size test: the piece scaled by the filter's nominal growth, plus the
  // carry reserve, then the ASCII85 expansion and its line feeds.
  uint64_t n = NominalOutput(ro.filter, rowLength) + kA85CarryReserve;
  uint64_t m = n;
  if (!ro.binary) {
    m = n + (n + 4) / 4;
    m = m + (m + 80) / 80;
  }
  if (m > 65535) {
    b.input.Release();
    b.work.Release();
    return rc::BufferTooLarge;
  }

  // The buffers themselves are sized for the worst case each encoder can
  // produce in one call, which for short rows exceeds the nominal growth.
  uint64_t encodeSize = std::max<uint64_t>(n, kA85CarryReserve + uint64_t(filter.maxOutput(rowLength)));
  uint64_t a85Size = 0;
  if (!ro.binary) a85Size = std::max<uint64_t>(m, Ascii85MaxOutput(static_cast<uint32_t>(encodeSize)));

  bool ok = b.encode.Allocate(encodeSize) && (ro.binary || b.a85.Allocate(a85Size));
  if (ok && filter.start != nullptr && !filter.start(ro.encoders)) ok = false;
  if (!ok) {
    b.input.Release();
    b.work.Release();
    b.encode.Release();
    b.a85.Release();
    return rc::NoMemory;
  }
  return rc::Ok;
}

void ReleaseBuffers(RowOutput& ro) {
  StopRowWorker(ro);
  ro.buffers.input.Release();
  ro.buffers.work.Release();
  ro.buffers.encode.Release();
  ro.buffers.a85.Release();
}

bool OutputFailed(RowOutput& ro) {
  // While the worker writes, the stream is its own: its flag tells.
  if (ro.worker) return HandoffFailed(*ro.worker);
  if (!ro.writeFailed && std::ferror(ro.out) != 0) ro.writeFailed = true;
  return ro.writeFailed;
}

bool SendRow(RowOutput& ro, const uint8_t* data, uint16_t count) {
  if (OutputFailed(ro)) return false;
  ro.counters.imageBytes += count;
  ro.sentBytes += count;
  if (ro.worker) return QueuePiece(*ro.worker, data, count);
  EncodePiece(ro, data, count);
  if (OutputFailed(ro)) return false;
  if (ro.sentBytes >= ro.workerStart) StartRowWorker(ro);
  return true;
}

void FinishRows(RowOutput& ro) {
  StopRowWorker(ro);
  if (OutputFailed(ro)) return;
  const FilterInfo& filter = FilterOf(ro.filter);
  if (filter.encode == nullptr) {
    std::fputs(ro.hexColumn != 0 ? "\n>" : ">", ro.out);
    return;
  }
  uint8_t* encoded = EncodeOutput(ro);
  uint32_t n = filter.encode(ro.encoders, nullptr, encoded, 0, ro.faxRowBytes, EncodeFinish);
  if (ro.binary) {
    WriteCounted(ro, encoded, n);
    return;
  }
  WriteThroughA85(ro, encoded, n, EncodeData);
  WriteThroughA85(ro, nullptr, 0, EncodeFinish);
}

ResultCode EmitFillerRows(RowOutput& ro, uint16_t fromRow, uint16_t toRow, uint16_t rowBytes) {
  if (OutputFailed(ro)) return rc::WarnEof;
  if (ro.sentBytes < rowBytes) return rc::Truncated;
  ByteBuffer block;
  if (!block.Allocate(rowBytes ? rowBytes : 1)) return rc::Malformed;
  for (uint32_t r = fromRow; r < toRow; ++r) {
    PrintProgress(r, static_cast<double>(r) / toRow * 100.0);
    if (!SendRow(ro, block.data(), rowBytes)) break;
  }
  return rc::WarnEof;
}

ResultCode EmitFillerBytes(RowOutput& ro, uint32_t total, uint32_t& done, uint16_t chunk) {
  if (OutputFailed(ro)) return rc::WarnEof;
  if (ro.sentBytes < ro.faxRowBytes) return rc::Truncated;
  ByteBuffer block;
  if (!block.Allocate(chunk ? chunk : 1)) return rc::Malformed;
  uint32_t remaining = total - done;
  uint32_t k = 0;
  while (remaining != 0 && chunk != 0) {
    uint16_t len = static_cast<uint16_t>(std::min<uint32_t>(chunk, remaining));
    remaining -= len;
    done += len;
    ++k;
    PrintProgress(k, static_cast<double>(done) / total * 100.0);
    if (!SendRow(ro, block.data(), len)) break;
  }
  return rc::WarnEof;
}

}  // namespace kestrav
