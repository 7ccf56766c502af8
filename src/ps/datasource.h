// Data-source procedures: _ReadData for the Level-2 filters, the filter names
// that Check_Filter tests, and the Level-1 readers and decoders in PostScript.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/common.h"
#include "ps/document.h"

namespace kestrav {

// Writes the data-source text for `filter`. rowBytes is used by Fax, kind by
// Rle, totalBytes (height x rowBytes) by Hex.
void WriteDataSource(FILE* out, FilterType filter, bool binary, bool level2Only, ImageKind kind,
                     uint16_t rowBytes, uint32_t totalBytes);

void WriteHexDataSource(FILE* out, bool level2Only, uint32_t totalBytes);
void WriteA85DataSource(FILE* out, bool level2Only);
void WriteRleDataSource(FILE* out, bool binary, bool level2Only, ImageKind kind);
void WriteLzwDataSource(FILE* out, bool binary, bool level2Only);
void WriteFaxDataSource(FILE* out, bool binary, bool level2Only, uint16_t rowBytes);

// The Level-1 line reader shared by the A85, Rle, Lzw and Fax decoders:
// ASCII85 lines, or 9-byte blocks in a binary document.
void WriteLineReader(FILE* out, bool binary);

}  // namespace kestrav
