// PNG reader over libspng: every colour type and depth, sent as gray,
// indexed or RGB rows top row first. Alpha and tRNS are composited over white
// (the paper); gamma and colour profiles are not applied. A non-interlaced
// picture is decoded row by row straight into the output; an interlaced one
// is decoded pass by pass into a row store (memory for a small picture, a
// temporary file otherwise) and sent from there in row order.
#include "readers/png.h"

#include <spng.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "io/console.h"
#include "io/describe.h"
#include "io/input.h"
#include "io/palette.h"
#include "io/pixels.h"
#include "io/progress.h"
#include "io/row_output.h"

namespace kestrav {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The chunks libspng keeps (text, profiles, unknown chunks) are bounded so
// that a small file cannot make it hold much memory.
constexpr size_t kChunkSizeLimit = 1u << 20;
constexpr size_t kChunkCacheLimit = 4u << 20;

// An interlaced picture whose decoded rows take up to this many bytes is
// assembled in memory; a larger one in a temporary file.
constexpr uint64_t kMemoryStoreLimit = 4u << 20;

// A sample of the decoded row as 8 bits: 16-bit samples (host order) keep
// their high byte.
inline uint8_t Sample8(const uint8_t* row, size_t index, bool wide) {
  if (!wide) return row[index];
  uint16_t v;
  std::memcpy(&v, row + 2 * index, 2);
  return static_cast<uint8_t>(v >> 8);
}

unsigned Channels(uint8_t colourType) {
  switch (colourType) {
    case PngRgb: return 3;
    case PngGrayAlpha: return 2;
    case PngRgba: return 4;
    default: return 1;
  }
}

// Bytes of one row as the file stores it (without the filter byte).
uint32_t StoredRowBytes(const PngHeader& h) {
  return PackedRowBytes(h.width, static_cast<uint16_t>(Channels(h.colourType) * h.depth));
}

bool GrayPicture(const PngHeader& h) {
  return h.colourType == PngGray || h.colourType == PngGrayAlpha;
}

}  // namespace

ResultCode CheckPngHeader(const PngHeader& h, uint16_t colourFlags, uint64_t fileBytes) {
  if (h.width == 0 || h.height == 0 || h.width > kPngMaxDimension || h.height > kPngMaxDimension)
    return rc::BadDimension;
  const bool colour = IsColour(colourFlags);
  const PngPlan plan = PlanPng(h, colour);
  if (plan.sentRowBytes > kPngMaxDimension || plan.decodedRowBytes == 0) return rc::BadDimension;
  // A picture whose data could not fit in the bytes left is a header that
  // lies: refused before a single row, rather than sent as filler.
  if (uint64_t(StoredRowBytes(h)) * h.height > fileBytes * kPngMaxDeflateRatio) return rc::BadDimension;
  if (colour && GrayPicture(h)) return rc::GrayNoColour;
  return rc::Ok;
}

PngPlan PlanPng(const PngHeader& h, bool colour, const TwoColourPlan& twoColour) {
  PngPlan p;
  p.spngFormat = SPNG_FMT_PNG;
  p.wide = h.depth == 16;
  p.decodedRowBytes = StoredRowBytes(h);
  const uint32_t w = h.width;
  switch (h.colourType) {
    case PngGray:
      if (h.transparency) {
        p.form = PngRowForm::GrayAlpha;
        p.spngFormat = p.wide ? SPNG_FMT_GA16 : SPNG_FMT_GA8;
        p.spngFlags = SPNG_DECODE_TRNS;
        p.decodedRowBytes = w * (p.wide ? 4u : 2u);
      } else {
        p.form = p.wide ? PngRowForm::Gray16 : PngRowForm::Packed;
        p.bits = p.wide ? 8 : h.depth;
      }
      break;
    case PngGrayAlpha: p.form = PngRowForm::GrayAlpha; break;
    case PngPalette:
      p.form = PngRowForm::Packed;
      p.bits = h.depth;
      p.twoColour = twoColour;
      if (h.depth == 1 && twoColour.form != TwoColourForm::Indexed) {
        p.complement = twoColour.form == TwoColourForm::BilevelInverted;
        if (twoColour.form == TwoColourForm::Gray) p.form = PngRowForm::TwoColour;
      } else if (colour) {
        p.kind = ImageKind::Indexed;
        p.paletteCount = static_cast<uint16_t>(1u << h.depth);
      }
      break;
    case PngRgb:
      p.form = PngRowForm::Rgb;
      if (h.transparency) {
        p.form = PngRowForm::Rgba;
        p.spngFormat = p.wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
        p.spngFlags = SPNG_DECODE_TRNS;
        p.decodedRowBytes = w * (p.wide ? 8u : 4u);
      }
      if (colour) p.kind = ImageKind::Rgb;
      break;
    case PngRgba:
      p.form = PngRowForm::Rgba;
      if (colour) p.kind = ImageKind::Rgb;
      break;
    default: p.decodedRowBytes = 0; break;
  }
  if (p.form != PngRowForm::Packed) p.bits = 8;
  if (p.complement || p.form == PngRowForm::TwoColour) p.kind = ImageKind::Gray;
  if (w <= kPngMaxDimension) p.sentRowBytes = PsRowBytes(p.kind, static_cast<uint16_t>(w), p.bits);
  else p.sentRowBytes = UINT32_MAX;
  return p;
}

void ConvertPngRow(const PngPlan& p, uint32_t width, const uint8_t* in, uint8_t* out) {
  const bool wide = p.wide;
  const bool rgbOut = p.kind == ImageKind::Rgb;
  switch (p.form) {
    case PngRowForm::Packed: {
      if (in != out) std::memcpy(out, in, p.sentRowBytes);
      const uint32_t usedBits = (width * p.bits) % 8;
      if (p.complement) InvertBytes(out, p.sentRowBytes);
      if (usedBits) out[p.sentRowBytes - 1] &= static_cast<uint8_t>(0xFF00u >> usedBits);
      break;
    }
    case PngRowForm::TwoColour: BitsToGray(in, width, p.twoColour.gray, out); break;
    case PngRowForm::Gray16:
      for (uint32_t x = 0; x < width; ++x) out[x] = Sample8(in, x, true);
      break;
    case PngRowForm::GrayAlpha:
      for (uint32_t x = 0; x < width; ++x)
        out[x] = OverWhite(Sample8(in, 2 * x, wide), Sample8(in, 2 * x + 1, wide));
      break;
    case PngRowForm::Rgb:
      if (rgbOut && !wide) {
        if (in != out) std::memcpy(out, in, 3u * width);
        break;
      }
      for (uint32_t x = 0; x < width; ++x) {
        const uint8_t r = Sample8(in, 3 * x, wide);
        const uint8_t g = Sample8(in, 3 * x + 1, wide);
        const uint8_t b = Sample8(in, 3 * x + 2, wide);
        if (rgbOut) {
          out[3 * x] = r;
          out[3 * x + 1] = g;
          out[3 * x + 2] = b;
        } else {
          out[x] = GrayOf(r, g, b);
        }
      }
      break;
    case PngRowForm::Rgba:
      for (uint32_t x = 0; x < width; ++x) {
        const uint8_t a = Sample8(in, 4 * x + 3, wide);
        const uint8_t r = OverWhite(Sample8(in, 4 * x, wide), a);
        const uint8_t g = OverWhite(Sample8(in, 4 * x + 1, wide), a);
        const uint8_t b = OverWhite(Sample8(in, 4 * x + 2, wide), a);
        if (rgbOut) {
          out[3 * x] = r;
          out[3 * x + 1] = g;
          out[3 * x + 2] = b;
        } else {
          out[x] = GrayOf(r, g, b);
        }
      }
      break;
  }
}

namespace {

// The bytes of the PNG inside the input file: libspng reads them through
// this, never past `remaining`.
struct PngSource {
  FILE* in = nullptr;
  uint64_t remaining = 0;
};

extern "C" int PngRead(spng_ctx*, void* user, void* dest, size_t length) {
  PngSource* s = static_cast<PngSource*>(user);
  if (length > s->remaining) {
    s->remaining = 0;
    return SPNG_IO_EOF;
  }
  const size_t got = std::fread(dest, 1, length, s->in);
  s->remaining -= got;
  return got == length ? 0 : SPNG_IO_EOF;
}

struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};

// The decoded rows of an interlaced picture until every pass is in.
struct RowStore {
  uint32_t rowBytes = 0;
  uint32_t rows = 0;
  std::vector<uint8_t> memory;               // the rows, when they fit in memory
  std::unique_ptr<FILE, FileClose> file;     // else a temporary file
  std::vector<uint8_t> row;                  // the row being worked on (file store)

  bool Open(uint32_t bytes, uint32_t count) {
    rowBytes = bytes;
    rows = count;
    const uint64_t total = uint64_t(bytes) * count;
    if (total <= kMemoryStoreLimit) {
      memory.assign(total, 0);
      return true;
    }
    row.assign(bytes, 0);
    file.reset(std::tmpfile());
    return file != nullptr;
  }
  // The row `y` to work on, with what earlier passes put there.
  uint8_t* Load(uint32_t y) {
    if (file == nullptr) return memory.data() + uint64_t(y) * rowBytes;
    std::fill(row.begin(), row.end(), 0);
    if (std::fseek(file.get(), static_cast<long>(uint64_t(y) * rowBytes), SEEK_SET) == 0)
      (void)!std::fread(row.data(), 1, rowBytes, file.get());  // rows not yet written read as zero
    std::clearerr(file.get());
    return row.data();
  }
  // Writes back the row Load returned; false when the temporary file failed.
  bool Store(uint32_t y) {
    if (file == nullptr) return true;
    return std::fseek(file.get(), static_cast<long>(uint64_t(y) * rowBytes), SEEK_SET) == 0 &&
           std::fwrite(row.data(), 1, rowBytes, file.get()) == rowBytes;
  }
};

// Everything one PNG conversion keeps.
struct PngContext {
  explicit PngContext(const ReaderArgs& a) : args(a), ro(ReaderRowOutput(a)), doc(a) {}

  const ReaderArgs& args;
  RowOutput ro;
  ReaderDocument doc;
  PngSource source;
  std::unique_ptr<spng_ctx, SpngFree> ctx;
  PngHeader header;
  PngPlan plan;
  bool colour = false;
  bool invert = false;
  ResultCode warning = rc::Ok;
  uint8_t palette[kPaletteTableSize] = {};
  uint32_t paletteEntries = 0;  // in the PLTE chunk
  uint8_t grayTable[256] = {};  // palette pictures in gray mode
  std::vector<uint8_t> decoded;
};

// The warning of a decoding failure during the rows: the file ended (1) or
// its data are damaged (2).
ResultCode RowFailure(int spngError) {
  return spngError == SPNG_IO_EOF || spngError == SPNG_IO_ERROR || spngError == SPNG_EOF ? rc::WarnEof
                                                                                         : rc::WarnMalformed;
}

// The error of a failure before the rows.
ResultCode HeaderFailure(int spngError) {
  switch (spngError) {
    case SPNG_IO_EOF:
    case SPNG_IO_ERROR:
    case SPNG_EOF: return rc::Truncated;
    case SPNG_EWIDTH:
    case SPNG_EHEIGHT:
    case SPNG_EUSER_WIDTH:
    case SPNG_EUSER_HEIGHT: return rc::BadDimension;
    case SPNG_EBIT_DEPTH:
    case SPNG_ECOLOR_TYPE:
    case SPNG_ECOMPRESSION_METHOD:
    case SPNG_EFILTER_METHOD:
    case SPNG_EINTERLACE_METHOD: return rc::UnsupportedSubtype;
    case SPNG_EMEM: return rc::NoMemory;
    default: return rc::Malformed;
  }
}

// Creates the decoder over the source with its limits and reads IHDR.
ResultCode OpenDecoder(PngContext& c) {
  // The chunk CRCs already check every byte of the image data; zlib's own
  // Adler-32 of the same bytes is skipped.
  c.ctx.reset(spng_ctx_new(SPNG_CTX_IGNORE_ADLER32));
  if (c.ctx == nullptr) return rc::NoMemory;
  spng_ctx* ctx = c.ctx.get();
  spng_set_image_limits(ctx, kPngMaxDimension, kPngMaxDimension);
  spng_set_chunk_limits(ctx, kChunkSizeLimit, kChunkCacheLimit);
  // A damaged critical chunk is an error; a damaged ancillary one is dropped.
  spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
  int e = spng_set_png_stream(ctx, PngRead, &c.source);
  if (e != 0) return HeaderFailure(e);

  spng_ihdr ihdr{};
  e = spng_get_ihdr(ctx, &ihdr);
  if (e != 0) return HeaderFailure(e);
  c.header.width = ihdr.width;
  c.header.height = ihdr.height;
  c.header.depth = ihdr.bit_depth;
  c.header.colourType = ihdr.color_type;
  c.header.interlaced = ihdr.interlace_method != 0;
  return rc::Ok;
}

// Reads the chunks up to the image data: the palette, composited over white
// with its tRNS alphas, and whether there is a tRNS chunk at all.
ResultCode ReadPaletteAndTransparency(PngContext& c) {
  spng_ctx* ctx = c.ctx.get();
  spng_plte plte{};
  if (c.header.colourType == PngPalette) {
    const int e = spng_get_plte(ctx, &plte);
    if (e == SPNG_ENOPLTE || e == SPNG_ECHUNKAVAIL) return rc::NeedColourTable;
    if (e != 0) return HeaderFailure(e);
  }
  spng_trns trns{};
  const int e = spng_get_trns(ctx, &trns);
  if (e != 0 && e != SPNG_ECHUNKAVAIL) return HeaderFailure(e);
  c.header.transparency = e == 0;
  if (c.header.colourType != PngPalette) return rc::Ok;
  c.paletteEntries = plte.n_entries;
  for (uint32_t i = 0; i < plte.n_entries && i < 256; ++i) {
    const uint8_t alpha = c.header.transparency && i < trns.n_type3_entries ? trns.type3_alpha[i] : 255;
    c.palette[i * 3] = OverWhite(plte.entries[i].red, alpha);
    c.palette[i * 3 + 1] = OverWhite(plte.entries[i].green, alpha);
    c.palette[i * 3 + 2] = OverWhite(plte.entries[i].blue, alpha);
  }
  return rc::Ok;
}

void PrintDescription(const PngHeader& h) {
  unsigned colourBits = h.depth * (h.colourType == PngRgb || h.colourType == PngRgba ? 3u : 1u);
  const char* count = kColourCountText[std::min(colourBits, 25u)];
  const bool gray = GrayPicture(h);
  const ImageTypeIndex type = h.colourType == PngPalette ? TypeIndex
                              : h.colourType == PngRgb   ? TypeRgb
                              : h.colourType == PngRgba  ? TypeRgba
                              : h.depth == 1             ? TypeBiLevel
                                                         : TypeGray;
  std::fprintf(MessageStream(), "PNG-%lux%lux%s%s Image-%s Compression-Deflate\n",
               static_cast<unsigned long>(h.width), static_cast<unsigned long>(h.height), count,
               kColourSuffixText[gray ? 1 : 0], kImageTypeText[type]);
}

void WriteHeader(PngContext& c) {
  PsImageParams p = DocumentParams(c.args);
  p.rowOrder = TopDown;
  p.width = static_cast<uint16_t>(c.header.width);
  p.height = static_cast<uint16_t>(c.header.height);
  p.bits = c.plan.bits;
  p.paletteCount = c.plan.paletteCount;
  p.kind = c.plan.kind;
  c.doc.WriteHeader(p);
}

// The palette goes into the document in colour mode; /i complements its entry
// 0 in either mode. In gray mode the palette then gives the gray lookup.
void WritePngPalette(PngContext& c) {
  if (c.header.colourType != PngPalette) return;
  if (c.plan.kind == ImageKind::Indexed && c.plan.bits == 1) {
    // WritePalette passes over 1-bit pictures, whose bits are bilevel data
    // elsewhere; two colours sent as indices are a palette like any other.
    WritePalette(c.args.colourFlags, 8, c.args.out, c.palette, c.plan.paletteCount);
    return;
  }
  WritePalette(c.args.colourFlags, c.plan.bits, c.args.out, c.palette, c.plan.paletteCount);
  if (!c.colour) MakeGrayTable(c.palette, c.grayTable);
}

// Whether /i was applied by complementing palette entry 0 (indices sent as
// they are, or converted to gray through the palette); otherwise /i
// complements the data sent.
bool EntryZeroInverted(const PngContext& c) {
  return c.header.colourType == PngPalette && (c.header.depth > 1 || c.plan.kind == ImageKind::Indexed);
}

// Converts one decoded row and sends it; false once the output refused a
// write (the rows end there).
bool ConvertAndSendRow(PngContext& c, const uint8_t* decoded, uint8_t* sent) {
  const uint32_t n = c.plan.sentRowBytes;
  ConvertPngRow(c.plan, c.header.width, decoded, sent);
  if (c.header.colourType == PngPalette && !c.colour && c.header.depth > 1)
    IndicesToGray(sent, n, c.plan.bits, c.grayTable);
  if (c.invert && !EntryZeroInverted(c)) InvertBytes(sent, n);
  return SendRow(c.ro, sent, static_cast<uint16_t>(n));
}

// Non-interlaced: each row is decoded and sent in turn; rows the file does
// not deliver go out as filler.
ResultCode StreamRows(PngContext& c, uint8_t* sent) {
  const uint32_t height = c.header.height;
  for (uint32_t y = 0; y < height; ++y) {
    PrintProgress(y + 1, static_cast<double>(y + 1) / height * 100.0);
    const int e = spng_decode_row(c.ctx.get(), c.decoded.data(), c.decoded.size());
    if (e != 0 && e != SPNG_EOI) {
      const uint16_t rowBytes = static_cast<uint16_t>(c.plan.sentRowBytes);
      const ResultCode filler =
          EmitFillerRows(c.ro, static_cast<uint16_t>(y), static_cast<uint16_t>(height), rowBytes);
      return filler < 0 ? filler : RowFailure(e);
    }
    // Every form but the two-colour gray one converts in place.
    uint8_t* row = c.decoded.data();
    if (!ConvertAndSendRow(c, row, c.plan.form == PngRowForm::TwoColour ? sent : row)) break;
  }
  return rc::Ok;
}

// Interlaced: the passes are decoded into the row store, then the rows are
// sent in order. What a damaged or cut-off file leaves undecoded is sent as
// the store holds it (zero samples).
ResultCode AssembleRows(PngContext& c, uint8_t* sent) {
  RowStore store;
  if (!store.Open(static_cast<uint32_t>(c.decoded.size()), c.header.height)) return rc::NoMemory;
  ResultCode result = rc::Ok;
  for (;;) {
    spng_row_info info{};
    int e = spng_get_row_info(c.ctx.get(), &info);
    if (e == 0 && info.row_num >= c.header.height) e = SPNG_EBADSTATE;
    uint8_t* row = e == 0 ? store.Load(info.row_num) : nullptr;
    if (e == 0) e = spng_decode_row(c.ctx.get(), row, store.rowBytes);
    if ((e == 0 || e == SPNG_EOI) && !store.Store(info.row_num)) return rc::NoMemory;
    if (e == SPNG_EOI) break;
    if (e != 0) {
      result = RowFailure(e);
      break;
    }
  }
  const uint32_t height = c.header.height;
  for (uint32_t y = 0; y < height; ++y) {
    PrintProgress(y + 1, static_cast<double>(y + 1) / height * 100.0);
    if (!ConvertAndSendRow(c, store.Load(y), sent)) break;
  }
  return result;
}

ReaderResult ConvertPicture(PngContext& c) {
  ResultCode r = OpenDecoder(c);
  if (r != rc::Ok) return r;
  const PngHeader& h = c.header;
  PrintDescription(h);
  r = CheckPngHeader(h, c.args.colourFlags, c.source.remaining);
  if (r != rc::Ok) return r;
  r = ReadPaletteAndTransparency(c);
  if (r != rc::Ok) return r;
  c.colour = IsColour(c.args.colourFlags);
  TwoColourPlan twoColour;
  if (h.colourType == PngPalette && h.depth == 1) twoColour = PlanTwoColour(c.palette, c.paletteEntries, c.colour);
  c.plan = PlanPng(h, c.colour, twoColour);
  // Two gray colours are a gray picture.
  if (c.colour && c.plan.kind == ImageKind::Gray) return rc::GrayNoColour;
  c.invert = IsInverted(c.args.colourFlags);
  c.warning = RgbInversionRule(c.invert, c.plan.kind == ImageKind::Rgb);

  const int e = spng_decode_image(c.ctx.get(), nullptr, 0, c.plan.spngFormat,
                                  c.plan.spngFlags | SPNG_DECODE_PROGRESSIVE);
  if (e != 0) return HeaderFailure(e);
  size_t imageBytes = 0;
  if (spng_decoded_image_size(c.ctx.get(), c.plan.spngFormat, &imageBytes) != 0 ||
      imageBytes / h.height != c.plan.decodedRowBytes)
    return rc::Malformed;
  c.decoded.assign(c.plan.decodedRowBytes, 0);

  WriteHeader(c);
  WritePngPalette(c);
  const uint16_t rowBytes = static_cast<uint16_t>(c.plan.sentRowBytes);
  r = SetupBuffers(c.ro, 0, rowBytes, rowBytes);
  if (r != rc::Ok) return c.doc.Close(r);
  uint8_t* sent = c.ro.buffers.work.data();
  r = h.interlaced ? AssembleRows(c, sent) : StreamRows(c, sent);
  FinishRows(c.ro);
  return c.doc.Close(r != rc::Ok ? r : c.warning);
}

}  // namespace

ReaderResult ReadPngAt(const ReaderArgs& args, uint32_t offset, uint32_t length) {
  FILE* in = args.in;
  uint8_t signature[sizeof kPngSignature] = {};
  uint16_t n = sizeof signature;
  const ResultCode r = SeekInput(in, static_cast<int32_t>(offset), SEEK_SET) == 0 ? ReadInput(signature, in, n)
                                                                                    : rc::Truncated;
  if (length < 1 || r == rc::Truncated || std::memcmp(signature, kPngSignature, std::min<uint32_t>(n, length)) != 0)
    return DeclineFile(args);
  // A file too short for the signature is ours when what it holds starts it.
  if (r != rc::Ok || length < sizeof signature) return rc::Truncated;

  // libspng reads the signature itself.
  SeekInput(in, static_cast<int32_t>(offset), SEEK_SET);
  PngContext c(args);
  c.source.in = in;
  c.source.remaining = length;
  return ConvertPicture(c);
}

ReaderResult ReadPng(const ReaderArgs& args) {
  FILE* in = args.in;
  if (SeekInput(in, 0, SEEK_END) != 0) return DeclineFile(args);
  const int32_t size = TellInput(in);
  if (size <= 0) return DeclineFile(args);
  return ReadPngAt(args, 0, static_cast<uint32_t>(size));
}

}  // namespace kestrav
