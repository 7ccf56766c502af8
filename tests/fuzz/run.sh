#!/usr/bin/env bash
# Fuzzes each reader with libFuzzer for a while (clang needed) and leaves
# what it finds in tests/fuzz/found/<reader>/; move a crasher into
# tests/fuzz/corpus/<reader>/ once it is fixed, so CTest replays it.
#   tests/fuzz/run.sh [seconds-per-reader] [reader...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}; shift || true
build=$root/build-fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DKESTRAV_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
readers=("$@")
[ ${#readers[@]} -gt 0 ] || readers=($(cd "$root/tests/fuzz/corpus" && ls))
for r in "${readers[@]}"; do
  found=$root/tests/fuzz/found/$r
  work=$build/corpus/$r
  mkdir -p "$found" "$work"
  echo "== $r"
  ASAN_OPTIONS=detect_leaks=1 "$build/tests/libfuzzer_$r" -max_total_time="$seconds" -close_fd_mask=1 \
    -artifact_prefix="$found/" -max_len=70000 "$work" "$root/tests/fuzz/corpus/$r" 2>&1 | tail -n 3 || true
done
