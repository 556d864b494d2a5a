#!/usr/bin/python3
"""The native module layout (.vl, magic "VORM") read and written from its
published layout, independently of the program's reader: module header,
order list, offset tables, message, instrument records, sample headers with
plain (uncompressed) data, pattern records and the MIDI configuration.

As a script: vl_native.py FILE.vl prints the song as JSON (read_vl's dict)."""
import json
import struct
import sys

HEADER = 192
INSTRUMENT = 554
SAMPLE = 80
MIDI = 4896


def _u16(b, o):
    return struct.unpack_from('<H', b, o)[0]


def _u32(b, o):
    return struct.unpack_from('<I', b, o)[0]


def default_midi():
    midi = bytearray(MIDI)
    midi[9 * 32:9 * 32 + 7] = b'F0F000z'
    for k in range(16):
        text = ('F0F001%02X' % (8 * k)).encode()
        midi[(25 + k) * 32:(25 + k) * 32 + len(text)] = text
    return bytes(midi)


def unpack_pattern(b, o):
    length, rows = _u16(b, o), _u16(b, o + 2)
    if not 1 <= rows <= 200 or length > 65528 or o + 8 + length > len(b):
        raise ValueError('bad pattern record at %d' % o)
    cells = [[253, 0, 255, 0, 0] for _ in range(rows * 64)]
    masks = [0] * 64
    last = [[0, 0, 0, 0, 0] for _ in range(64)]
    p, end, row = o + 8, o + 8 + length, 0
    while p < end and row < rows:
        c = b[p]
        p += 1
        if c == 0:
            row += 1
            continue
        ch = (c & 127) - 1
        if not 0 <= ch < 64:
            raise ValueError('bad channel')
        if c & 128:
            masks[ch] = b[p]
            p += 1
        m = masks[ch]
        if m & 1:
            last[ch][0] = b[p]; p += 1
        if m & 2:
            last[ch][1] = b[p]; p += 1
        if m & 4:
            last[ch][2] = b[p]; p += 1
        if m & 8:
            last[ch][3], last[ch][4] = b[p], b[p + 1]; p += 2
        cell = cells[row * 64 + ch]
        if m & 0x11: cell[0] = last[ch][0]
        if m & 0x22: cell[1] = last[ch][1]
        if m & 0x44: cell[2] = last[ch][2]
        if m & 0x88: cell[3], cell[4] = last[ch][3], last[ch][4]
    return {'rows': rows, 'cells': cells}


def blank_pattern():
    return {'rows': 64, 'cells': [[253, 0, 255, 0, 0] for _ in range(64 * 64)]}


def decode_plain(b, offset, frames, wide, conversion, keep):
    """Plain sample data: signedness, byte order, deltas, two channels."""
    channels = 2 if conversion & 0x20 else 1
    count = frames * channels
    size = 2 if wide else 1
    raw = b[offset:offset + count * size]
    if len(raw) != count * size:
        raise ValueError('sample data outside the file')
    values = []
    if conversion & 8:  # one stream of bytes, each added to the previous one
        acc, stream = 0, bytearray()
        for x in raw:
            acc = (acc + x) & 0xFF
            stream.append(acc)
        raw = bytes(stream)
    for i in range(count):
        if wide:
            v = (raw[2 * i] << 8 | raw[2 * i + 1]) if conversion & 2 else (raw[2 * i] | raw[2 * i + 1] << 8)
            if not conversion & 1:
                v ^= 0x8000
            values.append(v - 0x10000 if v >= 0x8000 else v)
        else:
            v = raw[i]
            if not conversion & 1:
                v ^= 0x80
            values.append(v - 0x100 if v >= 0x80 else v)
    if conversion & 4:
        bits = 16 if wide else 8
        acc, out = 0, []
        for v in values:
            acc = (acc + v) & ((1 << bits) - 1)
            out.append(acc - (1 << bits) if acc >= 1 << (bits - 1) else acc)
        values = out
    if channels == 2:
        values = values[keep::2]
    return values


def read_vl(b, keep=0):
    if b[:4] != b'VORM':
        raise ValueError('not a native module')
    header = bytearray(b[:HEADER])
    no, ni, ns, np_ = _u16(b, 32), _u16(b, 34), _u16(b, 36), _u16(b, 38)
    special = _u16(b, 46)
    title = bytes(b[4:30]).split(b'\0')[0].decode('latin-1')
    orders = list(b[192:192 + no])
    tables = 192 + no
    inst_offsets = [_u32(b, tables + 4 * i) for i in range(ni)]
    sample_offsets = [_u32(b, tables + 4 * (ni + i)) for i in range(ns)]
    pattern_offsets = [_u32(b, tables + 4 * (ni + ns + i)) for i in range(np_)]
    q = tables + 4 * (ni + ns + np_)
    history = b''
    if special & 2:
        n = _u16(b, q)
        history = bytes(b[q + 2:q + 2 + 8 * n])
        q += 2 + 8 * n
    midi = default_midi()
    if special & 8:
        midi = bytes(b[q:q + MIDI])
    message = ''
    if special & 1:
        length, at = _u16(b, 54), _u32(b, 56)
        message = bytes(b[at:at + length]).split(b'\0')[0].decode('latin-1')
    instruments = [bytes(b[o:o + INSTRUMENT]).hex() for o in inst_offsets]
    samples = []
    for o in sample_offsets:
        h = bytearray(b[o:o + SAMPLE])
        if h[:4] != b'VORS':
            raise ValueError('bad sample header')
        flags, conversion = h[18], h[46]
        frames = _u32(h, 48) if flags & 1 else 0
        if flags & 8:
            raise ValueError('compressed sample data is not read here')
        pcm = decode_plain(b, _u32(h, 72), frames, bool(flags & 2), conversion, keep) if frames else []
        if not flags & 1:
            struct.pack_into('<I', h, 48, 0)
        h[18] &= ~0x0C & 0xFF
        h[46] = 1
        samples.append({'header': bytes(h).hex(), 'sixteen_bit': bool(flags & 2), 'pcm': pcm})
    patterns = [unpack_pattern(b, o) if o else blank_pattern() for o in pattern_offsets] or [blank_pattern()]
    return {'title': title, 'message': message, 'header': bytes(header).hex(), 'orders': orders,
            'instruments': instruments, 'samples': samples,
            'patterns': [{'rows': p['rows'], 'cells': [c for cell in p['cells'] for c in cell]} for p in patterns],
            'midi': midi.hex(), 'history': history.hex()}


def stereo_song(samples):
    """A one-pattern song (the blank pattern) whose samples are 8-bit
    two-channel data: each entry of `samples` is (name, left, right)."""
    ns = len(samples)
    h = bytearray(HEADER)
    h[0:4] = b'VORM'
    h[4:4 + 14] = b'Stereo fixture'
    struct.pack_into('<HHHHHHHH', h, 32, 1, 0, ns, 1, 0x217, 0x217, 0, 0)
    h[48:54] = bytes([128, 48, 6, 125, 128, 0])
    h[64:128] = bytes([32] * 64)
    h[128:192] = bytes([64] * 64)
    body = bytearray(h) + bytes([0])                     # order list: pattern 0
    tables = len(body)
    body += bytes(4 * (ns + 1))                          # sample offsets, pattern offset 0 (blank)
    for i, (name, left, right) in enumerate(samples):
        at = len(body)
        struct.pack_into('<I', body, tables + 4 * i, at)
        s = bytearray(SAMPLE)
        s[0:4] = b'VORS'
        s[17], s[18], s[19] = 64, 1, 64
        s[20:20 + len(name)] = name.encode()
        s[46] = 0x21                                     # signed, two-channel
        struct.pack_into('<I', s, 48, len(left))
        struct.pack_into('<I', s, 60, 8363)
        body += s
        data_at = len(body)
        struct.pack_into('<I', body, at + 72, data_at)
        for l, r in zip(left, right):
            body += struct.pack('<bb', l, r)
    return bytes(body)


if __name__ == '__main__':
    with open(sys.argv[1], 'rb') as f:
        song = read_vl(f.read())
    json.dump(song, sys.stdout)
