#!/usr/bin/env bash
# Benchmark of the PNG reader: kestrav beside pngtopnm | pnmtops and
# gm convert on the generated 6000x4000 photo-like picture saved as PNG
# (non-interlaced, and interlaced for the row-store path), with the median
# time, the peak memory and the size of each output.
# A benchmark, not a test.
#   bench/png.sh [build-dir]   (needs netpbm, imagemagick, graphicsmagick, time)
source "$(dirname "$0")/common.sh" "$@"

png=$work/photo-6000x4000.png
if [ ! -s "$png" ]; then
  echo "generating $png ..."
  convert "$photo" "PNG24:$png"
fi
ipng=$work/photo-6000x4000-interlaced.png
if [ ! -s "$ipng" ]; then
  echo "generating $ipng ..."
  convert "$photo" -interlace PNG "PNG24:$ipng"
fi

printf '%-40s %10s %14s %20s\n' "converter" "median" "peak RSS" "output size"
echo "-- LZW, $png"
measure "kestrav /c /zLZW" "$work/k-png-lzw.ps" "$kestrav" /o /c /zLZW "$png" "$work/k-png-lzw.ps"
measure "kestrav /c /zLZW /b" "$work/k-png-lzw-b.ps" "$kestrav" /o /c /zLZW /b "$png" "$work/k-png-lzw-b.ps"
measure "kestrav /zLZW (gray)" "$work/k-png-lzw-g.ps" "$kestrav" /o /zLZW "$png" "$work/k-png-lzw-g.ps"
measure "gm convert -compress LZW ps2:" "$work/g-png-lzw.ps" gm convert "$png" -compress LZW "ps2:$work/g-png-lzw.ps"
measure "gm convert ps2: (its default, RunLength)" "$work/g-png.ps" gm convert "$png" "ps2:$work/g-png.ps"
# The same picture from the PPM: what the LZW encoder alone costs.
measure "kestrav /c /zLZW (the PPM)" "$work/k-ppm-lzw.ps" "$kestrav" /o /c /zLZW "$photo" "$work/k-ppm-lzw.ps"
echo "-- RunLength, $png"
measure "kestrav /c /zRLE" "$work/k-png-rle.ps" "$kestrav" /o /c /zRLE "$png" "$work/k-png-rle.ps"
measure "pngtopnm | pnmtops -rle" "$work/p-png-rle.ps" \
  sh -c "pngtopnm '$png' | pnmtops -nocenter -rle > '$work/p-png-rle.ps'"
measure "gm convert -compress RLE ps2:" "$work/g-png-rle.ps" gm convert "$png" -compress RLE "ps2:$work/g-png-rle.ps"
echo "-- ASCIIHex, $png"
measure "kestrav /c /zHEX" "$work/k-png-hex.ps" "$kestrav" /o /c /zHEX "$png" "$work/k-png-hex.ps"
measure "pngtopnm | pnmtops" "$work/p-png-hex.ps" sh -c "pngtopnm '$png' | pnmtops -nocenter > '$work/p-png-hex.ps'"
echo "-- interlaced, $ipng"
measure "kestrav /c /zLZW (interlaced)" "$work/k-ipng-lzw.ps" "$kestrav" /o /c /zLZW "$ipng" "$work/k-ipng-lzw.ps"
measure "gm convert -compress LZW ps2: (interlaced)" "$work/g-ipng-lzw.ps" \
  gm convert "$ipng" -compress LZW "ps2:$work/g-ipng-lzw.ps"
