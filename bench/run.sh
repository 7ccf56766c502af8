#!/usr/bin/env bash
# All the benchmarks: the data filters (bench/filters.sh), the readers
# (bench/readers.sh) and the peak memory at 12000x8000 (bench/memory.sh).
# Run it on a quiet machine; each script prints the load average it started
# at. A benchmark, not a test.
#   bench/run.sh [build-dir]     (RUNS=n rounds of paired runs, default 9)
set -euo pipefail
here=$(dirname "$0")
bash "$here/filters.sh" "$@"
echo
bash "$here/readers.sh" "$@"
echo
bash "$here/memory.sh" "$@"
