// Test support: the first image of a classic TIFF file as another program
// wrote it, its tags' values and its strips' bytes, for the tests that drive
// the strip decoders on real data.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kestrav::test {

struct TiffStrips {
  std::map<uint16_t, std::vector<uint32_t>> tags;  // values of the BYTE, SHORT and LONG tags
  std::vector<std::string> strips;                 // bytes of each strip, in table order

  // The tag's first value, or `absent`.
  uint32_t Tag(uint16_t tag, uint32_t absent = 0) const {
    auto it = tags.find(tag);
    return it == tags.end() || it->second.empty() ? absent : it->second.front();
  }
  uint32_t Width() const { return Tag(256); }
  uint32_t Height() const { return Tag(257); }
  // Rows of strip `i`: RowsPerStrip, the last strip what is left.
  uint32_t RowsOfStrip(size_t i) const;
};

// Reads the first image's tags and strips; false (with the reason in `why`)
// for a file that is not a classic TIFF or whose strips lie outside it.
bool ReadTiffStrips(const std::string& bytes, TiffStrips& tiff, std::string* why = nullptr);

}  // namespace kestrav::test
