// The TIFF file header and first image file directory: the tags the reader
// understands, kept in one record, and the pure judgement of that record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/buffer.h"
#include "base/common.h"

namespace kestrav {

enum TiffFieldType : uint16_t { TiffShort = 3, TiffLong = 4, TiffRational = 5, TiffLong8 = 16 };

enum TiffTag : uint16_t {
  TagImageWidth = 256,
  TagImageLength = 257,
  TagBitsPerSample = 258,
  TagCompression = 259,
  TagPhotometric = 262,
  TagFillOrder = 266,
  TagStripOffsets = 273,
  TagOrientation = 274,
  TagSamplesPerPixel = 277,
  TagRowsPerStrip = 278,
  TagStripByteCounts = 279,
  TagPlanarConfiguration = 284,
  TagT4Options = 292,
  TagPredictor = 317,
  TagColorMap = 320,
  TagTileWidth = 322,
  TagTileLength = 323,
  TagTileOffsets = 324,
  TagTileByteCounts = 325,
  TagWhitePoint = 318,
  TagExtraSamples = 338,
  TagSampleFormat = 339,
  TagJpegTables = 347,
  TagYCbCrSubSampling = 530,
};

// Compression values this reader knows.
enum TiffCompression : uint16_t {
  TiffUncompressed = 1,
  TiffModifiedHuffman = 2,
  TiffGroup3 = 3,
  TiffGroup4 = 4,
  TiffLzwCompression = 5,
  TiffJpegCompression = 6,
  TiffJpeg = 7,
  TiffDeflate = 8,
  TiffAdobeDeflate = 32946,
  TiffPackBits = 32773,
};

// PhotometricInterpretation values this reader knows (0 is read as 1).
enum TiffPhotometric : uint16_t {
  TiffWhiteIsZero = 0,
  TiffBlackIsZero = 1,
  TiffRgb = 2,
  TiffPalette = 3,
  TiffMask = 4,
  TiffSeparated = 5,  // CMYK
  TiffYCbCr = 6,
  TiffCieLab = 8,
};

// Results of the TIFF reader outside the message table: reported as an
// unknown error, and the document is not kept.
constexpr ResultCode kTiffPaletteNotFull = -1320;    // colour output of a palette of other than 2^bits entries
constexpr ResultCode kTiffTooFewSamples = -1277;     // fewer samples than the colour space needs

// A strip table: one 32-bit element per value (SHORT values zero-extended).
struct TiffStripTable {
  ByteBuffer values;
  uint32_t count = 0;

  bool Allocate(uint32_t n) {
    count = 0;
    if (!values.Allocate(size_t(n) * 4)) return false;
    count = n;
    return true;
  }
  uint32_t Get(uint32_t i) const {
    uint32_t v;
    std::memcpy(&v, values.data() + size_t(i) * 4, 4);
    return v;
  }
  void Set(uint32_t i, uint32_t v) { std::memcpy(values.data() + size_t(i) * 4, &v, 4); }
};

// The largest JPEGTables field read (four tables of each kind take under 2 KB).
constexpr uint32_t kMaxJpegTables = 65535;

// A strip table holds at most this many values (4-byte elements within 65532 bytes).
constexpr uint32_t kMaxStrips = 16383;

// What the first directory yields.
struct TiffImageInfo {
  bool bigEndian = false;
  bool bigTiff = false;  // version 43: 8-byte offsets and counts
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bitsPerPixel = 1;  // the sum of BitsPerSample over the samples
  uint16_t compression = 1;
  uint16_t photometric = 0;   // 0 when absent; a stored 0 is taken as 1
  bool whiteIsZero = false;   // the stored PhotometricInterpretation was 0
  uint16_t fillOrder = 1;
  TiffStripTable stripOffsets;     // count 0: no StripOffsets
  uint16_t orientation = 1;        // the Orientation tag, 1 to 8 (other values read as 1)
  uint16_t samplesPerPixel = 1;
  TiffStripTable stripByteCounts;  // count 0: none, the first strip runs to the end of the file
  uint16_t planar = 1;
  uint16_t predictor = 1;
  uint8_t palette[256 * 3] = {};   // red, green, blue; zero where ColorMap gives nothing
  uint16_t paletteEntries = 256;
  bool hasColorMap = false;
  bool tiled = false;
  uint16_t sampleFormat = 1;
  uint32_t rowsPerStrip = 0xFFFFFFFFu;  // RowsPerStrip; absent: one strip
  uint32_t t4Options = 0;               // T4Options: bit 0 two-dimensional coding
  uint32_t jpegTablesOffset = 0;        // JPEGTables: where its bytes are, and how many
  uint32_t jpegTablesSize = 0;          // (0: none)
  uint16_t bitsPerSample = 1;      // the first BitsPerSample value
  bool sameBits = true;            // every sample has bitsPerSample bits
  uint32_t tileWidth = 0;          // tiled: TileOffsets/ByteCounts fill the strip tables
  uint32_t tileLength = 0;
  uint16_t extraSamples = 0;       // ExtraSamples count
  uint16_t alpha = 0;              // the first extra sample: 1 associated, 2 unassociated alpha, else 0
  uint16_t subsampling[2] = {2, 2};  // YCbCrSubSampling, horizontal and vertical
  double whitePoint[2] = {0.3457, 0.3585};  // WhitePoint chromaticity x, y; D50 when absent
};

// Layouts the first strip decoding does not know, decoded a row at a time by
// the sample path (samples.h): 16-bit or sub-byte colour samples, planes,
// tiles, alpha, YCbCr, CIELab.
bool TiffNeedsSamplePath(const TiffImageInfo& info);

// Accepts a field (0) or refuses it: sets tagFailed and returns the tag.
ResultCode CheckTiffField(bool allowShort, bool allowLong, bool wantOutOfLine, bool isOutOfLine, uint16_t tag,
                          uint16_t type, int16_t& tagFailed);

// Reads the directory that the 8-byte header points to into `info`: 0, -4 (the
// entry count or an entry not readable), -5 (out-of-line values not
// readable), -1 (no memory), -3 (ColorMap too large) or a refused tag number
// with tagFailed set.
ResultCode ReadTiffDirectory(FILE* in, const uint8_t header[8], TiffImageInfo& info, int16_t& tagFailed);

// The judgement of a directory, and the indexes of its description line.
struct TiffVerdict {
  ResultCode result = 0;
  uint16_t depthIndex = 0;        // colour-count text
  uint16_t suffixIndex = 0;       // colour-count suffix
  uint16_t imageIndex = 0;        // image type text
  uint16_t compressionIndex = 0;  // compression text
};

// Bytes of one decoded row for a sample depth (rows are padded to bytes).
uint32_t TiffRowBytes(uint16_t bitsPerPixel, uint32_t width);

// The image checks, in order; a later failing check replaces an earlier one.
TiffVerdict CheckTiffImage(const TiffImageInfo& info);

// The description line, "TIF-%lux%lux%s%s Image-%s Compression-%s\n".
void DescribeTiff(const TiffImageInfo& info, const TiffVerdict& verdict, char (&line)[192]);

}  // namespace kestrav
