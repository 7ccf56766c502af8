// The data-source text of each filter, one function a filter, defined beside
// the decoder it carries (datasource.cpp, decoders.cpp, fax_decoder.cpp).
// The document goes through WriteDataSource (datasource.h); the filter tests
// call these directly.
#pragma once

#include <cstdint>
#include <cstdio>

#include "ps/document.h"

namespace kestrav {

void WriteHexDataSource(FILE* out, bool level2Only, uint32_t totalBytes);
void WriteA85DataSource(FILE* out, bool level2Only);
void WriteRleDataSource(FILE* out, bool binary, bool level2Only, ImageKind kind);
void WriteLzwDataSource(FILE* out, bool binary, bool level2Only);
void WriteFaxDataSource(FILE* out, bool binary, bool level2Only, uint16_t rowBytes);

// The Level-1 line reader shared by the A85, Rle, Lzw and Fax decoders:
// ASCII85 lines, or 9-byte blocks in a binary document.
void WriteLineReader(FILE* out, bool binary);

}  // namespace kestrav
