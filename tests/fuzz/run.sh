#!/usr/bin/env bash
# Fuzzes every harness (or the ones named) with libFuzzer, all at once, each
# for the given number of seconds, at low priority, in fork mode (a crash,
# leak, timeout or excess of memory is kept and the fuzzing goes on); then
# prints the runs and the executions per second of each. A sanitizer report
# (undefined behaviour included) counts as a crash. What a harness finds is left in
# tests/fuzz/found/<harness>/; move a crasher into tests/fuzz/corpus/<harness>/
# once it is fixed, so that CTest replays it. Needs clang.
#   tests/fuzz/run.sh [seconds] [harness...]
# Harnesses: the names of tests/fuzz/fuzz_<harness>.cpp (bmp ... tiff_inflate,
# driver). Exit status 1 when a harness found something. FUZZ_NICE sets the
# harnesses' niceness (15 unless given).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
shift || true
build=$root/build-fuzz
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  for f in "$root"/tests/fuzz/fuzz_*.cpp; do
    n=$(basename "$f" .cpp)
    harnesses+=("${n#fuzz_}")
  done
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DKESTRAV_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
for h in "${harnesses[@]}"; do targets+=(--target "libfuzzer_$h"); done
nice cmake --build "$build" -j8 "${targets[@]}" >/dev/null
mkdir -p "$build/logs"
pids=()
for h in "${harnesses[@]}"; do
  found=$root/tests/fuzz/found/$h
  work=$build/corpus/$h
  mkdir -p "$found" "$work"
  # The reader harnesses write nothing anywhere; the driver harness works in
  # its own folder under /tmp. A run's output and messages are closed.
  # Undefined behaviour stops the run as a crash does (by default the report
  # is printed into a job's log, which fork mode throws away).
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 /usr/bin/time -f 'cpu-seconds: %U %S' -o "$build/logs/$h.cpu" \
    nice -n "${FUZZ_NICE:-15}" "$build/tests/libfuzzer_$h" -max_total_time="$seconds" -fork=1 \
    -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
    -close_fd_mask=1 -timeout=10 -rss_limit_mb=1024 -max_len=70000 \
    -artifact_prefix="$found/" "$work" "$root/tests/fuzz/corpus/$h" >"$build/logs/$h.log" 2>&1 &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
# runs/s is per second of the run; runs/cpu-s per second of processor time
# it had, which is what the harness costs on a machine shared with others.
printf '%-14s %12s %10s %12s %s\n' harness runs 'runs/s' 'runs/cpu-s' found
for h in "${harnesses[@]}"; do
  log=$build/logs/$h.log
  # Fork mode's status lines: "#runs: cov: ... time: seconds ...".
  runs=$(sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "$log" | tail -1)
  rate=$(awk -v r="${runs:-0}" -v t="$seconds" 'BEGIN { printf "%d", r / t }')
  cpu=$(sed -n 's/^cpu-seconds: *//p' "$build/logs/$h.cpu" 2>/dev/null | awk '{print $1 + $2}')
  perCpu=$(awk -v r="${runs:-0}" -v c="${cpu:-0}" 'BEGIN { if (c > 0) printf "%d", r / c; else print "?" }')
  found=$(find "$root/tests/fuzz/found/$h" -type f | wc -l)
  printf '%-14s %12s %10s %12s %s\n' "$h" "${runs:-?}" "${rate:-?}" "$perCpu" "$found"
  [ "$found" -eq 0 ] || status=1
done
exit $status
