#!/bin/sh
# Writes pictures of the row worker tests into FOLDER, each with a program
# users have for its format, in two sizes: "big-*" (a few MB of image data,
# many of the row worker's batches), "huge-*" (several times more, for
# conversions that stop early) and "tiny-*" (a few pixels).
# Usage: make_pictures.sh FOLDER NAME...   (for example big-rle8.bmp)
set -e
here=$(cd "$(dirname "$0")" && pwd)
cd "$1"
shift
PY=/usr/bin/python3

# The sizes of a set.
set_sizes() {
  case $1 in
    big) size=900x700 bilevel="-xsize 2400 -ysize 1800" icon=128x128 ;;
    huge) size=1800x1300 bilevel="-xsize 5400 -ysize 3900" icon=256x256 ;;
    tiny) size=3x2 bilevel="-xsize 11 -ysize 3" icon=3x2 ;;
  esac
}

# The sources of a set, each made when first needed: a plasma fractal
# (fixed seed), so that no two rows are alike and every encoder has work;
# gray, bilevel and 256-colour copies, and plain TIFF strips of them.
need() {
  [ -f "$1" ] && return
  case ${1#"$s"} in
    .ppm) convert -seed 7 -size $size plasma:fractal -depth 8 ppm:"$1.new" && mv "$1.new" "$1" ;;
    .pgm) need "$s.ppm" && ppmtopgm "$s.ppm" > "$1" ;;
    .pbm) need "$s.pgm" && pamscale $bilevel "$s.pgm" | pamditherbw | pamtopnm > "$1" ;;
    -pal.ppm) need "$s.ppm" && convert "$s.ppm" -colors 256 "$1" ;;
    .tif) need "$s.ppm" && convert "$s.ppm" -compress None tiff:"$1" ;;
    -bw.tif) need "$s.pbm" && convert "$s.pbm" -compress None tiff:"$1" ;;
  esac
}

for name in "$@"; do
  s=${name%%[-.]*}
  set_sizes "$s"
  w=${size%x*} h=${size#*x}
  # What each recipe starts from.
  case ${name#"$s"} in
    -pal.pcx) need "$s.ppm" ;;
    -gray.png) need "$s.pgm" ;;
    *-pal.*|-rle8.bmp|*.gif) need "$s-pal.ppm" ;;
    -g4*|-tiled-g4.tif) need "$s-bw.tif" ;;
    *.tif) need "$s.tif" ;;
    *) need "$s.ppm" ;;
  esac
  case ${name#"$s"} in
    .ppm|.pgm|.pbm|.tif) need "$name" ;;
    # BMP: 24-bit and 8-bit RLE, both stored bottom-up.
    .bmp) convert "$s.ppm" bmp3:"$name" ;;
    -rle8.bmp) convert "$s-pal.ppm" -type Palette -compress RLE bmp3:"$name" ;;
    # PCX: ImageMagick's three planes, PIL's 8-bit palette.
    .pcx) convert "$s.ppm" pcx:"$name" ;;
    -pal.pcx) $PY -c "from PIL import Image; Image.open('$s.ppm').quantize(256).save('$name')" ;;
    # Targa: plain (ImageMagick) and run-length coded (PIL), 24-bit.
    .tga) convert "$s.ppm" tga:"$name" ;;
    -rle.tga) $PY -c "from PIL import Image; Image.open('$s.ppm').save('$name', compression='tga_rle')" ;;
    # GIF: plain, interlaced, and placed at (13,7) on a larger screen.
    .gif) convert "$s-pal.ppm" gif:"$name" ;;
    -interlaced.gif) convert "$s-pal.ppm" -interlace GIF gif:"$name" ;;
    -placed.gif) convert "$s-pal.ppm" -page "$((w + 40))x$((h + 20))+13+7" gif:"$name" ;;
    # giflib's own: giftool rewrites ImageMagick's interlaced and placed.
    -giflib.gif) convert "$s-pal.ppm" gif:- | giftool -i on -p 13,7 -s "$((w + 40)),$((h + 20))" > "$name" ;;
    # JPEG: baseline colour and gray, progressive colour.
    .jpg) cjpeg -quality 90 "$s.ppm" > "$name" ;;
    -gray.jpg) cjpeg -quality 90 -grayscale "$s.ppm" > "$name" ;;
    -progressive.jpg) cjpeg -quality 90 -progressive "$s.ppm" > "$name" ;;
    # PNG: truecolour (PIL), interlaced and palette (ImageMagick), gray.
    .png) $PY -c "from PIL import Image; Image.open('$s.ppm').save('$name')" ;;
    -interlaced.png) convert "$s.ppm" -interlace PNG png24:"$name" ;;
    -pal.png) convert "$s-pal.ppm" png8:"$name" ;;
    -gray.png) convert "$s.pgm" png:"$name" ;;
    # TIFF: ImageMagick's plain strips recoded by tiffcp in strips, tiles
    # (-t) and separate planes (-p separate); G4 from the bilevel picture.
    -lzw.tif) tiffcp -c lzw:2 "$s.tif" "$name" ;;
    -zip.tif) tiffcp -c zip "$s.tif" "$name" ;;
    -packbits.tif) tiffcp -c packbits "$s.tif" "$name" ;;
    -jpeg.tif) tiffcp -c jpeg "$s.tif" "$name" ;;
    -g4.tif) tiffcp -c g4 "$s-bw.tif" "$name" ;;
    -tiled-lzw.tif) tiffcp -t -c lzw "$s.tif" "$name" ;;
    -tiled-zip.tif) tiffcp -t -c zip "$s.tif" "$name" ;;
    -tiled-jpeg.tif) tiffcp -t -c jpeg "$s.tif" "$name" ;;
    -tiled-packbits.tif) tiffcp -t -c packbits "$s.tif" "$name" ;;
    -tiled-g4.tif) tiffcp -t -c g4 "$s-bw.tif" "$name" ;;
    -planes-packbits.tif) tiffcp -p separate -c packbits "$s.tif" "$name" ;;
    -planes-zip.tif) tiffcp -p separate -c zip "$s.tif" "$name" ;;
    -planes-lzw.tif) tiffcp -p separate -c lzw "$s.tif" "$name" ;;
    # The LZW and G4 strips with the directory in front (as PIL puts it),
    # for copies cut short.
    -lzw-front.tif) tiffcp -c lzw:2 "$s.tif" "$name.lib" && "$here/directory_first.py" "$name.lib" "$name" ;;
    -g4-front.tif) tiffcp -c g4 "$s-bw.tif" "$name.lib" && "$here/directory_first.py" "$name.lib" "$name" ;;
    # ICO: one icon stored as a bitmap, one stored as PNG (256 x 256).
    .ico) convert "$s.ppm" -resize "$icon!" ico:"$name" ;;
    -png.ico) convert "$s.ppm" -resize 256x256! ico:"$name" ;;
    *) echo "no recipe for $name" >&2; exit 1 ;;
  esac
done
