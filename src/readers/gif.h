// GIF reader pieces that tests drive directly: the image descriptor record and
// its check, the pixel depth rule and the packer of colour indices into rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/common.h"
#include "io/pixels.h"

namespace kestrav {

// The 9 bytes after an image separator (0x2C).
struct GifImageDescriptor {
  uint16_t left = 0;  // the image's place on the logical screen
  uint16_t top = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t packed = 0;  // bit 7 local table, bit 6 interlaced, bits 0-2 table size

  bool HasLocalTable() const { return (packed & 0x80) != 0; }
  bool Interlaced() const { return (packed & 0x40) != 0; }
  uint16_t LocalEntries() const { return static_cast<uint16_t>(2u << (packed & 7)); }
};

// Parses the descriptor from `size` bytes; false when they are fewer than 9.
bool ParseGifImageDescriptor(const uint8_t* bytes, size_t size, GifImageDescriptor& d);

// Bits per pixel for an active colour table of `entries` (0 to 256) entries.
uint16_t GifBitsForEntries(uint16_t entries);

// The row of the picture that the k-th row of an interlaced image's data
// holds (the four passes: every 8th row from 0, every 8th from 4, every 4th
// from 2, every 2nd from 1), for a picture `height` rows high; `height` for a
// k past the last row.
uint32_t GifInterlacedRow(uint32_t k, uint32_t height);

// The picture a GIF converts to: its first image placed on the logical
// screen (`screenWidth` x `screenHeight`), the screen enlarged where the image
// reaches past it. Everything the image does not cover prints as paper.
struct GifPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  bool placed = false;  // the image does not cover the picture exactly from 0,0
};

GifPicture GifPictureOf(const GifImageDescriptor& d, uint16_t screenWidth, uint16_t screenHeight);

// How the paper the image does not cover is sent.
enum class GifPaperForm : uint8_t {
  None,        // nothing uncovered
  Entry,       // as an entry of the table that prints white (the transparent one, or a white one)
  AddedEntry,  // as a white entry added after the table (the depth grows when it must)
  Samples,     // a full table without white: the indices go out as RGB (gray) samples
};

struct GifPaperPlan {
  GifPaperForm form = GifPaperForm::None;
  uint16_t index = 0;    // the paper's index (Entry, AddedEntry)
  uint16_t entries = 0;  // the table's entries as sent
};

// The plan for a picture placed on its screen: `palette` holds `entries`
// entries with the transparent one already made white; `transparent` is the
// transparent index or -1.
GifPaperPlan PlanGifPaper(const uint8_t* palette, uint16_t entries, int16_t transparent, bool placed);

// Judges an image before its data: no colour table -4, a width or height of
// 0 or a picture on its screen wider or higher than 65535 pixels -9, colour output of a two-colour image whose colours are
// gray (its plan `twoColour` is not Indexed) -6; otherwise 0.
ResultCode CheckGifImage(const GifImageDescriptor& d, const GifPicture& picture, uint16_t entries,
                         uint16_t colourFlags, TwoColourForm twoColour);

// Packs one colour index per byte into rows of 1, 2 or 4 bits per pixel,
// across chunks that end anywhere in a row. The last byte of a row that is not
// full keeps 0 in its unused low bits.
struct GifPixelPacker {
  uint16_t bits = 8;
  uint16_t fullBytesPerRow = 0;
  uint16_t leftoverPixels = 0;
  uint8_t firstShift = 0;
  uint8_t shift = 0;
  uint8_t accumulator = 0;
  uint16_t fullBytesDone = 0;
  uint16_t leftoverDone = 0;
};

void ResetGifPacker(GifPixelPacker& p, uint16_t bits, uint16_t width);

// Packs `count` pixels in place at `data`; returns the packed length. For 8
// bits per pixel nothing changes and `count` is returned.
uint16_t PackGifPixels(GifPixelPacker& p, uint8_t* data, uint16_t count);

}  // namespace kestrav
