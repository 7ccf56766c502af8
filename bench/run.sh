#!/usr/bin/env bash
# Benchmark: converts a large generated RGB picture with /c and ASCIIHex data
# and prints the median time and peak memory of kestrav beside netpbm's
# pnmtops on the same file. A benchmark, not a test.
#   bench/run.sh [build-dir]     (needs netpbm, imagemagick, time)
source "$(dirname "$0")/common.sh" "$@"

printf '%-40s %10s %14s %20s\n' "converter" "median" "peak RSS" "output size"
measure "kestrav /c (ASCIIHex)" "$work/k-hex.ps" "$kestrav" /o /c "$photo" "$work/k-hex.ps"
measure "pnmtops (ASCIIHex)" "$work/p-hex.ps" sh -c "pnmtops -nocenter '$photo' > '$work/p-hex.ps' 2>/dev/null"
