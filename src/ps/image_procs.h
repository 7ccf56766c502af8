// Image procedures: G8, C24/G24, ReadPalette/CG8_Dict/CG8_Clr/GetGrayPalette/
// CG8_Gry, the print-time tests Check_Filter / Check_ColorL2 / Check_ColorL12,
// and the line that calls the image procedure.
#pragma once

#include <string>

#include "ps/document.h"

namespace kestrav {

void WriteImageProcedures(const PsImageParams& params);

// The code that expands one packed data byte of an indexed picture into its
// pixels' palette entries. levelOne: the byte is `adr_dest j get` (else it is
// on the operand stack, read from in_data); colour: 3-byte entries (else 1).
std::string UnpackingCode(uint16_t bits, uint16_t width, bool levelOne, bool colour);

}  // namespace kestrav
