#include "io/pixels.h"
#include "ps/document.h"

#include <ctime>
#include <string>

#include "io/console.h"
#include "ps/datasource.h"
#include "ps/image_procs.h"

namespace kestrav {

namespace {

constexpr const char* kCopyright =
    "Copyright (C) 2026 the KESTRAV authors. Free software under the MIT License.";

std::string CreationDate() {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %4d\n", kDays[tm.tm_wday % 7],
                kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                tm.tm_year + 1900);
  return text;
}

struct PaperRow {
  float width;   // printable width, millimetres
  float height;  // printable height, millimetres
  float left;    // left offset, points
  float bottom;  // bottom offset, points
  unsigned pageWidth;  // points, for rotation
};

constexpr PaperRow kEurope = {182.0f, 241.0f, 39.68f, 79.37f, 595};
constexpr PaperRow kUsa = {181.864f, 241.3f, 48.24f, 54.0f, 612};

// Places and scales the picture: centred at one point per pixel when it fits
// the printable area in image-size mode, otherwise fitted to that area.
// width and height are the displayed picture's.
void WritePlacement(FILE* out, uint16_t width, uint16_t height, uint16_t outputFlags, bool eps) {
  if (eps) {
    std::fprintf(out, "%u %u scale\n", unsigned(width), unsigned(height));
    return;
  }
  uint16_t paper = outputFlags & kPaperMask;
  const PaperRow& row = paper == A4Usa ? kUsa : kEurope;
  float pw = row.width, ph = row.height, ox = row.left, oy = row.bottom;
  if (outputFlags & kRotateFlag) {
    std::fprintf(out, "90 rotate 0 -%u translate ", row.pageWidth);
    pw = row.height;
    ph = row.width;
    ox = row.bottom;
    oy = row.left;
  }
  float imgW = static_cast<float>(width * 0.35);
  float imgH = static_cast<float>(height * 0.35);
  if (paper == ImageSize && imgW < pw && imgH < ph) {
    std::fprintf(out, "%.2f ", ox + (double(pw) - imgW) * 72.0 / 50.8);
    std::fprintf(out, "%.2f ", oy + (double(ph) - imgH) * 72.0 / 50.8);
    std::fprintf(out, "translate %.2f %.2f scale\n", double(width), double(height));
    return;
  }
  float sx = static_cast<float>(pw * 2.85 / width);
  float sy = static_cast<float>(ph * 2.85 / height);
  float s = sx < sy ? sx : sy;
  float scaledW = static_cast<float>(double(width) * s);
  float scaledH = static_cast<float>(double(height) * s);
  double dx = pw - scaledW * 0.35;
  double dy = ph - scaledH * 0.35;
  std::fprintf(out, "%.2f ", dx >= 0 ? ox + dx * 72.0 / 50.8 : double(ox));
  std::fprintf(out, "%.2f ", dy >= 0 ? oy + dy * 72.0 / 50.8 : double(oy));
  std::fprintf(out, "translate %.2f %.2f scale\n", double(scaledW), double(scaledH));
}

// The image matrix for each way the rows can reach the page, indexed by the
// orientation of the rows as sent (1 to 8). It maps the unit square that the
// placement scaled to the displayed picture onto the image space of the rows
// as sent (Wd x Hd, row 0 first).
constexpr const char* kMatrix[9] = {
    nullptr,
    "/_Matrix{[Wd 0 0 Hd neg 0 Hd]}bind def\n",
    "/_Matrix{[Wd neg 0 0 Hd neg Wd Hd]}bind def\n",
    "/_Matrix{[Wd neg 0 0 Hd Wd 0]}bind def\n",
    "/_Matrix{[Wd 0 0 Hd 0 0]}bind def\n",
    "/_Matrix{[0 Hd Wd neg 0 Wd 0]}bind def\n",
    "/_Matrix{[0 Hd neg Wd neg 0 Wd Hd]}bind def\n",
    "/_Matrix{[0 Hd neg Wd 0 0 Hd]}bind def\n",
    "/_Matrix{[0 Hd Wd 0 0 0]}bind def\n",
};

uint16_t ValidOrientation(uint16_t orientation) {
  return orientation >= 1 && orientation <= 8 ? orientation : uint16_t{kAsStored};
}

// The orientation of the rows as sent: the stored picture's orientation,
// after the top-bottom mirror that sending its rows bottom-up amounts to.
uint16_t SentOrientation(const PsImageParams& p) {
  static constexpr uint16_t kAfterBottomUp[9] = {0, 4, 3, 2, 1, 6, 5, 8, 7};
  uint16_t o = ValidOrientation(p.orientation);
  return p.rowOrder == BottomUp ? kAfterBottomUp[o] : o;
}

}  // namespace

uint16_t DisplayedWidth(const PsImageParams& p) {
  return ValidOrientation(p.orientation) >= 5 ? p.height : p.width;
}

uint16_t DisplayedHeight(const PsImageParams& p) {
  return ValidOrientation(p.orientation) >= 5 ? p.width : p.height;
}

uint32_t PsRowBytes(ImageKind kind, uint16_t width, uint16_t bits) {
  if (kind == ImageKind::Rgb) return PackedRowBytes(width, 24);
  if (bits != 8 && bits != 4 && bits != 2 && bits != 1) return 0;
  return PackedRowBytes(width, bits);
}

void WriteDocumentHeader(const PsImageParams& p) {
  FILE* out = p.out;
  bool binary = IsBinary(p.outputFlags);
  bool level2Only = IsLevel2Only(p.outputFlags);
  std::string title = PrintableName(p.title);
  const unsigned shownWidth = DisplayedWidth(p);
  const unsigned shownHeight = DisplayedHeight(p);

  std::fputs("%!PS-Adobe-3.0", out);
  // An EPS picture is drawn at one point per pixel from the origin: its box
  // holds the whole of the last column and the top row.
  if (p.eps)
    std::fprintf(out, " EPSF-3.0\n%%%%BoundingBox: 0 0 %u %u\n%%%%HiResBoundingBox: 0 0 %u %u",
                 shownWidth, shownHeight, shownWidth, shownHeight);
  std::fprintf(out,
               "\n%%%%Title: %s\n%%%%Creator: KESTRAV V4.10 Rev. 23/03/97 - by Quorlan\n"
               "%%%%CreationDate: %s",
               title.c_str(), CreationDate().c_str());
  // The copyright comment, and the start of the DocumentData comment that the
  // next line completes.
  std::fprintf(out, "%%%%Copyright: %s\n", kCopyright);
  std::fputs("%%DocumentData: ", out);
  std::fputs(binary ? "Binary\n" : "Clean7Bit\n", out);
  std::fputs("%%PageOrder: Ascend\n%%Orientation: ", out);
  std::fputs((p.outputFlags & kRotateFlag) ? "Landscape\n" : "Portrait\n", out);
  if (level2Only) std::fputs("%%LanguageLevel: 2\n", out);
  std::fprintf(out,
               "%%%%Pages: 1\n%%%%EndComments\n%%%%Page: Picture 1\n%%%%BeginDocument: %s\n"
               "%%%%BeginPageSetup\n200 dict begin\ncurrentdict /pgsave save put\n"
               "vmstatus pop /vmstart exch def pop\n%%%%EndPageSetup\n",
               title.c_str());
  std::fprintf(out, "/Wd %u def /Hd %u def /Bits %u def\n", unsigned(p.width), unsigned(p.height),
               unsigned(p.bits));
  WritePlacement(out, static_cast<uint16_t>(shownWidth), static_cast<uint16_t>(shownHeight),
                 p.outputFlags, p.eps != 0);
  if (p.rowOrder == TopDown || p.rowOrder == BottomUp) std::fputs(kMatrix[SentOrientation(p)], out);

  uint32_t rowBytes = PsRowBytes(p.kind, p.width, p.bits);
  if (rowBytes == 0 && p.kind != ImageKind::Rgb) return;  // no reader sends such data
  WriteDataSource(out, p.filter, binary, level2Only, p.kind, static_cast<uint16_t>(rowBytes),
                  static_cast<uint32_t>(p.height) * rowBytes);
  WriteImageProcedures(p);
}

void WriteDocumentTrailer(FILE* out, bool binary, bool eps) {
  std::fprintf(out,
               "%s\n\n%%vmstatus\n%%(VM-Maximum      = )print == dup\n%%(VM-Total-Used   = )print ==\n"
               "%%(VM-Program-Used = )print vmstart sub == pop\n\ncurrentdict /pgsave get restore end\n",
               binary ? "         " : "");
  if (!eps) std::fputs("showpage\n", out);
  std::fputs("%%PageTrailer\n%%EndDocument\n%%Trailer\n", out);
  if (!eps) std::fputs("%%EOF\n", out);
}

}  // namespace kestrav
