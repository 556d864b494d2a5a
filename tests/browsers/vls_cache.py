#!/usr/bin/python3
"""CACHE.VLS read from its published layout, independently of the program's
codec: entry count, format word, 96-byte rows, "VLWSC003", stamp records,
name records and the trailing CRC-32 (zlib's).

As a script: vls_cache.py FILE prints the file as JSON; byte strings are
given in hexadecimal, 64-bit numbers as decimal text."""
import json
import struct
import sys
import zlib


def read_cache(b):
    crc_ok = zlib.crc32(b[:-4]) & 0xFFFFFFFF == struct.unpack_from('<I', b, len(b) - 4)[0]
    count, word = struct.unpack_from('<HH', b, 0)
    rows = [b[4 + 96 * i:4 + 96 * (i + 1)].hex() for i in range(count)]
    p = 4 + 96 * count
    magic = b[p:p + 8].decode('latin-1')
    (stamp_count,) = struct.unpack_from('<I', b, p + 8)
    p += 12
    stamps = []
    for _ in range(stamp_count):
        (n,) = struct.unpack_from('<I', b, p)
        name = b[p + 4:p + 4 + n]
        size, time, directory = struct.unpack_from('<QqB', b, p + 4 + n)
        stamps.append({'name': name.hex(), 'size': str(size), 'time': str(time), 'directory': directory})
        p += 4 + n + 17
    names = []
    for _ in range(count):
        (n,) = struct.unpack_from('<I', b, p)
        name = b[p + 4:p + 4 + n]
        p += 4 + n
        (m,) = struct.unpack_from('<I', b, p)
        names.append({'name': name.hex(), 'label': b[p + 4:p + 4 + m].hex()})
        p += 4 + m
    return {'crc_ok': crc_ok, 'count': count, 'format': word, 'rows': rows, 'magic': magic,
            'stamp_count': stamp_count, 'stamps': stamps, 'names': names, 'ends_at_crc': p == len(b) - 4}


if __name__ == '__main__':
    with open(sys.argv[1], 'rb') as f:
        json.dump(read_cache(f.read()), sys.stdout)
