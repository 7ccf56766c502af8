// Palette output: applies /i to entry 0 and, in colour mode, writes the
// palette as hexadecimal triples for the prolog's ReadPalette.
#pragma once

#include <cstdint>
#include <cstdio>

namespace kestrav {

// palette: 3 bytes per entry (red, green, blue), entry 0 first. Entry 0 is
// complemented in place when /i is set (bits 2..8 only).
void WritePalette(uint16_t colourFlags, uint16_t bits, FILE* out, uint8_t* palette, uint16_t count);

}  // namespace kestrav
