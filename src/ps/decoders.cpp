// Level-1 decoders for the A85, RunLength and LZW data, and the line reader.
#include "ps/datasource.h"

namespace kestrav {

void WriteLineReader(FILE*, bool) {}
void WriteA85DataSource(FILE*, bool) {}
void WriteRleDataSource(FILE*, bool, bool, ImageKind) {}
void WriteLzwDataSource(FILE*, bool, bool) {}

}  // namespace kestrav
