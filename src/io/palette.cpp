/*
 * When inversion is set, entry 0 is complemented in the caller's array before any formatting, so
 * the hex text already carries the change.
 */
#include "io/palette.h"

#include "base/common.h"

namespace kestrav {

void WritePalette(uint16_t colourFlags, uint16_t bits, FILE* out, uint8_t* palette, uint16_t count) {
  if (bits == 1 || bits > 8) return;
  if (IsInverted(colourFlags)) {
    palette[0] = static_cast<uint8_t>(~palette[0]);
    palette[1] = static_cast<uint8_t>(~palette[1]);
    palette[2] = static_cast<uint8_t>(~palette[2]);
  }
  if (!IsColour(colourFlags)) return;
  static const char kDigits[] = "0123456789ABCDEF";
  for (uint32_t i = 0; i < count; ++i) {
    char entry[7];
    for (int c = 0; c < 3; ++c) {
      uint8_t v = palette[i * 3 + c];
      entry[c * 2] = kDigits[v >> 4];
      entry[c * 2 + 1] = kDigits[v & 15];
    }
    // Eleven entries of 7 characters fill a 77-character line, the last one's separator being the
    // line feed.
    entry[6] = (i + 1) % 11 == 0 ? '\n' : ' ';
    std::fwrite(entry, 1, sizeof entry, out);
  }
  // Ends a partial line: 16 entries leave 5 on it, 22 leave none. An empty palette still writes
  // one line feed.
  if (count == 0 || count % 11 != 0) std::fputc('\n', out);
}

}  // namespace kestrav
