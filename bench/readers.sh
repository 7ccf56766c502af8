#!/usr/bin/env bash
# Benchmark of the readers: kestrav converting the photo-like picture written
# in each input format (binary output, so that the reader dominates) beside
# the decoder a user has for that format writing raw pixels, and beside
# copying the file (cat), as paired ratios with the targets they are held to.
# A benchmark, not a test.
#   bench/readers.sh [build-dir]   (needs netpbm, imagemagick, libtiff-tools,
#                                   libjpeg-turbo-progs, time)
#   ONLY=GIF bench/readers.sh      only the rows whose label has GIF in it
source "$(dirname "$0")/common.sh" "$@"
only=${ONLY:-}

reader_inputs "$photo" photo

row() { [[ -z "$only" || "$1" == *"$only"* ]] && compare "$@" || true; }
k() { echo "$(q "$kestrav") /o $1 $(q "$2") $(q "$3")"; }
out=$work/k-reader.ps

header
# LABEL INPUT MODE PEER-LABEL PEER-COMMAND TARGET
reader() {
  row "kestrav $3 $1 ($(basename "$2"))" "$out" "$(k "$3" "$2" "$out")" \
    "cat (copy limit)" "$(copy "$2")" - \
    "$4" "$5" "$6"
}
# The readers' own targets; "-" where none is set.
for mode in "/c /zRLE /b" "/zRLE /b"; do
  reader JPEG "$jpeg" "$mode" "djpeg" "djpeg $(q "$jpeg") > $(q "$work/p.pnm")" -
  reader "TIFF LZW" "$tifflzw" "$mode" "tiffcp -c none" "tiffcp -c none $(q "$tifflzw") $(q "$work/p.tif")" 1.2
  reader GIF "$gif" "$mode" "giftopnm" "giftopnm $(q "$gif") > $(q "$work/p.pnm")" 0.7
  reader "BMP RLE8" "$bmprle" "$mode" "bmptopnm" "bmptopnm $(q "$bmprle") > $(q "$work/p.pnm")" 0.7
  reader BMP "$bmp" "$mode" "bmptopnm" "bmptopnm $(q "$bmp") > $(q "$work/p.pnm")" -
done
