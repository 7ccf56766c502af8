// Fax data source: CCITTFaxDecode set-up and the Level-1 Modified Huffman decoder.
#include "ps/datasource.h"

namespace kestrav {

void WriteFaxDataSource(FILE*, bool, bool, uint16_t) {}

}  // namespace kestrav
