#!/usr/bin/python3
"""What the sample folder scan must find, from Python's own readers.

wav_facts.py make DIR   writes WAV files with Python's wave module;
wav_facts.py facts DIR  prints, as JSON by member name, the size and the DOS
date and time of its last write in local time (TZ as the caller set it),
and for WAV files that Python's wave reads the frame count, the sample
width, the channel count and the offset of the data chunk's bytes."""
import json
import math
import os
import struct
import sys
import time
import wave


def make(folder):
    os.makedirs(folder, exist_ok=True)
    specs = [('TONE8.WAV', 1, 1, 8000, 1234), ('TONE16.WAV', 2, 2, 22050, 777), ('ODD16.WAV', 1, 2, 44100, 3)]
    for name, channels, width, rate, frames in specs:
        with wave.open(os.path.join(folder, name), 'wb') as w:
            w.setnchannels(channels)
            w.setsampwidth(width)
            w.setframerate(rate)
            data = bytearray()
            for i in range(frames * channels):
                v = int(100 * math.sin(i / 7.0))
                data += struct.pack('<B', v + 128) if width == 1 else struct.pack('<h', v * 200)
            w.writeframes(bytes(data))


def data_offset(path):
    with open(path, 'rb') as f:
        b = f.read()
    p = 12
    while p + 8 <= len(b):
        cid, size = b[p:p + 4], struct.unpack_from('<I', b, p + 4)[0]
        if cid == b'data':
            return p + 8
        p += 8 + size + (size & 1)
    return None


def facts(folder):
    out = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        st = os.stat(path)
        t = time.localtime(st.st_mtime)
        year = min(max(t.tm_year, 1980), 2107)
        item = {'size': st.st_size & 0xFFFFFFFF,
                'date': (year - 1980) * 512 + t.tm_mon * 32 + t.tm_mday,
                'time': t.tm_hour * 2048 + t.tm_min * 32 + t.tm_sec // 2}
        if os.path.isfile(path):
            try:
                with wave.open(path, 'rb') as w:
                    item.update(frames=w.getnframes(), width=w.getsampwidth(), channels=w.getnchannels(),
                                offset=data_offset(path))
            except (wave.Error, EOFError, struct.error):
                pass
        out[name] = item
    json.dump(out, sys.stdout)


if __name__ == '__main__':
    {'make': make, 'facts': facts}[sys.argv[1]](sys.argv[2])
