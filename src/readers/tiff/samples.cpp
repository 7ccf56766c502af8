#include "readers/tiff/samples.h"

#include <algorithm>
#include <cstring>

#include "io/input.h"
#include "io/pixels.h"
#include "io/progress.h"
#include "readers/tiff/chunk_rows.h"
#include "readers/tiff/cielab.h"
#include "readers/tiff/fill_order.h"
#include "readers/tiff/predictor.h"
#include "readers/tiff/strips.h"

namespace kestrav {

namespace {

constexpr uint16_t kChunkInputSize = 4096;
constexpr uint16_t kPendingSize = 8192;
// A row of tiles (or the units of one row of every plane) is held whole;
// larger than this it is refused as out of memory.
constexpr uint64_t kMaxBandBytes = uint64_t(1) << 28;

// Reads the next piece of the chunk; false when nothing more can be read.
bool Refill(TiffChunkStream& s) {
  s.position = 0;
  s.fill = 0;
  if (s.left == 0) return false;
  uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(s.left, kChunkInputSize));
  if (s.offset > uint32_t(INT32_MAX) || SeekInput(s.in, static_cast<int32_t>(s.offset), SEEK_SET) != 0) {
    s.left = 0;
    return false;
  }
  const ResultCode r = ReadInput(s.input.data(), s.in, n);
  if (r == rc::Truncated || n == 0) {
    s.left = 0;
    return false;
  }
  if (s.reverseInput) ReverseBitOrder(s.input.data(), n);
  s.fill = n;
  s.offset += n;
  s.left = r == rc::Ok ? s.left - n : 0;  // the file ended: nothing follows
  return true;
}

// Bytes of the stored and PackBits paths: false when the input ran out.
bool NextByte(TiffChunkStream& s, uint8_t& b) {
  if (s.position >= s.fill && !Refill(s)) return false;
  b = s.input[s.position++];
  return true;
}

uint32_t StoredUnit(TiffChunkStream& s, uint8_t* dest) {
  uint32_t got = 0;
  while (got < s.unitBytes) {
    if (s.position >= s.fill && !Refill(s)) break;
    const uint32_t n = std::min<uint32_t>(s.unitBytes - got, s.fill - s.position);
    std::memcpy(dest + got, s.input.data() + s.position, n);
    s.position = static_cast<uint16_t>(s.position + n);
    got += n;
  }
  return got;
}

uint32_t PackBitsUnit(TiffChunkStream& s, uint8_t* dest) {
  uint32_t got = 0;
  while (got < s.unitBytes) {
    if (s.runLeft != 0) {
      const uint32_t n = std::min<uint32_t>(s.runLeft, s.unitBytes - got);
      std::memset(dest + got, s.runValue, n);
      got += n;
      s.runLeft = static_cast<uint16_t>(s.runLeft - n);
      continue;
    }
    uint8_t b;
    if (s.literalLeft != 0) {
      if (!NextByte(s, b)) break;
      dest[got++] = b;
      --s.literalLeft;
      continue;
    }
    if (!NextByte(s, b)) break;
    if (b < 128) {
      s.literalLeft = static_cast<uint16_t>(b + 1);
    } else if (b > 128) {
      if (!NextByte(s, s.runValue)) break;
      s.runLeft = static_cast<uint16_t>(257u - b);
    }
  }
  return got;
}

// The decoders that give more than a unit at a time (LZW strings, Modified
// Huffman rows) decode into `pending`, and units are taken from there;
// `more` decodes the next piece into it: false when the chunk gives no more.
template <typename More>
uint32_t PendingUnit(TiffChunkStream& s, uint8_t* dest, More more) {
  uint32_t got = 0;
  while (got < s.unitBytes) {
    if (s.pendingPos < s.pendingFill) {
      const uint32_t n = std::min<uint32_t>(s.unitBytes - got, s.pendingFill - s.pendingPos);
      std::memcpy(dest + got, s.pending.data() + s.pendingPos, n);
      s.pendingPos = static_cast<uint16_t>(s.pendingPos + n);
      got += n;
      continue;
    }
    s.pendingPos = 0;
    s.pendingFill = 0;
    if (!more()) break;
  }
  return got;
}

uint32_t LzwUnit(TiffChunkStream& s, uint8_t* dest) {
  return PendingUnit(s, dest, [&s] {
    if (s.lzwEnded) return false;
    if (s.position >= s.fill && !Refill(s)) return false;
    TiffLzwStatus status = TiffLzwRunning;
    s.pendingFill = static_cast<uint16_t>(
        DecodeTiffLzw(s.lzw, s.input.data(), s.pending.data(), kPendingSize, s.fill, s.position, status));
    if (status == TiffLzwNoMemory) {
      s.status = rc::NoMemory;
      return false;
    }
    if (status == TiffLzwDamaged) s.status = rc::WarnMalformed;
    if (!s.lzw.started) s.lzwEnded = true;  // EndOfInformation
    return true;
  });
}

uint32_t MhUnit(TiffChunkStream& s, uint8_t* dest) {
  return PendingUnit(s, dest, [&s] {
    if (s.mhEnded) return false;
    if (!MhHasPendingWork(s.mh) && s.position >= s.fill && !Refill(s)) return false;
    MhStatus status = MhRunning;
    s.pendingFill = static_cast<uint16_t>(
        DecodeMhData(s.mh, s.input.data(), s.pending.data(), kPendingSize, s.fill, s.position, s.width, status));
    // The end-of-data code ends the chunk, as an invalid code does, with
    // the warning the strip decoding gives for either.
    if (status != MhRunning) {
      s.status = rc::WarnMalformed;
      s.mhEnded = true;
    }
    return true;
  });
}

// libjpeg's input: the chunk's bytes through the input buffer.
uint32_t ReadChunkForJpeg(void* context, uint8_t* dest, uint32_t most) {
  TiffChunkStream& s = *static_cast<TiffChunkStream*>(context);
  if (s.position >= s.fill && !Refill(s)) return 0;
  const uint32_t n = std::min<uint32_t>(most, s.fill - s.position);
  std::memcpy(dest, s.input.data() + s.position, n);
  s.position = static_cast<uint16_t>(s.position + n);
  return n;
}

// A unit from the decoders of whole rows. Deflate keeps the bytes of a row
// its stream ended in; the rest is the caller's filler.
uint32_t RowUnit(TiffChunkStream& s, uint8_t* dest) {
  for (;;) {
    if (!PullsInput(s.rows) && s.position >= s.fill) Refill(s);
    uint32_t position = s.position;
    ResultCode status = rc::Ok;
    const uint8_t* row = NextChunkRow(s.rows, s.input.data(), s.fill, position, s.left == 0, status);
    s.position = static_cast<uint16_t>(position);
    if (row != nullptr) {
      std::memcpy(dest, row, s.unitBytes);
      return s.unitBytes;
    }
    if (status == rc::Ok) continue;
    if (status != rc::WarnEof) s.status = status;
    if (s.rows.form.compression != TiffDeflate) return 0;
    const uint32_t got = std::min(s.rows.inflate.rowFill, s.unitBytes);
    std::memcpy(dest, s.rows.inflate.row.data(), got);
    return got;
  }
}

// How the chunks lie: strips of RowsPerStrip rows or tiles, in one plane or
// one a sample, decoded in units of one stored row (of YCbCr blocks when
// the chroma is subsampled).
struct SampleLayout {
  uint32_t width = 0, height = 0;
  uint16_t spp = 1, bps = 8;
  uint16_t planes = 1;           // chunks a pixel is spread over
  uint16_t planeSamples = 1;     // samples of a pixel in each plane
  uint32_t chunkWidth = 0, chunkHeight = 0;
  uint32_t across = 1, down = 1;
  uint16_t unitRows = 1;         // rows of pixels a unit holds
  uint16_t blockWidth = 1;       // YCbCr: pixels across a block
  uint32_t chunkUnitBytes = 0;   // bytes of one unit of one chunk
  uint32_t bandUnitBytes = 0;    // bytes of one unit across a row of chunks
};

ResultCode PlanLayout(const TiffImageInfo& info, SampleLayout& L) {
  L.width = info.width;
  L.height = info.height;
  L.spp = info.samplesPerPixel;
  L.bps = info.bitsPerSample;
  const bool planar = info.planar == 2 && L.spp > 1;
  L.planes = planar ? L.spp : 1;
  L.planeSamples = planar ? 1 : L.spp;
  if (info.tiled) {
    L.chunkWidth = info.tileWidth;
    L.chunkHeight = info.tileLength;
  } else {
    L.chunkWidth = L.width;
    L.chunkHeight = info.rowsPerStrip == 0 || info.rowsPerStrip > L.height ? L.height : info.rowsPerStrip;
  }
  L.across = (L.width + L.chunkWidth - 1) / L.chunkWidth;
  L.down = (L.height + L.chunkHeight - 1) / L.chunkHeight;
  uint64_t unitBytes;
  if (info.photometric == TiffYCbCr && info.compression != TiffJpeg && !planar &&
      (info.subsampling[0] > 1 || info.subsampling[1] > 1)) {
    L.blockWidth = info.subsampling[0];
    L.unitRows = info.subsampling[1];
    const uint64_t blocks = (uint64_t(L.chunkWidth) + L.blockWidth - 1) / L.blockWidth;
    unitBytes = blocks * (uint64_t(L.blockWidth) * L.unitRows + 2);
  } else {
    unitBytes = (uint64_t(L.chunkWidth) * L.bps * L.planeSamples + 7) / 8;
  }
  const uint64_t bandUnit = unitBytes * L.across;
  const uint64_t unitsPerChunk = (uint64_t(L.chunkHeight) + L.unitRows - 1) / L.unitRows;
  if (bandUnit > UINT32_MAX || uint64_t(L.planes) * L.across * L.down > UINT32_MAX) return rc::BadDimension;
  const uint64_t band = bandUnit * L.planes * (info.tiled ? unitsPerChunk : 1);
  if (band > kMaxBandBytes) return rc::NoMemory;
  L.chunkUnitBytes = static_cast<uint32_t>(unitBytes);
  L.bandUnitBytes = static_cast<uint32_t>(bandUnit);
  return rc::Ok;
}

// One sample of a stored unit brought to 8 bits: sample `index` of the
// unit's run of samples.
uint8_t SampleAt(const uint8_t* unit, uint32_t index, uint16_t bits, bool bigEndian) {
  switch (bits) {
    case 8: return unit[index];
    case 16: return unit[size_t(index) * 2 + (bigEndian ? 0 : 1)];  // the high byte, as libtiff's readers take it
    case 4: return static_cast<uint8_t>(((unit[index / 2] >> (index % 2 ? 0 : 4)) & 0x0F) * 17);
    case 2: return static_cast<uint8_t>(((unit[index / 4] >> (6 - 2 * (index % 4))) & 0x03) * 85);
    default: return (unit[index / 8] >> (7 - index % 8)) & 1 ? 255 : 0;
  }
}

inline uint8_t Clamp(double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); }

// YCbCr to RGB with the default coefficients (0.299, 0.587, 0.114) and
// reference black and white (0 255 128 255 128 255).
void YCbCrToRgb(uint8_t y, uint8_t cb, uint8_t cr, uint8_t* rgb) {
  const double b = cb - 128.0, r = cr - 128.0;
  rgb[0] = Clamp(y + 1.402 * r);
  rgb[1] = Clamp(y - 0.344136 * b - 0.714136 * r);
  rgb[2] = Clamp(y + 1.772 * b);
}

struct SampleDecoding {
  const TiffImageInfo& info;
  SampleLayout L;
  RowOutput& ro;
  bool colour = false;   // RGB output (or palette indices)
  bool packed = false;   // one sample of up to 8 bits: the stored bits go out
  bool invert = false;
  uint16_t alphaIndex = 0;  // the sample that holds alpha; 0: none
  uint16_t photometric = 0;  // of the decoded samples: RGB for JPEG's YCbCr
  // 1-bit palettes in a bilevel or gray form: the index bits go out as
  // bilevel data, or as gray samples (bitsToGray) through the plan.
  bool twoColourBits = false;
  bool bitsToGray = false;
  TwoColourPlan twoColour;
  CieLabConversion lab;  // CIELab pictures
  TiffChunkForm form;  // what every chunk stream decodes
  bool predicted = true;  // Predictor 2 is undone (not for the fax codings nor JPEG)
  uint32_t outRowBytes = 0;
  uint8_t grayOfIndex[256] = {};
  uint8_t rowEndMask = 0xFF;
  ResultCode warning = rc::Ok;
  ByteBuffer samples;  // one row, 8 bits a sample
  ByteBuffer outRow;

  SampleDecoding(const TiffImageInfo& i, RowOutput& r) : info(i), ro(r) {}
};

// The first warning a chunk gave stays the conversion's.
void Note(ResultCode& warning, ResultCode r) {
  if (warning == rc::Ok) warning = r;
}

// Row `rowInUnit` of a unit (one pointer a plane, each bandUnitBytes long) to
// 8-bit samples.
void UnitToSamples(SampleDecoding& d, uint8_t* const* unit, uint16_t rowInUnit) {
  const SampleLayout& L = d.L;
  uint8_t* S = d.samples.data();
  if (L.unitRows > 1 || L.blockWidth > 1) {
    const uint32_t blockBytes = uint32_t(L.blockWidth) * L.unitRows + 2;
    for (uint32_t x = 0; x < L.width; ++x) {
      const uint8_t* block = unit[0] + (x / L.blockWidth) * blockBytes;
      const uint32_t luma = uint32_t(L.blockWidth) * L.unitRows;
      S[x * 3] = block[rowInUnit * L.blockWidth + x % L.blockWidth];
      S[x * 3 + 1] = block[luma];
      S[x * 3 + 2] = block[luma + 1];
    }
    return;
  }
  const bool big = d.info.bigEndian;
  if (L.planes > 1) {
    for (uint16_t p = 0; p < L.planes; ++p)
      for (uint32_t x = 0; x < L.width; ++x) S[size_t(x) * L.spp + p] = SampleAt(unit[p], x, L.bps, big);
  } else {
    const uint32_t n = L.width * L.spp;
    for (uint32_t i = 0; i < n; ++i) S[i] = SampleAt(unit[0], i, L.bps, big);
  }
}

// The 8-bit samples of a row to the output row.
void SamplesToOutput(SampleDecoding& d) {
  const uint16_t spp = d.L.spp;
  const uint8_t* S = d.samples.data();
  uint8_t* out = d.outRow.data();
  const uint16_t photometric = d.photometric;
  const uint16_t alpha = d.alphaIndex;
  for (uint32_t x = 0; x < d.L.width; ++x) {
    const uint8_t* s = S + size_t(x) * spp;
    uint8_t rgb[4];
    bool gray = false;
    switch (photometric) {
      case TiffBlackIsZero:
        rgb[0] = d.info.whiteIsZero ? static_cast<uint8_t>(255 - s[0]) : s[0];
        gray = true;
        break;
      case TiffYCbCr: YCbCrToRgb(s[0], s[1], s[2], rgb); break;
      case TiffCieLab: CieLabToRgb(d.lab, s[0], s[1], s[2], rgb); break;
      case TiffSeparated:
        std::memcpy(rgb, s, 4);
        CmykToRgb(rgb, 4);
        break;
      default: std::memcpy(rgb, s, 3); break;
    }
    const int channels = gray ? 1 : 3;
    if (alpha != 0) {
      for (int c = 0; c < channels; ++c)
        rgb[c] = d.info.alpha == 1 ? OverWhiteAssociated(rgb[c], s[alpha]) : OverWhite(rgb[c], s[alpha]);
    }
    if (d.colour) {
      std::memcpy(out + size_t(x) * 3, rgb, 3);
    } else {
      uint8_t v = gray ? rgb[0] : GrayOf(rgb[0], rgb[1], rgb[2]);
      out[x] = d.invert ? static_cast<uint8_t>(~v) : v;
    }
  }
}

// The stored bits of a one-sample row to the output row.
void PackedToOutput(SampleDecoding& d, const uint8_t* unit) {
  uint8_t* out = d.outRow.data();
  if (d.bitsToGray) {
    BitsToGray(unit, d.L.width, d.twoColour.gray, out);
    if (d.invert) InvertBytes(out, d.outRowBytes);
    return;
  }
  std::memcpy(out, unit, d.outRowBytes);
  if (d.info.photometric == TiffPalette && !d.twoColourBits) {
    if (!d.colour) IndicesToGray(out, d.outRowBytes, d.L.bps, d.grayOfIndex);
    out[d.outRowBytes - 1] &= d.rowEndMask;
  } else if (d.invert) {
    InvertBytes(out, d.outRowBytes);
  }
}

// The rows of a unit; false once the output has refused a write (the
// decoding then ends: nothing more can reach the document).
bool SendUnit(SampleDecoding& d, uint8_t* const* unit, uint32_t& row) {
  for (uint16_t r = 0; r < d.L.unitRows && row < d.L.height; ++r, ++row) {
    if (d.packed) {
      PackedToOutput(d, unit[0]);
    } else {
      UnitToSamples(d, unit, r);
      SamplesToOutput(d);
    }
    if (!SendRow(d.ro, d.outRow.data(), static_cast<uint16_t>(d.outRowBytes))) return false;
  }
  return true;
}

// A unit as stored, its predictor undone.
void DecodeUnit(SampleDecoding& d, TiffChunkStream& s, uint8_t* dest) {
  NextUnit(s, dest);
  // Stored data; the fax codings reverse their input.
  if (d.info.fillOrder == 2 && d.info.compression == TiffUncompressed) ReverseBitOrder(dest, s.unitBytes);
  if (d.info.predictor == 2 && d.predicted && d.L.unitRows == 1 && d.L.blockWidth == 1)
    UndoPredictorRow(dest, d.L.chunkWidth, d.L.planeSamples, d.L.bps, d.info.bigEndian);
}

uint32_t TableValue(const TiffStripTable& t, uint32_t i) { return i < t.count ? t.Get(i) : 0; }

// Opens chunk `index`; a chunk the tables do not have reads as ended data.
void OpenIndexed(SampleDecoding& d, TiffChunkStream& s, const TiffStripTable& byteCounts, uint32_t index,
                 uint32_t rows) {
  const bool known = index < d.info.stripOffsets.count && index < byteCounts.count;
  OpenChunk(s, TableValue(d.info.stripOffsets, index), known ? byteCounts.Get(index) : 0, rows);
}

void Progress(uint32_t& counter, uint32_t row, uint32_t height) {
  ++counter;
  PrintProgress(counter, double(row) / height * 100.0);
}

ResultCode DecodeStrips(SampleDecoding& d, const TiffStripTable& byteCounts, FILE* in) {
  const SampleLayout& L = d.L;
  TiffChunkStream streams[kMaxSamples];
  ByteBuffer units;
  if (!units.Allocate(size_t(L.bandUnitBytes) * L.planes)) return rc::NoMemory;
  uint8_t* unit[kMaxSamples];
  for (uint16_t p = 0; p < L.planes; ++p) {
    ResultCode r = StartChunkStream(streams[p], in, d.form);
    if (r != rc::Ok) return r;
    unit[p] = units.data() + size_t(p) * L.bandUnitBytes;
  }
  uint32_t row = 0, counter = 0;
  for (uint32_t strip = 0; strip < L.down; ++strip) {
    Progress(counter, row, L.height);
    const uint32_t rows = std::min(L.chunkHeight, L.height - strip * L.chunkHeight);
    for (uint16_t p = 0; p < L.planes; ++p)
      OpenIndexed(d, streams[p], byteCounts, uint32_t(p) * L.down + strip, rows);
    for (uint32_t u = 0; u < rows; u += L.unitRows) {
      for (uint16_t p = 0; p < L.planes; ++p) DecodeUnit(d, streams[p], unit[p]);
      if (!SendUnit(d, unit, row)) return rc::Ok;
    }
    for (uint16_t p = 0; p < L.planes; ++p) {
      if (streams[p].status == rc::NoMemory) return rc::NoMemory;
      Note(d.warning, streams[p].status);
    }
  }
  return rc::Ok;
}

ResultCode DecodeTiles(SampleDecoding& d, const TiffStripTable& byteCounts, FILE* in) {
  const SampleLayout& L = d.L;
  const uint32_t units = (L.chunkHeight + L.unitRows - 1) / L.unitRows;
  const size_t planeBytes = size_t(L.bandUnitBytes) * units;
  ByteBuffer band, tileUnit;
  if (!band.Allocate(planeBytes * L.planes) || !tileUnit.Allocate(L.chunkUnitBytes)) return rc::NoMemory;
  TiffChunkStream s;
  ResultCode r = StartChunkStream(s, in, d.form);
  if (r != rc::Ok) return r;
  uint8_t* unit[kMaxSamples];
  uint32_t row = 0, counter = 0;
  for (uint32_t t = 0; t < L.down; ++t) {
    Progress(counter, row, L.height);
    for (uint16_t p = 0; p < L.planes; ++p) {
      for (uint32_t c = 0; c < L.across; ++c) {
        OpenIndexed(d, s, byteCounts, (uint32_t(p) * L.down + t) * L.across + c, L.chunkHeight);
        uint8_t* at = band.data() + planeBytes * p + size_t(c) * L.chunkUnitBytes;
        for (uint32_t u = 0; u < units; ++u, at += L.bandUnitBytes) DecodeUnit(d, s, at);
        if (s.status == rc::NoMemory) return rc::NoMemory;
        Note(d.warning, s.status);
      }
    }
    for (uint32_t u = 0; u < units && row < L.height; ++u) {
      for (uint16_t p = 0; p < L.planes; ++p) unit[p] = band.data() + planeBytes * p + size_t(u) * L.bandUnitBytes;
      if (!SendUnit(d, unit, row)) return rc::Ok;
    }
  }
  return rc::Ok;
}

}  // namespace

ResultCode StartChunkStream(TiffChunkStream& s, FILE* in, const TiffChunkForm& form) {
  s.in = in;
  s.compression = form.compression;
  s.unitBytes = form.unitBytes;
  s.width = form.width;
  s.reverseInput = form.reverseInput;
  if (!s.input.Allocate(kChunkInputSize)) return rc::NoMemory;
  if ((form.compression == TiffLzwCompression || form.compression == TiffModifiedHuffman) &&
      !s.pending.Allocate(kPendingSize))
    return rc::NoMemory;
  s.wholeRows = IsWholeRowCompression(form.compression);
  if (s.wholeRows) return StartRowDecoder(s.rows, form.rows, form.tables, form.tablesSize);
  return rc::Ok;
}

ResultCode StartChunkStream(TiffChunkStream& s, FILE* in, uint16_t compression, uint32_t unitBytes) {
  TiffChunkForm form;
  form.compression = compression;
  form.unitBytes = unitBytes;
  form.rows.compression = compression == TiffAdobeDeflate ? uint16_t(TiffDeflate) : compression;
  form.rows.rowBytes = unitBytes;
  return StartChunkStream(s, in, form);
}

void OpenChunk(TiffChunkStream& s, uint32_t offset, uint32_t count, uint32_t rows) {
  s.offset = offset;
  s.left = count;
  s.fill = 0;
  s.position = 0;
  s.status = rc::Ok;
  s.literalLeft = 0;
  s.runLeft = 0;
  s.lzw.started = false;
  s.pendingFill = 0;
  s.pendingPos = 0;
  s.lzwEnded = false;
  s.mh = MhDecoderState{};
  s.mhEnded = false;
  if (!s.wholeRows) return;
  // A chunk with no byte to read has ended before its stream could begin.
  if (PullsInput(s.rows) && !Refill(s)) {
    s.status = rc::WarnEof;
    return;
  }
  s.status = StartRowChunk(s.rows, rows, ReadChunkForJpeg, &s);
}

void NextUnit(TiffChunkStream& s, uint8_t* dest) {
  uint32_t got = 0;
  if (s.status == rc::Ok || s.status == rc::WarnMalformed) {
    switch (s.compression) {
      case TiffPackBits: got = PackBitsUnit(s, dest); break;
      case TiffLzwCompression: got = LzwUnit(s, dest); break;
      case TiffModifiedHuffman: got = MhUnit(s, dest); break;
      case TiffUncompressed: got = StoredUnit(s, dest); break;
      default: got = RowUnit(s, dest); break;
    }
  }
  if (got < s.unitBytes) {
    std::memset(dest + got, 0, s.unitBytes - got);
    if (s.status == rc::Ok) s.status = rc::WarnEof;
  }
}

ResultCode DecodeTiffSamples(const TiffImageInfo& info, const TiffStripTable& byteCounts, FILE* in, RowOutput& ro,
                             uint16_t colourFlags, const uint8_t* palette) {
  SampleDecoding d(info, ro);
  ResultCode r = PlanLayout(info, d.L);
  if (r != rc::Ok) return r;
  const uint16_t spp = info.samplesPerPixel;
  const uint16_t photometric = info.photometric;
  const uint16_t components = photometric == TiffSeparated ? 4 : photometric == TiffBlackIsZero ? 1 : 3;
  if (photometric != TiffPalette && components > spp) return kTiffTooFewSamples;
  if (info.alpha != 0 && spp > components && photometric != TiffYCbCr) d.alphaIndex = components;
  d.colour = (colourFlags & kColourModeMask) == Colour;
  d.packed = spp == 1 && info.bitsPerSample <= 8;
  d.photometric = photometric == TiffYCbCr && info.compression == TiffJpeg ? uint16_t(TiffRgb) : photometric;
  d.invert = IsInverted(colourFlags) && photometric != TiffPalette;
  // Stored gray bits go out with 0 as black: WhiteIsZero ones complemented.
  // The Modified Huffman decoder gives the complement of what is stored.
  const bool complemented = info.compression == TiffModifiedHuffman;
  if (d.packed && photometric == TiffBlackIsZero && info.whiteIsZero != complemented) d.invert = !d.invert;
  if (photometric == TiffPalette && info.bitsPerSample == 1) {
    const TiffTwoColour two = PlanTiffTwoColour(info, palette, colourFlags);
    d.twoColour = two.plan;
    d.twoColourBits = !two.indexed;
    d.bitsToGray = two.plan.form == TwoColourForm::Gray;
    d.invert = two.invert;
  }
  const bool rgbOut = d.colour && photometric != TiffPalette;
  d.warning = RgbInversionRule(d.invert, rgbOut);
  d.outRowBytes = d.bitsToGray ? info.width
                  : d.packed   ? PackedRowBytes(info.width, info.bitsPerSample)
                  : rgbOut     ? info.width * 3
                               : info.width;
  if (photometric == TiffCieLab) StartCieLab(d.lab, info.whitePoint[0], info.whitePoint[1]);
  if (photometric == TiffPalette) {
    MakeGrayTable(palette, d.grayOfIndex);
    const unsigned usedBits = (info.width * info.bitsPerSample) % 8;
    if (d.colour && info.bitsPerSample < 8 && usedBits != 0) d.rowEndMask = static_cast<uint8_t>(0xFF00u >> usedBits);
  }

  // What the chunk streams decode.
  d.form.compression = info.compression;
  d.form.unitBytes = d.L.chunkUnitBytes;
  d.form.width = static_cast<uint16_t>(d.L.chunkWidth);
  const bool fax = complemented || info.compression == TiffGroup3 || info.compression == TiffGroup4;
  d.form.reverseInput = fax && info.fillOrder == 2;
  d.predicted = !fax && info.compression != TiffJpeg;
  d.form.rows = RowFormOf(info, d.form.width, d.L.planeSamples, d.L.chunkUnitBytes);
  ByteBuffer tables;
  if (info.compression == TiffJpeg) {
    r = ReadJpegTables(info, in, tables);
    if (r != rc::Ok) return r;
    d.form.tables = tables.data();
    d.form.tablesSize = info.jpegTablesSize;
  }
  if (!d.samples.Allocate(size_t(info.width) * spp) || !d.outRow.Allocate(d.outRowBytes)) return rc::NoMemory;
  r = SetupBuffers(ro, 0, d.outRowBytes, 0);
  if (r != rc::Ok) return r;
  ResultCode warning = d.warning;
  d.warning = rc::Ok;
  r = info.tiled ? DecodeTiles(d, byteCounts, in) : DecodeStrips(d, byteCounts, in);
  FinishRows(ro);
  if (r != rc::Ok) return r;
  return d.warning != rc::Ok ? d.warning : warning;
}

}  // namespace kestrav
