#include "readers/reader.h"

namespace kestrav {

ResultCode ReadTiff(const ReaderArgs& args, int16_t&) {
  std::fseek(args.in, 0, SEEK_SET);
  return rc::NotMine;
}

}  // namespace kestrav
