#!/usr/bin/python3
"""Reads a sample file written by the program, independently of it, and prints
"<rate> <sixteen> <values...>" on one line. Usage: native_read_back.py wav|s3i|vls FILE

With the kind vl it reads a native module file instead and prints one line of
compact JSON (keys sorted): title, instrument_mode (flags bit 2), speed, tempo,
the order list, the pattern count, each sample's name, frame count and 16-bit
flag, and each instrument's name with the sample numbers its note map names.
"""
import json
import struct
import sys
import wave

kind, name = sys.argv[1], sys.argv[2]
data = open(name, "rb").read()


def text(raw):
    return raw.split(b"\0")[0].decode("latin-1")


if kind == "vl":
    assert data[:4] == b"VORM"
    orders, ni, ns, np_ = struct.unpack_from("<4H", data, 32)
    tables = 192 + orders
    song = {"title": text(data[4:30]), "instrument_mode": bool(data[44] & 4), "speed": data[50],
            "tempo": data[51], "orders": list(data[192:192 + orders]), "patterns": np_,
            "samples": [], "instruments": []}
    for i in range(ni):
        at = struct.unpack_from("<I", data, tables + 4 * i)[0]
        rec = data[at:at + 554]
        assert rec[:4] == b"VORI"
        song["instruments"].append({"name": text(rec[32:58]),
                                    "map": sorted({rec[65 + 2 * n] for n in range(120)} - {0})})
    for i in range(ns):
        at = struct.unpack_from("<I", data, tables + 4 * (ni + i))[0]
        h = data[at:at + 80]
        assert h[:4] == b"VORS"
        frames = struct.unpack_from("<I", h, 48)[0] if h[18] & 1 else 0
        song["samples"].append({"name": text(h[20:46]), "frames": frames, "sixteen": bool(h[18] & 2)})
    print(json.dumps(song, sort_keys=True, separators=(",", ":")))
    sys.exit(0)
if kind == "wav":
    with wave.open(name, "rb") as w:
        assert w.getnchannels() == 1
        width, rate = w.getsampwidth(), w.getframerate()
        frames = w.readframes(w.getnframes())
    values = [b - 128 for b in frames] if width == 1 else list(struct.unpack("<%dh" % (len(frames) // 2), frames))
    sixteen = width == 2
elif kind == "s3i":
    assert data[0] == 1 and data[76:80] == b"SCRS" and data[30] == 0
    length, rate = struct.unpack_from("<I", data, 16)[0], struct.unpack_from("<I", data, 32)[0]
    sixteen = bool(data[31] & 4)
    at = (data[13] * 65536 + struct.unpack_from("<H", data, 14)[0]) * 16
    if sixteen:
        values = [v - 32768 for v in struct.unpack_from("<%dH" % length, data, at)]
    else:
        values = [b - 128 for b in data[at:at + length]]
elif kind == "vls":
    assert data[:4] == b"VORS" and data[46] == 1
    flags = data[18]
    sixteen = bool(flags & 2)
    length, rate, at = struct.unpack_from("<I", data, 48)[0], struct.unpack_from("<I", data, 60)[0], struct.unpack_from("<I", data, 72)[0]
    if not flags & 1:
        length = 0
    values = list(struct.unpack_from("<%d%s" % (length, "h" if sixteen else "b"), data, at))
else:
    raise SystemExit("unknown kind")
print(rate, int(sixteen), *values)
