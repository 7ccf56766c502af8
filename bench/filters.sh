#!/usr/bin/env bash
# Benchmark of the data filters: each kestrav filter beside the converters a
# user would pick for the same encoding, on the same generated files (a
# 6000x4000 photo-like RGB picture and a 4800x6000 bilevel text page), with
# the median time, the peak memory and the size of each output.
# A benchmark, not a test.
#   bench/filters.sh [build-dir]   (needs netpbm, imagemagick, graphicsmagick, time)
source "$(dirname "$0")/common.sh" "$@"

page=$work/page-4800x6000.pbm
if [ ! -s "$page" ]; then
  echo "generating $page ..."
  # Lines of text, enlarged to a 300-dpi-like glyph size and tiled over a
  # 4800x6000 page with white margins between the blocks.
  printf '%s\n' "The quick brown fox jumps over the lazy dog 0123456789." \
      "KESTRAV converts raster images to PostScript and EPS." \
      "Pack my box with five dozen liquor jugs, said the clerk." "" |
    pbmtext -builtin fixed -space 1 -lspace 3 | pamenlarge 3 | pnmpad -white -right 40 -bottom 60 | pnmtile 4800 6000 > "$page"
fi

printf '%-40s %10s %14s %20s\n' "converter" "median" "peak RSS" "output size"
echo "-- RunLength, $photo"
measure "kestrav /c /zRLE" "$work/k-rle.ps" "$kestrav" /o /c /zRLE "$photo" "$work/k-rle.ps"
measure "kestrav /c /zRLE /b" "$work/k-rle-b.ps" "$kestrav" /o /c /zRLE /b "$photo" "$work/k-rle-b.ps"
measure "pnmtops -rle" "$work/p-rle.ps" sh -c "pnmtops -nocenter -rle '$photo' > '$work/p-rle.ps'"
measure "gm convert -compress RLE ps2:" "$work/g-rle.ps" gm convert "$photo" -compress RLE "ps2:$work/g-rle.ps"
echo "-- LZW, $photo"
measure "kestrav /c /zLZW" "$work/k-lzw.ps" "$kestrav" /o /c /zLZW "$photo" "$work/k-lzw.ps"
measure "kestrav /c /zLZW /b" "$work/k-lzw-b.ps" "$kestrav" /o /c /zLZW /b "$photo" "$work/k-lzw-b.ps"
measure "gm convert -compress LZW ps2:" "$work/g-lzw.ps" gm convert "$photo" -compress LZW "ps2:$work/g-lzw.ps"
echo "-- ASCII85, $photo"
measure "kestrav /c /zA85" "$work/k-a85.ps" "$kestrav" /o /c /zA85 "$photo" "$work/k-a85.ps"
echo "-- Fax, $page"
measure "kestrav /zFAX" "$work/k-fax.ps" "$kestrav" /o /zFAX "$page" "$work/k-fax.ps"
measure "kestrav /zFAX /b" "$work/k-fax-b.ps" "$kestrav" /o /zFAX /b "$page" "$work/k-fax-b.ps"
measure "gm convert -compress Fax ps2:" "$work/g-fax.ps" gm convert "$page" -compress Fax "ps2:$work/g-fax.ps"
