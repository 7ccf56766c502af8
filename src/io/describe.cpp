/*
 * Constant text tables that turn small indices into the words of an image description; nothing
 * here checks an index, so callers must keep it in range.
 */
#include "io/describe.h"

namespace kestrav {

// Entry b names 2^b: 8 gives "256", 10 gives "1K" (1024), 24 gives "16M". Depths above 25 must be
// brought down to 25 before the lookup.
const char* const kColourCountText[26] = {
    "Unknown", "2",   "4",   "8",   "16",   "32",   "64",   "128",  "256",
    "512",     "1K",  "2K",  "4K",  "8K",   "16K",  "32K",  "64K",  "128K",
    "256K",    "512K", "1M", "2M",  "4M",   "8M",   "16M",  ">16M"};

const char* const kColourSuffixText[3] = {"c", "g", ""};

const char* const kImageTypeText[10] = {"Unknown", "biLevel",           "Gray", "RGB",   "RGBA",
                                        "Index",   "Transparency Mask", "CMYK", "YCbCr", "CIELab"};

// The order must match CompressionIndex, so a new entry goes into both at the same place.
const char* const kCompressionText[12] = {"Unknown",
                                          "None",
                                          "CCITT 1D Modified Huffman",
                                          "Group 3 Fax",
                                          "Group 4 Fax",
                                          "LZW",
                                          "LZW with Horizontal differencing",
                                          "JPEG",
                                          "PackBits",
                                          "RLE",
                                          "Deflate",
                                          "Deflate with Horizontal differencing"};

}  // namespace kestrav
