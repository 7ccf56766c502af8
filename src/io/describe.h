// The vocabulary of the one-line image description every reader prints.
#pragma once

#include <cstdint>

namespace kestrav {

// Indexed by bits per pixel (text: number of colours 2^b); 0 "Unknown", 25 ">16M".
extern const char* const kColourCountText[26];
// 0 "c" (colours), 1 "g" (gray levels), 2 "" (no suffix).
extern const char* const kColourSuffixText[3];
// 0 "Unknown", 1 "biLevel", 2 "Gray", 3 "RGB", 4 "RGBA", 5 "Index",
// 6 "Transparency Mask", 7 "CMYK", 8 "YCbCr", 9 "CIELab".
extern const char* const kImageTypeText[10];
// 0 "Unknown", 1 "None", 2 "CCITT 1D Modified Huffman", 3 "Group 3 Fax",
// 4 "Group 4 Fax", 5 "LZW", 6 "LZW with Horizontal differencing", 7 "JPEG",
// 8 "PackBits", 9 "RLE".
extern const char* const kCompressionText[12];

enum ImageTypeIndex : uint16_t {
  TypeUnknown = 0, TypeBiLevel = 1, TypeGray = 2, TypeRgb = 3, TypeRgba = 4, TypeIndex = 5,
  TypeMask = 6, TypeCmyk = 7, TypeYCbCr = 8, TypeCieLab = 9
};
enum CompressionIndex : uint16_t {
  CompUnknown = 0, CompNone = 1, CompMh = 2, CompG3 = 3, CompG4 = 4, CompLzw = 5,
  CompLzwDiff = 6, CompJpeg = 7, CompPackBits = 8, CompRle = 9,
  CompDeflate = 10, CompDeflateDiff = 11
};

}  // namespace kestrav
