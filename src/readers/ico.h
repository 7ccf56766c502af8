// The ICO reader's directory and image-header records and their checks,
// exposed so that tests can drive them directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/common.h"
#include "io/pixels.h"

namespace kestrav {

constexpr uint16_t kIcoMaxEntries = 7;
constexpr size_t kIcoEntrySize = 16;
constexpr size_t kIcoImageHeaderSize = 40;
// Entries stored as PNG (every 256 x 256 icon since Windows Vista) start with it.
constexpr uint32_t kIcoPngSignature = 0x474E5089;  // "\x89PNG" read as a little-endian size field

struct IcoEntry {
  uint8_t width = 0;   // 0 stands for 256
  uint8_t height = 0;  // 0 stands for 256
  uint16_t colourCount = 0;  // the colour count byte and the reserved byte after it
  uint32_t imageBytes = 0;   // size of the image data; 0 when the writer left it out
  uint32_t imageOffset = 0;
};

struct IcoImageHeader {
  uint32_t headerSize = 0;
  uint16_t bits = 0;
  uint32_t imageSize = 0;
  uint32_t coloursUsed = 0;
};

// An entry's side in pixels (the byte 0 is 256).
inline uint32_t IcoSide(uint8_t stored) { return stored == 0 ? 256u : stored; }

// The palette entries of the image: the directory's colour count, or, when
// that is 0 (256 colours or more), the image header's colours used or
// 2^bits; 0 for 24 and 32 bits.
uint32_t IcoPaletteCount(const IcoEntry& entry, const IcoImageHeader& image);

// Whether a file that opens with 00 00 02 00 is a cursor (the icon layout with
// type 2) and not an uncompressed Targa file, which opens alike: a directory
// of at least one entry (`count`, a Targa's colour-map fields, is 0 in the
// usual one) whose first entry's data lie inside the file (`fileSize` bytes)
// and open with a 40-byte bitmap header or the PNG signature (`data`, the
// `dataSize` bytes at the entry's offset).
bool IsCursorStart(uint16_t count, const IcoEntry& first, uint64_t fileSize, const uint8_t* data, size_t dataSize);

// The validation result of the chosen entry and its image header: 0, -3 or -4.
ResultCode CheckIcoImage(const IcoEntry& entry, const IcoImageHeader& image);

// Bytes of one XOR-bitmap row as sent, and as stored (a multiple of 4).
inline uint32_t IcoRowBytes(uint32_t width, uint16_t bits) { return PackedRowBytes(width, bits); }
inline uint32_t IcoStoredRowBytes(uint32_t width, uint16_t bits) {
  return (IcoRowBytes(width, bits) + 3) & ~3u;
}

}  // namespace kestrav
