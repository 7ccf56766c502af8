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

}  // namespace kestrav
