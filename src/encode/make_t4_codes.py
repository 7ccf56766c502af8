#!/usr/bin/env python3
"""Writes src/encode/t4_codes.h from tests/data/encode/t4-codes.tsv (the ITU-T
T.4 Modified Huffman run-length codes). The fax encoder and the TIFF
Modified Huffman decoder both use the table it writes.

Usage: src/encode/make_t4_codes.py > src/encode/t4_codes.h
"""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
tsv = os.path.join(here, "..", "..", "tests", "data", "encode", "t4-codes.tsv")
rows = []
with open(tsv) as f:
    for line in f:
        if line.startswith("#") or line.startswith("run"):
            continue
        run, white, black = line.split()
        rows.append((int(run), white, black))
assert len(rows) == 104

out = sys.stdout
out.write("""// The ITU-T T.4 one-dimensional (Modified Huffman) run-length codes, generated
// by src/encode/make_t4_codes.py from tests/data/encode/t4-codes.tsv: the
// terminating codes (runs 0-63), the make-up codes (64-1728) and the extended
// make-up codes shared by both colours (1792-2560), in that order. Every code
// value fits in 8 bits because of its leading zeros. The fax encoder writes
// these codes and the TIFF Modified Huffman decoder builds its lookup from them.
#pragma once

#include <cstdint>

namespace kestrav {

struct T4Code {
  uint16_t run;
  uint8_t white;  // the white code's bits as a number
  uint8_t whiteLength;
  uint8_t black;
  uint8_t blackLength;
};

constexpr int kT4CodeCount = 104;

// Index of a run: 0-63 terminating, run / 64 + 63 for the make-up codes.
constexpr T4Code kT4Codes[kT4CodeCount] = {
""")
for run, white, black in rows:
    assert int(white, 2) < 256 and int(black, 2) < 256
    out.write("    {%d, 0x%02X, %d, 0x%02X, %d},\n" % (run, int(white, 2), len(white), int(black, 2), len(black)))
out.write("""};

}  // namespace kestrav
""")
