/*
 * Fits each encoder to one signature and ties it, in a constant table, to its output bound,
 * nominal growth and optional start.
 */
#include "encode/filters.h"

#include <cstring>

namespace kestrav {

namespace {

uint32_t EncodeRle(EncoderStates& e, const uint8_t* data, uint8_t* dest, uint16_t count, uint16_t,
                   EncodeMode mode) {
  return RunLengthEncode(e.rle, data, dest, count, mode);
}

uint32_t EncodeLzw(EncoderStates& e, const uint8_t* data, uint8_t* dest, uint16_t count, uint16_t,
                   EncodeMode mode) {
  int32_t n = LzwEncode(e.lzw, data, dest, count, mode);
  // Only the start call returns -1; the clamp keeps a negative from becoming a huge length.
  return n < 0 ? 0 : static_cast<uint32_t>(n);
}

uint32_t EncodeFax(EncoderStates& e, const uint8_t* data, uint8_t* dest, uint16_t count, uint16_t faxRowBytes,
                   EncodeMode mode) {
  return FaxEncode(e.fax, data, dest, count, mode == EncodeFinish ? 0 : faxRowBytes, mode);
}

// ASCII85 alone: the data go to the ASCII85 stage unchanged.
uint32_t EncodeNone(EncoderStates&, const uint8_t* data, uint8_t* dest, uint16_t count, uint16_t,
                    EncodeMode mode) {
  // memcpy needs valid pointers even for 0 bytes, so an empty piece skips it.
  if (mode == EncodeData && count) std::memcpy(dest, data, count);
  return mode == EncodeData ? count : 0;
}

uint32_t NoGrowth(uint32_t count) { return count; }
uint32_t NoOutput(uint32_t) { return 0; }

// Allocates the tables; without them a data call writes nothing. Finishing frees them, so each
// stream needs its own start.
bool StartLzw(EncoderStates& e) { return LzwEncode(e.lzw, nullptr, nullptr, 0, EncodeStart) >= 0; }

// Indexed by FilterType.
constexpr FilterInfo kFilters[] = {
    /* Hex */ {nullptr, NoOutput, 1, 1, nullptr, true},
    /* Rle */ {EncodeRle, RunLengthMaxOutput, 4, 3, nullptr, true},
    /* Lzw */ {EncodeLzw, LzwMaxOutput, 7, 5, StartLzw, true},
    /* Fax */ {EncodeFax, FaxMaxOutput, 5, 1, nullptr, false},
    /* A85 */ {EncodeNone, NoGrowth, 1, 1, nullptr, true},
};
// Checks the count only: the rows must also keep the enum's order.
static_assert(sizeof kFilters / sizeof kFilters[0] == A85 + 1, "one row per FilterType");

}  // namespace

const FilterInfo& FilterOf(FilterType filter) {
  // Values past A85 get the Hex row, whose encode is null.
  return kFilters[filter <= A85 ? filter : Hex];
}

}  // namespace kestrav
