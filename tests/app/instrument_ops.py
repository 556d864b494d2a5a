#!/usr/bin/python3
"""Reference side of the instrument operation tests.

instrument_ops.py blank
    prints the blank instrument record, built with struct from its
    published byte table, as hex.
instrument_ops.py read FILE.vl
    prints the song as the independent native reader sees it: one line with
    the instrument records (hex, comma-separated), then one line per pattern
    with its cells' (note, instrument) bytes as hex."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', 'browsers'))
import vl_native  # noqa: E402


def blank():
    r = bytearray(554)
    r[0:4] = b'VORI'
    struct.pack_into('<BBB', r, 23, 60, 128, 160)
    struct.pack_into('<BH', r, 61, 255, 0xFFFF)
    for k in range(120):
        struct.pack_into('<BB', r, 64 + 2 * k, k, 0)
    struct.pack_into('<B', r, 305, 2)
    struct.pack_into('<BB', r, 310, 64, 0)
    struct.pack_into('<BH', r, 313, 64, 100)
    struct.pack_into('<B', r, 387, 2)
    struct.pack_into('<H', r, 396, 100)
    struct.pack_into('<B', r, 469, 2)
    struct.pack_into('<H', r, 478, 100)
    return bytes(r)


def main():
    if sys.argv[1] == 'blank':
        print(blank().hex())
        return
    song = vl_native.read_vl(open(sys.argv[2], 'rb').read())
    print(','.join(song['instruments']))
    for p in song['patterns']:
        cells = p['cells']
        print(bytes(v for i in range(0, len(cells), 5) for v in cells[i:i + 2]).hex())


main()
