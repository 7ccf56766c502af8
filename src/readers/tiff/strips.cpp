#include "readers/tiff/strips.h"

#include <algorithm>
#include <cstring>

#include "io/describe.h"
#include "io/progress.h"
#include "io/input.h"
#include "io/pixels.h"
#include "readers/tiff/chunk_rows.h"
#include "readers/tiff/fax.h"
#include "readers/tiff/fill_order.h"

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

// The strip-by-strip reading of the decoders that start afresh at every
// strip (the fax codings and Deflate): moves on to the next strip; false when
// there is none, or the file cannot reach it.
bool StartNextStrip(TiffStripCursor& strips);

// Reads up to `most` bytes of the current strip only; `stripEnds` is set when
// nothing of the strip is left to read after them (or the file ended).
uint16_t ReadInStrip(TiffStripCursor& strips, uint16_t most, uint8_t* dest, bool& stripEnds);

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
  TiffRowDecoder rows;  // Deflate, the fax codings and JPEG
  // 1-bit palettes: their plan; sent as gray samples a row at a time when
  // bitsToGray, `grayPixels` pixels of `grayRow` made so far.
  TwoColourPlan twoColour;
  bool bitsToGray = false;
  ByteBuffer grayRow;
  uint32_t grayPixels = 0;
  uint16_t photometric = 0;  // of the decoded samples: RGB for JPEG's YCbCr

  // The decoders of whole rows (fax codings, Deflate).
  bool wholeRows = false;
  uint32_t decodedRowBytes = 0;    // bytes of a decoded row, all samples
  uint32_t rowsDone = 0;           // rows decoded (or filled) so far
  uint32_t stripRowsLeft = 0;      // rows of the current strip still to come
  bool stripInputEnded = false;    // the current strip's bytes have all been read
  bool stripDead = false;          // the current strip gives no more rows: they go out as filler
  const uint8_t* rowData = nullptr;  // the row being given out, or none
  uint32_t rowOffset = 0;          // bytes of it given out so far
  ByteBuffer fillerRow;            // a decoded row of 0 bytes
  ResultCode rowWarning = rc::Ok;  // 1 or 2 when a strip ended early or was damaged

  bool reverseBits = false;  // FillOrder 2
  uint16_t components = 1;  // colour samples a pixel must have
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
  if (d.reverseBits) ReverseBitOrder(out, r.count);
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
  if (d.reverseBits) ReverseBitOrder(d.ro.buffers.input.data(), r.count);
  d.stripStatus = rc::Ok;
  return true;
}

// libjpeg's input: the current strip's bytes, read into the input buffer.
uint32_t ReadJpegInput(void* context, uint8_t* dest, uint32_t most) {
  TiffStripDecoding& d = *static_cast<TiffStripDecoding*>(context);
  if (d.stripInputEnded) return 0;
  const uint16_t n = ReadInStrip(d.strips, static_cast<uint16_t>(std::min<uint32_t>(most, kTiffReadSize)), dest,
                                 d.stripInputEnded);
  return n;
}

// Starts the next strip for the decoders of whole rows; false when there is
// none (stripStatus WarnEof) or memory ran out (NoMemory).
bool StartRowStrip(TiffStripDecoding& d) {
  if (!StartNextStrip(d.strips)) {
    d.stripStatus = rc::WarnEof;
    return false;
  }
  const uint32_t rowsLeft = d.info.height - d.rowsDone;
  const uint32_t perStrip = d.info.rowsPerStrip == 0 ? rowsLeft : d.info.rowsPerStrip;
  d.stripRowsLeft = std::min(perStrip, rowsLeft);
  d.stripInputEnded = false;
  d.stripDead = false;
  d.input.fill = 0;
  d.input.position = 0;
  const ResultCode started = StartRowChunk(d.rows, d.stripRowsLeft, ReadJpegInput, &d);
  if (started == rc::NoMemory) {
    d.stripStatus = rc::NoMemory;
    return false;
  }
  if (started != rc::Ok) {
    d.stripDead = true;
    d.rowWarning = rc::WarnMalformed;
  }
  return true;
}

// The next decoded row of the image: the decoder's row, or the filler row for
// the rows of a strip that ended early or was damaged. Null when the strips
// have run out or memory did.
const uint8_t* NextDecodedRow(TiffStripDecoding& d) {
  if (d.stripRowsLeft == 0 && !StartRowStrip(d)) return nullptr;
  --d.stripRowsLeft;
  uint8_t* const input = d.ro.buffers.input.data();
  while (!d.stripDead) {
    if (!PullsInput(d.rows) && d.input.position >= d.input.fill && !d.stripInputEnded) {
      d.input.position = 0;
      d.input.fill = ReadInStrip(d.strips, kTiffReadSize, input, d.stripInputEnded);
      if (d.reverseBits) ReverseBitOrder(input, d.input.fill);
    }
    uint32_t position = d.input.position;
    ResultCode warning = rc::Ok;
    const uint8_t* row = NextChunkRow(d.rows, input, d.input.fill, position, d.stripInputEnded, warning);
    d.input.position = static_cast<uint16_t>(position);
    if (row != nullptr) return row;
    if (warning == rc::NoMemory) {
      d.stripStatus = rc::NoMemory;
      return nullptr;
    }
    if (warning != rc::Ok) {
      d.stripDead = true;
      if (d.rowWarning != rc::WarnMalformed) d.rowWarning = warning;
    }
  }
  return d.fillerRow.data();
}

// Whole decoded rows, given out in pieces of at most a block.
uint32_t DecodeRowBlock(TiffStripDecoding& d, uint8_t* out) {
  uint32_t n = 0;
  while (n < d.blockSize) {
    if (d.rowData == nullptr) {
      if (d.rowsDone >= d.info.height) break;
      d.rowData = NextDecodedRow(d);
      if (d.rowData == nullptr) break;
      d.rowOffset = 0;
      ++d.rowsDone;
    }
    const uint32_t take = std::min(d.decodedRowBytes - d.rowOffset, d.blockSize - n);
    std::memcpy(out + n, d.rowData + d.rowOffset, take);
    n += take;
    d.rowOffset += take;
    if (d.rowOffset == d.decodedRowBytes) d.rowData = nullptr;
  }
  return n;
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

// 1-bit palette indices (whole stored rows, a block at a time) to gray
// samples through the two-colour plan, complemented for /i, sent a row at a
// time in pieces of at most a block (the row output takes no more, and a
// gray row is 8 times as long as its stored one); never more rows than the
// header announced. False once the output has refused a write.
bool SendBitsAsGray(TiffStripDecoding& d, const TiffBlock& block) {
  const uint32_t width = d.info.width;
  for (uint32_t i = 0; i < block.count && d.producedBytes < d.expectedOutput; ++i) {
    const uint32_t n = std::min<uint32_t>(8, width - d.grayPixels);
    BitsToGray(block.data + i, n, d.twoColour.gray, d.grayRow.data() + d.grayPixels);
    d.grayPixels += n;
    if (d.grayPixels == width) {
      if (d.invert) InvertBytes(d.grayRow.data(), width);
      for (uint32_t at = 0; at < width; at += d.blockSize)
        if (!SendRow(d.ro, d.grayRow.data() + at, static_cast<uint16_t>(std::min<uint32_t>(d.blockSize, width - at))))
          return false;
      d.producedBytes += width;
      d.grayPixels = 0;
    }
  }
  return true;
}

// Gray conversion and inversion in place; returns the new length.
uint32_t ConvertBlock(TiffStripDecoding& d, uint8_t* data, uint32_t count) {
  const uint16_t photometric = d.photometric;
  const uint16_t bpp = d.info.bitsPerPixel;
  const uint8_t* gray = d.grayOfIndex;
  const bool toGray = d.outputMode == TiffOutputMode::GrayFromColour;
  if (toGray && (photometric == TiffRgb || photometric == TiffSeparated)) {
    const uint32_t pixels = count / 3;  // whole triples only
    RgbToGray(data, pixels);
    if (d.invert) InvertBytes(data, pixels);
    return pixels;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t v = data[i];
    if (toGray && photometric == TiffPalette) v = IndexByteToGray(v, bpp, gray);
    if (d.invert) v = static_cast<uint8_t>(~v);
    data[i] = v;
  }
  return count;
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
    if (!StartNextStrip(s)) return r;
  }
  const uint32_t remaining = s.byteCounts->Get(s.current - 1);
  r.count = remaining > most ? most : static_cast<uint16_t>(remaining);
  r.result = ReadInput(dest, s.in, r.count);
  if (r.count == 0) r.result = rc::Truncated;
  s.byteCounts->Set(s.current - 1, remaining > most ? remaining - r.count : 0);
  if (r.result == rc::Truncated) s.ended = true;
  return r;
}

bool StartNextStrip(TiffStripCursor& s) {
  if (s.ended) return false;
  if (s.current >= s.offsets->count || s.current >= s.byteCounts->count) {
    s.ended = true;
    return false;
  }
  ++s.current;
  const uint32_t offset = s.offsets->Get(s.current - 1);
  if (offset > uint32_t(INT32_MAX) || SeekInput(s.in, static_cast<int32_t>(offset), SEEK_SET) != 0) {
    s.ended = true;
    return false;
  }
  return true;
}

uint16_t ReadInStrip(TiffStripCursor& s, uint16_t most, uint8_t* dest, bool& stripEnds) {
  stripEnds = true;
  if (s.current == 0) return 0;
  const uint32_t remaining = s.byteCounts->Get(s.current - 1);
  uint16_t count = remaining > most ? most : static_cast<uint16_t>(remaining);
  if (count == 0) return 0;
  const ResultCode r = ReadInput(dest, s.in, count);
  if (r != rc::Ok) {
    s.byteCounts->Set(s.current - 1, 0);
    return r == rc::Truncated ? 0 : count;
  }
  s.byteCounts->Set(s.current - 1, remaining - count);
  stripEnds = remaining == count;
  return count;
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

}  // namespace

TiffTwoColour PlanTiffTwoColour(const TiffImageInfo& info, const uint8_t* palette, uint16_t colourFlags) {
  // The two colours, planned as the header was: bilevel data (the bits
  // complemented for a palette of white then black), gray samples, or 1-bit
  // Indexed data in colour. /i complements what is sent, as for other
  // bilevel and gray data; Indexed leaves it to the palette.
  TiffTwoColour two;
  two.plan = PlanTwoColour(palette, info.paletteEntries < 2 ? info.paletteEntries : 2,
                           (colourFlags & kColourModeMask) == Colour);
  two.indexed = two.plan.form == TwoColourForm::Indexed;
  two.invert = !two.indexed && IsInverted(colourFlags) != (two.plan.form == TwoColourForm::BilevelInverted);
  return two;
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


ResultCode DecodeTiffStrips(const TiffImageInfo& info, TiffStripTable& byteCounts, FILE* in, RowOutput& ro,
                            uint16_t colourFlags, const uint8_t* palette) {
  TiffStripDecoding d(info, ro);
  d.strips.in = in;
  d.strips.offsets = &info.stripOffsets;
  d.strips.byteCounts = &byteCounts;

  // JPEG's YCbCr comes out of libjpeg as RGB.
  const uint16_t photometric = info.photometric == TiffYCbCr ? uint16_t(TiffRgb) : info.photometric;
  d.photometric = photometric;
  const uint16_t spp = info.samplesPerPixel;
  const uint16_t bpp = info.bitsPerPixel;
  const uint16_t width = static_cast<uint16_t>(info.width);
  const uint16_t height = static_cast<uint16_t>(info.height);

  // Setup.
  d.components = photometric == TiffSeparated ? 4 : photometric == TiffRgb ? 3 : 1;
  if ((photometric == TiffRgb || photometric == TiffSeparated) && d.components > spp) return kTiffTooFewSamples;
  d.outputMode = (colourFlags & kColourModeMask) == Colour ? TiffOutputMode::Colour : TiffOutputMode::GrayFromColour;
  d.invert = IsInverted(colourFlags);
  d.reverseBits = info.fillOrder == 2;
  // Gray and bilevel samples go out with 0 as black: WhiteIsZero samples are
  // complemented. The Modified Huffman decoder gives white-coded runs as 1,
  // the complement of what is stored, which libtiff shows as white under
  // WhiteIsZero and as black under BlackIsZero.
  if (photometric == TiffBlackIsZero) {
    const bool complemented = info.compression == TiffModifiedHuffman;
    if (info.whiteIsZero != complemented) d.invert = !d.invert;
  }
  if (photometric == TiffBlackIsZero) d.outputMode = TiffOutputMode::AsStored;
  if (photometric == TiffPalette) {
    d.invert = false;
    if (bpp == 1) {
      const TiffTwoColour two = PlanTiffTwoColour(info, palette, colourFlags);
      d.twoColour = two.plan;
      if (!two.indexed) {
        d.outputMode = TiffOutputMode::AsStored;
        d.invert = two.invert;
        d.bitsToGray = two.plan.form == TwoColourForm::Gray;
      }
    }
  }
  d.warning = RgbInversionRule(d.invert, d.outputMode == TiffOutputMode::Colour);

  d.rowBytes = static_cast<uint16_t>(TiffRowBytes(bpp, width));
  d.expectedDecoded = uint32_t(d.rowBytes) * height * (spp > 1 ? spp : 1);
  d.outputRowBytes = static_cast<uint16_t>(spp > 1 && d.outputMode == TiffOutputMode::Colour ? d.rowBytes * 3 : d.rowBytes);
  if (d.bitsToGray) {
    d.outputRowBytes = width;
    if (!d.grayRow.Allocate(width)) return rc::NoMemory;
  }
  d.expectedOutput = uint32_t(d.outputRowBytes) * height;
  d.blockSize = TiffBlockSize(ro.filter);

  if (photometric == TiffPalette) {
    MakeGrayTable(palette, d.grayOfIndex);
    const unsigned usedBits = (uint32_t(width) * bpp) % 8;
    if (d.outputMode == TiffOutputMode::Colour && bpp < 8 && usedBits != 0) d.rowEndMask = static_cast<uint8_t>(0xFF00u >> usedBits);
  }

  d.wholeRows = IsWholeRowCompression(info.compression);
  if (d.wholeRows) {
    d.decodedRowBytes = d.expectedDecoded / height;
    if (!d.fillerRow.Allocate(d.decodedRowBytes)) return rc::NoMemory;
    ByteBuffer tables;
    ResultCode started = info.compression == TiffJpeg ? ReadJpegTables(info, in, tables) : rc::Ok;
    if (started == rc::Ok)
      started = StartRowDecoder(d.rows, RowFormOf(info, width, spp, d.decodedRowBytes), tables.data(),
                                info.jpegTablesSize);
    if (started != rc::Ok) return started;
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
      case TiffGroup3:
      case TiffGroup4:
      case TiffDeflate:
      case TiffAdobeDeflate:
      case TiffJpeg:
        block.data = second + kTiffBlockReserve;
        block.count = DecodeRowBlock(d, block.data);
        break;
      default:
        block.data = second + 12;
        block.count = DecodePackBitsBlock(d.strips, d.input, ro.buffers.input.data(), block.data, d.blockSize,
                                          d.stripStatus);
        break;
    }
    if (d.stripStatus == rc::WarnEof && ((info.compression != TiffPackBits && !d.wholeRows) || block.count == 0)) break;
    if (d.stripStatus == rc::NoMemory) break;

    block.count = LimitToImage(d, block.count);
    const bool predicted = info.compression == TiffLzwCompression || info.compression == TiffDeflate ||
                           info.compression == TiffAdobeDeflate;
    if (predicted && info.predictor == 2) block = UndoPredictor(d.predictor, block, spp, bpp, width);

    if (spp > 3 || (spp == 3 && d.outputMode != TiffOutputMode::Colour)) block = SelectSamples(d.select, block, spp, d.components);
    if (block.count == 0) {
      progress = false;
      continue;
    }
    if (d.bitsToGray) {
      if (!SendBitsAsGray(d, block)) break;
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
  if (d.stripStatus != rc::Ok) return d.stripStatus;
  return d.rowWarning != rc::Ok ? d.rowWarning : d.warning;
}

}  // namespace kestrav
