#!/usr/bin/env bash
# Benchmark of the GIF reader: kestrav on GIF files beside netpbm's giftopnm
# on the same file, as paired runs (kestrav, giftopnm, kestrav, giftopnm, ...)
# whose ratios' median is printed with both medians and kestrav's peak memory.
# The files: the 6000x4000 photo-like picture reduced to 256 colours, and the
# same picture posterized to 8 colours (long strings, as in drawings and
# screenshots). A benchmark, not a test.
#   bench/gif.sh [build-dir]   (needs netpbm, imagemagick, time; PAIRS=9 by default)
source "$(dirname "$0")/common.sh" "$@"
pairs=${PAIRS:-9}

photo_gif=$work/photo-6000x4000.gif
drawing_gif=$work/drawing-6000x4000.gif
if [ ! -s "$photo_gif" ]; then
  echo "generating $photo_gif ..."
  convert "$photo" +dither -colors 256 "$photo_gif"
fi
if [ ! -s "$drawing_gif" ]; then
  echo "generating $drawing_gif ..."
  convert "$photo" +dither -colors 8 "$drawing_gif"
fi

# seconds COMMAND...: wall time of one run (peak RSS in $work/rss.txt).
seconds() {
  /usr/bin/time -o "$work/time.txt" -f '%e %M' "$@" >/dev/null 2>&1 || true
  local line
  line=$(tail -n 1 "$work/time.txt")
  echo "${line#* }" >> "$work/rss.txt"
  echo "${line% *}"
}

median() { sort -g | sed -n "$(( (pairs + 1) / 2 ))p"; }

# paired NAME FILE KESTRAV-OPTIONS...: kestrav with the options beside giftopnm.
paired() {
  local name=$1 gif=$2; shift 2
  local ks=() gs=() ratios=()
  : > "$work/rss.txt"
  for _ in $(seq "$pairs"); do
    local k g
    k=$(seconds "$kestrav" /o "$@" "$gif" "$work/k-gif.ps")
    rm -f "$work/k-gif.ps"
    g=$(seconds sh -c "giftopnm '$gif' > '$work/g-gif.ppm'")
    rm -f "$work/g-gif.ppm"
    ks+=("$k"); gs+=("$g")
    ratios+=("$(awk -v a="$k" -v b="$g" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')")
  done
  local mk mg mr rss
  mk=$(printf '%s\n' "${ks[@]}" | median)
  mg=$(printf '%s\n' "${gs[@]}" | median)
  mr=$(printf '%s\n' "${ratios[@]}" | median)
  rss=$(awk 'NR % 2 == 1' "$work/rss.txt" | sort -n | tail -n 1)
  printf '%-34s %8.2f s %8.2f s %8.3f %10d KiB\n' "$name" "$mk" "$mg" "$mr" "$rss"
}

printf '%-34s %10s %10s %8s %14s\n' "kestrav options, file" "kestrav" "giftopnm" "ratio" "kestrav RSS"
for f in "$photo_gif" "$drawing_gif"; do
  echo "-- $(basename "$f")"
  paired "/c /zRLE /b" "$f" /c /zRLE /b
  paired "/c /zLZW /b" "$f" /c /zLZW /b
  paired "/c (ASCIIHex)" "$f" /c
  paired "gray /zRLE /b" "$f" /zRLE /b
done
