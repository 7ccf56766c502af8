#!/usr/bin/env python3
"""Recipe for examples/sample.ppm: a 96 x 64 RGB picture (sky gradient, sun,
hills) written as a binary PPM. Run from the repository root."""
import math

W, H = 96, 64
rows = []
for y in range(H):
    row = bytearray()
    for x in range(W):
        r, g, b = 90 + y, 140 + y, 230 - y          # sky
        if (x - 70) ** 2 + (y - 16) ** 2 < 100:     # sun
            r, g, b = 250, 210, 60
        hill = 44 + 8 * math.sin(x / 9.0)
        if y > hill:                                # hills
            r, g, b = 40 + (x * 2) % 30, 120 - (y - 44), 50
        row += bytes((r, g, b))
    rows.append(bytes(row))
with open("examples/sample.ppm", "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (W, H))
    f.write(b"".join(rows))
