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

# The photo in each format, made once from the PPM.
make_input() {  # FILE COMMAND
  [ -s "$1" ] || { echo "generating $1 ..."; sh -c "$2"; }
}
p=$(q "$photo")
jpeg=$work/photo.jpg;      make_input "$jpeg" "cjpeg -quality 90 $p > $(q "$jpeg")"
tifflzw=$work/photo-lzw.tif; make_input "$tifflzw" "convert $p -compress LZW $(q "$tifflzw")"
gif=$work/photo.gif;       make_input "$gif" "convert $p -colors 256 $(q "$gif")"
bmprle=$work/photo-rle8.bmp; make_input "$bmprle" "convert $p -colors 256 -compress RLE $(q "bmp3:$bmprle")"
bmp=$work/photo.bmp;       make_input "$bmp" "convert $p $(q "bmp3:$bmp")"

row() { [[ -z "$only" || "$1" == *"$only"* ]] && compare "$@" || true; }
k() { echo "$(q "$kestrav") /o $1 $(q "$2") $(q "$3")"; }
out=$work/k-reader.ps

header
# LABEL INPUT MODE PEER-LABEL PEER-COMMAND TARGET
reader() {
  row "kestrav $3 $(basename "$2")" "$out" "$(k "$3" "$2" "$out")" \
    "cat (copy limit)" "$(copy "$2")" - \
    "$4" "$5" "$6"
}
for mode in "/c /zRLE /b" "/zRLE /b"; do
  reader JPEG "$jpeg" "$mode" "djpeg" "djpeg $(q "$jpeg") > $(q "$work/p.pnm")" 0.20
  reader "TIFF LZW" "$tifflzw" "$mode" "tiffcp -c none" "tiffcp -c none $(q "$tifflzw") $(q "$work/p.tif")" 1.2
  reader GIF "$gif" "$mode" "giftopnm" "giftopnm $(q "$gif") > $(q "$work/p.pnm")" 0.7
  reader "BMP RLE8" "$bmprle" "$mode" "bmptopnm" "bmptopnm $(q "$bmprle") > $(q "$work/p.pnm")" 0.7
  reader BMP "$bmp" "$mode" "bmptopnm" "bmptopnm $(q "$bmp") > $(q "$work/p.pnm")" 0.20
done
