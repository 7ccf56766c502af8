// Pictures whose display is turned or mirrored from their stored order (the
// TIFF/EXIF Orientation values 1 to 8), written through the document services
// and rendered by Ghostscript. The displayed picture that each must print as
// comes from PIL (ImageOps.exif_transpose on the stored picture tagged with
// the orientation), and, on a page turned by /R, from PIL's rotation of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "ps/document.h"
#include "support/document.h"
#include "support/raster_ops.h"
#include "support/render.h"

namespace kestrav {
namespace {

using test::DocumentPlan;
using test::PsPath;
using test::Raster;

std::string Q(const std::string& s) { return test::ShellQuote(s); }

// What `stored` looks like when displayed with `orientation`, by PIL; with
// `turnedPage`, as it lies on a page turned by /R: the displayed picture with
// its top towards the left of the sheet (turned 90 degrees anticlockwise).
Raster DisplayedByPil(const Raster& stored, int orientation, bool turnedPage = false) {
  test::TempDir dir;
  const std::string in = dir.File(stored.channels == 3 ? "s.ppm" : "s.pgm");
  const std::string out = dir.File(stored.channels == 3 ? "d.ppm" : "d.pgm");
  test::WriteNetpbm(in, stored);
  const std::string script =
      "import sys\n"
      "from PIL import Image, ImageOps\n"
      "im = Image.open(sys.argv[1])\n"
      "im.getexif()[0x0112] = int(sys.argv[3])\n"
      "d = ImageOps.exif_transpose(im)\n"
      "if sys.argv[4] == '1': d = d.transpose(Image.Transpose.ROTATE_90)\n"
      "d.save(sys.argv[2])\n";
  test::CommandResult r = test::RunCommand("/usr/bin/python3 -c " + Q(script) + " " + Q(in) + " " + Q(out) +
                                           " " + std::to_string(orientation) + " " +
                                           (turnedPage ? "1" : "0"));
  Raster d;
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(test::ReadNetpbm(out, d)) << r.output;
  return d;
}

// The rows of a picture in the order sent: reversed for BottomUp.
std::vector<uint8_t> RowsAsSent(const std::vector<uint8_t>& rows, uint32_t rowBytes, uint16_t rowOrder) {
  if (rowOrder == TopDown) return rows;
  std::vector<uint8_t> sent;
  for (size_t y = rows.size() / rowBytes; y-- > 0;)
    sent.insert(sent.end(), rows.begin() + static_cast<std::ptrdiff_t>(y * rowBytes),
                rows.begin() + static_cast<std::ptrdiff_t>((y + 1) * rowBytes));
  return sent;
}

enum class Kind { Gray, Rgb, Indexed4, Indexed8 };

void PrintTo(Kind k, std::ostream* os);

const char* KindName(Kind k) {
  switch (k) {
    case Kind::Gray: return "Gray";
    case Kind::Rgb: return "Rgb";
    case Kind::Indexed4: return "Indexed4";
    case Kind::Indexed8: return "Indexed8";
  }
  return "?";
}

void PrintTo(Kind k, std::ostream* os) { *os << KindName(k); }

// A stored picture of `width` x `height` pixels, every pixel distinct, none
// white (so that a page render shows where the picture is), as a document
// plan with its rows top-down, and the raster it prints as unturned.
struct StoredPicture {
  DocumentPlan plan;
  Raster colour;  // channels 1 for Gray
};

StoredPicture MakeStored(Kind kind, uint16_t width, uint16_t height, unsigned seed) {
  StoredPicture s;
  DocumentPlan& plan = s.plan;
  plan.width = width;
  plan.height = height;
  std::mt19937 rng(seed);
  const size_t n = size_t(width) * height;
  switch (kind) {
    case Kind::Gray:
      plan.kind = ImageKind::Gray;
      for (size_t i = 0; i < n; ++i) plan.data.push_back(static_cast<uint8_t>(7 + (i * 233) % 240));
      s.colour = Raster{width, height, 1, plan.data};
      return s;
    case Kind::Rgb:
      plan.kind = ImageKind::Rgb;
      for (size_t i = 0; i < n; ++i) {
        plan.data.push_back(static_cast<uint8_t>(i * 17 % 240));
        plan.data.push_back(static_cast<uint8_t>(rng() % 240));
        plan.data.push_back(static_cast<uint8_t>(239 - i * 11 % 240));
      }
      s.colour = Raster{width, height, 3, plan.data};
      return s;
    case Kind::Indexed4:
    case Kind::Indexed8: {
      plan.kind = ImageKind::Indexed;
      plan.bits = kind == Kind::Indexed4 ? 4 : 8;
      const unsigned entries = 1u << plan.bits;
      for (unsigned e = 0; e < entries * 3; ++e) plan.palette.push_back(static_cast<uint8_t>(rng() % 240));
      const uint32_t rowBytes = PsRowBytes(ImageKind::Indexed, width, plan.bits);
      plan.data.assign(size_t(rowBytes) * height, 0);
      for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
          const unsigned index = (y * width + x) * (plan.bits == 4 ? 1u : 37u) % entries;
          if (plan.bits == 8)
            plan.data[y * rowBytes + x] = static_cast<uint8_t>(index);
          else
            plan.data[y * rowBytes + x / 2] |= static_cast<uint8_t>(index << (x % 2 ? 0 : 4));
        }
      s.colour = test::ExpectedIndexed(plan, 3);
      return s;
    }
  }
  return s;
}

// The plan of `stored` sent in `rowOrder` with `orientation`.
DocumentPlan Oriented(const StoredPicture& stored, uint16_t rowOrder, uint16_t orientation) {
  DocumentPlan plan = stored.plan;
  plan.rowOrder = rowOrder;
  plan.orientation = orientation;
  plan.data = RowsAsSent(plan.data, PsRowBytes(plan.kind, plan.width, plan.bits), rowOrder);
  return plan;
}

// The print-time paths of each kind, with whether each prints in gray.
std::vector<std::pair<PsPath, bool>> PathsOf(Kind kind) {
  switch (kind) {
    case Kind::Gray: return {{PsPath::Level2, false}, {PsPath::Level1, false}};
    case Kind::Rgb:
      return {{PsPath::Level2, false}, {PsPath::Level1, false}, {PsPath::Level2NoColourImage, true},
              {PsPath::Level1NoColourImage, true}};
    case Kind::Indexed4:
    case Kind::Indexed8:
      return {{PsPath::Level2, false},           {PsPath::Level2NoL2Colour, false},
              {PsPath::Level1, false},           {PsPath::Level1NoL2Colour, false},
              {PsPath::Level2NoColourImage, true}, {PsPath::Level1NoColourImage, true}};
  }
  return {};
}

// Renders the document on every path of `kind` and compares with the
// displayed picture (or, on the gray paths, the document's own gray of it).
std::string RenderOnEveryPath(const std::string& path, Kind kind, const Raster& displayed) {
  for (const auto& [which, gray] : PathsOf(kind)) {
    const Raster expected = gray && displayed.channels == 3 ? test::PostScriptGrayOf(displayed) : displayed;
    std::string why = test::RenderAndCompare(path, expected, {which});
    if (!why.empty()) return why;
  }
  return "";
}

class EveryOrientation : public ::testing::TestWithParam<std::tuple<Kind, int>> {};

TEST_P(EveryOrientation, EpsPrintsTheDisplayedPicture) {
  const auto [kind, orientation] = GetParam();
  const StoredPicture stored = MakeStored(kind, 5, 3, 11);
  const Raster displayed = DisplayedByPil(stored.colour, orientation);
  ASSERT_EQ(displayed.width, orientation >= 5 ? 3 : 5);
  test::TempDir dir;
  for (uint16_t rowOrder : {TopDown, BottomUp}) {
    const DocumentPlan plan = Oriented(stored, rowOrder, static_cast<uint16_t>(orientation));
    const std::string path = dir.File("o.eps");
    ASSERT_EQ(test::WriteDocument(path, plan), 0);
    const std::string doc = test::ReadFile(path);
    const std::string box = "%%BoundingBox: 0 0 " + std::to_string(displayed.width) + " " +
                            std::to_string(displayed.height) + "\n";
    EXPECT_NE(doc.find(box), std::string::npos) << box;
    // The image operator still takes the rows as stored.
    EXPECT_NE(doc.find("/Wd 5 def /Hd 3 def"), std::string::npos);
    EXPECT_EQ(RenderOnEveryPath(path, kind, displayed), "") << (rowOrder == BottomUp ? "bottom-up" : "top-down");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Document, EveryOrientation,
    ::testing::Combine(::testing::Values(Kind::Gray, Kind::Rgb, Kind::Indexed4, Kind::Indexed8),
                       ::testing::Range(1, 9)),
    [](const ::testing::TestParamInfo<std::tuple<Kind, int>>& i) {
      return std::string(KindName(std::get<0>(i.param))) + "_" + std::to_string(std::get<1>(i.param));
    });

TEST(Orientation, EveryFilterTurnsTheSameWay) {
  // The data sources do not know of the orientation; a turned picture comes
  // through each encoding, on both paths, as the plain one does.
  const StoredPicture stored = MakeStored(Kind::Rgb, 7, 4, 3);
  const Raster displayed = DisplayedByPil(stored.colour, 6);
  test::TempDir dir;
  const struct {
    FilterType filter;
    uint16_t flags;
  } filters[] = {{Hex, 0}, {A85, 0}, {Rle, 0}, {Lzw, 0}, {Fax, 0},
                 {Rle, kBinaryFlag}, {Lzw, kBinaryFlag}, {Fax, kBinaryFlag}};
  for (const auto& f : filters) {
    DocumentPlan plan = Oriented(stored, TopDown, kTurnClockwise);
    plan.filter = f.filter;
    plan.outputFlags = f.flags;
    const std::string path = dir.File("f.eps");
    ASSERT_EQ(test::WriteDocument(path, plan), 0);
    EXPECT_EQ(RenderOnEveryPath(path, Kind::Rgb, displayed), "") << f.filter << " " << f.flags;
  }
}

TEST(Orientation, OutOfRangeValuesPrintAsStored) {
  const StoredPicture stored = MakeStored(Kind::Gray, 5, 3, 4);
  test::TempDir dir;
  for (uint16_t orientation : {0, 9, 65535}) {
    const DocumentPlan plan = Oriented(stored, TopDown, orientation);
    const std::string path = dir.File("x.eps");
    ASSERT_EQ(test::WriteDocument(path, plan), 0);
    EXPECT_EQ(RenderOnEveryPath(path, Kind::Gray, stored.colour), "") << orientation;
  }
}

// A whole page rendered at 72 dpi: the paper of the document's paper mode.
bool RenderPage(const std::string& psPath, bool letter, Raster& page, std::string& log) {
  const std::string out = psPath + ".ppm";
  test::CommandResult r = test::RunCommand(
      std::string("gs -q -dSAFER -dBATCH -dNOPAUSE -r72 -dFIXEDMEDIA -sPAPERSIZE=") + (letter ? "letter" : "a4") +
      " -sDEVICE=ppmraw -sOutputFile=" + Q(out) + " " + Q(psPath));
  log = r.output;
  return r.status == 0 && r.output.find("Error") == std::string::npos && test::ReadNetpbm(out, page);
}

struct Box {
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive, device pixels
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};

// Where the page is not white.
Box Marked(const Raster& page) {
  Box b{page.width, page.height, -1, -1};
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) {
      bool white = true;
      for (int c = 0; c < page.channels; ++c) white = white && page.At(x, y, c) == 255;
      if (white) continue;
      b.left = std::min(b.left, x);
      b.right = std::max(b.right, x);
      b.top = std::min(b.top, y);
      b.bottom = std::max(b.bottom, y);
    }
  return b;
}

// The colour at the centre of each of expected's cells in `box` of the page.
Raster SampleCells(const Raster& page, const Box& box, int columns, int rows) {
  Raster r{columns, rows, page.channels, {}};
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x) {
      const int px = box.left + static_cast<int>((x + 0.5) * box.Width() / columns);
      const int py = box.top + static_cast<int>((y + 0.5) * box.Height() / rows);
      for (int c = 0; c < page.channels; ++c) r.pixels.push_back(page.At(px, py, c));
    }
  return r;
}

// Each cell of a picture blown up to `scale` x `scale` pixels.
StoredPicture BlownUp(const StoredPicture& small, int scale) {
  StoredPicture big = small;
  const Raster& s = small.colour;
  big.plan.width = static_cast<uint16_t>(s.width * scale);
  big.plan.height = static_cast<uint16_t>(s.height * scale);
  big.colour = Raster{s.width * scale, s.height * scale, s.channels, {}};
  for (int y = 0; y < s.height * scale; ++y)
    for (int x = 0; x < s.width * scale; ++x)
      for (int c = 0; c < s.channels; ++c) big.colour.pixels.push_back(s.At(x / scale, y / scale, c));
  big.plan.data = big.colour.pixels;
  return big;
}

struct PageMode {
  const char* name;
  uint16_t flags;
  bool letter;
};

void PrintTo(const PageMode& m, std::ostream* os) { *os << m.name; }

class OnThePage : public ::testing::TestWithParam<PageMode> {};

TEST_P(OnThePage, PlacedFittedAndTurnedByTheDisplayedSize) {
  // On paper the picture is centred (at one point per pixel, or fitted to
  // the printable area) by its displayed size; /R then turns the displayed
  // picture on the sheet as it turns an unturned one.
  const PageMode& mode = GetParam();
  const StoredPicture cells = MakeStored(Kind::Rgb, 5, 3, 21);
  const StoredPicture stored = BlownUp(cells, 8);  // 40 x 24 points
  const bool turned = (mode.flags & kRotateFlag) != 0;
  const bool fitted = (mode.flags & kPaperMask) != ImageSize;
  test::TempDir dir;
  for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
    const Raster expected = DisplayedByPil(cells.colour, orientation, turned);
    for (uint16_t rowOrder : {TopDown, BottomUp}) {
      DocumentPlan plan = Oriented(stored, rowOrder, orientation);
      plan.eps = 0;
      plan.outputFlags = mode.flags;
      const std::string path = dir.File("p.ps");
      ASSERT_EQ(test::WriteDocument(path, plan), 0);
      const std::string doc = test::ReadFile(path);
      for (PsPath which : {PsPath::Level2, PsPath::Level1}) {
        SCOPED_TRACE("orientation " + std::to_string(orientation) + (rowOrder == BottomUp ? " bottom-up " : " ") +
                     test::PsPathName(which));
        std::string variant = doc;
        ASSERT_TRUE(test::SelectPsPath(variant, which));
        const std::string variantPath = path + "." + test::PsPathName(which) + ".ps";
        test::WriteFile(variantPath, variant);
        Raster page;
        std::string log;
        ASSERT_TRUE(RenderPage(variantPath, mode.letter, page, log)) << log;
        const Box box = Marked(page);
        // Centred on the sheet (the printable areas are centred on it; a
        // fitted picture, scaled at 2.85 points a millimetre but centred at
        // 72 / 25.4, lies up to 3 points off).
        const double offCentre = fitted ? 3.5 : 1.5;
        EXPECT_NEAR((box.left + box.right + 1) / 2.0, page.width / 2.0, offCentre);
        EXPECT_NEAR((box.top + box.bottom + 1) / 2.0, page.height / 2.0, offCentre);
        const double aspect = double(expected.width) / expected.height;
        EXPECT_NEAR(double(box.Width()) / box.Height(), aspect, 0.02 * aspect);
        if (!fitted) {
          EXPECT_NEAR(box.Width(), expected.width * 8, 1);
          EXPECT_NEAR(box.Height(), expected.height * 8, 1);
        } else {
          // Fitted: as wide or as high as the printable area allows.
          const double mmWide = (mode.flags & kPaperMask) == A4Usa ? 181.864 : 182.0;
          const double mmHigh = (mode.flags & kPaperMask) == A4Usa ? 241.3 : 241.0;
          const double across = (turned ? mmHigh : mmWide) * 2.85, up = (turned ? mmWide : mmHigh) * 2.85;
          const double s = std::min(across / (turned ? box.Height() : box.Width()),
                                    up / (turned ? box.Width() : box.Height()));
          EXPECT_NEAR(s, 1.0, 0.01);
        }
        std::string why;
        EXPECT_TRUE(test::SameRaster(expected, SampleCells(page, box, expected.width, expected.height), &why))
            << why;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Document, OnThePage,
                         ::testing::Values(PageMode{"ImageSize", ImageSize, false},
                                           PageMode{"A4E", A4Europe, false},
                                           PageMode{"Rotated", ImageSize | kRotateFlag, false},
                                           PageMode{"RotatedA4E", A4Europe | kRotateFlag, false},
                                           PageMode{"RotatedA4U", A4Usa | kRotateFlag, true}),
                         [](const ::testing::TestParamInfo<PageMode>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kestrav
