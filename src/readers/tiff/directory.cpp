#include "readers/tiff/directory.h"

#include <cstdint>
#include <cstdio>

#include "base/cursor.h"
#include "io/describe.h"
#include "io/input.h"
#include "io/pixels.h"

namespace kestrav {

namespace {

constexpr uint32_t kMaxColorMapValues = 768;

// One directory entry as read, in host order.
struct TiffField {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  uint16_t firstHalf = 0;   // an in-line SHORT value
  uint16_t secondHalf = 0;  // a second in-line SHORT value
  uint32_t whole = 0;       // a LONG value or the offset of out-of-line values
  bool outOfLine = false;
  bool bigTiff = false;     // from a BigTIFF directory: LONG8 values are read too

  // The value field as one 32-bit value: a LONG, or for SHORT the first half
  // plus the second half times 65536.
  uint32_t Whole32() const { return type == TiffShort && !outOfLine ? firstHalf | (uint32_t(secondHalf) << 16) : whole; }
};

TiffField ParseField(const uint8_t (&entry)[12], bool bigEndian) {
  ByteCursor c(entry, sizeof entry);
  TiffField f;
  f.tag = c.U16(bigEndian);
  f.type = c.U16(bigEndian);
  f.count = c.U32(bigEndian);
  f.outOfLine = (f.type == TiffShort && f.count > 2) || (f.type == TiffLong && f.count > 1);
  ByteCursor v(entry + 8, 4);
  f.firstHalf = v.U16(bigEndian);
  f.secondHalf = v.U16(bigEndian);
  v.Seek(0);
  f.whole = v.U32(bigEndian);
  return f;
}

// An 8-byte value of a BigTIFF file; past 32 bits it reads as 0xFFFFFFFF,
// which no strip or directory can be at.
uint32_t Clamp64(ByteCursor& c, bool bigEndian) {
  const uint32_t a = c.U32(bigEndian), b = c.U32(bigEndian);
  const uint32_t high = bigEndian ? a : b, low = bigEndian ? b : a;
  return high != 0 ? 0xFFFFFFFFu : low;
}

// A BigTIFF entry read as a classic one: values that a classic entry would
// hold out of line are read from where they are, the 8-byte value field
// itself when they fit in it. `valueAt` is the file offset of that field.
TiffField ParseBigField(const uint8_t (&entry)[20], bool bigEndian, uint32_t valueAt) {
  ByteCursor c(entry, sizeof entry);
  TiffField f;
  f.bigTiff = true;
  f.tag = c.U16(bigEndian);
  f.type = c.U16(bigEndian);
  f.count = Clamp64(c, bigEndian);
  f.outOfLine = (f.type == TiffShort && f.count > 2) || (f.type == TiffLong && f.count > 1) ||
                ((f.type == TiffLong8 || f.type == TiffRational) && f.count >= 1);
  ByteCursor v(entry + 12, 8);
  f.firstHalf = v.U16(bigEndian);
  f.secondHalf = v.U16(bigEndian);
  v.Seek(0);
  f.whole = v.U32(bigEndian);
  if (f.outOfLine) {
    const uint64_t bytes = uint64_t(f.count) * (f.type == TiffShort ? 2 : f.type == TiffLong ? 4 : 8);
    v.Seek(0);
    f.whole = bytes <= 8 ? valueAt : Clamp64(v, bigEndian);
  }
  return f;
}

bool SeekTo(FILE* in, uint32_t offset) {
  return offset <= uint32_t(INT32_MAX) && SeekInput(in, static_cast<int32_t>(offset), SEEK_SET) == 0;
}

// Reads `count` values of `size` bytes (2, 4 or 8) at `offset`, one by one,
// handing each to `take` (which returns false to stop early); the file
// position is restored afterwards. -5 when a value cannot be read.
template <typename Take>
ResultCode ReadValuesAt(FILE* in, uint32_t offset, uint32_t count, uint16_t size, bool bigEndian, Take take) {
  const int32_t back = TellInput(in);
  ResultCode result = rc::Ok;
  if (!SeekTo(in, offset)) result = rc::Truncated;
  for (uint32_t i = 0; result == rc::Ok && i < count; ++i) {
    uint8_t bytes[8];
    uint16_t n = size;
    if (ReadInput(bytes, in, n) != rc::Ok) {
      result = rc::Truncated;
      break;
    }
    ByteCursor c(bytes, size);
    uint32_t value = size == 2 ? c.U16(bigEndian) : size == 4 ? c.U32(bigEndian) : Clamp64(c, bigEndian);
    if (!take(i, value)) break;
  }
  if (back >= 0) SeekInput(in, back, SEEK_SET);
  return result;
}

// Builds a strip table from a StripOffsets or StripByteCounts field.
ResultCode ReadTiffArray(const TiffField& f, bool bigEndian, TiffStripTable& table, FILE* in, int16_t& tagFailed) {
  const bool long8 = f.bigTiff && f.type == TiffLong8;
  if ((f.type != TiffShort && f.type != TiffLong && !long8) || f.count == 0 || f.count > kMaxStrips) {
    tagFailed = 1;
    return static_cast<ResultCode>(f.tag);
  }
  if (!table.Allocate(f.count)) return rc::NoMemory;
  if (!f.outOfLine) {
    if (f.count == 2) {
      table.Set(0, f.firstHalf);
      table.Set(1, f.secondHalf);
    } else {
      table.Set(0, f.Whole32());
    }
    return rc::Ok;
  }
  const uint16_t size = f.type == TiffShort ? 2 : long8 ? 8 : 4;
  return ReadValuesAt(in, f.whole, f.count, size, bigEndian, [&](uint32_t i, uint32_t v) {
    table.Set(i, v);
    return true;
  });
}

ResultCode ReadColorMap(const TiffField& f, bool bigEndian, TiffImageInfo& info, FILE* in) {
  if (f.count > kMaxColorMapValues) return rc::UnsupportedSubtype;
  ByteBuffer values;
  if (!values.Allocate(size_t(f.count) * 2)) return rc::NoMemory;
  ResultCode r = ReadValuesAt(in, f.whole, f.count, 2, bigEndian, [&](uint32_t i, uint32_t v) {
    values[size_t(i) * 2] = static_cast<uint8_t>(v >> 8);  // the high byte is all the palette keeps
    return true;
  });
  if (r != rc::Ok) return r;
  const uint16_t entries = static_cast<uint16_t>(f.count / 3);
  info.paletteEntries = entries;
  for (uint16_t i = 0; i < entries; ++i) {
    info.palette[i * 3 + 0] = values[size_t(i) * 2];
    info.palette[i * 3 + 1] = values[(size_t(entries) + i) * 2];
    info.palette[i * 3 + 2] = values[(size_t(entries) * 2 + i) * 2];
  }
  info.hasColorMap = true;
  return rc::Ok;
}

// Acts on one entry by the tag table; tags not in it are skipped.
ResultCode TakeField(const TiffField& f, TiffImageInfo& info, FILE* in, int16_t& tagFailed) {
  const bool big = info.bigEndian;
  // Fields with one SHORT value in line.
  auto shortInLine = [&](uint16_t& target) {
    ResultCode r = CheckTiffField(true, false, false, f.outOfLine, f.tag, f.type, tagFailed);
    if (r == rc::Ok) target = f.firstHalf;
    return r;
  };
  switch (f.tag) {
    case TagImageWidth:
    case TagImageLength: {
      ResultCode r = CheckTiffField(true, true, false, f.outOfLine, f.tag, f.type, tagFailed);
      if (r == rc::Ok) (f.tag == TagImageWidth ? info.width : info.height) = f.Whole32();
      return r;
    }
    case TagBitsPerSample: {
      ResultCode r = CheckTiffField(true, false, f.outOfLine, f.outOfLine, f.tag, f.type, tagFailed);
      if (r != rc::Ok) return r;
      if (f.outOfLine) {
        uint16_t sum = 0;
        r = ReadValuesAt(in, f.whole, f.count, 2, big, [&](uint32_t i, uint32_t v) {
          sum = static_cast<uint16_t>(sum + v);
          if (i == 0) info.bitsPerSample = static_cast<uint16_t>(v);
          if (v != info.bitsPerSample) info.sameBits = false;
          return true;
        });
        if (r != rc::Ok) return r;
        info.bitsPerPixel = sum;
      } else if (f.count == 2) {
        info.bitsPerPixel = static_cast<uint16_t>(f.firstHalf + f.secondHalf);
        info.bitsPerSample = f.firstHalf;
        info.sameBits = f.firstHalf == f.secondHalf;
      } else {
        info.bitsPerPixel = f.firstHalf;
        info.bitsPerSample = f.firstHalf;
      }
      return rc::Ok;
    }
    case TagCompression: return shortInLine(info.compression);
    case TagPhotometric: {
      ResultCode r = shortInLine(info.photometric);
      info.whiteIsZero = r == rc::Ok && info.photometric == TiffWhiteIsZero;
      if (info.whiteIsZero) info.photometric = TiffBlackIsZero;
      return r;
    }
    case TagFillOrder: return shortInLine(info.fillOrder);
    case TagStripOffsets: return ReadTiffArray(f, big, info.stripOffsets, in, tagFailed);
    case TagOrientation: {
      uint16_t orientation = 0;
      ResultCode r = shortInLine(orientation);
      if (r == rc::Ok) info.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
      return r;
    }
    case TagSamplesPerPixel: return shortInLine(info.samplesPerPixel);
    case TagTileWidth:
    case TagTileLength: {
      info.tiled = true;
      ResultCode r = CheckTiffField(true, true, false, f.outOfLine, f.tag, f.type, tagFailed);
      if (r == rc::Ok) (f.tag == TagTileWidth ? info.tileWidth : info.tileLength) = f.type == TiffShort ? f.firstHalf : f.whole;
      return r;
    }
    case TagTileOffsets:
      info.tiled = true;
      return ReadTiffArray(f, big, info.stripOffsets, in, tagFailed);
    case TagTileByteCounts:
      info.tiled = true;
      return ReadTiffArray(f, big, info.stripByteCounts, in, tagFailed);
    case TagExtraSamples:
      if (f.type == TiffShort && f.count >= 1) {
        info.extraSamples = static_cast<uint16_t>(f.count);
        uint16_t first = f.firstHalf;
        if (f.outOfLine) {
          ResultCode r = ReadValuesAt(in, f.whole, 1, 2, big, [&](uint32_t, uint32_t v) {
            first = static_cast<uint16_t>(v);
            return false;
          });
          if (r != rc::Ok) return r;
        }
        info.alpha = first == 1 || first == 2 ? first : 0;
      }
      return rc::Ok;
    case TagWhitePoint: {
      // Two RATIONALs, read out of line; anything else, a value that cannot
      // be read or a chromaticity no white can have is passed over.
      if (f.type != TiffRational || f.count != 2) return rc::Ok;
      uint32_t v[4] = {};
      if (ReadValuesAt(in, f.whole, 4, 4, big, [&](uint32_t i, uint32_t value) {
            v[i] = value;
            return true;
          }) != rc::Ok || v[1] == 0 || v[3] == 0)
        return rc::Ok;
      const double x = double(v[0]) / v[1], y = double(v[2]) / v[3];
      if (x > 0 && y > 0 && x + y < 1) {
        info.whitePoint[0] = x;
        info.whitePoint[1] = y;
      }
      return rc::Ok;
    }
    case TagYCbCrSubSampling:
      if (f.type == TiffShort && f.count == 2) {
        info.subsampling[0] = f.firstHalf;
        info.subsampling[1] = f.secondHalf;
      }
      return rc::Ok;
    // Read when they are well formed and passed over otherwise, as before
    // the reader used them.
    case TagRowsPerStrip:
    case TagT4Options:
      if (!f.outOfLine && (f.type == TiffShort || f.type == TiffLong) && f.count == 1)
        (f.tag == TagRowsPerStrip ? info.rowsPerStrip : info.t4Options) = f.type == TiffShort ? f.firstHalf : f.whole;
      return rc::Ok;
    case TagJpegTables:
      // UNDEFINED bytes out of line; anything else is passed over (as are
      // the tables then).
      if (f.type == 7 && f.count > 4) {
        info.jpegTablesOffset = f.whole;
        info.jpegTablesSize = f.count;
      }
      return rc::Ok;
    case TagStripByteCounts: return ReadTiffArray(f, big, info.stripByteCounts, in, tagFailed);
    case TagPlanarConfiguration: return shortInLine(info.planar);
    case TagPredictor: return shortInLine(info.predictor);
    case TagColorMap: {
      ResultCode r = CheckTiffField(true, false, true, f.outOfLine, f.tag, f.type, tagFailed);
      return r != rc::Ok ? r : ReadColorMap(f, big, info, in);
    }
    case TagSampleFormat: {
      ResultCode r = CheckTiffField(true, false, f.outOfLine, f.outOfLine, f.tag, f.type, tagFailed);
      if (r != rc::Ok) return r;
      if (!f.outOfLine) {
        info.sampleFormat = f.firstHalf == 4 ? 1 : f.firstHalf;
        return rc::Ok;
      }
      uint16_t format = 1;
      r = ReadValuesAt(in, f.whole, f.count, 2, big, [&](uint32_t, uint32_t v) {
        uint16_t value = v == 4 ? 1 : static_cast<uint16_t>(v);
        if (value == 1) return true;
        format = value;
        return false;
      });
      if (r != rc::Ok) return r;
      info.sampleFormat = format;
      return rc::Ok;
    }
    default: return rc::Ok;
  }
}

}  // namespace

ResultCode CheckTiffField(bool allowShort, bool allowLong, bool wantOutOfLine, bool isOutOfLine, uint16_t tag,
                          uint16_t type, int16_t& tagFailed) {
  const bool typeOk = (type == TiffShort && allowShort) || (type == TiffLong && allowLong);
  if (typeOk && isOutOfLine == wantOutOfLine) return rc::Ok;
  tagFailed = 1;
  return static_cast<ResultCode>(tag);
}

ResultCode ReadTiffDirectory(FILE* in, const uint8_t header[8], TiffImageInfo& info, int16_t& tagFailed) {
  ByteCursor h(header, 8);
  info.bigEndian = header[0] == 'M';
  h.Skip(2);
  // The version word is not checked, but for 43: BigTIFF, whose header goes
  // on with the directory's 8-byte offset.
  info.bigTiff = h.U16(info.bigEndian) == 43;
  uint32_t ifdOffset = h.U32(info.bigEndian);
  if (info.bigTiff) {
    uint8_t more[8];
    uint16_t n = sizeof more;
    if (ReadInput(more, in, n) != rc::Ok) return rc::Malformed;
    ByteCursor m(more, sizeof more);
    ifdOffset = Clamp64(m, info.bigEndian);
  }

  uint8_t countBytes[8];
  uint16_t n = info.bigTiff ? 8 : 2;
  if (!SeekTo(in, ifdOffset) || ReadInput(countBytes, in, n) != rc::Ok) return rc::Malformed;
  ByteCursor c(countBytes, n);
  const uint32_t entries = info.bigTiff ? Clamp64(c, info.bigEndian) : c.U16(info.bigEndian);

  for (uint32_t i = 0; i < entries; ++i) {
    ResultCode r;
    if (info.bigTiff) {
      uint8_t entry[20];
      const int32_t at = TellInput(in);
      n = sizeof entry;
      if (at < 0 || ReadInput(entry, in, n) != rc::Ok) return rc::Malformed;
      r = TakeField(ParseBigField(entry, info.bigEndian, static_cast<uint32_t>(at) + 12), info, in, tagFailed);
    } else {
      uint8_t entry[12];
      n = sizeof entry;
      if (ReadInput(entry, in, n) != rc::Ok) return rc::Malformed;
      r = TakeField(ParseField(entry, info.bigEndian), info, in, tagFailed);
    }
    if (r != rc::Ok) return r;
  }
  return rc::Ok;
}

bool TiffNeedsSamplePath(const TiffImageInfo& info) {
  const uint16_t spp = info.samplesPerPixel;
  return info.bitsPerSample == 16 || (spp > 1 && info.bitsPerSample != 8) || spp == 2 || info.planar == 2 ||
         info.tiled || (info.alpha != 0 && spp > 1) ||
         (info.photometric == TiffYCbCr && info.compression != TiffJpeg) || info.photometric == TiffCieLab;
}

uint32_t TiffRowBytes(uint16_t bitsPerPixel, uint32_t width) {
  // Any other depth is sent as one byte a pixel.
  const bool packed = bitsPerPixel == 1 || bitsPerPixel == 2 || bitsPerPixel == 4;
  return packed ? PackedRowBytes(width, bitsPerPixel) : width;
}

TiffVerdict CheckTiffImage(const TiffImageInfo& info) {
  TiffVerdict v;
  const uint16_t spp = info.samplesPerPixel;
  const uint16_t bpp = info.bitsPerPixel;

  // 1. Sample layout. A SamplesPerPixel of 0 describes no pixel at all.
  // One sample: 1 to 8 bits, or 16 for gray; several: all of one depth, 8
  // or 16 bits (2 or 4 for colour without extra samples), at most 11.
  const uint16_t bps = info.bitsPerSample;
  const bool wide = info.sameBits && bps == 16;
  if (spp == 1) {
    if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && !(bpp == 16 && info.photometric == TiffBlackIsZero))
      v.result = rc::UnsupportedSubtype;
  } else if (spp == 0 || spp >= 12) {
    v.result = rc::UnsupportedSubtype;
  } else if (spp == 2) {
    if (info.photometric != TiffBlackIsZero || !info.sameBits || (bps != 8 && bps != 16)) v.result = rc::UnsupportedSubtype;
  } else if (!info.sameBits || (bps != 8 && !wide && !((bps == 2 || bps == 4) && spp == 3))) {
    v.result = rc::UnsupportedSubtype;
  }
  // 2-5. Organisation of the data.
  if (info.planar != 1 && info.planar != 2) v.result = rc::Planar;
  // FillOrder 2 is read for stored data and the fax codings.
  const bool reversible = info.compression == TiffUncompressed || info.compression == TiffModifiedHuffman ||
                          info.compression == TiffGroup3 || info.compression == TiffGroup4;
  if (info.fillOrder != 1 && !(info.fillOrder == 2 && reversible)) v.result = rc::LowOrderBits;
  if (info.tiled && (info.tileWidth == 0 || info.tileLength == 0 || info.tileWidth > 65535 ||
                     info.tileLength > 65535 || (uint64_t(info.tileWidth) * bpp) % 8 != 0))
    v.result = rc::Tiled;
  if (info.sampleFormat != 1) v.result = rc::UnsupportedSubtype;

  // 6. Depth.
  if (bpp >= 1 && bpp <= 24) {
    v.depthIndex = bpp;
  } else if (info.photometric == TiffRgb) {
    v.depthIndex = 24;
  } else if (spp > 3) {
    v.depthIndex = 25;
  } else {
    v.depthIndex = 0;
    v.result = rc::UnsupportedSubtype;
  }

  // 7. Image type.
  switch (info.photometric) {
    case TiffBlackIsZero: v.imageIndex = bpp == 1 ? TypeBiLevel : TypeGray; break;
    case TiffRgb: v.imageIndex = spp == 3 ? TypeRgb : TypeRgba; break;
    case TiffPalette: v.imageIndex = TypeIndex; break;
    case TiffMask: v.imageIndex = TypeMask; v.result = rc::UnsupportedSubtype; break;
    case TiffSeparated: v.imageIndex = TypeCmyk; break;
    case TiffYCbCr: {
      v.imageIndex = TypeYCbCr;
      if (info.compression == TiffJpeg) break;  // libjpeg converts and upsamples
      const uint16_t h = info.subsampling[0], vs = info.subsampling[1];
      const bool subsamplingOk = (h == 1 || h == 2 || h == 4) && (vs == 1 || vs == 2 || vs == 4) && vs <= h;
      if (spp != 3 || bps != 8 || !subsamplingOk || info.compression == TiffJpegCompression) v.result = rc::UnsupportedSubtype;
      if (info.tiled && (info.tileWidth % h != 0 || info.tileLength % vs != 0)) v.result = rc::UnsupportedSubtype;
      break;
    }
    case TiffCieLab:
      // 8-bit L*, a*, b* samples (and extra ones).
      v.imageIndex = TypeCieLab;
      if (spp < 3 || bps != 8 || !info.sameBits) v.result = rc::UnsupportedSubtype;
      break;
    default: v.imageIndex = TypeUnknown; v.result = rc::UnknownPhotometric; break;
  }

  // 8. Compression.
  switch (info.compression) {
    case TiffUncompressed: v.compressionIndex = CompNone; break;
    case TiffModifiedHuffman: v.compressionIndex = CompMh; break;
    case TiffGroup3:
      v.compressionIndex = CompG3;
      // Uncompressed mode (bit 1) is not read, nor fax data of more than 1 bit.
      if ((info.t4Options & 2) != 0 || bpp != 1) v.result = rc::UnsupportedSubtype;
      break;
    case TiffGroup4: v.compressionIndex = CompG4; if (bpp != 1) v.result = rc::UnsupportedSubtype; break;
    case TiffDeflate:
    case TiffAdobeDeflate: v.compressionIndex = info.predictor == 2 ? CompDeflateDiff : CompDeflate; break;
    case TiffLzwCompression: v.compressionIndex = info.predictor == 2 ? CompLzwDiff : CompLzw; break;
    case TiffJpegCompression: v.compressionIndex = CompJpeg; v.result = rc::UnsupportedSubtype; break;
    case TiffJpeg: {
      v.compressionIndex = CompJpeg;
      // 8-bit samples: gray, RGB or YCbCr (three samples), CMYK (four).
      const uint16_t p = info.photometric;
      const bool fits = bpp == 8 * spp && ((p == TiffBlackIsZero && spp == 1) ||
                                           ((p == TiffRgb || p == TiffYCbCr) && spp == 3) ||
                                           (p == TiffSeparated && spp == 4));
      if (!fits || info.jpegTablesSize > kMaxJpegTables) v.result = rc::UnsupportedSubtype;
      break;
    }
    case TiffPackBits: v.compressionIndex = CompPackBits; break;
    default: v.compressionIndex = CompUnknown; v.result = rc::UnknownCompression; break;
  }

  // 9. Dimensions: none, or more than the 16-bit counts of the output and
  // the 32-bit totals of the strip decoding can hold.
  if (info.width == 0 || info.height == 0) v.result = rc::BadDimension;
  if (info.width > 65535 || info.height > 65535) v.result = rc::BadDimension;
  const uint64_t rowBytes = TiffRowBytes(bpp, info.width);
  if (rowBytes > 65535 || uint64_t(info.width) * 3 > 65535) v.result = rc::BadDimension;
  if (rowBytes * info.height * (spp > 1 ? spp : 1) > UINT32_MAX) v.result = rc::BadDimension;
  // The sample path reads the fax codings of one bit a pixel only, and
  // JPEG planes of one sample each: not YCbCr ones, whose chroma planes may
  // be subsampled. It undoes Predictor 2 at 8 and 16 bits only.
  const uint16_t c = info.compression;
  const bool fax = c == TiffModifiedHuffman || c == TiffGroup3 || c == TiffGroup4;
  if (v.result == rc::Ok && TiffNeedsSamplePath(info) && fax && bpp != 1) v.result = rc::UnsupportedSubtype;
  if (v.result == rc::Ok && c == TiffJpeg && info.planar == 2 && spp > 1 && info.photometric == TiffYCbCr)
    v.result = rc::UnsupportedSubtype;
  if (v.result == rc::Ok && info.predictor == 2 && TiffNeedsSamplePath(info) && bps != 8 && bps != 16)
    v.result = rc::UnsupportedSubtype;

  // What the strip decoding needs besides: a palette and strips.
  if (v.result == rc::Ok && info.photometric == TiffPalette && !info.hasColorMap) v.result = rc::NeedColourTable;
  if (v.result == rc::Ok && info.stripOffsets.count == 0) v.result = rc::Malformed;

  v.suffixIndex = v.depthIndex == 0 ? 2 : info.photometric == TiffBlackIsZero ? 1 : 0;
  return v;
}

void DescribeTiff(const TiffImageInfo& info, const TiffVerdict& v, char (&line)[192]) {
  std::snprintf(line, sizeof line, "TIF-%lux%lux%s%s Image-%s Compression-%s\n", static_cast<unsigned long>(info.width),
                static_cast<unsigned long>(info.height), kColourCountText[v.depthIndex],
                kColourSuffixText[v.suffixIndex], kImageTypeText[v.imageIndex],
                kCompressionText[v.compressionIndex]);
}

}  // namespace kestrav
