/*
 * Reads the first directory of a TIFF file held in memory into a tag table and cuts out the strips
 * as raw byte strings, with no decompression. ReadTiffStrips checks each range against the file
 * size before reading it, since its u8, u16 and u32 helpers index the string unchecked;
 * RowsOfStrip then works from the stored tags.
 */
#include "support/tiff_strips.h"

#include <algorithm>

namespace kestrav::test {

// Strips past the picture have 0 rows, and the last one may be short: with a height of 100 and 30
// rows a strip, strip 3 gets 100 - 90 = 10.
uint32_t TiffStrips::RowsOfStrip(size_t i) const {
  const uint32_t perStrip = Tag(278, Height());
  if (perStrip == 0) return 0;
  const uint64_t before = uint64_t(perStrip) * i;
  if (before >= Height()) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>(perStrip, Height() - before));
}

bool ReadTiffStrips(const std::string& f, TiffStrips& tiff, std::string* why) {
  auto fail = [&](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  if (f.size() < 8 || !(f.compare(0, 2, "II") == 0 || f.compare(0, 2, "MM") == 0)) return fail("no TIFF header");
  const bool big = f[0] == 'M';
  auto u8 = [&](uint64_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(f[at])); };
  auto u16 = [&](uint64_t at) { return big ? (u8(at) << 8 | u8(at + 1)) : (u8(at + 1) << 8 | u8(at)); };
  auto u32 = [&](uint64_t at) {
    return big ? (u16(at) << 16 | u16(at + 2)) : (u16(at + 2) << 16 | u16(at));
  };
  if (u16(2) != 42) return fail("not a classic TIFF");
  const uint64_t ifd = u32(4);
  if (ifd + 2 > f.size()) return fail("directory outside the file");
  const uint32_t entries = u16(ifd);
  if (ifd + 2 + uint64_t(entries) * 12 > f.size()) return fail("directory cut short");
  tiff.tags.clear();
  tiff.strips.clear();
  for (uint32_t e = 0; e < entries; ++e) {
    const uint64_t at = ifd + 2 + uint64_t(e) * 12;
    const uint16_t tag = static_cast<uint16_t>(u16(at));
    const uint32_t type = u16(at + 2), count = u32(at + 4);
    const uint32_t size = type == 1 ? 1 : type == 3 ? 2 : type == 4 ? 4 : 0;
    if (size == 0) continue;
    const uint64_t bytes = uint64_t(size) * count;
    // Values of up to 4 bytes stand in the entry itself, longer ones at the offset it holds: two
    // 16-bit values are read from at + 8, three from the place that field points to.
    const uint64_t values = bytes <= 4 ? at + 8 : u32(at + 8);
    if (values + bytes > f.size()) return fail("tag values outside the file");
    std::vector<uint32_t>& v = tiff.tags[tag];
    for (uint32_t k = 0; k < count; ++k)
      v.push_back(size == 1 ? u8(values + k) : size == 2 ? u16(values + 2 * k) : u32(values + 4 * k));
  }
  const std::vector<uint32_t>& offsets = tiff.tags[273];
  const std::vector<uint32_t>& counts = tiff.tags[279];
  if (offsets.empty() || offsets.size() != counts.size()) return fail("no strip tables of one size");
  for (size_t i = 0; i < offsets.size(); ++i) {
    if (uint64_t(offsets[i]) + counts[i] > f.size()) return fail("strip outside the file");
    tiff.strips.push_back(f.substr(offsets[i], counts[i]));
  }
  return true;
}

}  // namespace kestrav::test
