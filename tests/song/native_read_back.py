#!/usr/bin/python3
"""Reads a sample file written by the program, independently of it, and prints
"<rate> <sixteen> <values...>" on one line. Usage: native_read_back.py wav|s3i|vls FILE
"""
import struct
import sys
import wave

kind, name = sys.argv[1], sys.argv[2]
data = open(name, "rb").read()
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
