# Shared set-up of the benchmarks: paths, the generated photo-like picture and
# the measuring function. Sourced by bench/run.sh and bench/filters.sh.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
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
    /usr/bin/time -o "$work/time.txt" -f '%e %M' "$@" >/dev/null 2>&1 || true
    line=$(tail -n 1 "$work/time.txt")
    times+=("${line% *}")
    mems+=("${line#* }")
  done
  local t m
  t=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")
  m=$(printf '%s\n' "${mems[@]}" | sort -n | tail -n 1)
  printf '%-40s %8.2f s %10d KiB %14d bytes\n' "$name" "$t" "$m" "$(stat -c %s "$output")"
}
