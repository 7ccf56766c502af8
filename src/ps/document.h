// The PostScript document frame: DSC header, page setup, geometry, image
// matrix, data-source and image procedures, the calling line; and the trailer.
// Readers reach it through their ReaderDocument (readers/reader.h); this
// folder includes only base/, encode/ and io/ (pixels.h).
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/common.h"

namespace kestrav {

enum class ImageKind : uint16_t { Indexed, Rgb, Gray };
// The order in which the rows of the stored picture are sent: TopDown, the
// first row sent is the stored picture's first (top) row; BottomUp, the first
// row sent is its last row (BMP, ICO, Targa with a bottom origin).
enum RowOrder : uint16_t { TopDown = 0, BottomUp = 1 };

// How the stored picture is turned for display, with the values and meaning
// of the TIFF and EXIF Orientation tag (274): where the stored picture's first
// row and first column are when it is viewed. The rows are still sent in
// stored order; the document's image matrix turns the picture at print time.
enum Orientation : uint16_t {
  kAsStored = 1,          // row 0 at the top, column 0 at the left
  kMirrorLeftRight = 2,   // row 0 at the top, column 0 at the right
  kTurn180 = 3,           // row 0 at the bottom, column 0 at the right
  kMirrorTopBottom = 4,   // row 0 at the bottom, column 0 at the left
  kTranspose = 5,         // row 0 at the left, column 0 at the top
  kTurnClockwise = 6,     // row 0 at the right, column 0 at the top: the
                          // display is the stored picture turned 90 degrees
                          // clockwise
  kTransverse = 7,        // row 0 at the right, column 0 at the bottom
  kTurnAnticlockwise = 8, // row 0 at the left, column 0 at the bottom: the
                          // display is the stored picture turned 90 degrees
                          // anticlockwise
};

// What a reader tells the header writer.
//
// rowOrder and orientation compose: rowOrder only says how the stored rows
// arrive, orientation how the stored picture (put back in its own top-down
// order) is displayed. A reader sets each from what its file says of it:
//   - BMP, ICO: rowOrder from the file, orientation 1;
//   - TIFF: rowOrder TopDown, orientation = the Orientation tag (1 to 8);
//   - JPEG: rowOrder TopDown, orientation = the EXIF Orientation;
//   - Targa: rowOrder BottomUp for a bottom origin and orientation 2 for a
//     right origin, else 1 (the same documents as TopDown with 4 for bottom
//     left, 3 for bottom right, 1 for top left and 2 for top right).
// So BottomUp with orientation 1 writes the same document as TopDown with
// orientation 4, and BottomUp with orientation 4 the same as TopDown with 1.
// Values other than 1 to 8 are taken as 1.
//
// width and height are the stored picture's (the length and number of the
// rows sent); with orientation 5 to 8 the displayed picture is height wide and
// width high, and the placement, the fitting, the EPS bounding box and the
// rotation of /R all work on the displayed picture.
struct PsImageParams {
  uint16_t rowOrder = TopDown;
  uint16_t orientation = kAsStored;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t bits = 8;          // bits per sample sent: 1, 2, 4 or 8 (8 for Rgb)
  uint16_t paletteCount = 0;  // Indexed only
  FilterType filter = Hex;
  uint16_t outputFlags = 0;
  FILE* out = nullptr;
  const char* title = "";     // the output path
  ImageKind kind = ImageKind::Gray;
  uint16_t eps = 0;
};

// The displayed picture's width and height (swapped for orientations 5 to 8).
uint16_t DisplayedWidth(const PsImageParams& params);
uint16_t DisplayedHeight(const PsImageParams& params);

// Row length in bytes of the data sent for this picture (0 for a bit depth no
// reader sends).
uint32_t PsRowBytes(ImageKind kind, uint16_t width, uint16_t bits);

// Writes everything before the image data. For an Indexed picture in colour
// mode the palette (WritePalette) must come next, then the data.
void WriteDocumentHeader(const PsImageParams& params);

// Closes the page and the document; called once after FinishRows.
void WriteDocumentTrailer(FILE* out, bool binary, bool eps);

}  // namespace kestrav
