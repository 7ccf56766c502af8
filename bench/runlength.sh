#!/usr/bin/env bash
# Benchmark of the RunLength encoder alone: the photo's gray rows (6000-byte
# calls, as /g sends them) and its RGB rows (18000-byte calls, as /c sends
# them) encoded in memory, RUNS rounds, the median time of one pass over the
# picture. The program is built here against a build's core library, so two
# builds can be set side by side; the output size shows they code the same.
# A benchmark, not a test.
#   bench/runlength.sh [build-dir [gray|rgb]]   (build-dir defaults to build/)
#   OLD_BUILD=dir bench/runlength.sh [build-dir]
#       the encoder beside that build's, in turn, and the whole program on
#       the photo (/g and /c with /zRLE /b) paired with that build's kestrav,
#       as bench/filters.sh measures
source "$(dirname "$0")/common.sh" "$@"

prog=$work/runlength-bench
src=$work/runlength-bench.cpp
cat > "$src" <<'EOF'
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "encode/runlength.h"
#include "io/pixels.h"

using namespace kestrav;

// The bytes of a binary PPM (maxval 255) and its width and height.
static bool ReadPpm(const char* path, std::vector<uint8_t>& rgb, unsigned& w, unsigned& h) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  unsigned maxval = 0;
  bool ok = std::fscanf(f, "P6 %u %u %u", &w, &h, &maxval) == 3 && maxval == 255 && std::fgetc(f) != EOF;
  if (ok) {
    rgb.resize(size_t(w) * h * 3);
    ok = std::fread(rgb.data(), 1, rgb.size(), f) == rgb.size();
  }
  std::fclose(f);
  return ok;
}

// One pass: every row through the encoder; returns the output size.
static uint64_t Pass(const std::vector<uint8_t>& data, uint32_t rowBytes, std::vector<uint8_t>& out) {
  RunLengthState state;
  uint64_t total = 0;
  for (size_t at = 0; at < data.size(); at += rowBytes)
    total += RunLengthEncode(state, data.data() + at, out.data(), rowBytes, EncodeData);
  return total;
}

static void Measure(const char* label, const std::vector<uint8_t>& data, uint32_t rowBytes, int runs) {
  std::vector<uint8_t> out(RunLengthMaxOutput(rowBytes));
  std::vector<double> ms;
  uint64_t size = Pass(data, rowBytes, out);  // warm-up
  for (int r = 0; r < runs; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    uint64_t s = Pass(data, rowBytes, out);
    auto t1 = std::chrono::steady_clock::now();
    if (s != size) std::abort();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  double median = ms[ms.size() / 2];
  std::printf("%-6s %6zu MB in %5u-byte calls: median %7.2f ms (min %7.2f, max %7.2f), %.3f ns/byte, output %llu bytes\n",
              label, data.size() >> 20, rowBytes, median, ms.front(), ms.back(), median * 1e6 / double(data.size()),
              static_cast<unsigned long long>(size));
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const char* only = argc > 3 ? argv[3] : "";  // "gray" or "rgb": that one alone
  std::vector<uint8_t> rgb;
  unsigned w = 0, h = 0;
  if (!ReadPpm(argv[1], rgb, w, h)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  int runs = std::atoi(argv[2]);
  std::vector<uint8_t> gray(rgb);
  for (unsigned y = 0; y < h; ++y) RgbToGray(gray.data() + size_t(y) * w * 3, w);
  for (unsigned y = 1; y < h; ++y)  // the gray rows one after the other
    std::copy_n(gray.data() + size_t(y) * w * 3, w, gray.data() + size_t(y) * w);
  gray.resize(size_t(w) * h);
  if (std::strcmp(only, "rgb") != 0) Measure("gray", gray, w, runs);
  if (std::strcmp(only, "gray") != 0) Measure("rgb", rgb, w * 3, runs);
  return 0;
}
EOF
# make_prog BUILD PROGRAM: the measuring program against BUILD's core library.
make_prog() {
  local flags
  [ -f "$1/libkestrav_core.a" ] || { echo "no core library at $1/libkestrav_core.a" >&2; exit 1; }
  flags=$(sed -n 's/^CMAKE_CXX_FLAGS_RELWITHDEBINFO:STRING=//p' "$1/CMakeCache.txt")
  g++ -std=c++20 ${flags:--O2} -I"$root/src" "$src" "$1/libkestrav_core.a" -o "$2"
}
make_prog "$build" "$prog"
if [ -z "${OLD_BUILD:-}" ]; then
  echo "-- RunLength encoder, $build"
  "$prog" "$photo" "$runs" ${2:-}
  exit 0
fi

# Beside another build: the two programs in turn, 3 passes each a round, so
# that a change in the machine's load falls on both; the medians of the
# rounds' medians and of the per-round ratios.
old=$OLD_BUILD/kestrav
[ -x "$old" ] || { echo "no kestrav program at $old" >&2; exit 1; }
make_prog "$OLD_BUILD" "$prog-old"
echo "-- RunLength encoder, $build beside $OLD_BUILD ($runs rounds)"
for kind in gray rgb; do
  newTimes=() oldTimes=() ratios=()
  for (( r = 0; r < runs; ++r )); do
    n=$("$prog" "$photo" 3 "$kind" | sed 's/.*median *\([0-9.]*\) ms.*/\1/')
    o=$("$prog-old" "$photo" 3 "$kind" | sed 's/.*median *\([0-9.]*\) ms.*/\1/')
    newTimes+=("$n"); oldTimes+=("$o")
    ratios+=("$(awk -v a="$n" -v b="$o" 'BEGIN { printf "%.4f", a / b }')")
  done
  printf '%-5s encoder: %7.2f ms, before %7.2f ms, ratio %s\n' "$kind" \
    "$(printf '%s\n' "${newTimes[@]}" | median)" "$(printf '%s\n' "${oldTimes[@]}" | median)" \
    "$(printf '%s\n' "${ratios[@]}" | median)"
done

header
for mode in "/g /zRLE /b" "/c /zRLE /b"; do
  compare "kestrav $mode" "$work/k.ps" "$(q "$kestrav") /o $mode $(q "$photo") $(q "$work/k.ps")" \
    "the kestrav of $OLD_BUILD" "$(q "$old") /o $mode $(q "$photo") $(q "$work/p.ps")" -
done
