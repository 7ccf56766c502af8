// Test support: a plain GIF LZW encoder of the kind every writer has (with
// the choices writers make: an opening clear code or none, a clear code when
// the table is full or a table left full), and the plain GIF LZW decoder, the
// reference the reader's decoder is compared with. A code's string is found by walking its prefix chain from
// the last byte back to a root and reversing; codes are taken one bit at a
// time from the whole data stream. It decodes what the reader's decoder
// decodes: data without an opening clear code as if it had one, and a full
// table without a clear code with the table as it is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrav::test {

struct EncoderOptions {
  bool openingClear = true;
  bool clearWhenFull = true;  // else the table stays full (a deferred clear)
  uint32_t clearEvery = 0;    // also a clear code after every n codes (0: never)
};

// One index a byte in, GIF image data (without its sub-block lengths) out: a
// dictionary of strings, codes as wide as the decoder reads them at that point.
inline std::vector<uint8_t> PlainGifLzwEncode(const std::vector<uint8_t>& pixels, int minCodeSize,
                                              const EncoderOptions& o) {
  const uint16_t clear = static_cast<uint16_t>(1u << minCodeSize), end = static_cast<uint16_t>(clear + 1);
  std::vector<uint8_t> bytes;
  uint32_t acc = 0;
  int bits = 0;
  // The decoder's view, which sets the width of each code.
  uint16_t decoderLast = end;
  int width = minCodeSize + 1;
  bool decoderFirst = true;
  auto emit = [&](uint16_t code) {
    acc |= static_cast<uint32_t>(code) << bits;
    bits += width;
    while (bits >= 8) {
      bytes.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      bits -= 8;
    }
    if (code == clear) {
      decoderLast = end;
      width = minCodeSize + 1;
      decoderFirst = true;
    } else if (decoderFirst) {
      decoderFirst = false;
    } else if (decoderLast < 4095) {
      ++decoderLast;
      if (((decoderLast + 1) & decoderLast) == 0 && decoderLast + 1 <= 2048 && width < 12) ++width;
    }
  };
  std::vector<std::vector<int>> dict;  // dict[code][byte] -> code, or -1
  uint16_t next = 0;
  auto reset = [&] {
    dict.assign(4096, std::vector<int>());
    next = static_cast<uint16_t>(end + 1);
  };
  reset();
  if (o.openingClear) emit(clear);
  if (!pixels.empty()) {
    int current = pixels[0];
    uint32_t emitted = 0;
    for (size_t i = 1; i < pixels.size(); ++i) {
      const uint8_t b = pixels[i];
      std::vector<int>& row = dict[current];
      if (!row.empty() && row[b] >= 0) {
        current = row[b];
        continue;
      }
      emit(static_cast<uint16_t>(current));
      ++emitted;
      if (next < 4096) {
        if (row.empty()) row.assign(256, -1);
        row[b] = next++;
      }
      if ((next == 4096 && o.clearWhenFull) || (o.clearEvery && emitted % o.clearEvery == 0)) {
        emit(clear);
        reset();
      }
      current = b;
    }
    emit(static_cast<uint16_t>(current));
  }
  emit(end);
  if (bits) bytes.push_back(static_cast<uint8_t>(acc));
  return bytes;
}

struct PlainGifLzwResult {
  std::vector<uint8_t> pixels;
  bool endCode = false;  // the data ended with the end code
};

inline PlainGifLzwResult PlainGifLzw(const std::vector<uint8_t>& bytes, int minCodeSize) {
  PlainGifLzwResult r;
  const int clear = 1 << minCodeSize, end = clear + 1;
  std::vector<int> prefix(4096, -1), suffix(4096, 0);
  for (int c = 0; c < clear; ++c) suffix[c] = c & 0xFF;
  int last = end, size = minCodeSize + 1, previous = -1;
  bool first = true;
  size_t bit = 0;
  auto stringOf = [&](int code) {
    std::vector<uint8_t> s;
    for (int c = code; c >= 0 && s.size() <= 4096; c = prefix[c]) s.push_back(static_cast<uint8_t>(suffix[c]));
    std::reverse(s.begin(), s.end());
    return s;
  };
  while (bit + size <= bytes.size() * 8) {
    int code = 0;
    for (int i = 0; i < size; ++i, ++bit) code |= ((bytes[bit / 8] >> (bit % 8)) & 1) << i;
    if (code == end) {
      r.endCode = true;
      break;
    }
    if (code == clear) {
      last = end;
      size = minCodeSize + 1;
      first = true;
      continue;
    }
    std::vector<uint8_t> s;
    if (first) {
      s = {static_cast<uint8_t>(code)};
      first = false;
    } else {
      if (code <= last) {
        s = stringOf(code);
      } else {
        s = stringOf(previous);
        s.push_back(s.front());
      }
      if (last < 4095) {
        ++last;
        prefix[last] = previous;
        suffix[last] = s.front();
        if (last + 1 == (1 << size) && size < 12) ++size;
        if (code > last - 1) code = last;
      }
    }
    previous = code;
    r.pixels.insert(r.pixels.end(), s.begin(), s.end());
  }
  return r;
}

}  // namespace kestrav::test
