#!/usr/bin/env python3
"""Makes the header-only pictures: each file holds a complete header that
claims a large picture and no image data at all. Run in this folder with
/usr/bin/python3 (the JPEG one starts from a picture PIL writes)."""
import io
import struct

from PIL import Image

W, H = 65535, 65535  # the largest a 16-bit field holds
N, S = 20000, 32767  # where widths are signed 16-bit, and a colour row must fit 65535 bytes


def gif():
    # Screen descriptor with a 2-entry global table, then an image descriptor
    # and the LZW minimum code size; no sub-block follows.
    screen = struct.pack('<HHBBB', W, H, 0x80, 0, 0) + b'\x00\x00\x00\xff\xff\xff'
    image = b',' + struct.pack('<HHHHB', 0, 0, W, H, 0) + b'\x02'
    return b'GIF89a' + screen + image


def tga():
    # Type 3 (uncompressed gray), 8 bits, origin top left.
    return struct.pack('<BBBHHBHHHHBB', 0, 0, 3, 0, 0, 0, 0, 0, N, H, 8, 0x20)


def bmp():
    # BITMAPFILEHEADER + BITMAPINFOHEADER, 24 bits, uncompressed.
    info = struct.pack('<IiiHHIIiiII', 40, 20000, 20000, 1, 24, 0, 0, 0, 0, 0, 0)
    return b'BM' + struct.pack('<IHHI', 54, 0, 0, 54) + info


def pnm():
    return b'P5\n20000 32767\n255\n'


def pcx():
    # Version 5, RLE, 8 bits, 1 plane; the header is 128 bytes.
    h = struct.pack('<BBBBHHHHHH', 10, 5, 1, 8, 0, 0, N - 1, S - 1, 72, 72)
    h += bytes(48) + b'\x00' + b'\x01' + struct.pack('<HH', N, 1)
    return h + bytes(128 - len(h))


def tiff():
    # Little-endian, one IFD of 8-bit BlackIsZero rows in one strip that
    # starts where the file ends.
    entries = [
        (256, 4, 1, N), (257, 4, 1, H), (258, 3, 1, 8), (259, 3, 1, 1),
        (262, 3, 1, 1), (273, 4, 1, 0), (278, 4, 1, H), (279, 4, 1, N * H),
    ]
    size = 8 + 2 + 12 * len(entries) + 4
    ifd = struct.pack('<H', len(entries))
    for tag, kind, count, value in entries:
        if tag == 273:
            value = size
        ifd += struct.pack('<HHI', tag, kind, count)
        ifd += struct.pack('<HH', value, 0) if kind == 3 else struct.pack('<I', value)
    return b'II*\x00' + struct.pack('<I', 8) + ifd + struct.pack('<I', 0)


def jpeg():
    # PIL's 8x8 gray baseline JPEG, the frame's size set to 60000 x 60000 and
    # the file cut right after the scan header.
    out = io.BytesIO()
    Image.new('L', (8, 8), 128).save(out, 'JPEG', quality=75)
    data = bytearray(out.getvalue())
    sof = data.index(b'\xff\xc0')
    data[sof + 5:sof + 9] = struct.pack('>HH', 60000, 60000)
    sos = data.index(b'\xff\xda')
    length = struct.unpack('>H', data[sos + 2:sos + 4])[0]
    return bytes(data[:sos + 2 + length])


def ico():
    # One 32x32 4-bit icon: directory, BITMAPINFOHEADER, the 16-entry colour
    # table, and no bitmap.
    size = 32 * 16 + 32 * 4
    info = struct.pack('<IiiHHIIiiII', 40, 32, 64, 1, 4, 0, size, 0, 0, 16, 0)
    entry = struct.pack('<BBBBHHII', 32, 32, 16, 0, 1, 4, 40 + 64 + size, 22)
    return struct.pack('<HHH', 0, 1, 1) + entry + info + bytes(64)


for name, make in [('header-only.gif', gif), ('header-only.tga', tga), ('header-only.bmp', bmp),
                   ('header-only.pgm', pnm), ('header-only.pcx', pcx), ('header-only.tif', tiff),
                   ('header-only.jpg', jpeg), ('header-only.ico', ico)]:
    with open(name, 'wb') as f:
        f.write(make())
