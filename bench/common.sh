# Shared set-up of the benchmarks: paths, the generated pictures and the
# paired measuring function. Sourced by bench/run.sh, bench/filters.sh,
# bench/readers.sh and bench/memory.sh.
#
#   RUNS=n   rounds of paired runs (default 9; the medians need at least 9)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
kestrav=$build/kestrav
work=$root/bench/out
runs=${RUNS:-9}
mkdir -p "$work"
[ -x "$kestrav" ] || { echo "no kestrav program at $kestrav (build it first)" >&2; exit 1; }

# The photo-like RGB picture (72 MB) and the bilevel text page, made once.
photo=$work/photo-6000x4000.ppm
if [ ! -s "$photo" ]; then
  echo "generating $photo ..."
  convert -seed 7 -size 6000x4000 plasma:fractal -depth 8 "ppm:$photo"
fi
page=$work/page-4800x6000.pbm
if [ ! -s "$page" ]; then
  echo "generating $page ..."
  # Lines of text, enlarged to a 300-dpi-like glyph size and tiled over a
  # 4800x6000 page with white margins between the blocks.
  printf '%s\n' "The quick brown fox jumps over the lazy dog 0123456789." \
      "KESTRAV converts raster images to PostScript and EPS." \
      "Pack my box with five dozen liquor jugs, said the clerk." "" |
    pbmtext -builtin fixed -space 1 -lspace 3 | pamenlarge 3 | pnmpad -white -right 40 -bottom 60 |
    pnmtile 4800 6000 > "$page"
fi

# reader_inputs PPM NAME [GIF-COMMAND]: the picture PPM written in each input
# format the readers are measured on, made once: sets jpeg, tifflzw, gif,
# bmprle, bmp. Streaming netpbm tools write all but the RLE8 BMP, which
# ImageMagick makes from the 256-colour GIF within a bounded memory; the GIF
# is quantized from PPM unless GIF-COMMAND (writing standard output) is given.
reader_inputs() {
  local p
  p=$(q "$1")
  jpeg=$work/$2.jpg; tifflzw=$work/$2-lzw.tif; gif=$work/$2.gif
  bmprle=$work/$2-rle8.bmp; bmp=$work/$2.bmp
  make_input "$jpeg" "cjpeg -quality 90 $p > $(q "$jpeg")"
  make_input "$tifflzw" "pnmtotiff -lzw -rowsperstrip 8 $p > $(q "$tifflzw") 2>/dev/null"
  make_input "$gif" "${3:-pnmquant 256 $p 2>/dev/null | pamtogif} > $(q "$gif") 2>/dev/null"
  make_input "$bmprle" "convert -limit memory 256MiB -limit map 512MiB $(q "$gif") -compress RLE $(q "bmp3:$bmprle")"
  make_input "$bmp" "ppmtobmp $p > $(q "$bmp") 2>/dev/null"
}
make_input() {  # FILE COMMAND
  [ -s "$1" ] || { echo "generating $1 ..."; sh -c "$2"; }
}

# q ARG: ARG quoted for sh.
q() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

# The files the measured commands write. Every one is removed before each
# run, so that every command writes a new file: writing over an old one
# makes ext4 start writing the new data to disk when the file is closed,
# which then slows whatever command runs next.
outputs=(copy.out g-png.ps g.ps k-memory.ps k-png.ps k-png2.ps k-reader.ps k.ps p-png.ps p.g3 p.pnm p.ps p.tif)

# once COMMAND-LINE: runs it once through sh (standard output and errors
# thrown away) and sets `secs` (wall time), `kib` (peak resident memory of
# the command and its children) and `status` (its exit status).
once() {
  local t0 t1
  (cd "$work" && rm -f "${outputs[@]}")
  t0=$EPOCHREALTIME
  status=0
  /usr/bin/time -o "$work/time.txt" -f '%M' sh -c "$1" >/dev/null 2>&1 || status=$?
  t1=$EPOCHREALTIME
  secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')
  kib=$(tail -n 1 "$work/time.txt")
}

# median: the median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# compare LABEL OUTPUT COMMAND [PEER-LABEL PEER-COMMAND TARGET]...
# Runs COMMAND (which writes OUTPUT) and each peer in turn, $runs rounds of
# A B A C ..., and prints the median time, the peak memory and the output
# size of COMMAND, then for each peer the median of the per-round ratios
# COMMAND time / peer time, the peer's median time and peak memory, and the
# TARGET ratio ("-" for none) with "ok" or "MISSED". Commands are sh command
# lines; every one, ours included, runs through sh the same way.
compare() {
  local label=$1 output=$2 command=$3; shift 3
  local peers=$(( $# / 3 )) r p
  local -a ours=() ourMem=() ratios=() times=() mems=() failed=()
  local args=("$@") ourStatus=0 size=0
  once "$command"  # warms the page cache for both sides
  for (( r = 0; r < runs; ++r )); do
    for (( p = 0; p < peers; ++p )); do
      once "$command"
      [ "$status" = 0 ] || ourStatus=$status
      size=0
      [ -e "$output" ] && size=$(stat -c %s "$output")
      ours+=("$secs"); ourMem+=("$kib")
      local mine=$secs
      once "${args[p * 3 + 1]}"
      [ "$status" = 0 ] || failed[p]=$status
      times[p]+="$secs "
      mems[p]=$(( ${mems[p]:-0} > kib ? ${mems[p]:-0} : kib ))
      ratios[p]+="$(awk -v a="$mine" -v b="$secs" 'BEGIN { printf "%.6f", a / b }') "
    done
  done
  [ "$ourStatus" = 0 ] || label="$label (FAILED, exit status $ourStatus)"
  printf '%-44s %9.3f s %9s KiB %12s bytes\n' "$label" \
    "$(printf '%s\n' "${ours[@]}" | median)" "$(printf '%s\n' "${ourMem[@]}" | sort -n | tail -n 1)" "$size"
  for (( p = 0; p < peers; ++p )); do
    local ratio verdict="" target=${args[p * 3 + 2]}
    ratio=$(printf '%s\n' ${ratios[p]} | median)
    if [ -n "${failed[p]:-}" ]; then
      verdict="THE PEER FAILED (exit status ${failed[p]})"
    elif [ "$target" != "-" ]; then
      verdict=$(awk -v x="$ratio" -v t="$target" 'BEGIN { print (x <= t ? "ok" : "MISSED") }')
      verdict="target <= $target $verdict"
    fi
    printf '    x %-7.3f beside %-44s %7.3f s %9s KiB   %s\n' "$ratio" "${args[p * 3]}" \
      "$(printf '%s\n' ${times[p]} | median)" "${mems[p]}" "$verdict"
  done
}

# copy INPUT: the copy-limit peer of a conversion of INPUT, "cat input > out".
copy() { echo "cat $(q "$1") > $(q "$work/copy.out")"; }

# The column header of compare's lines.
header() {
  echo "paired runs: $runs rounds of ours and each peer in turn; ratios are the medians of the per-round ratios"
  echo "load average before: $(cut -d ' ' -f 1-3 /proc/loadavg) on $(nproc) processors"
  printf '%-44s %11s %13s %18s\n' "conversion" "median" "peak RSS" "output size"
}
