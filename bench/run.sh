#!/usr/bin/env bash
# Benchmark: converts a large generated RGB picture with /c and ASCIIHex data
# and prints the median time and peak memory of kestrav beside netpbm's
# pnmtops on the same file. A benchmark, not a test.
#   bench/run.sh [build-dir]     (needs netpbm, imagemagick, time)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
kestrav=$build/kestrav
work=$root/bench/out
runs=${RUNS:-3}
mkdir -p "$work"

photo=$work/photo-6000x4000.ppm
if [ ! -s "$photo" ]; then
  echo "generating $photo ..."
  convert -seed 7 -size 6000x4000 plasma:fractal -depth 8 "ppm:$photo"
fi

# measure NAME OUTPUT COMMAND...: median wall time and peak RSS over $runs runs.
measure() {
  local name=$1 output=$2; shift 2
  local times=() mems=()
  for _ in $(seq "$runs"); do
    rm -f "$output"
    local line
    line=$( { /usr/bin/time -f '%e %M' "$@" >/dev/null; } 2>&1 | tail -n 1)
    times+=("${line% *}")
    mems+=("${line#* }")
  done
  local t m
  t=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")
  m=$(printf '%s\n' "${mems[@]}" | sort -n | tail -n 1)
  printf '%-34s %8.2f s %10d KiB %14d bytes\n' "$name" "$t" "$m" "$(stat -c %s "$output")"
}

printf '%-34s %10s %14s %20s\n' "converter" "median" "peak RSS" "output size"
measure "kestrav /c (ASCIIHex)" "$work/k-hex.ps" "$kestrav" /o /c "$photo" "$work/k-hex.ps"
measure "pnmtops (ASCIIHex)" "$work/p-hex.ps" sh -c "pnmtops -nocenter '$photo' > '$work/p-hex.ps' 2>/dev/null"
