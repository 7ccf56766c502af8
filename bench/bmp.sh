#!/usr/bin/env bash
# Benchmark of the BMP reader on an RLE8 file: kestrav in gray and colour
# mode beside netpbm's bmptopnm (the peer reader) and `cat` (the copy limit),
# on the generated 6000x4000 photo quantised to 256 colours, with the median
# time, the peak memory and the size of each output. A benchmark, not a test.
#   bench/bmp.sh [build-dir]   (needs netpbm, imagemagick, time)
# OLD_BUILD=dir adds the rows of another build (before and after a change).
source "$(dirname "$0")/common.sh" "$@"

rle8=$work/photo-6000x4000-rle8.bmp
if [ ! -s "$rle8" ]; then
  echo "generating $rle8 ..."
  convert "$photo" -colors 256 -compress RLE "BMP3:$rle8"
fi

printf '%-40s %10s %14s %20s\n' "converter" "median" "peak RSS" "output size"
echo "-- BMP RLE8 input, $rle8"
measure "cat" "$work/cat.bmp" sh -c "cat '$rle8' > '$work/cat.bmp'"
measure "bmptopnm" "$work/b.ppm" sh -c "bmptopnm '$rle8' > '$work/b.ppm' 2>/dev/null"
measure "kestrav /zRLE /b (gray)" "$work/k-bmp-g.ps" "$kestrav" /o /zRLE /b "$rle8" "$work/k-bmp-g.ps"
measure "kestrav /c /zRLE /b (indexed)" "$work/k-bmp-c.ps" "$kestrav" /o /c /zRLE /b "$rle8" "$work/k-bmp-c.ps"
measure "kestrav /c (indexed, ASCIIHex)" "$work/k-bmp-h.ps" "$kestrav" /o /c "$rle8" "$work/k-bmp-h.ps"
if [ -n "${OLD_BUILD:-}" ]; then
  echo "-- the same with $OLD_BUILD/kestrav"
  measure "old kestrav /zRLE /b (gray)" "$work/o-bmp-g.ps" "$OLD_BUILD/kestrav" /o /zRLE /b "$rle8" "$work/o-bmp-g.ps"
  measure "old kestrav /c /zRLE /b (indexed)" "$work/o-bmp-c.ps" "$OLD_BUILD/kestrav" /o /c /zRLE /b "$rle8" "$work/o-bmp-c.ps"
  measure "old kestrav /c (indexed, ASCIIHex)" "$work/o-bmp-h.ps" "$OLD_BUILD/kestrav" /o /c "$rle8" "$work/o-bmp-h.ps"
fi
