#!/usr/bin/python3
"""Copies a little-endian TIFF written by libtiff (directory and its long
values after the data) into one whose directory and values come right after
the header, as PIL writes uncompressed files, so that a copy cut short keeps
its directory and its strip tables.

Usage: directory_first.py IN OUT
"""
import struct
import sys

SIZES = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 1, 8: 2, 9: 4, 10: 8, 11: 4, 12: 8}
OFFSET_TAGS = {273, 324}  # StripOffsets, TileOffsets

data = open(sys.argv[1], 'rb').read()
assert data[:4] == b'II*\0'
at = struct.unpack_from('<I', data, 4)[0]
count = struct.unpack_from('<H', data, at)[0]
entries = [struct.unpack_from('<HHII', data, at + 2 + 12 * i) for i in range(count)]

# The new front: header, directory, then every long value (word aligned).
ifd_size = 2 + 12 * count + 4
values = b''
places = []
for tag, kind, n, value in entries:
    size = SIZES[kind] * n
    if size > 4:
        places.append(8 + ifd_size + len(values))
        values += data[value:value + size] + b'\0' * (size & 1)
    else:
        places.append(None)
shift = ifd_size + len(values)  # what the data move by


def moved(v):
    return v + shift


front = bytearray(values)
out_entries = b''
for (tag, kind, n, value), place in zip(entries, places):
    if tag in OFFSET_TAGS:
        size = SIZES[kind]
        fmt = '<I' if size == 4 else '<H'
        if place is not None:
            for i in range(n):
                p = place - 8 - ifd_size + i * size
                struct.pack_into(fmt, front, p, moved(struct.unpack_from(fmt, front, p)[0]))
        else:
            value = moved(value) if kind == 4 else moved(value & 0xFFFF)
            assert n == 1
    if place is not None:
        value = place
    out_entries += struct.pack('<HHII', tag, kind, n, value)

out = b'II*\0' + struct.pack('<I', 8) + struct.pack('<H', count) + out_entries + struct.pack('<I', 0)
open(sys.argv[2], 'wb').write(out + bytes(front) + data[8:])
