#include "readers/reader.h"

namespace kestrav {

ResultCode ReadIco(const ReaderArgs& args, uint16_t&) {
  std::fseek(args.in, 0, SEEK_SET);
  return rc::NotMine;
}

}  // namespace kestrav
