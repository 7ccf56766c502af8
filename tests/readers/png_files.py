#!/usr/bin/python3
"""Writes one PNG test file with the tools users have, and what it must print as.

usage: png_files.py CASE WIDTH HEIGHT OUTDIR

Writes OUTDIR/in.png, made by the tool the case names (PIL, ImageMagick's
convert, netpbm's pnmtopng, optipng), and OUTDIR/ref.ppm: PIL's decoding of
in.png composited over white (16-bit samples keep their high byte), the
colours the document must print in colour mode. Exits 77 when the case's tool
is missing.
"""
import os
import re
import shutil
import subprocess
import sys

from PIL import Image


def pixel(x, y, w, h):
    """A picture with gradients and fine detail: every sample value differs nearby."""
    r = (x * 255) // max(1, w - 1)
    g = (y * 255) // max(1, h - 1)
    b = (x * 7 + y * 13) % 256
    return r, g, b


def alpha(x, y):
    # Fully transparent, fully opaque and in-between values all occur.
    return (0, 255, 64, 200, 128, 255, 1, 254)[(x + 3 * y) % 8]


def gray(x, y, w, h):
    r, g, b = pixel(x, y, w, h)
    return (r * 3 + g * 5 + b) // 9


def write_netpbm(path, magic, w, h, maxval, samples):
    """Binary PGM/PPM with 8- or 16-bit samples (big-endian, as netpbm stores them)."""
    wide = maxval > 255
    with open(path, "wb") as f:
        f.write(b"%s\n%d %d\n%d\n" % (magic, w, h, maxval))
        out = bytearray()
        for v in samples:
            out += v.to_bytes(2, "big") if wide else bytes([v])
        f.write(out)


def wide16(v8, x, y):
    # A 16-bit sample whose high byte is v8 and whose low byte is not a copy
    # of it, so that no tool may store the picture at 8 bits.
    return (v8 << 8) | ((x * 37 + y * 11 + 5) % 256)


def run(args):
    subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def pnmtopng(src, dest, *opts):
    with open(dest, "wb") as f:
        subprocess.run(["pnmtopng", *opts, src], check=True, stdout=f, stderr=subprocess.PIPE)


def palette_picture(w, h, colours):
    im = Image.new("P", (w, h))
    pal = []
    for i in range(colours):
        pal += [(i * 97 + 13) % 256, (i * 53 + 200) % 256, (i * 151) % 256]
    im.putpalette(pal)
    im.putdata([(x * 5 + y * 3) % colours for y in range(h) for x in range(w)])
    return im


def make(case, w, h, d):
    png = os.path.join(d, "in.png")
    tmp = os.path.join(d, "src")
    rgb = Image.new("RGB", (w, h))
    rgb.putdata([pixel(x, y, w, h) for y in range(h) for x in range(w)])
    gray8 = Image.new("L", (w, h))
    gray8.putdata([gray(x, y, w, h) for y in range(h) for x in range(w)])
    mask = Image.new("L", (w, h))
    mask.putdata([alpha(x, y) for y in range(h) for x in range(w)])
    # A case name may end in "_interlaced" and in a size note ("_3x2").
    words = [t for t in case.split("_") if not re.fullmatch(r"\d+x\d+", t)]
    interlace = words[-1] == "interlaced"
    base = "_".join(words[:-1] if interlace else words)

    if base == "pil_gray1":
        gray8.point(lambda v: 255 if v > 127 else 0).convert("1").save(png)
    elif base in ("pnm_gray2", "pnm_gray4"):
        maxval = 3 if base == "pnm_gray2" else 15
        write_netpbm(tmp + ".pgm", b"P5", w, h, maxval,
                     [gray(x, y, w, h) * maxval // 255 for y in range(h) for x in range(w)])
        pnmtopng(tmp + ".pgm", png, *(["-interlace"] if interlace else []))
    elif base == "pil_gray8":
        gray8.save(png)
    elif base == "convert_gray8":
        gray8.save(tmp + ".pgm")
        run(["convert", tmp + ".pgm", *(["-interlace", "PNG"] if interlace else []), png])
    elif base == "pnm_gray16":
        write_netpbm(tmp + ".pgm", b"P5", w, h, 65535,
                     [wide16(gray(x, y, w, h), x, y) for y in range(h) for x in range(w)])
        pnmtopng(tmp + ".pgm", png, *(["-interlace"] if interlace else []))
    elif base == "pil_gray8_trns":
        gray8.point(lambda v: v & 0xF0).save(png, transparency=0x40)
    elif base == "pil_gray_alpha8":
        Image.merge("LA", (gray8, mask)).save(png)
    elif base == "pnm_gray_alpha16":
        write_netpbm(tmp + ".pgm", b"P5", w, h, 65535,
                     [wide16(gray(x, y, w, h), x, y) for y in range(h) for x in range(w)])
        write_netpbm(tmp + "_a.pgm", b"P5", w, h, 65535,
                     [wide16(alpha(x, y), y, x) for y in range(h) for x in range(w)])
        pnmtopng(tmp + ".pgm", png, "-alpha=" + tmp + "_a.pgm", *(["-interlace"] if interlace else []))
    elif base == "pil_rgb8":
        rgb.save(png)
    elif base == "convert_rgb8":
        rgb.save(tmp + ".ppm")
        run(["convert", tmp + ".ppm", *(["-interlace", "PNG"] if interlace else []), "PNG24:" + png])
    elif base == "pnm_rgb8":
        rgb.save(tmp + ".ppm")
        pnmtopng(tmp + ".ppm", png, *(["-interlace"] if interlace else []))
    elif base == "pnm_rgb16":
        samples = []
        for y in range(h):
            for x in range(w):
                samples += [wide16(v, x + i, y) for i, v in enumerate(pixel(x, y, w, h))]
        write_netpbm(tmp + ".ppm", b"P6", w, h, 65535, samples)
        pnmtopng(tmp + ".ppm", png, *(["-interlace"] if interlace else []))
    elif base == "convert_rgb16":
        rgb.save(tmp + ".ppm")
        run(["convert", tmp + ".ppm", "-evaluate", "add", "0.3%", "-depth", "16",
             *(["-interlace", "PNG"] if interlace else []), "PNG48:" + png])
    elif base == "pil_rgba8":
        im = rgb.copy()
        im.putalpha(mask)
        im.save(png)
    elif base == "convert_rgba8":
        im = rgb.copy()
        im.putalpha(mask)
        im.save(tmp + ".png")
        run(["convert", tmp + ".png", *(["-interlace", "PNG"] if interlace else []), "PNG32:" + png])
    elif base == "pnm_rgba16":
        samples = []
        for y in range(h):
            for x in range(w):
                samples += [wide16(v, x + i, y) for i, v in enumerate(pixel(x, y, w, h))]
        write_netpbm(tmp + ".ppm", b"P6", w, h, 65535, samples)
        write_netpbm(tmp + "_a.pgm", b"P5", w, h, 65535,
                     [wide16(alpha(x, y), y, x) for y in range(h) for x in range(w)])
        pnmtopng(tmp + ".ppm", png, "-alpha=" + tmp + "_a.pgm", *(["-interlace"] if interlace else []))
    elif base == "pil_rgb8_trns":
        im = rgb.point(lambda v: v & 0xC0)
        im.save(png, transparency=(0x40, 0x80, 0x40))
    elif base == "pnm_rgb8_trns":
        rgb.point(lambda v: v & 0xC0).save(tmp + ".ppm")
        pnmtopng(tmp + ".ppm", png, "-transparent=rgb:40/80/40", *(["-interlace"] if interlace else []))
    elif base.startswith("pil_palette"):
        # pil_palette<colours>[_trns]: PIL stores 2, 4, 16 and 256 colours at 1, 2, 4 and 8 bits.
        colours = int(base[len("pil_palette"):].split("_")[0])
        im = palette_picture(w, h, colours)
        if base.endswith("_trns"):
            im.save(png, transparency=bytes((i * 71) % 256 for i in range(colours)))
        else:
            im.save(png)
        if interlace:
            if not shutil.which("optipng"):
                sys.exit(77)
            # optipng keeps the picture's colours and only rewrites the layout.
            run(["optipng", "-quiet", "-i1", "-o1", "-force", png])
    elif base == "convert_palette":
        palette_picture(w, h, 200).convert("RGB").save(tmp + ".ppm")
        run(["convert", tmp + ".ppm", *(["-interlace", "PNG"] if interlace else []), "PNG8:" + png])
    else:
        sys.exit("unknown case " + case)

    ref = Image.open(png)
    ref.load()
    if ref.mode in ("I;16", "I;16B", "I"):
        # PIL keeps 16-bit gray as it is; the program sends the high byte.
        values = [v >> 8 for v in ref.getdata()]
        out = Image.new("L", ref.size)
        out.putdata(values)
        ref = out.convert("RGB")
    else:
        rgba = ref.convert("RGBA")
        out = Image.new("RGB", ref.size)
        out.putdata([tuple((c * a + 255 * (255 - a) + 127) // 255 for c in p[:3])
                     for p in rgba.getdata() for a in [p[3]]])
        ref = out
    ref.save(os.path.join(d, "ref.ppm"))


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    needed = {"pnm": "pnmtopng", "convert": "convert"}.get(sys.argv[1].split("_")[0])
    if needed and not shutil.which(needed):
        sys.exit(77)
    make(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
