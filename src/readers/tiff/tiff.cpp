// The TIFF reader: recognises the file by its byte-order mark, reads the
// first directory, judges it, prints the description line, writes the
// document header (and palette) and hands the strips to the strip decoding.
#include <cstdio>

#include "base/common.h"
#include "io/console.h"
#include "io/input.h"
#include "io/palette.h"
#include "io/pixels.h"
#include "io/row_output.h"
#include "ps/document.h"
#include "readers/reader.h"
#include "readers/tiff/directory.h"
#include "readers/tiff/lzw.h"
#include "readers/tiff/samples.h"
#include "readers/tiff/strips.h"

namespace kestrav {

namespace {

bool IsByteOrderMark(uint8_t a, uint8_t b) { return (a == 'I' && b == 'I') || (a == 'M' && b == 'M'); }

// A file too short for the header is this reader's only when the bytes it
// has begin like a byte-order mark.
bool StartsLikeTiff(const uint8_t* bytes, uint16_t n) {
  if (n == 0) return false;
  if (n == 1) return bytes[0] == 'I' || bytes[0] == 'M';
  return IsByteOrderMark(bytes[0], bytes[1]);
}

// The first two bytes of the first strip do not begin with Clear. A strip
// shorter than that, or out of reach, is left to the strip decoding.
bool IsOldStyleLzw(FILE* in, const TiffImageInfo& info) {
  if (info.stripOffsets.count == 0) return false;
  if (info.stripByteCounts.count != 0 && info.stripByteCounts.Get(0) < 2) return false;
  const uint32_t offset = info.stripOffsets.Get(0);
  if (offset > uint32_t(INT32_MAX) || SeekInput(in, static_cast<int32_t>(offset), SEEK_SET) != 0) return false;
  uint8_t first[2];
  uint16_t n = 2;
  if (ReadInput(first, in, n) != rc::Ok) return false;
  return !LzwBeginsWithClear(first[0], first[1]);
}

}  // namespace

ReaderResult ReadTiff(const ReaderArgs& args) {
  uint8_t header[8];
  uint16_t n = sizeof header;
  const ResultCode headerRead = ReadInput(header, args.in, n);
  if (headerRead != rc::Ok) {
    if (StartsLikeTiff(header, n)) return rc::Truncated;
    return DeclineFile(args);
  }
  if (!IsByteOrderMark(header[0], header[1])) {
    return DeclineFile(args);
  }

  ReaderDocument doc(args);
  TiffImageInfo info;
  int16_t tagFailed = 0;
  ResultCode result = ReadTiffDirectory(args.in, header, info, tagFailed);

  if (result == rc::Ok) {
    const TiffVerdict verdict = CheckTiffImage(info);
    char line[192];
    DescribeTiff(info, verdict, line);
    std::fputs(line, MessageStream());
    result = verdict.result;
  }

  // LZW of the old kind (codes least significant bit first) is refused
  // rather than decoded into garbage.
  if (result == rc::Ok && info.compression == TiffLzwCompression && IsOldStyleLzw(args.in, info))
    result = rc::UnsupportedCompression;

  // A 1-bit palette prints its two colours: as bilevel or gray data, or as a
  // two-entry Indexed picture in colour when a colour is not gray.
  const bool twoColour = info.photometric == TiffPalette && info.bitsPerPixel == 1;
  const TwoColourPlan plan = PlanTwoColour(info.palette, info.paletteEntries < 2 ? info.paletteEntries : 2,
                                           IsColour(args.colourFlags));

  ImageKind kind = ImageKind::Gray;
  if (result == rc::Ok && (args.colourFlags & kColourModeMask) == Colour) {
    switch (info.photometric) {
      case TiffBlackIsZero: result = rc::GrayNoColour; break;
      case TiffPalette:
        if (twoColour) {
          if (plan.form == TwoColourForm::Indexed) kind = ImageKind::Indexed;
          break;
        }
        kind = ImageKind::Indexed;
        if (info.bitsPerPixel >= 16 || (1u << info.bitsPerPixel) != info.paletteEntries) result = kTiffPaletteNotFull;
        break;
      default: kind = ImageKind::Rgb; break;
    }
  }

  if (result == rc::Ok) {
    PsImageParams params = DocumentParams(args);
    params.rowOrder = TopDown;
    params.orientation = info.orientation;
    params.width = static_cast<uint16_t>(info.width);
    params.height = static_cast<uint16_t>(info.height);
    const bool samplePath = TiffNeedsSamplePath(info);
    params.bits = info.bitsPerPixel > 8 || (samplePath && info.samplesPerPixel > 1) ? 8 : info.bitsPerPixel;
    params.paletteCount = info.paletteEntries;
    if (twoColour) {
      params.bits = plan.form == TwoColourForm::Gray ? 8 : 1;
      params.paletteCount = 2;
    }
    params.kind = kind;
    doc.WriteHeader(params);
    if (twoColour && kind == ImageKind::Indexed) {
      // The two entries, written as any palette of listed entries is (the
      // depth given only passes WritePalette's test for bilevel data).
      WritePalette(args.colourFlags, 8, args.out, info.palette, 2);
    } else if (info.photometric == TiffPalette) {
      WritePalette(args.colourFlags, info.bitsPerPixel, args.out, info.palette, info.paletteEntries);
    }

    // Without StripByteCounts the first strip runs on to the end of the file.
    TiffStripTable defaultCounts;
    TiffStripTable* counts = &info.stripByteCounts;
    if (info.stripByteCounts.count == 0) {
      if (defaultCounts.Allocate(1)) {
        defaultCounts.Set(0, 0xFFFFFFFFu);
        counts = &defaultCounts;
      } else {
        result = rc::NoMemory;
      }
    }
    if (result == rc::Ok) {
      RowOutput ro = ReaderRowOutput(args);
      result = samplePath ? DecodeTiffSamples(info, *counts, args.in, ro, args.colourFlags, info.palette)
                          : DecodeTiffStrips(info, *counts, args.in, ro, args.colourFlags, info.palette);
    }
  }

  ReaderResult outcome(result);
  outcome.tagFailed = tagFailed;
  return doc.Close(outcome);
}

}  // namespace kestrav
