#!/usr/bin/python3
"""Redraws tests/ui/golden/adaptive_*.png on purpose, after a deliberate change
to the adaptive layout. Look at the new pictures before committing them: the
adaptive golden test then holds the large screens to them.

    /usr/bin/python3 tests/ui/make_adaptive_golden.py [build/native]

Builds test_ui, lets its adaptive golden test write the raw pictures, and stores
each as an 8-bit RGB PNG (zlib, no filter).
"""
import glob
import os
import struct
import subprocess
import sys
import tempfile
import zlib

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
build = os.path.join(root, sys.argv[1] if len(sys.argv) > 1 else "build/native")
subprocess.run(["cmake", "--build", build, "-j3", "--target", "test_ui"], check=True)


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


with tempfile.TemporaryDirectory() as tmp:
    env = dict(os.environ, VL_UI_WRITE_ADAPTIVE=tmp)
    subprocess.run([os.path.join(build, "tests", "ui", "test_ui"), "--gtest_filter=AdaptiveGolden.*"], check=True,
                   env=env)
    for raw_path in sorted(glob.glob(os.path.join(tmp, "*.rgb"))):
        raw = open(raw_path, "rb").read()
        w, h = struct.unpack("<II", raw[:8])
        rows = b"".join(b"\x00" + raw[8 + y * w * 3:8 + (y + 1) * w * 3] for y in range(h))
        png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
               chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
        name = os.path.splitext(os.path.basename(raw_path))[0]
        out = os.path.join(root, "tests", "ui", "golden", name + ".png")
        with open(out, "wb") as f:
            f.write(png)
        print("wrote", out, w, "x", h)
