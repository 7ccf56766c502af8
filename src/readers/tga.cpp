#include "readers/reader.h"

namespace kestrav {

ResultCode ReadTga(const ReaderArgs& args) {
  std::fseek(args.in, 0, SEEK_SET);
  return rc::NotMine;
}

}  // namespace kestrav
