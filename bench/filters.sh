#!/usr/bin/env bash
# Benchmark of the data filters: each kestrav filter and mode beside the
# converters a user would pick for the same encoding and beside copying the
# input (cat), on a 6000x4000 photo-like RGB picture and a 4800x6000 bilevel
# text page, as paired ratios with the targets they are held to. A benchmark,
# not a test.
#   bench/filters.sh [build-dir]   (needs netpbm, imagemagick, graphicsmagick, time)
#   ONLY=LZW bench/filters.sh      only the rows whose label has LZW in it
source "$(dirname "$0")/common.sh" "$@"
only=${ONLY:-}

k() { echo "$(q "$kestrav") /o $1 $(q "$2") $(q "$3")"; }
gm() { echo "gm convert $(q "$1") $2 $(q "ps2:$3")"; }
row() { [[ -z "$only" || "$1" == *"$only"* ]] && compare "$@" || true; }

p=$(q "$photo")
header
echo "-- RunLength, $photo"
for mode in "/c" "/c /b" "/g"; do
  out=$work/k-rle.ps
  if [ "$mode" = "/g" ]; then
    row "kestrav $mode /zRLE" "$out" "$(k "$mode /zRLE" "$photo" "$out")" \
      "cat (copy limit)" "$(copy "$photo")" - \
      "gm -colorspace Gray -compress RLE" "$(gm "$photo" "-colorspace Gray -compress RLE" "$work/g.ps")" 0.20
  else
    row "kestrav $mode /zRLE" "$out" "$(k "$mode /zRLE" "$photo" "$out")" \
      "cat (copy limit)" "$(copy "$photo")" - \
      "pnmtops -rle" "pnmtops -nocenter -rle $p > $(q "$work/p.ps")" 0.20 \
      "gm -compress RLE ps2:" "$(gm "$photo" "-compress RLE" "$work/g.ps")" 0.20
  fi
done
echo "-- LZW, $photo"
for mode in "/c" "/c /b" "/g"; do
  out=$work/k-lzw.ps
  gmopts="-compress LZW"
  [ "$mode" = "/g" ] && gmopts="-colorspace Gray -compress LZW"
  copytarget=-
  [ "$mode" = "/c /b" ] && copytarget=9
  row "kestrav $mode /zLZW" "$out" "$(k "$mode /zLZW" "$photo" "$out")" \
    "cat (copy limit)" "$(copy "$photo")" "$copytarget" \
    "gm $gmopts ps2:" "$(gm "$photo" "$gmopts" "$work/g.ps")" 0.20
done
echo "-- ASCII85, $photo"
for mode in "/c" "/g"; do
  out=$work/k-a85.ps
  if [ "$mode" = "/g" ]; then
    row "kestrav $mode /zA85" "$out" "$(k "$mode /zA85" "$photo" "$out")" \
      "cat (copy limit)" "$(copy "$photo")" -
  else
    row "kestrav $mode /zA85" "$out" "$(k "$mode /zA85" "$photo" "$out")" \
      "cat (copy limit)" "$(copy "$photo")" - \
      "pnmtops -level 2 -ascii85" "pnmtops -nocenter -level 2 -ascii85 $p > $(q "$work/p.ps")" 0.20
  fi
done
echo "-- ASCIIHex, $photo"
for mode in "/c" "/g"; do
  out=$work/k-hex.ps
  copytarget=-
  [ "$mode" = "/c" ] && copytarget=2.5
  gmopts="-compress None"
  [ "$mode" = "/g" ] && gmopts="-colorspace Gray -compress None"
  row "kestrav $mode /zHEX" "$out" "$(k "$mode /zHEX" "$photo" "$out")" \
    "cat (copy limit)" "$(copy "$photo")" "$copytarget" \
    "pnmtops" "pnmtops -nocenter $p > $(q "$work/p.ps")" 0.20 \
    "gm $gmopts ps2:" "$(gm "$photo" "$gmopts" "$work/g.ps")" 0.20
done
echo "-- Fax, $page"
for mode in "" "/b"; do
  out=$work/k-fax.ps
  row "kestrav${mode:+ $mode} /zFAX" "$out" "$(k "$mode /zFAX" "$page" "$out")" \
    "cat (copy limit)" "$(copy "$page")" - \
    "pbmtog3 -nofixedwidth" "pbmtog3 -nofixedwidth $(q "$page") > $(q "$work/p.g3")" 0.80 \
    "gm -compress Fax ps2:" "$(gm "$page" "-compress Fax" "$work/g.ps")" 0.20
done
