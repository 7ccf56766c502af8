#!/usr/bin/env bash
# Peak memory of every filter and mode on a 12000x8000 picture (the photo
# tiled, 288 MB) and a 9600x12000 page, and of every reader on that picture
# in its format: each must stay under 8 MB whatever the picture size. One
# run each. A benchmark, not a test.
#   bench/memory.sh [build-dir]   (the inputs, about 1 GB, are made once)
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
# The big GIF tiles the photo's GIF (quantizing 96 million pixels takes long).
reader_inputs "$photo" photo
reader_inputs "$big" photo-12000x8000 "giftopnm $(q "$gif") | pnmtile 12000 8000 | pamtogif"
for input in "$jpeg" "$tifflzw" "$gif" "$bmprle" "$bmp"; do
  for mode in "/c /zRLE /b" "/zRLE /b"; do
    check "kestrav $mode $(basename "$input")" "$input" "$mode"
  done
done
rm -f "$work/k-memory.ps"
