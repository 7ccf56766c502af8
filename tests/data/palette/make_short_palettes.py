#!/usr/bin/env python3
"""Writes the three palette pictures kept beside this script: each holds
pixel indices past the end of its colour table, as corrupt files do.

    python3 make_short_palettes.py   # in this folder

short-table-rle4.bmp  BMP, 4 bits, RLE4, a colour table of 1 entry (index 1
                      is undefined); 4 x 2 pixels.
index-ff.gif          GIF89a, a global table of 32 entries, LZW code size 8,
                      whose codes give indices 0xFF and 0x20 (undefined);
                      2 x 2 pixels.
map-length-1.tga      Targa type 1 (colour-mapped, uncompressed), a colour
                      map of length 1 (indices 1 and 0xFF undefined);
                      2 x 2 pixels, top-left origin.

Defined indices print in their table colour; undefined ones print black on
every print-time path.
"""
import struct


def bits_to_bytes(bits):
    """'0100 1011 ...' (most significant bit first) to bytes."""
    bits = bits.replace(" ", "")
    assert len(bits) % 8 == 0
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def bmp():
    colour = (0x20, 0x80, 0xE0)  # red, green, blue of entry 0
    table = bytes([colour[2], colour[1], colour[0], 0])
    # RLE4 pairs: count, then two indices a nibble each, used alternately.
    data = bits_to_bytes(
        "00000100 0000 0001"    # 4 pixels 0 1 0 1   (bottom row)
        " 00000000 00000000"    # end of line
        " 00000100 0001 0000"   # 4 pixels 1 0 1 0   (top row)
        " 00000000 00000001")   # end of picture
    offset = 14 + 40 + len(table)
    info = struct.pack("<IiiHHIIiiII", 40, 4, 2, 1, 4, 2, len(data), 2835, 2835, 1, 0)
    head = b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset)
    return head + info + table + data


def gif():
    table = bytearray(32 * 3)
    for i in range(32):
        table[i * 3:i * 3 + 3] = bytes([8 * i, 255 - 8 * i, 100])
    screen = b"GIF89a" + struct.pack("<HHBBB", 2, 2, 0xF4, 0, 0)  # global table, 32 entries
    image = b"," + struct.pack("<HHHHB", 0, 0, 2, 2, 0)
    # 9-bit codes, most significant bit first: clear, 5, 255, 31, 32, end.
    codes = ["100000000", "000000101", "011111111", "000011111", "000100000", "100000001"]
    # GIF packs codes from the least significant bit of each byte up.
    stream = "".join(reversed(codes))
    stream = "0" * (-len(stream) % 8) + stream
    packed = bits_to_bytes(stream)[::-1]
    data = bytes([8, len(packed)]) + packed + b"\x00"
    return screen + bytes(table) + image + data + b";"


def tga():
    head = struct.pack("<BBBHHBHHHHBB", 0, 1, 1, 0, 1, 24, 0, 0, 2, 2, 8, 0x20)
    colour_map = bytes([0xE0, 0x80, 0x20])  # blue, green, red of entry 0
    pixels = bits_to_bytes("00000000 00000001"   # top row: 0, 1
                           " 11111111 00000000")  # bottom row: 0xFF, 0
    return head + colour_map + pixels


for name, maker in (("short-table-rle4.bmp", bmp), ("index-ff.gif", gif), ("map-length-1.tga", tga)):
    with open(name, "wb") as f:
        f.write(maker())
