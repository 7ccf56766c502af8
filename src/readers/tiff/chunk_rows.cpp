/*
 * Sends each call to the JPEG, Deflate or fax decoder according to the compression in the form,
 * and turns their separate status values into result codes the callers share. RowFormOf builds the
 * form, StartRowDecoder copies it into the decoder record, and StartRowChunk and NextChunkRow
 * switch on that copy, so they must be called in that order. The switches name only JPEG and
 * Deflate, and any other compression reaches the fax decoder; IsWholeRowCompression tells
 * beforehand which values belong here.
 */
#include "readers/tiff/chunk_rows.h"

#include "io/input.h"

namespace kestrav {

bool IsWholeRowCompression(uint16_t compression) {
  return compression == TiffGroup3 || compression == TiffGroup4 || compression == TiffDeflate ||
         compression == TiffAdobeDeflate || compression == TiffJpeg;
}

TiffRowForm RowFormOf(const TiffImageInfo& info, uint16_t width, uint16_t samples, uint32_t rowBytes) {
  TiffRowForm form;
  // Both Deflate tags become one value, because the switches below have a case for TiffDeflate
  // only; TiffAdobeDeflate left as it is would land in their fax default.
  form.compression = info.compression == TiffAdobeDeflate ? uint16_t(TiffDeflate) : info.compression;
  form.width = width;
  form.rowBytes = rowBytes;
  // Group 4 ignores T4Options. Otherwise bit 0 picks the coding: options 5 give FaxGroup3TwoD,
  // options 4 give FaxGroup3OneD.
  form.coding = info.compression == TiffGroup4 ? FaxGroup4 : (info.t4Options & 1) != 0 ? FaxGroup3TwoD : FaxGroup3OneD;
  // A plane of one sample is a one-component stream whatever the colours.
  const uint16_t p = info.photometric;
  form.colour = samples == 1           ? TiffJpegColour::Gray
                : p == TiffYCbCr       ? TiffJpegColour::YCbCr
                : p == TiffRgb         ? TiffJpegColour::Rgb
                : p == TiffSeparated   ? TiffJpegColour::Cmyk
                                       : TiffJpegColour::Gray;
  return form;
}

ResultCode ReadJpegTables(const TiffImageInfo& info, FILE* in, ByteBuffer& tables) {
  if (info.jpegTablesSize == 0) return rc::Ok;
  if (!tables.Allocate(info.jpegTablesSize)) return rc::NoMemory;
  // The read count is 16 bits, so the size must fit; CheckTiffImage limits it to kMaxJpegTables
  // for JPEG images.
  uint16_t n = static_cast<uint16_t>(info.jpegTablesSize);
  // The range test comes before the cast, which could otherwise make the offset negative. The file
  // position is not restored afterwards.
  if (info.jpegTablesOffset > uint32_t(INT32_MAX) ||
      SeekInput(in, static_cast<int32_t>(info.jpegTablesOffset), SEEK_SET) != 0 ||
      ReadInput(tables.data(), in, n) != rc::Ok)
    return rc::Malformed;
  return rc::Ok;
}

ResultCode StartRowDecoder(TiffRowDecoder& d, const TiffRowForm& form, const uint8_t* tables, uint32_t tablesSize) {
  d.form = form;
  switch (form.compression) {
    case TiffJpeg: {
      const TiffJpegStatus status = StartJpegImage(d.jpeg, form.colour, form.width, tables, tablesSize);
      if (status == JpegNoMemory) return rc::NoMemory;
      return status == JpegRunning ? rc::Ok : rc::Malformed;
    }
    case TiffDeflate: return StartInflateImage(d.inflate, form.rowBytes) == InflateRunning ? rc::Ok : rc::NoMemory;
    default: return StartFaxImage(d.fax, form.coding, form.width) == FaxRunning ? rc::Ok : rc::NoMemory;
  }
}

ResultCode StartRowChunk(TiffRowDecoder& d, uint32_t rows, TiffJpegRead read, void* context) {
  switch (d.form.compression) {
    case TiffJpeg: return StartJpegStrip(d.jpeg, read, context, rows) == JpegRunning ? rc::Ok : rc::WarnMalformed;
    case TiffDeflate: return StartInflateStrip(d.inflate) == InflateRunning ? rc::Ok : rc::NoMemory;
    default: StartFaxStrip(d.fax); return rc::Ok;
  }
}

const uint8_t* NextChunkRow(TiffRowDecoder& d, const uint8_t* input, uint32_t fill, uint32_t& position,
                            bool inputEnds, ResultCode& status) {
  status = rc::Ok;
  switch (d.form.compression) {
    case TiffJpeg: {
      TiffJpegStatus s = JpegRunning;
      // JPEG returns from inside its case, since input, fill and position say nothing about data
      // it pulls itself.
      if (DecodeJpegRow(d.jpeg, s)) return d.jpeg.row.data();
      status = s == JpegEndOfData ? rc::WarnEof : rc::WarnMalformed;
      return nullptr;
    }
    case TiffDeflate: {
      TiffInflateStatus s = InflateRunning;
      if (InflateRow(d.inflate, input, fill, position, inputEnds, s)) return d.inflate.row.data();
      // Still running without a row means the decoder wants more input, hence Ok with a null row.
      status = s == InflateRunning ? rc::Ok
               : s == InflateNoMemory ? rc::NoMemory
               : s == InflateDamaged  ? rc::WarnMalformed
                                      : rc::WarnEof;
      break;
    }
    default: {
      TiffFaxStatus s = FaxRunning;
      if (DecodeFaxRow(d.fax, input, fill, position, inputEnds, s)) return d.fax.row.data();
      status = s == FaxRunning ? rc::Ok : s == FaxNoMemory ? rc::NoMemory : s == FaxDamaged ? rc::WarnMalformed : rc::WarnEof;
      break;
    }
  }
  // The input used up with the chunk's end given: the decoder has said all it will.
  if (status == rc::Ok && inputEnds && position >= fill) status = rc::WarnEof;
  // With position and fill both 100, Ok stays Ok while more input may follow, but becomes WarnEof
  // once inputEnds is set, so a caller looping on Ok stops.
  return nullptr;
}

}  // namespace kestrav
