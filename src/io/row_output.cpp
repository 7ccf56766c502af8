#include "io/row_output.h"

#include <algorithm>
#include <cstring>

#include "io/describe.h"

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

void WriteHex(RowOutput& ro, const uint8_t* data, uint16_t count) {
  // 39 bytes make a line of 78 digits; whole lines are formatted into a local
  // block and written in large pieces.
  char block[8192];
  constexpr size_t kLongestLine = 2 * kHexBytesPerLine + 1;
  char* out = block;
  uint32_t column = ro.hexColumn;
  const uint8_t* end = data + count;
  while (data != end) {
    if (out > block + sizeof block - kLongestLine) {
      std::fwrite(block, 1, static_cast<size_t>(out - block), ro.out);
      out = block;
    }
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

// Runs the filter's encoder into encodeBuffer + 3 and returns the bytes made.
uint32_t Encode(RowOutput& ro, const uint8_t* data, uint16_t count, uint16_t rowBytes, EncodeMode mode) {
  uint8_t* dest = ro.buffers.encode.data() + 3;
  EncoderStates& e = ro.encoders;
  switch (ro.filter) {
    case Rle: return RunLengthEncode(e.rle, data, dest, count, mode);
    case Lzw: {
      int32_t n = LzwEncode(e.lzw, data, dest, count, mode);
      return n < 0 ? 0 : static_cast<uint32_t>(n);
    }
    case Fax: return FaxEncode(e.fax, data, dest, count, mode == EncodeFinish ? 0 : rowBytes, mode);
    case A85:
      if (mode == EncodeData && count) std::memcpy(dest, data, count);
      return mode == EncodeData ? count : 0;
    case Hex: break;
  }
  return 0;
}

uint32_t EncoderMaxOutput(FilterType filter, uint32_t rowLength) {
  switch (filter) {
    case Rle: return RunLengthMaxOutput(rowLength);
    case Lzw: return LzwMaxOutput(rowLength);
    case Fax: return FaxMaxOutput(rowLength);
    case A85: return rowLength;
    case Hex: break;
  }
  return 0;
}

}  // namespace

ResultCode SetupBuffers(RowOutput& ro, uint16_t inputSize, uint32_t rowLength, uint16_t secondSize) {
  ConversionBuffers& b = ro.buffers;
  if (inputSize != 0 && !b.input.Allocate(inputSize)) return rc::NoMemory;
  if (secondSize != 0 && !b.second.Allocate(secondSize)) {
    b.input.Release();
    return rc::NoMemory;
  }
  if (ro.filter == Hex) return rc::Ok;

  // The size test: the row scaled by the filter's nominal growth, plus the
  // 3-byte reserve, then the ASCII85 expansion and its line feeds.
  uint64_t n = rowLength;
  switch (ro.filter) {
    case Fax: n = n * 5; break;
    case Rle: n = (n * 4) / 3; break;
    case Lzw: n = (n * 7) / 5; break;
    default: break;
  }
  n += 3;
  uint64_t m = n;
  if (!ro.binary) {
    m = n + (n + 4) / 4;
    m = m + (m + 80) / 80;
  }
  if (m > 65535) {
    b.input.Release();
    b.second.Release();
    return rc::BufferTooLarge;
  }

  // The buffers themselves are sized for the worst case each encoder can
  // produce in one call, which for short rows exceeds the nominal growth.
  uint64_t encodeSize = std::max<uint64_t>(n, 3 + uint64_t(EncoderMaxOutput(ro.filter, rowLength)));
  uint64_t a85Size = 0;
  if (!ro.binary) a85Size = std::max<uint64_t>(m, Ascii85MaxOutput(static_cast<uint32_t>(encodeSize)));

  bool ok = b.encode.Allocate(encodeSize) && (ro.binary || b.a85.Allocate(a85Size));
  if (ok && ro.filter == Lzw && LzwEncode(ro.encoders.lzw, nullptr, nullptr, 0, EncodeStart) < 0) ok = false;
  if (!ok) {
    b.input.Release();
    b.second.Release();
    b.encode.Release();
    b.a85.Release();
    return rc::NoMemory;
  }
  return rc::Ok;
}

void ReleaseBuffers(RowOutput& ro, bool releaseSecond) {
  ro.buffers.input.Release();
  ro.buffers.encode.Release();
  ro.buffers.a85.Release();
  if (releaseSecond) ro.buffers.second.Release();
}

void EmitRow(RowOutput& ro, const uint8_t* data, uint16_t count, uint16_t rowBytes, EmitMode mode) {
  ro.counters.imageBytes += count;
  if (mode == EmitData) {
    if (ro.filter == Hex) {
      WriteHex(ro, data, count);
      return;
    }
    uint32_t n = Encode(ro, data, count, rowBytes, EncodeData);
    uint8_t* block = ro.buffers.encode.data() + 3;
    if (!ro.binary) {
      n = Ascii85Encode(ro.encoders.a85, block, ro.buffers.a85.data(), n, EncodeData);
      block = ro.buffers.a85.data();
    }
    if (n) std::fwrite(block, 1, n, ro.out);
    ro.counters.psBytes += n;
    return;
  }

  // Finish.
  if (ro.filter == Hex) {
    std::fputs(ro.hexColumn != 0 ? "\n>" : ">", ro.out);
    return;
  }
  uint32_t n = Encode(ro, nullptr, 0, 0, EncodeFinish);
  uint8_t* encoded = ro.buffers.encode.data() + 3;
  if (ro.binary) {
    if (n) std::fwrite(encoded, 1, n, ro.out);
    ro.counters.psBytes += n;
    return;
  }
  uint8_t* text = ro.buffers.a85.data();
  uint32_t t = Ascii85Encode(ro.encoders.a85, encoded, text, n, EncodeData);
  if (t) std::fwrite(text, 1, t, ro.out);
  ro.counters.psBytes += t;
  t = Ascii85Encode(ro.encoders.a85, nullptr, text, 0, EncodeFinish);
  if (t) std::fwrite(text, 1, t, ro.out);
  ro.counters.psBytes += t;
}

ResultCode EmitFillerRows(RowOutput& ro, uint16_t fromRow, uint16_t toRow, uint16_t rowBytes,
                          uint16_t faxRowBytes) {
  ByteBuffer block;
  if (!block.Allocate(rowBytes ? rowBytes : 1)) return rc::Malformed;
  for (uint32_t r = fromRow; r < toRow; ++r) {
    PrintProgress(r, static_cast<double>(r) / toRow * 100.0);
    EmitRow(ro, block.data(), rowBytes, faxRowBytes, EmitData);
  }
  return rc::WarnEof;
}

ResultCode EmitFillerBytes(RowOutput& ro, uint32_t total, uint32_t& done, uint16_t chunk,
                           uint16_t faxRowBytes) {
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
    EmitRow(ro, block.data(), len, faxRowBytes, EmitData);
  }
  return rc::WarnEof;
}

}  // namespace kestrav
