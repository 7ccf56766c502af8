#include "readers/tiff/strips.h"

#include <algorithm>
#include <cstring>

#include "io/describe.h"
#include "io/progress.h"
#include "io/input.h"
#include "io/pixels.h"

namespace kestrav {

namespace {

// Block size of the decoded data for an output filter; with these sizes the
// row output path accepts blocks of the size plus the reserve for every filter.
uint16_t TiffBlockSize(FilterType filter);

// The strip reader: where it is in the strip tables. The byte-count table is
// used up as the strips are read.
struct TiffStripCursor {
  FILE* in = nullptr;
  const TiffStripTable* offsets = nullptr;
  TiffStripTable* byteCounts = nullptr;
  uint32_t current = 0;  // number of the current strip, 0 before the first
  bool ended = false;    // the data has ended: every later read gives -5
};

struct StripRead {
  uint16_t count = 0;
  ResultCode result = 0;  // of ReadInput: 0, 1 (the file ended) or -5 (nothing read)
};

// Reads up to `most` bytes of the strip stream into dest, moving on to the
// next strip while the current one has nothing left. Past the end of either
// table, or at a strip the file cannot reach, the data ends (-5).
StripRead ReadStripBytes(TiffStripCursor& strips, uint16_t most, uint8_t* dest);

// Compressed input read from the strips: the bytes of the last read and the
// position in them.
struct TiffCompressedInput {
  uint16_t fill = 0;
  uint16_t position = 0;
};

// Decodes PackBits input into out (at most blockSize bytes), refilling
// `input` from the strips into inputBuffer. A block ends after a short read
// (the end of a strip or of the file) has been used up. stripStatus is 1 when
// the data ended.
uint32_t DecodePackBitsBlock(TiffStripCursor& strips, TiffCompressedInput& input, uint8_t* inputBuffer, uint8_t* out,
                             uint16_t blockSize, ResultCode& stripStatus);

// CMYK groups to RGB triples from the start of the block; returns the new count.
uint32_t CmykToRgb(uint8_t* data, uint32_t count);

// What the strip decoding makes of the samples.
enum class TiffOutputMode : uint16_t {
  GrayFromColour,  // colour or palette samples become gray levels
  Colour,          // RGB, or palette indices for the colour procedures
  AsStored,        // bilevel or gray samples as they are
};

// The state of one image's strip decoding: the strip reader, the compressed
// input, the decoders and transforms, and the running totals.
struct TiffStripDecoding {
  const TiffImageInfo& info;
  RowOutput& ro;
  TiffStripCursor strips;
  TiffCompressedInput input;
  MhDecoderState mh;
  TiffLzwState lzw;
  PredictorState predictor;
  SampleSelectState select;

  uint16_t components = 1;  // colour samples a pixel must have
  uint16_t step = 1;        // input bytes per pixel of the gray conversion
  TiffOutputMode outputMode = TiffOutputMode::GrayFromColour;
  bool invert = false;
  ResultCode warning = rc::Ok;
  uint16_t blockSize = 0;
  uint16_t rowBytes = 0;
  uint16_t outputRowBytes = 0;
  uint32_t expectedDecoded = 0;
  uint32_t expectedOutput = 0;
  uint32_t decodedBytes = 0;
  uint32_t producedBytes = 0;
  ResultCode stripStatus = rc::Ok;  // Ok, WarnEof (the data ended), WarnMalformed or NoMemory
  bool imageComplete = false;

  uint8_t grayOfIndex[256] = {};  // palette images in gray mode
  // Indexed rows in colour mode: the unused bits at the end of a row go out
  // as 0, because the Level-1 procedures look every field up in the palette.
  uint8_t rowEndMask = 0xFF;
  uint32_t rowPos = 0;

  TiffStripDecoding(const TiffImageInfo& i, RowOutput& r) : info(i), ro(r) {}
};

uint32_t LimitToImage(TiffStripDecoding& d, uint32_t count) {
  if (uint64_t(d.decodedBytes) + count >= d.expectedDecoded) {
    count = d.expectedDecoded - d.decodedBytes;
    d.imageComplete = true;
  }
  d.decodedBytes += count;
  return count;
}

uint32_t DecodeStoredBlock(TiffStripDecoding& d, uint8_t* out) {
  StripRead r = ReadStripBytes(d.strips, d.blockSize, out);
  d.stripStatus = r.result == rc::Truncated ? rc::WarnEof : rc::Ok;
  return r.count;
}

// The refill rule of the Modified Huffman and LZW paths: a new read when the
// input is used up; false when the data has ended.
bool RefillIfUsedUp(TiffStripDecoding& d) {
  if (d.input.position < d.input.fill) return true;
  d.input.position = 0;
  StripRead r = ReadStripBytes(d.strips, kTiffReadSize, d.ro.buffers.input.data());
  d.input.fill = r.count;
  if (r.result == rc::Truncated) {
    d.stripStatus = rc::WarnEof;
    return false;
  }
  d.stripStatus = rc::Ok;
  return true;
}

uint32_t DecodeFaxBlock(TiffStripDecoding& d, uint8_t* out) {
  // Bits of a byte, or a run waiting for room, need no new input.
  if (!MhHasPendingWork(d.mh) && !RefillIfUsedUp(d)) return 0;
  MhStatus status = MhRunning;
  uint32_t n = DecodeMhData(d.mh, d.ro.buffers.input.data(), out, d.blockSize, d.input.fill, d.input.position,
                            static_cast<uint16_t>(d.info.width), status);
  if (status == MhDataEnded) d.imageComplete = true;
  if (status != MhRunning) d.stripStatus = rc::WarnMalformed;
  return n;
}

uint32_t DecodeLzwBlock(TiffStripDecoding& d, uint8_t* out) {
  if (!RefillIfUsedUp(d)) return 0;
  TiffLzwStatus status = TiffLzwRunning;
  uint32_t n = DecodeTiffLzw(d.lzw, d.ro.buffers.input.data(), out, d.blockSize, d.input.fill, d.input.position,
                             status);
  if (status == TiffLzwDamaged) d.stripStatus = rc::WarnMalformed;
  if (status == TiffLzwNoMemory) d.stripStatus = rc::NoMemory;
  return n;
}

// Gray conversion and inversion in place; returns the new length.
uint32_t ConvertBlock(TiffStripDecoding& d, uint8_t* data, uint32_t count) {
  const uint16_t photometric = d.info.photometric;
  const uint16_t bpp = d.info.bitsPerPixel;
  const uint8_t* gray = d.grayOfIndex;
  uint32_t j = 0;
  for (uint32_t i = 0; i < count; i += d.step, ++j) {
    uint8_t v = data[i];
    if (d.outputMode == TiffOutputMode::GrayFromColour) {
      if (photometric == TiffRgb || photometric == TiffSeparated) {
        if (count - i < 3) break;
        v = GrayOf(data[i], data[i + 1], data[i + 2]);
      } else if (photometric == TiffPalette) {
        v = IndexByteToGray(v, bpp, gray);
      }
    }
    if (d.invert) v = static_cast<uint8_t>(~v);
    data[j] = v;
  }
  return j;
}

void ClearRowPadding(TiffStripDecoding& d, uint8_t* data, uint32_t count) {
  uint32_t i = 0;
  while (i < count) {
    const uint32_t toRowEnd = d.outputRowBytes - d.rowPos;
    if (count - i >= toRowEnd) {
      data[i + toRowEnd - 1] &= d.rowEndMask;
      i += toRowEnd;
      d.rowPos = 0;
    } else {
      d.rowPos += count - i;
      i = count;
    }
  }
}

uint16_t TiffBlockSize(FilterType filter) {
  switch (filter) {
    case Rle: return 38001;
    case Lzw: return 36000;
    case Fax: return 10002;
    case A85: return 50436;
    case Hex: break;
  }
  return 63000;
}

StripRead ReadStripBytes(TiffStripCursor& s, uint16_t most, uint8_t* dest) {
  StripRead r;
  r.result = rc::Truncated;
  if (s.ended) return r;
  while (s.current == 0 || s.byteCounts->Get(s.current - 1) == 0) {
    if (s.current >= s.offsets->count || s.current >= s.byteCounts->count) {
      s.ended = true;
      return r;
    }
    ++s.current;
    const uint32_t offset = s.offsets->Get(s.current - 1);
    if (offset > uint32_t(INT32_MAX) || SeekInput(s.in, static_cast<int32_t>(offset), SEEK_SET) != 0) {
      s.ended = true;
      return r;
    }
  }
  const uint32_t remaining = s.byteCounts->Get(s.current - 1);
  r.count = remaining > most ? most : static_cast<uint16_t>(remaining);
  r.result = ReadInput(dest, s.in, r.count);
  if (r.count == 0) r.result = rc::Truncated;
  s.byteCounts->Set(s.current - 1, remaining > most ? remaining - r.count : 0);
  if (r.result == rc::Truncated) s.ended = true;
  return r;
}

uint32_t DecodePackBitsBlock(TiffStripCursor& strips, TiffCompressedInput& input, uint8_t* inputBuffer, uint8_t* out,
                             uint16_t blockSize, ResultCode& stripStatus) {
  ResultCode last = rc::Ok;
  auto refill = [&] {
    input.position = 0;
    StripRead r = ReadStripBytes(strips, kTiffReadSize, inputBuffer);
    input.fill = r.count;
    last = r.result;
    return r.result != rc::Truncated;
  };
  uint32_t o = 0;
  while (o + 128 < blockSize) {
    if (input.position >= input.fill) {
      // A short read (the end of a strip or of the file) ends the block once
      // it is used up; the next block starts with a new read.
      if (input.fill != 0 && input.fill < kTiffReadSize) {
        input.position = 0;
        input.fill = 0;
        break;
      }
      if (!refill()) break;
    }
    const uint8_t b = inputBuffer[input.position++];
    if (b < 128) {
      for (unsigned k = 0; k <= b; ++k) {
        if (input.position >= input.fill && !refill()) goto done;
        out[o++] = inputBuffer[input.position++];
      }
    } else if (b > 128) {
      if (input.position >= input.fill && !refill()) goto done;
      const uint8_t v = inputBuffer[input.position++];
      std::memset(out + o, v, 257u - b);
      o += 257u - b;
    }
  }
done:
  stripStatus = last == rc::Truncated ? rc::WarnEof : rc::Ok;
  return o;
}

uint32_t CmykToRgb(uint8_t* data, uint32_t count) {
  uint32_t j = 0;
  for (uint32_t i = 0; i + 3 < count; i += 4) {
    const unsigned k = data[i + 3];
    const uint8_t c = data[i], m = data[i + 1], y = data[i + 2];
    data[j++] = static_cast<uint8_t>(255 - std::min(255u, c + k));
    data[j++] = static_cast<uint8_t>(255 - std::min(255u, m + k));
    data[j++] = static_cast<uint8_t>(255 - std::min(255u, y + k));
  }
  return j;
}

}  // namespace

ResultCode DecodeTiffStrips(const TiffImageInfo& info, TiffStripTable& byteCounts, FILE* in, RowOutput& ro,
                            uint16_t colourFlags, const uint8_t* palette) {
  TiffStripDecoding d(info, ro);
  d.strips.in = in;
  d.strips.offsets = &info.stripOffsets;
  d.strips.byteCounts = &byteCounts;

  const uint16_t photometric = info.photometric;
  const uint16_t spp = info.samplesPerPixel;
  const uint16_t bpp = info.bitsPerPixel;
  const uint16_t width = static_cast<uint16_t>(info.width);
  const uint16_t height = static_cast<uint16_t>(info.height);

  // Setup.
  d.components = photometric == TiffSeparated ? 4 : photometric == TiffRgb ? 3 : 1;
  d.step = d.components > 1 ? 3 : 1;
  if ((photometric == TiffRgb || photometric == TiffSeparated) && d.components > spp) return kTiffTooFewSamples;
  d.outputMode = (colourFlags & kColourModeMask) == Colour ? TiffOutputMode::Colour : TiffOutputMode::GrayFromColour;
  d.invert = IsInverted(colourFlags);
  if (photometric == TiffBlackIsZero) d.outputMode = TiffOutputMode::AsStored;
  if (photometric == TiffPalette) {
    d.invert = false;
    if (bpp == 1) return rc::GrayNoColour;
  }
  d.warning = RgbInversionRule(d.invert, d.outputMode == TiffOutputMode::Colour);

  d.rowBytes = static_cast<uint16_t>(TiffRowBytes(bpp, width));
  d.expectedDecoded = uint32_t(d.rowBytes) * height * (spp > 1 ? spp : 1);
  d.outputRowBytes = static_cast<uint16_t>(spp > 1 && d.outputMode == TiffOutputMode::Colour ? d.rowBytes * 3 : d.rowBytes);
  d.expectedOutput = uint32_t(d.outputRowBytes) * height;
  d.blockSize = TiffBlockSize(ro.filter);

  if (photometric == TiffPalette) {
    MakeGrayTable(palette, d.grayOfIndex);
    const unsigned usedBits = (uint32_t(width) * bpp) % 8;
    if (d.outputMode == TiffOutputMode::Colour && bpp < 8 && usedBits != 0) d.rowEndMask = static_cast<uint8_t>(0xFF00u >> usedBits);
  }

  const uint16_t reserveSize = static_cast<uint16_t>(d.blockSize + kTiffBlockReserve);
  ResultCode setup = SetupBuffers(ro, kTiffInputSize, reserveSize, info.compression == TiffUncompressed ? 0 : reserveSize,
                                  d.outputRowBytes);
  if (setup != rc::Ok) return setup;

  uint8_t* const stored = ro.buffers.input.data() + 12;
  uint8_t* const second = ro.buffers.work.data();
  uint32_t counter = 0;
  bool progress = true;
  for (;;) {
    if (progress) {
      ++counter;
      PrintProgress(counter, double(d.producedBytes) / d.expectedOutput * 100.0);
    }
    progress = true;
    if (d.imageComplete || d.stripStatus == rc::WarnEof || d.producedBytes >= d.expectedOutput) break;

    TiffBlock block;
    switch (info.compression) {
      case TiffUncompressed:
        block.data = stored;
        block.count = DecodeStoredBlock(d, block.data);
        break;
      case TiffModifiedHuffman:
        // Decoded after the reserve too: a file may claim several samples.
        block.data = second + kTiffBlockReserve;
        block.count = DecodeFaxBlock(d, block.data);
        break;
      case TiffLzwCompression:
        block.data = second + kTiffBlockReserve;
        block.count = DecodeLzwBlock(d, block.data);
        break;
      default:
        block.data = second + 12;
        block.count = DecodePackBitsBlock(d.strips, d.input, ro.buffers.input.data(), block.data, d.blockSize,
                                          d.stripStatus);
        break;
    }
    if (d.stripStatus == rc::WarnEof && (info.compression != TiffPackBits || block.count == 0)) break;
    if (d.stripStatus == rc::NoMemory) break;

    block.count = LimitToImage(d, block.count);
    if (info.compression == TiffLzwCompression && info.predictor == 2) block = UndoPredictor(d.predictor, block, spp, bpp, width);

    if (spp > 3 || (spp == 3 && d.outputMode != TiffOutputMode::Colour)) block = SelectSamples(d.select, block, spp, d.components);
    if (block.count == 0) {
      progress = false;
      continue;
    }
    if (photometric == TiffSeparated) block.count = CmykToRgb(block.data, block.count);
    if (d.outputMode == TiffOutputMode::GrayFromColour || d.invert) block.count = ConvertBlock(d, block.data, block.count);
    if (d.rowEndMask != 0xFF) ClearRowPadding(d, block.data, block.count);

    // Never more than the header announced, whatever the file claims.
    block.count = std::min(block.count, d.expectedOutput - d.producedBytes);
    d.producedBytes += block.count;
    if (!SendRow(ro, block.data, static_cast<uint16_t>(block.count))) break;
  }

  if (d.stripStatus != rc::NoMemory && (d.decodedBytes < d.expectedDecoded || d.producedBytes < d.expectedOutput))
    d.stripStatus = EmitFillerBytes(ro, d.expectedOutput, d.producedBytes, d.blockSize);
  FinishRows(ro);
  return d.stripStatus != rc::Ok ? d.stripStatus : d.warning;
}

}  // namespace kestrav
