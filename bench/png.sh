#!/usr/bin/env bash
# Benchmark of the PNG reader: kestrav on the generated 6000x4000 photo-like
# picture saved as PNG (non-interlaced, and interlaced for the row-store
# path) beside pngtopnm | pnmtops and gm convert ... ps2:, as paired ratios
# with the targets they are held to: with /zLZW at least as fast as the
# fastest of them (ratio <= 1), in a few MB (see the peak RSS column: under
# 8 MB for a non-interlaced file).
# A benchmark, not a test.
#   bench/png.sh [build-dir]   (needs netpbm, imagemagick, graphicsmagick, time)
#   ONLY=interlaced bench/png.sh   only the rows whose label has that in it
source "$(dirname "$0")/common.sh" "$@"
only=${ONLY:-}

png=$work/photo-6000x4000.png
ipng=$work/photo-6000x4000-interlaced.png
make_input "$png" "convert $(q "$photo") $(q "PNG24:$png")"
make_input "$ipng" "convert $(q "$photo") -interlace PNG $(q "PNG24:$ipng")"

k() { echo "$(q "$kestrav") /o $1 $(q "$2") $(q "$3")"; }
row() { [[ -z "$only" || "$1" == *"$only"* ]] && compare "$@" || true; }
out=$work/k-png.ps
pout=$(q "$work/p-png.ps")
gout=$work/g-png.ps
pnm_line() { echo "pngtopnm $(q "$1") | pnmtops -nocenter ${2:-} > $pout"; }
gm_line() { echo "gm convert $(q "$1") ${2:-} $(q "ps2:$gout")"; }

header
for input in "$png" "$ipng"; do
  kind=$([ "$input" = "$ipng" ] && echo "interlaced" || echo "non-interlaced")
  echo "-- $kind, $input"
  row "kestrav /c /zLZW ($kind)" "$out" "$(k "/c /zLZW" "$input" "$out")" \
    "cat (copy limit)" "$(copy "$input")" - \
    "pngtopnm | pnmtops" "$(pnm_line "$input")" 1.0 \
    "gm convert ps2: (its default, RunLength)" "$(gm_line "$input")" 1.0 \
    "gm convert -compress LZW ps2:" "$(gm_line "$input" "-compress LZW")" 1.0
  row "kestrav /c /zLZW /b ($kind)" "$out" "$(k "/c /zLZW /b" "$input" "$out")" \
    "gm convert ps2: (its default, RunLength)" "$(gm_line "$input")" 1.0
  row "kestrav /c /zRLE ($kind)" "$out" "$(k "/c /zRLE" "$input" "$out")" \
    "pngtopnm | pnmtops -rle" "$(pnm_line "$input" -rle)" 1.0 \
    "gm convert -compress RLE ps2:" "$(gm_line "$input" "-compress RLE")" 1.0
  row "kestrav /zLZW, gray ($kind)" "$out" "$(k "/zLZW" "$input" "$out")" \
    "gm convert -colorspace Gray -compress LZW ps2:" "$(gm_line "$input" "-colorspace Gray -compress LZW")" 1.0
done
echo "-- the same picture from the PPM (what the reader adds)"
row "kestrav /c /zLZW (PPM)" "$out" "$(k "/c /zLZW" "$photo" "$out")" \
  "kestrav /c /zLZW (non-interlaced PNG)" "$(k "/c /zLZW" "$png" "$work/k-png2.ps")" -
