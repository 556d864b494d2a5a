#!/usr/bin/python3
"""A 64-channel MOD ("64CH") made from a real multi-channel MOD of the corpus:
every row's channels are repeated side by side until the row holds 64, so all
64 channels play the song's own notes with its own samples. The header, the
sample table, the order list and the sample data are copied as they are.

usage: wide_song.py SOURCE.mod OUT.mod
"""
import struct
import sys

CHANNEL_TAGS = {b"M.K.": 4, b"M!K!": 4, b"4CHN": 4, b"FLT4": 4, b"6CHN": 6, b"8CHN": 8, b"FLT8": 8}


def widen(data, channels=64):
    tag = data[1080:1084]
    source = CHANNEL_TAGS.get(tag)
    if source is None and tag[2:] == b"CH":
        source = int(tag[:2])
    if not source or channels % source:
        raise SystemExit("not a MOD whose channels divide %d: %r" % (channels, tag))
    length = data[950]
    patterns = max(data[952:952 + 128]) + 1
    row_in, row_out = 4 * source, 4 * channels
    body = bytearray()
    at = 1084
    for _ in range(patterns * 64):
        body += data[at:at + row_in] * (channels // source)
        at += row_in
    if length < 1 or at > len(data):
        raise SystemExit("the source MOD is cut short")
    head = bytearray(data[:1080]) + b"%02dCH" % channels
    out = bytes(head) + bytes(body) + data[at:]
    assert len(body) == patterns * 64 * row_out
    return out


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        wide = widen(f.read())
    with open(sys.argv[2], "wb") as f:
        f.write(wide)
    print("%s: %d bytes, %d patterns" % (sys.argv[2], len(wide), struct.unpack_from("B", wide, 950)[0]))
