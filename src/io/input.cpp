#include "io/input.h"

#include <cstring>

namespace kestrav {

ResultCode ReadInput(uint8_t* buffer, FILE* file, uint16_t& count) {
  if (count == 0) return rc::Ok;
  if (std::feof(file)) {
    count = 0;
    return rc::Truncated;
  }
  size_t wanted = count;
  size_t got = std::fread(buffer, 1, wanted, file);
  count = static_cast<uint16_t>(got);
  if (got == 0) return rc::Truncated;
  if (got < wanted) return rc::WarnEof;
  return rc::Ok;
}

// A refill reads the buffer up to a whole number of windows of the size
// asked for, so that a reader taking windows of one size uses the buffer up
// exactly and the next refill has no remainder to slide to the front.
template <typename Byte>
static ResultCode NextWindow(uint16_t want, Byte*& window, InputWindow& st, FILE* file) {
  uint8_t* buf = st.buffer->data();
  const size_t size = st.buffer->size();
  const uint16_t whole = want == 0 || want > size ? static_cast<uint16_t>(size)
                                                  : static_cast<uint16_t>(size / want * want);
  if (st.position == st.fill) {
    uint16_t n = whole;
    if (ReadInput(buf, file, n) == rc::Truncated) return 1;
    st.fill = n;
    st.position = 0;
  }
  if (st.position < st.fill && st.fill - st.position < want) {
    uint16_t rest = static_cast<uint16_t>(st.fill - st.position);
    std::memmove(buf, buf + st.position, rest);
    // rest < want <= whole: the read fills the buffer to `whole`.
    uint16_t n = static_cast<uint16_t>(whole - rest);
    if (ReadInput(buf + rest, file, n) == rc::Truncated) return 1;
    st.fill = static_cast<uint16_t>(rest + n);
    st.position = 0;
  }
  if (st.fill - st.position < want) return 1;
  window = buf + st.position;
  st.position = static_cast<uint16_t>(st.position + want);
  return 0;
}

ResultCode NextInputWindow(uint16_t want, const uint8_t*& window, InputWindow& state, FILE* file) {
  return NextWindow(want, window, state, file);
}

ResultCode NextInputWindow(uint16_t want, uint8_t*& window, InputWindow& state, FILE* file) {
  return NextWindow(want, window, state, file);
}

int SeekInput(FILE* file, int32_t offset, int origin) { return std::fseek(file, offset, origin); }

int32_t TellInput(FILE* file) { return static_cast<int32_t>(std::ftell(file)); }

void ReverseBytes(uint8_t* bytes, uint16_t n) {
  for (uint16_t i = 0; n > 0 && i < n - 1 - i; ++i) {
    uint8_t t = bytes[i];
    bytes[i] = bytes[n - 1 - i];
    bytes[n - 1 - i] = t;
  }
}

}  // namespace kestrav
