#!/usr/bin/env bash
# compare_docs.sh OLD_BUILD NEW_BUILD
#
# Converts every picture the test suite uses with both builds' kestrav under a
# cross product of the option sets the suite uses, and compares what they
# produce: the document byte for byte (without its %%CreationDate line), the
# exit status, and the messages on stdout and stderr (the /t encoding time
# masked). Prints one line per difference, a summary, and exits 1 on any
# difference (2 on a usage error).
#
# The pictures: everything on disk (tests/data, tests/fuzz/corpus, examples)
# and a set written here by netpbm, ImageMagick, GraphicsMagick, libtiff's
# tiffcp, cjpeg and PIL in the ways the tests write theirs. Both builds read
# the same files, so a generated picture need not be the same from run to run.
#
# Environment: JOBS (parallel workers, default 8), KEEP=1 keeps the work
# folder (its path is printed), FILES_ONLY=1 lists the pictures and stops.
set -uo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 OLD_BUILD NEW_BUILD (each a build folder holding kestrav)" >&2
  exit 2
fi
old=$(cd "$1" 2>/dev/null && pwd)/kestrav
new=$(cd "$2" 2>/dev/null && pwd)/kestrav
for b in "$old" "$new"; do
  if [ ! -x "$b" ]; then echo "$0: no kestrav binary: $b" >&2; exit 2; fi
done
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${JOBS:-8}
work=$(mktemp -d "${TMPDIR:-/tmp}/compare_docs.XXXXXX")
if [ "${KEEP:-0}" = 1 ]; then echo "work folder: $work"; else trap 'rm -rf "$work"' EXIT; fi

# ---------------------------------------------------------------------------
# The generated pictures.
gen=$work/pictures
mkdir -p "$gen"
(
  cd "$gen" || exit 1
  run() { "$@" 2>/dev/null || echo "compare_docs: could not make a picture: $*" >&2; }
  sh() { bash -c "$1" 2>/dev/null || echo "compare_docs: could not make a picture: $1" >&2; }
  # Sources: a colour and a gray picture with odd sizes, and a small one.
  sh 'convert -size 37x21 gradient:red-blue -fill yellow -draw "circle 18,10 18,4" -depth 8 ppm:c.ppm'
  sh 'convert -seed 3 -size 41x23 plasma:fractal -depth 8 ppm:p.ppm'
  sh 'pgmramp -diag 41 23 > g.pgm'
  sh 'pgmramp -diag 9 6 > g9.pgm'
  sh 'ppmpat -madras 9 6 > m.ppm'
  sh 'pgmtopbm -threshold g.pgm > b.pbm || pamditherbw -threshold g.pgm | pamtopnm > b.pbm'
  sh 'pnmtoplainpnm c.ppm > plain.ppm'
  sh 'convert -size 1x1 xc:gray50 -depth 8 ppm:one.ppm'
  sh 'convert -size 3000x3 gradient:white-black -depth 8 ppm:wide.ppm'
  sh 'convert g.pgm -depth 16 pgm:g16.pgm'
  # BMP: ImageMagick's Windows and OS/2 flavours, netpbm's, RLE, top-down.
  run convert p.ppm -type TrueColor t24.bmp
  run convert p.ppm -type TrueColor BMP3:t24v3.bmp
  run convert p.ppm -type TrueColor BMP2:t24os2.bmp
  run convert p.ppm -type TrueColor -orient TopLeft t24top.bmp
  run convert p.ppm -type Grayscale gray.bmp
  run convert p.ppm -colors 200 -type Palette pal8.bmp
  run convert p.ppm -colors 200 -type Palette -compress RLE rle8.bmp
  run convert p.ppm -colors 12 -type Palette -compress None BMP3:pal4.bmp
  run convert p.ppm -colors 12 -type Palette BMP2:pal4os2.bmp
  run convert p.ppm -colors 12 -type Palette -compress RLE BMP3:rle4.bmp
  run convert p.ppm -monochrome BMP3:mono.bmp
  run convert p.ppm -monochrome BMP2:monoos2.bmp
  run convert p.ppm -alpha on -channel A -fx 0.5 +channel alpha32.bmp
  sh 'ppmtobmp c.ppm > netpbm.bmp'
  sh 'ppmtobmp -bpp 1 b.pbm > netpbm1.bmp'
  # GIF: palette, gray, interlaced, bilevel.
  run convert p.ppm -colors 200 pal.gif
  run convert g.pgm -colors 16 gray.gif
  run convert p.ppm -colors 64 -interlace GIF inter.gif
  run convert b.pbm bi.gif
  run gm convert p.ppm -colors 200 -type Palette gm.gif
  # JPEG: baseline colour and gray, progressive, GraphicsMagick's.
  sh 'cjpeg -quality 90 p.ppm > c.jpg'
  sh 'cjpeg -grayscale g.pgm > g.jpg'
  sh 'cjpeg -progressive p.ppm > prog.jpg'
  sh 'cjpeg -optimize -restart 1 c.ppm > rst.jpg'
  run gm convert p.ppm -type TrueColor gm.jpg
  sh 'head -c 400 c.jpg > cut.jpg'
  # PCX: netpbm's default, 8-bit, 24-bit and bilevel.
  sh 'ppmtopcx c.ppm > c.pcx'
  sh 'convert p.ppm -colors 12 ppm:- | ppmtopcx > pal16.pcx'
  sh 'ppmtopcx -8bit p.ppm > pal256.pcx'
  sh 'ppmtopcx -24bit p.ppm > rgb24.pcx'
  sh 'ppmtopcx b.pbm > bi.pcx'
  run convert p.ppm im.pcx
  # Targa: RLE and raw, colour-mapped, gray.
  sh 'ppmtotga -rgb p.ppm > rgb.tga'
  sh 'ppmtotga -rgb -norle p.ppm > rgbraw.tga'
  sh 'ppmtotga -mono p.ppm > mono.tga'
  sh 'ppmtotga -mono -norle p.ppm > monoraw.tga'
  sh 'convert p.ppm -colors 20 ppm:- | ppmtotga -cmap > map.tga'
  sh 'convert p.ppm -colors 20 ppm:- | ppmtotga -cmap -norle > mapraw.tga'
  run convert p.ppm im.tga
  run convert p.ppm -compress RLE imrle.tga
  # TIFF: tiffcp's compressions, byte orders and organisations, ImageMagick's,
  # bilevel fax, palette, PIL's.
  run convert g.pgm g.tif
  run convert p.ppm c.tif
  for v in "none" "lzw" "lzw:2" "packbits" "lzw:2 -r 3" "packbits -r 2 -B" "lzw -L -r 5" \
           "none -r 1 -B" "zip" "jpeg"; do
    name=$(echo "$v" | tr -c 'a-zA-Z0-9\n' '_')
    run tiffcp -c $v g.tif "g-$name.tif"
    run tiffcp -c $v c.tif "c-$name.tif"
  done
  run tiffcp -p separate c.tif c-planar.tif
  run tiffcp -t c.tif c-tiled.tif
  run tiffcp -L c.tif c-lsb.tif
  run convert p.ppm -compress LZW c-imlzw.tif
  run convert p.ppm -compress RLE c-imrle.tif
  run convert p.ppm -colors 16 -type Palette pal16.tif
  run convert p.ppm -colors 200 -type Palette pal256.tif
  run convert b.pbm -compress Group4 b-g4.tif
  run convert b.pbm -compress Fax b-fax.tif
  run convert b.pbm b-none.tif
  run tiffcp -c g3 b-none.tif b-g3.tif
  sh '/usr/bin/python3 - <<EOF
from PIL import Image
g = Image.open("g.pgm")
b = g.point(lambda v: 255 if v > 100 else 0).convert("1")
b.save("b-mh.tif", compression="tiff_ccitt")
b.save("b-pack.tif", compression="packbits")
g.save("g-pil.tif")
Image.open("p.ppm").save("c-pil-lzw.tif", compression="tiff_lzw")
Image.open("p.ppm").convert("CMYK").save("cmyk.tif")
EOF'
  sh 'head -c 300 c-lzw_2.tif > c-cut.tif'
  # ICO: netpbm's single and multiple icons, ImageMagick's.
  sh 'convert p.ppm -resize 16x16! -colors 16 ppm:i16.ppm && convert p.ppm -resize 32x32! -colors 200 ppm:i32.ppm'
  sh 'ppmtowinicon i16.ppm > one.ico'
  sh 'ppmtowinicon i16.ppm i32.ppm > two.ico'
  run convert i32.ppm im.ico
  run convert i16.ppm -colors 16 im16.ico
  # Not a picture at all.
  printf 'plain text, no picture\n' > text.txt
  : > empty.bin
)

list=$work/files.txt
{
  find "$root/tests/data" "$root/tests/fuzz/corpus" "$root/examples" -type f \
    ! -name '*.txt' ! -name '*.md' ! -name '*.py' ! -name '*.tsv' 2>/dev/null
  find "$gen" -type f
} | sort > "$list"
if [ "${FILES_ONLY:-0}" = 1 ]; then cat "$list"; exit 0; fi

# ---------------------------------------------------------------------------
# The option sets: every filter, with and without binary output, crossed with
# the modifiers the suite uses, and the icon choices on every file.
opts=$work/options.txt
{
  for f in /zHEX /zA85 /zRLE /zLZW /zFAX; do
    for m in "" /c /i "/c /i" /L2 "/L2 /c" /sEPS "/sEPS /c" /A4E /A4U /R "/R /A4U /c" \
             "/L2 /i" "/R /i" /g; do
      echo "$f $m"
      case $f in /zRLE|/zLZW|/zFAX) echo "$f /b $m" ;; esac
    done
  done
  # /b where it is refused, the reports, no warnings.
  echo "/b"
  echo "/zHEX /b"
  echo "/zA85 /b"
  echo "/cr"
  echo "/cr /zLZW /c"
  echo "/t /zRLE"
  echo "/wo /i /c"
  echo "/wo /zFAX"
  for n in 1 2 3 7; do echo "/n=$n"; echo "/n=$n /c /zLZW"; done
  echo "/AD /sPS"
} > "$opts"

# compare_one FILE: every option set on one file; prints a line per difference
# and one "ran N" line.
compare_one() {
  local file=$1 ran=0 tag key line a b
  tag=$(printf '%s' "$file" | md5sum | cut -c1-12)
  a=$work/run/$tag/old; b=$work/run/$tag/new
  mkdir -p "$a" "$b"
  while IFS= read -r line; do
    # shellcheck disable=SC2086
    set -- $line
    (cd "$a" && rm -f doc.ps && "$old" /o "$@" "$file" doc.ps >out 2>err; echo $? >rc)
    (cd "$b" && rm -f doc.ps && "$new" /o "$@" "$file" doc.ps >out 2>err; echo $? >rc)
    ran=$((ran + 1))
    key="${file#"$root"/}  [$line]"
    key="${key#"$work"/}"
    if ! cmp -s "$a/rc" "$b/rc"; then
      echo "DIFF status $(cat "$a/rc") vs $(cat "$b/rc"): $key"
    fi
    for s in out err; do
      sed -i 's/Encoding: [0-9]* sec/Encoding: N sec/' "$a/$s" "$b/$s"
      cmp -s "$a/$s" "$b/$s" || echo "DIFF std$s: $key"
    done
    if [ -e "$a/doc.ps" ] || [ -e "$b/doc.ps" ]; then
      if [ ! -e "$a/doc.ps" ] || [ ! -e "$b/doc.ps" ]; then
        echo "DIFF document written by one build only: $key"
      elif ! cmp -s <(grep -av '^%%CreationDate:' "$a/doc.ps") \
                    <(grep -av '^%%CreationDate:' "$b/doc.ps"); then
        echo "DIFF document: $key"
      fi
    fi
  done < "$opts"
  echo "ran $ran"
}
export -f compare_one
export old new work root opts

results=$work/results.txt
xargs -a "$list" -d '\n' -n 1 -P "$jobs" bash -c 'compare_one "$1"' _ > "$results"

files=$(wc -l < "$list")
runs=$(awk '/^ran /{n += $2} END {print n + 0}' "$results")
diffs=$(grep -c '^DIFF' "$results")
grep '^DIFF' "$results" | sort | head -n "${SHOW:-200}"
echo "compare_docs: $files pictures x $(wc -l < "$opts") option sets = $runs conversions per build; $diffs differences"
echo "  old: $old"
echo "  new: $new"
[ "$diffs" -eq 0 ]
