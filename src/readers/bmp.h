// The BMP reader's header record, its check, and the RLE8/RLE4 row decoder,
// exposed so that tests can drive them directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/common.h"
#include "io/input.h"
#include "io/pixels.h"

namespace kestrav {

enum class BmpHeaderKind : uint16_t { Windows, Os2 };

constexpr uint32_t kBmpFileHeaderSize = 14;
constexpr uint32_t kBmpWindowsHeaderSize = 40;
constexpr uint32_t kBmpOs2HeaderSize = 12;
// Longest stored row (data and padding) the input window can hand out.
constexpr uint32_t kBmpMaxRowBytes = kInputWindowSize;

struct BmpHeader {
  BmpHeaderKind headerKind = BmpHeaderKind::Windows;
  uint32_t dataOffset = 0;
  uint32_t width = 0;    // as stored (OS/2: 16 bits)
  uint32_t height = 0;   // absolute value of the stored height
  bool topDown = false;  // the stored height was negative
  uint16_t bits = 0;
  uint32_t compression = 0;
  uint32_t coloursUsed = 0;  // after the defaults for the bit depth
};

// Parses the information header that follows the 14-byte file header: `info`
// starts at its size field and holds `size` bytes (16 for OS/2, 40 for
// Windows). Applies the colours-used defaults. False when the size field is
// neither 12 nor 40 or the bytes are short.
bool ParseBmpInfoHeader(const uint8_t* info, size_t size, BmpHeader& header);

// Bytes of one stored row's pixels (without padding), computed in 32 bits.
uint32_t BmpRowBytes(uint32_t width, uint16_t bits);

// The validation result of a parsed header: 0, or -3, -8, -9, -10, -11.
ResultCode CheckBmpHeader(const BmpHeader& header);

// The RLE8 / RLE4 row decoder. Reads its bytes from `source` and writes one
// row of `rowBytes` bytes into `row`, which keeps from the previous row
// whatever this row's data do not reach.
struct BmpRleDecoder {
  ByteSource* source = nullptr;
  uint8_t* row = nullptr;
  uint32_t rowBytes = 0;
  bool rle4 = false;
};

// Decodes one row. Returns 0, or 1 when the input ended inside the row.
// `rowStatus` becomes 2 when the row's codes are too short or too long for it.
ResultCode DecodeBmpRleRow(BmpRleDecoder& decoder, ResultCode& rowStatus);

}  // namespace kestrav
