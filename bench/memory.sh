#!/usr/bin/env bash
# Peak memory of every filter and mode on a 12000x8000 picture (the photo
# tiled, 288 MB) and a 9600x12000 page: each must stay under 8 MB whatever
# the picture size. One run each. A benchmark, not a test.
#   bench/memory.sh [build-dir]
source "$(dirname "$0")/common.sh" "$@"

big=$work/photo-12000x8000.ppm
[ -s "$big" ] || { echo "generating $big ..."; pnmtile 12000 8000 "$photo" > "$big"; }
bigpage=$work/page-9600x12000.pbm
[ -s "$bigpage" ] || { echo "generating $bigpage ..."; pnmtile 9600 12000 "$page" > "$bigpage"; }

printf '%-44s %11s %13s\n' "conversion" "time" "peak RSS"
check() {  # LABEL INPUT OPTIONS
  once "$(q "$kestrav") /o $3 $(q "$2") $(q "$work/k-memory.ps")"
  printf '%-44s %9.3f s %9s KiB   %s\n' "$1" "$secs" "$kib" \
    "$( [ "$kib" -lt 8192 ] && echo "under 8 MB ok" || echo "over 8 MB MISSED")"
}
for filter in /zRLE /zLZW /zA85 /zHEX; do
  for mode in /c /g; do
    check "kestrav $mode $filter 12000x8000" "$big" "$mode $filter"
    [ "$filter" = /zA85 ] || [ "$filter" = /zHEX ] || check "kestrav $mode $filter /b 12000x8000" "$big" "$mode $filter /b"
  done
done
check "kestrav /zFAX 9600x12000" "$bigpage" "/zFAX"
check "kestrav /zFAX /b 9600x12000" "$bigpage" "/zFAX /b"
rm -f "$work/k-memory.ps"
