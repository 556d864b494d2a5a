#!/usr/bin/python3
"""Small whole modules for the load_song fuzz target, cut from real ones.

The target takes inputs of at most 8 KB; a full-size module cut at 8 KB only
ever reaches "Truncated module". These seeds keep each format's structure
whole: the first one or two patterns of the original, its first instruments,
and every sample cut to a few frames (loops clipped to the new length).

usage: make_small_modules.py CORPUSDIR OUTDIR
"""
import os
import struct
import sys

LIMIT = 8192
FRAMES = 24


def mod(data, channels):
    head = bytearray(data[:1084])
    patterns = 1 + max(data[952:952 + 128])
    pattern_size = 256 * channels
    samples, offset = [], 1084 + patterns * pattern_size
    keep = 2 if channels <= 4 else 1
    for i in range(31):
        at = 20 + 30 * i
        words, start, repeat = struct.unpack(">H", head[at + 22:at + 24])[0], *struct.unpack(">HH", head[at + 26:at + 30])
        new = min(words, FRAMES // 2)
        samples.append(data[offset:offset + 2 * new])
        offset += 2 * words
        if start + repeat > new:
            start, repeat = 0, (new if repeat > 1 and new > 1 else 1)
        head[at + 22:at + 24] = struct.pack(">H", new)
        head[at + 26:at + 30] = struct.pack(">HH", start, repeat)
    head[950] = keep
    head[952:952 + 128] = bytes(range(keep)) + bytes(128 - keep)
    return bytes(head) + data[1084:1084 + keep * pattern_size] + b"".join(samples)


def s3m(data):
    orders, instruments, patterns = struct.unpack("<HHH", data[0x20:0x26])
    pans = data[0x35] == 252
    inst_ptr = [16 * struct.unpack("<H", data[0x60 + orders + 2 * i:0x62 + orders + 2 * i])[0] for i in range(instruments)]
    pat_at = 0x60 + orders + 2 * instruments
    pat_ptr = [16 * struct.unpack("<H", data[pat_at + 2 * i:pat_at + 2 + 2 * i])[0] for i in range(patterns)]
    keep_i, keep_p = min(instruments, 4), min(patterns, 2)
    new_orders = bytes(range(keep_p)) + b"\xff"
    out = bytearray(data[:0x60])
    out[0x20:0x26] = struct.pack("<HHH", len(new_orders), keep_i, keep_p)
    out += new_orders + bytes(2 * keep_i + 2 * keep_p)
    if pans:
        out += data[pat_at + 2 * patterns:pat_at + 2 * patterns + 32]

    def place(block):
        while len(out) % 16:
            out.append(0)
        at = len(out)
        out.extend(block)
        return at // 16

    records = []
    for i in range(keep_i):
        rec = bytearray(data[inst_ptr[i]:inst_ptr[i] + 80])
        records.append(rec)
    for i in range(keep_p):
        length = struct.unpack("<H", data[pat_ptr[i]:pat_ptr[i] + 2])[0]
        struct.pack_into("<H", out, 0x60 + len(new_orders) + 2 * keep_i + 2 * i, place(data[pat_ptr[i]:pat_ptr[i] + length]))
    for i, rec in enumerate(records):
        if rec[0] == 1:
            length, begin, end = struct.unpack("<III", rec[0x10:0x1C])
            flags = rec[0x1F]
            width = (2 if flags & 4 else 1) * (2 if flags & 2 else 1)
            mem = (rec[0x0D] << 16 | struct.unpack("<H", rec[0x0E:0x10])[0]) * 16
            new = min(length, FRAMES)
            if end > new or begin >= end:
                begin, end = 0, new
            sample = data[mem:mem + new * width] if flags & 2 == 0 else \
                data[mem:mem + new * (width // 2)] + data[mem + length * (width // 2):mem + length * (width // 2) + new * (width // 2)]
            seg = place(sample)
            rec[0x0D] = seg >> 16
            rec[0x0E:0x10] = struct.pack("<H", seg & 0xFFFF)
            rec[0x10:0x1C] = struct.pack("<III", new, begin, end)
        struct.pack_into("<H", out, 0x60 + len(new_orders) + 2 * i, place(rec))
    return bytes(out)


def xm(data):
    size = struct.unpack("<I", data[60:64])[0]
    length, restart, channels, patterns, instruments = struct.unpack("<HHHHH", data[64:74])
    keep_p, keep_i = min(patterns, 2), min(instruments, 4)
    head = bytearray(data[:60 + size])
    struct.pack_into("<HHHHH", head, 64, keep_p, 0, channels, keep_p, keep_i)
    head[80:80 + 256] = bytes(range(keep_p)) + bytes(256 - keep_p)
    pos, out = 60 + size, bytearray(head)
    for p in range(patterns):
        header = struct.unpack("<I", data[pos:pos + 4])[0]
        packed = struct.unpack("<H", data[pos + 7:pos + 9])[0]
        if p < keep_p:
            out += data[pos:pos + header + packed]
        pos += header + packed
    for i in range(keep_i):
        header = struct.unpack("<I", data[pos:pos + 4])[0]
        count = struct.unpack("<H", data[pos + 27:pos + 29])[0]
        block = bytearray(data[pos:pos + header])
        pos += header
        if count == 0:
            out += block
            continue
        sample_header = struct.unpack("<I", data[pos - header + 29:pos - header + 33])[0]
        headers, bodies = [], []
        for s in range(count):
            h = bytearray(data[pos:pos + sample_header])
            pos += sample_header
            headers.append(h)
        for h in headers:
            length, begin, loop = struct.unpack("<III", h[0:12])
            width = 2 if h[14] & 16 else 1
            new = min(length, FRAMES * width)
            if begin + loop > new:
                begin, loop = 0, 0
                h[14] &= ~3
            bodies.append(data[pos:pos + new])
            pos += length
            h[0:12] = struct.pack("<III", new, begin, loop)
        out += block + b"".join(headers) + b"".join(bodies)
    return bytes(out)


def main():
    corpus, out_dir = sys.argv[1], sys.argv[2]
    chosen = [
        ("modules/mod/freedroid-data__starpaws.mod", "mod"),
        ("modules/mod/tecnoballz-data__area1-game.mod", "mod"),
        ("modules/mod/rockdodger__magic.mod", "mod"),
        ("modules/s3m/pachi-data__stage3.s3m", "s3m"),
        ("modules/s3m/penguin-command__datajack.s3m", "s3m"),
        ("modules/s3m/vectoroids__decision.s3m", "s3m"),
        ("modules/xm/clanlib-doc__clanbeat.xm", "xm"),
        ("modules/xm/pekka-kana-2-data__song05.xm", "xm"),
        ("modules/xm/bomberclone-data__zb-tnt.xm", "xm"),
    ]
    for path, kind in chosen:
        data = open(os.path.join(corpus, path), "rb").read()
        if kind == "mod":
            tag = data[1080:1084]
            channels = 8 if tag in (b"8CHN", b"FLT8") else 6 if tag == b"6CHN" else 4
            small = mod(data, channels)
        elif kind == "s3m":
            small = s3m(data)
        else:
            small = xm(data)
        name = "small_" + os.path.basename(path).split("__")[1]
        if len(small) > LIMIT:
            print("skipped (%d bytes): %s" % (len(small), name))
            continue
        open(os.path.join(out_dir, name), "wb").write(small)
        print("%6d %s" % (len(small), name))


main()
