#include "io/input.h"

#include <cstring>

namespace kestrav {

namespace {

// ReadInput for a count of any size.
ResultCode ReadCounted(uint8_t* buffer, FILE* file, size_t& count) {
  if (count == 0) return rc::Ok;
  if (std::feof(file)) {
    count = 0;
    return rc::Truncated;
  }
  const size_t wanted = count;
  count = std::fread(buffer, 1, wanted, file);
  if (count == 0) return rc::Truncated;
  if (count < wanted) return rc::WarnEof;
  return rc::Ok;
}

// A refill reads the buffer up to a whole number of windows of the size
// asked for, so that a reader taking windows of one size uses the buffer up
// exactly and the next refill has no remainder to slide to the front.
template <typename Byte>
ResultCode NextWindow(uint16_t want, Byte*& window, InputWindow& st, FILE* file) {
  uint8_t* buf = st.buffer->data();
  const size_t size = st.buffer->size();
  const size_t whole = want == 0 || want > size ? size : size / want * want;
  if (st.position == st.fill) {
    size_t n = whole;
    if (ReadCounted(buf, file, n) == rc::Truncated) return 1;
    st.fill = static_cast<uint32_t>(n);
    st.position = 0;
  }
  if (st.position < st.fill && st.fill - st.position < want) {
    const uint32_t rest = st.fill - st.position;
    std::memmove(buf, buf + st.position, rest);
    // rest < want <= whole: the read fills the buffer to `whole`.
    size_t n = whole - rest;
    if (ReadCounted(buf + rest, file, n) == rc::Truncated) return 1;
    st.fill = static_cast<uint32_t>(rest + n);
    st.position = 0;
  }
  if (st.fill - st.position < want) return 1;
  window = buf + st.position;
  st.position += want;
  return 0;
}

}  // namespace

ResultCode ReadInput(uint8_t* buffer, FILE* file, uint16_t& count) {
  size_t n = count;
  const ResultCode r = ReadCounted(buffer, file, n);
  count = static_cast<uint16_t>(n);
  return r;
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
