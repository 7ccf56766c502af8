#!/usr/bin/env bash
# Benchmark of the data filters: each kestrav filter and mode beside the
# converters a user would pick for the same encoding and beside copying the
# input (cat), on a 6000x4000 photo-like RGB picture and a 4800x6000 bilevel
# text page, as paired ratios with the targets they are held to. Gray rows
# (/g) are set beside the same converters fed through ppmtopgm or asked for
# gray. A benchmark, not a test.
#   bench/filters.sh [build-dir]   (needs netpbm, imagemagick, graphicsmagick, time)
#   ONLY=LZW bench/filters.sh      only the rows whose label has LZW in it
source "$(dirname "$0")/common.sh" "$@"
only=${ONLY:-}

k() { echo "$(q "$kestrav") /o $1 $(q "$2") $(q "$3")"; }
gm_line() { echo "gm convert $(q "$1") $2 $(q "ps2:$3")"; }
row() { [[ -z "$only" || "$1" == *"$only"* ]] && compare "$@" || true; }

p=$(q "$photo")
pout=$(q "$work/p.ps")
# pnmtops_line OPTIONS MODE: pnmtops on the photo, through ppmtopgm for /g.
pnmtops_line() {
  if [ "$2" = "/g" ]; then echo "ppmtopgm $p | pnmtops -nocenter $1 > $pout"
  else echo "pnmtops -nocenter $1 $p > $pout"; fi
}
# gmphoto COMPRESSION MODE: GraphicsMagick on the photo, asked for gray for /g.
gmphoto() {
  if [ "$2" = "/g" ]; then gm_line "$photo" "-colorspace Gray -compress $1" "$work/g.ps"
  else gm_line "$photo" "-compress $1" "$work/g.ps"; fi
}
# photo_row FILTER MODE COPY-TARGET [PEER-LABEL PEER-COMMAND TARGET]...
photo_row() {
  local filter=$1 mode=$2 target=$3; shift 3
  row "kestrav $mode $filter" "$work/k.ps" "$(k "$mode $filter" "$photo" "$work/k.ps")" \
    "cat (copy limit)" "$(copy "$photo")" "$target" "$@"
}

header
echo "-- RunLength, $photo"
for mode in "/c" "/c /b" "/g"; do
  photo_row /zRLE "$mode" - "pnmtops -rle" "$(pnmtops_line -rle "$mode")" 0.20 \
    "gm -compress RLE ps2:" "$(gmphoto RLE "$mode")" 0.20
done
echo "-- LZW, $photo"
for mode in "/c" "/c /b" "/g"; do
  target=-
  [ "$mode" = "/c /b" ] && target=9
  photo_row /zLZW "$mode" "$target" "gm -compress LZW ps2:" "$(gmphoto LZW "$mode")" 0.20
done
echo "-- ASCII85, $photo"
for mode in "/c" "/g"; do
  photo_row /zA85 "$mode" - "pnmtops -psfilter -ascii85" "$(pnmtops_line "-psfilter -ascii85" "$mode")" 0.20
done
echo "-- ASCIIHex, $photo"
for mode in "/c" "/g"; do
  target=-
  [ "$mode" = "/c" ] && target=2.5
  photo_row /zHEX "$mode" "$target" "pnmtops" "$(pnmtops_line "" "$mode")" 0.20 \
    "gm -compress None ps2:" "$(gmphoto None "$mode")" 0.20
done
echo "-- Fax, $page"
for mode in "" "/b"; do
  row "kestrav${mode:+ $mode} /zFAX" "$work/k.ps" "$(k "$mode /zFAX" "$page" "$work/k.ps")" \
    "cat (copy limit)" "$(copy "$page")" - \
    "pbmtog3 -nofixedwidth" "pbmtog3 -nofixedwidth $(q "$page") > $(q "$work/p.g3")" 0.80 \
    "gm -compress Fax ps2:" "$(gm_line "$page" "-compress Fax" "$work/g.ps")" 0.20
done
