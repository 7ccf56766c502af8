// The BMP reader's header record, its check, and the RLE8/RLE4 row decoder,
// exposed so that tests can drive them directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/common.h"
#include "io/input.h"
#include "io/pixels.h"

namespace kestrav {

// Windows: the 40-byte header and its longer forms (52 and 56 bytes with the
// masks, 108 V4, 124 V5). Os2: the 12-byte OS/2 1.x header and the OS/2 2.x
// headers of 16 to 64 bytes.
enum class BmpHeaderKind : uint16_t { Windows, Os2 };

constexpr uint32_t kBmpFileHeaderSize = 14;
constexpr uint32_t kBmpWindowsHeaderSize = 40;
constexpr uint32_t kBmpOs2HeaderSize = 12;
constexpr uint32_t kBmpLongestHeaderSize = 124;
// Longest stored row (data and padding) the input window can hand out.
constexpr uint32_t kBmpMaxRowBytes = kInputWindowSize;

// Compression field values.
enum BmpCompression : uint32_t {
  kBmpRgb = 0, kBmpRle8 = 1, kBmpRle4 = 2, kBmpBitfields = 3, kBmpJpeg = 4, kBmpPng = 5,
  kBmpAlphaBitfields = 6,
};

struct BmpHeader {
  BmpHeaderKind headerKind = BmpHeaderKind::Windows;
  uint32_t headerSize = kBmpWindowsHeaderSize;
  uint32_t dataOffset = 0;
  uint32_t width = 0;    // as stored (OS/2 1.x: 16 bits)
  uint32_t height = 0;   // absolute value of the stored height
  bool topDown = false;  // the stored height was negative
  uint16_t bits = 0;
  uint32_t compression = 0;
  uint32_t coloursUsed = 0;  // after the defaults for the bit depth
  // 16 and 32 bits: red, green, blue and alpha masks (the defaults of BI_RGB
  // when the file gives none; alpha 0 when there is none).
  uint32_t masks[4] = {0, 0, 0, 0};
  uint32_t maskBytes = 0;  // masks stored after a 40-byte header (12 or 16)
};

// Bytes that follow a header of `headerSize` bytes whose compression field is
// `compression`: the 12 or 16 bytes of masks behind a 40-byte header with
// BI_BITFIELDS or BI_ALPHABITFIELDS, else 0.
uint32_t BmpMaskBytes(uint32_t headerSize, uint32_t compression);

// Parses the information header that follows the 14-byte file header: `info`
// starts at its size field and holds `size` bytes (the header, then the mask
// bytes BmpMaskBytes names). Applies the colours-used and mask defaults.
// False when the size field is not one this reader knows (12, 16 to 64, 108,
// 124) or the bytes are short.
bool ParseBmpInfoHeader(const uint8_t* info, size_t size, BmpHeader& header);

// Bytes of one stored row's pixels (without padding), computed in 32 bits.
uint32_t BmpRowBytes(uint32_t width, uint16_t bits);

// The validation result of a parsed header: 0, or -3, -8, -9, -10, -11.
ResultCode CheckBmpHeader(const BmpHeader& header);

// The RLE8 / RLE4 row decoder. Reads its bytes from `source` and writes one
// row of `rowBytes` bytes into `row`. An end of line before the row is full
// leaves the rest of the row as the previous row had it; pixels passed over
// by a delta or after the end of the bitmap are palette index 0.
struct BmpRleDecoder {
  ByteSource* source = nullptr;
  uint8_t* row = nullptr;
  uint32_t rowBytes = 0;
  bool rle4 = false;
  uint32_t width = 0;  // pixels of a row; 0 takes all the row's bytes (RLE4: two pixels each)
  // Where a delta or the end of the bitmap left the position for later rows.
  uint32_t skipRows = 0;     // whole rows still to pass over
  uint32_t startColumn = 0;  // the column the next decoded row starts at
  bool ended = false;        // the end of the bitmap was read
};

// Decodes one row. Returns 0, or 1 when the input ended inside the row.
// `rowStatus` becomes 2 when the row's codes are too short or too long for it.
ResultCode DecodeBmpRleRow(BmpRleDecoder& decoder, ResultCode& rowStatus);

}  // namespace kestrav
