#!/usr/bin/env bash
# Makes the two pictures the README shows side by side: the bundled sample as
# PNG, and the page Ghostscript renders from the EPS document kestrav writes
# for it, both at four device pixels per image pixel.
#   doc/make_pictures.sh [build-dir]   (needs netpbm and ghostscript)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
kestrav=$build/kestrav
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

read -r width height < <(pnmfile "$root/examples/sample.ppm" | sed -E 's/.* ([0-9]+) by ([0-9]+) .*/\1 \2/')

# The picture itself, enlarged without interpolation.
pamenlarge 4 "$root/examples/sample.ppm" | pnmtopng -compression 9 > "$root/doc/sample.png"

# The document, read by Ghostscript from the pipe, at 4 x 72 dpi.
"$kestrav" /sEPS /c /zLZW "$root/examples/sample.ppm" - 2> "$work/messages" |
  gs -q -dSAFER -dBATCH -dNOPAUSE -r288 -g$((width * 4))x$((height * 4)) -sDEVICE=png16m \
     -sOutputFile="$root/doc/sample-page.png" - -c showpage > "$work/gs.log"
cat "$work/messages" >&2
echo "wrote doc/sample.png and doc/sample-page.png" >&2
