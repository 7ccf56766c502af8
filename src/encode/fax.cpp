#include "encode/fax.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/cpu.h"
#include "encode/t4_codes.h"

#if defined(__x86_64__) || defined(__i386__)
#define KESTRAV_FAX_X86 1
// The loop with the bit instructions of the AVX2 processors: the change
// counts and places in single instructions.
#define KESTRAV_FAX_BITS __attribute__((target("bmi,bmi2,popcnt")))
#endif

namespace kestrav {

namespace {

constexpr uint32_t kLongestMakeUp = 2560;
constexpr int kLongestMakeUpIndex = 103;

// A code as stored in the tables below: its bits in the low 27 and its
// length in the top 5.
constexpr uint32_t kCodeLengthShift = 27;
constexpr uint32_t kCodeValueMask = (1u << kCodeLengthShift) - 1;

constexpr uint32_t PackCode(uint32_t value, uint32_t length) { return value | length << kCodeLengthShift; }

// The codes of one colour: the whole code of every run below 2560 (the
// make-up code for its multiple of 64, from 64 on, followed by the
// terminating code: at most 25 bits) and the make-up code of 2560, which a
// longer run repeats. 10 KB a colour.
struct ColourCodes {
  uint32_t runs[kLongestMakeUp];
  uint32_t longestMakeUp;
};
struct CodeTables {
  ColourCodes colour[2];  // [0] black, [1] white
  constexpr CodeTables() : colour{} {
    for (int white = 0; white < 2; ++white) {
      const auto code = [&](int index) {
        const T4Code& c = kT4Codes[index];
        return white ? PackCode(c.white, c.whiteLength) : PackCode(c.black, c.blackLength);
      };
      for (uint32_t n = 0; n < kLongestMakeUp; ++n) {
        uint32_t whole = code(static_cast<int>(n % 64));
        if (n >= 64) {
          const uint32_t makeUp = code(static_cast<int>(n / 64 + 63));
          const uint32_t termLength = whole >> kCodeLengthShift;
          whole = PackCode((makeUp & kCodeValueMask) << termLength | (whole & kCodeValueMask),
                           (makeUp >> kCodeLengthShift) + termLength);
        }
        colour[white].runs[n] = whole;
      }
      colour[white].longestMakeUp = code(kLongestMakeUpIndex);
    }
  }
};
constexpr CodeTables kCodes;

// The codes go into a 64-bit register, right-aligned, the newest in the low
// bits; Store writes the register's complete bytes and keeps the 0-7 bits
// left. It always stores eight bytes and advances only past the complete
// ones, so the output needs 8 bytes of room past the last byte it ends with.
// At most 57 bits may wait in the register: Store comes after every second
// code at the latest (7 left over and two codes of up to 25 bits).
struct CodeWriter {
  uint64_t bits;  // the waiting bits are the low `used`; the bits above them are stale
  uint32_t used;
  uint8_t* out;

  void Put(uint32_t value, uint32_t length) {
    bits = bits << length | value;
    used += length;
  }
  void Put(uint32_t code) { Put(code & kCodeValueMask, code >> kCodeLengthShift); }
  void Store() {
    // Two shifts, so that nothing waiting (used 0) shifts every bit out.
    uint64_t word = bits << 1 << (63 - used);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    std::memcpy(out, &word, 8);
    out += used >> 3;
    used &= 7;
  }
  // A run of n pixels: the make-up code of 2560 while it is that long, then
  // its whole code. Comes after a Store or after one code since.
  void Run(const ColourCodes& c, uint32_t n) {
    while (n >= kLongestMakeUp) [[unlikely]] {
      Put(c.longestMakeUp);
      Store();
      n -= kLongestMakeUp;
    }
    Put(c.runs[n]);
  }
};

// The pixels of a row are looked at in chunks of this many bytes: the
// places where the colour changes are listed first, then coded as runs.
constexpr uint32_t kChunkBytes = 1024;
constexpr uint32_t kChunkPixels = kChunkBytes * 8;
// The list of one chunk: a change at every pixel at most, and the 16 entries
// past the last one that FindChanges may write over.
using ChangeList = uint16_t[kChunkPixels + 16];

// 8 bytes as they lie.
[[gnu::always_inline]] inline uint64_t Raw64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// The 8 bytes from `p` with pixel k (bit 7 - k % 8 of byte k / 8) in bit k,
// the bytes at and past `end` (the end of the source) read as 0.
[[gnu::always_inline]] inline uint64_t PixelsFirstLow(const uint8_t* p, uint32_t at, uint32_t end) {
  uint64_t v = 0;
  if (end - at >= 8) {
    std::memcpy(&v, p + at, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  } else {
    for (uint32_t k = 0; at + k < end; ++k) v |= uint64_t(p[at + k]) << (8 * k);
  }
  // Each byte's bits reversed.
  v = (v >> 1 & 0x5555555555555555) | (v & 0x5555555555555555) << 1;
  v = (v >> 2 & 0x3333333333333333) | (v & 0x3333333333333333) << 2;
  return (v >> 4 & 0x0F0F0F0F0F0F0F0F) | (v & 0x0F0F0F0F0F0F0F0F) << 4;
}

// Lists the pixels of bytes [from, to) of one row whose colour differs from
// the pixel before (in pixels from byte `from` on, in order) and returns how
// many. `colour` is the colour of the pixel before `from` (1 white), and
// becomes that of the last pixel. Up to 16 entries past the last one listed
// are written over.
[[gnu::always_inline]] inline uint32_t FindChanges(const uint8_t* source, uint32_t from, uint32_t to, uint32_t count,
                                                   uint32_t& colour, uint16_t* list) {
  uint32_t n = 0;
  for (uint32_t word = from; word < to; word += 8) {
    const uint32_t bytes = to - word;
    // Whole words of the current colour change nothing (the byte order does
    // not matter to this test).
    if (bytes >= 8) {
      const uint64_t same = uint64_t(0) - colour;
      if (Raw64(source + word) == same) {
        // Blank lines and margins four words at a time.
        while (to - word >= 40 && ((Raw64(source + word + 8) ^ same) | (Raw64(source + word + 16) ^ same) |
                                   (Raw64(source + word + 24) ^ same) | (Raw64(source + word + 32) ^ same)) == 0)
          word += 32;
        continue;
      }
    }
    const uint64_t v = PixelsFirstLow(source, word, count);
    uint64_t change = v ^ (v << 1 | colour);
    if (bytes < 8) {
      change &= (uint64_t(1) << 8 * bytes) - 1;
      colour = static_cast<uint32_t>(v >> (8 * bytes - 1)) & 1;
    } else {
      colour = static_cast<uint32_t>(v >> 63);
    }
    // Eight places are written whatever the count, and eight more for the
    // few words with more changes.
    const uint32_t changes = static_cast<uint32_t>(std::popcount(change));
    const uint32_t first = (word - from) * 8;
    uint16_t* out = list + n;
    n += changes;
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      out[k] = static_cast<uint16_t>(first + static_cast<uint32_t>(std::countr_zero(change)));
      change &= change - 1;
    }
    if (changes > 8) {
#pragma GCC unroll 8
      for (int k = 8; k < 16; ++k) {
        out[k] = static_cast<uint16_t>(first + static_cast<uint32_t>(std::countr_zero(change)));
        change &= change - 1;
      }
      for (uint32_t k = 16; change != 0; ++k) {
        out[k] = static_cast<uint16_t>(first + static_cast<uint32_t>(std::countr_zero(change)));
        change &= change - 1;
      }
    }
  }
  return n;
}

// Codes the runs that end at the `n` listed changes, the first of colour
// `white`, the current run beginning at pixel `start` (from the chunk's first
// pixel on, 0 or less); `start` becomes the last change.
[[gnu::always_inline]] inline void CodeChanges(CodeWriter& w, const uint16_t* list, uint32_t n, uint32_t white,
                                               int32_t& start) {
  // Two runs a turn, one of each colour, so that the codes of each are known.
  const ColourCodes& first = kCodes.colour[white];
  const ColourCodes& second = kCodes.colour[white ^ 1];
  int32_t from = start;
  uint32_t i = 0;
  for (; i + 1 < n; i += 2) {
    const int32_t a = list[i], b = list[i + 1];
    w.Run(first, static_cast<uint32_t>(a - from));
    w.Run(second, static_cast<uint32_t>(b - a));
    w.Store();
    from = b;
  }
  if (i < n) {
    const int32_t a = list[i];
    w.Run(first, static_cast<uint32_t>(a - from));
    w.Store();
    from = a;
  }
  start = from;
}

// The data call of FaxEncode.
[[gnu::always_inline]] inline uint32_t EncodeRows(FaxState& s, const uint8_t* source, uint8_t* dest, uint32_t count,
                                                  uint32_t rowBytes) {
  CodeWriter w{s.bits, s.pending, dest};
  ChangeList list;
  uint32_t white = s.white ? 1 : 0;  // the colour of the current run
  int32_t start = -int32_t(s.run);    // its first pixel, from the scan's byte on
  uint32_t done = s.bytesDone;
  uint32_t at = 0;  // the byte of the source the scan is in
  while (at < count) {
    // Every row starts with a white run, of length 0 when its first pixel is
    // black.
    if (done == 0) {
      white = 1;
      start = 0;
    }
    const uint32_t end = at + std::min<uint32_t>(count - at, rowBytes - done);
    for (uint32_t from = at; from < end;) {
      const uint32_t to = from + std::min<uint32_t>(end - from, kChunkBytes);
      const uint32_t colour = white;
      const uint32_t n = FindChanges(source, from, to, count, white, list);
      CodeChanges(w, list, n, colour, start);
      start -= static_cast<int32_t>(to - from) * 8;
      from = to;
    }
    done += end - at;
    at = end;
    if (done >= rowBytes) {
      w.Run(kCodes.colour[white], static_cast<uint32_t>(-start));
      w.Store();
      done = 0;
      start = 0;
    }
  }
  // A long run's first 2560 pixels always make the same code: they are
  // written now, and the rest of the run stays open.
  uint32_t run = static_cast<uint32_t>(-start);
  while (run >= kLongestMakeUp) {
    w.Put(kCodes.colour[white].longestMakeUp);
    w.Store();
    run -= kLongestMakeUp;
  }
  s.white = white != 0;
  s.run = static_cast<uint16_t>(run);
  s.bytesDone = static_cast<uint16_t>(done);
  s.bits = w.used != 0 ? static_cast<uint32_t>(w.bits) & ((1u << w.used) - 1) : 0;
  s.pending = static_cast<uint16_t>(w.used);
  return static_cast<uint32_t>(w.out - dest);
}

uint32_t EncodeRowsPlain(FaxState& s, const uint8_t* source, uint8_t* dest, uint32_t count, uint32_t rowBytes) {
  return EncodeRows(s, source, dest, count, rowBytes);
}

#ifdef KESTRAV_FAX_X86
[[gnu::flatten]] KESTRAV_FAX_BITS uint32_t EncodeRowsBits(FaxState& s, const uint8_t* source, uint8_t* dest,
                                                          uint32_t count, uint32_t rowBytes) {
  return EncodeRows(s, source, dest, count, rowBytes);
}
#endif

bool LoopHere(FaxLoop loop) {
#ifdef KESTRAV_FAX_X86
  if (loop == FaxLoop::Bits) return HasBitInstructions();
#endif
  return loop == FaxLoop::Plain;
}

uint32_t Finish(FaxState& s, uint8_t* dest) {
  CodeWriter w{s.bits, s.pending, dest};
  if (s.bytesDone != 0) w.Run(kCodes.colour[s.white ? 1 : 0], s.run);
  w.Store();
  w.Put(0, 12);
  w.Store();
  // The last partial byte is stored already, filled with 0 bits.
  if (w.used != 0) ++w.out;
  s = FaxState{};
  return static_cast<uint32_t>(w.out - dest);
}

}  // namespace

bool FaxEncodeWith(FaxLoop loop, FaxState& s, const uint8_t* source, uint8_t* dest, uint32_t count,
                   uint16_t rowBytes, EncodeMode mode, uint32_t& written) {
  written = 0;
  if (!LoopHere(loop)) return false;
  if (mode == EncodeFinish) {
    written = Finish(s, dest);
    return true;
  }
  if (mode != EncodeData || count == 0 || rowBytes == 0) return true;
#ifdef KESTRAV_FAX_X86
  if (loop == FaxLoop::Bits) {
    written = EncodeRowsBits(s, source, dest, count, rowBytes);
    return true;
  }
#endif
  written = EncodeRowsPlain(s, source, dest, count, rowBytes);
  return true;
}

uint32_t FaxEncode(FaxState& s, const uint8_t* source, uint8_t* dest, uint32_t count,
                   uint16_t rowBytes, EncodeMode mode) {
  static const FaxLoop best = LoopHere(FaxLoop::Bits) ? FaxLoop::Bits : FaxLoop::Plain;
  uint32_t written = 0;
  FaxEncodeWith(best, s, source, dest, count, rowBytes, mode, written);
  return written;
}

uint32_t FaxMaxOutput(uint32_t count) {
  // Single pixels of alternating colour cost 4.5 bits each (white 6, black
  // 3), and a row that begins black 8 bits more for its white run of length
  // 0: at worst 44 bits for a byte that is a whole row. A run carried from
  // the call before (below 2560 pixels: at most a make-up and a terminating
  // code, 25 bits) and 7 pending bits come on top. The finishing call writes
  // at most such a run, twelve 0 bits and the pending bits (6 bytes). The
  // codes are stored eight bytes at a time with 8 bytes of room past the
  // output.
  uint64_t bits = 44 * uint64_t(count) + 25 + 7;
  uint64_t size = std::max<uint64_t>(bits / 8 + 1, 6) + 8;
  return static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
}

}  // namespace kestrav
