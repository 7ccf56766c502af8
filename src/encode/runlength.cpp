#include "encode/runlength.h"

#include <algorithm>
#include <cstring>

namespace kestrav {

namespace {

constexpr uint32_t kMaxRecord = 128;
constexpr uint8_t kEndOfData = 128;

// Writes `n` literal bytes in records of at most 128.
uint8_t* PutLiteral(const uint8_t* from, uint32_t n, uint8_t* out) {
  while (n > 0) {
    uint32_t piece = std::min(n, kMaxRecord);
    *out++ = static_cast<uint8_t>(piece - 1);
    std::memcpy(out, from, piece);
    out += piece;
    from += piece;
    n -= piece;
  }
  return out;
}

}  // namespace

uint32_t RunLengthEncode(RunLengthState&, const uint8_t* source, uint8_t* dest, uint32_t count,
                         EncodeMode mode) {
  if (mode == EncodeFinish) {
    dest[0] = kEndOfData;
    return 1;
  }
  if (mode != EncodeData || count == 0) return 0;

  uint8_t* out = dest;
  uint32_t j = 0;
  uint32_t run = 1;           // length of the current run of equal bytes
  uint32_t literalStart = 0;  // the pending literal, when literalCount > 0
  uint32_t literalCount = 0;
  while (j < count) {
    if (j + 1 < count && source[j] == source[j + 1]) {
      if (literalCount > 0) {
        out = PutLiteral(source + literalStart, literalCount, out);
        literalCount = 0;
      }
      ++j;
      if (++run == kMaxRecord) {
        *out++ = static_cast<uint8_t>(257 - kMaxRecord);
        *out++ = source[j];
        ++j;
        run = 1;
      }
    } else if (run > 1) {
      *out++ = static_cast<uint8_t>(257 - run);
      *out++ = source[j];
      ++j;
      run = 1;
    } else {
      if (literalCount == 0) literalStart = j;
      ++literalCount;
      ++j;
      if (j == count) {
        out = PutLiteral(source + literalStart, literalCount, out);
        literalCount = 0;
      }
    }
  }
  return static_cast<uint32_t>(out - dest);
}

uint32_t RunLengthMaxOutput(uint32_t count) {
  // Two equal bytes and a single one cost 4 bytes per 3; a short tail costs
  // at most 2 more ("AB" makes 3 bytes). The finishing call writes 1.
  uint64_t size = uint64_t(count) * 4 / 3 + 2;
  return static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
}

}  // namespace kestrav
