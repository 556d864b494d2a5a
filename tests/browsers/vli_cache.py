#!/usr/bin/python3
"""CACHE.VLI read from its published layout, independently of the program's
codec: header, 48-byte entry records, "VLWIC001", stamp records, name
records and the trailing CRC-32 (zlib's).

As a script: vli_cache.py FILE prints the file as JSON; byte strings are
given in hexadecimal."""
import json
import struct
import sys
import zlib


def read_cache(b):
    crc_ok = zlib.crc32(b[:-4]) & 0xFFFFFFFF == struct.unpack_from('<I', b, len(b) - 4)[0]
    first, count, word = struct.unpack_from('<HHH', b, 0)
    records = []
    p = 6
    for _ in range(count):
        r = b[p:p + 48]
        kind = r[0]
        label = r[1:14]
        title = r[15:40].split(b'\0')[0]
        samples, kib = struct.unpack_from('<HH', r, 40)
        records.append({'kind': kind, 'label13': label.hex(), 'title': title.hex(),
                        'sample_count': samples, 'size_kib': kib,
                        'zeros': r[14] == 0 and r[44:48] == b'\0\0\0\0'})
        p += 48
    magic = b[p:p + 8].decode('latin-1')
    p += 8
    (stamp_count,) = struct.unpack_from('<I', b, p)
    p += 4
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
        label = b[p + 4:p + 4 + m]
        p += 4 + m
        names.append({'name': name.hex(), 'label': label.hex()})
    return {'crc_ok': crc_ok, 'first': first, 'count': count, 'format': word, 'records': records,
            'magic': magic, 'stamp_count': stamp_count, 'stamps': stamps, 'names': names,
            'ends_at_crc': p == len(b) - 4}


if __name__ == '__main__':
    with open(sys.argv[1], 'rb') as f:
        json.dump(read_cache(f.read()), sys.stdout)
