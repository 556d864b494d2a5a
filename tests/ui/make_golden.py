#!/usr/bin/python3
"""Redraws tests/ui/golden/glyphs_and_boxes.png on purpose, after a deliberate
change to the fonts or the primitives. Look at the new picture before
committing it: the golden test then holds the screen to it.

    /usr/bin/python3 tests/ui/make_golden.py [build/native]

Builds test_ui, lets its golden test write the raw picture, and stores it as an
8-bit RGB PNG (zlib, no filter).
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
build = os.path.join(root, sys.argv[1] if len(sys.argv) > 1 else "build/native")
subprocess.run(["cmake", "--build", build, "-j3", "--target", "test_ui"], check=True)
with tempfile.TemporaryDirectory() as tmp:
    raw_path = os.path.join(tmp, "golden.rgb")
    env = dict(os.environ, VL_UI_WRITE_GOLDEN=raw_path)
    subprocess.run([os.path.join(build, "tests", "ui", "test_ui"), "--gtest_filter=Golden.*"], check=True, env=env)
    raw = open(raw_path, "rb").read()
w, h = struct.unpack("<II", raw[:8])
rows = b"".join(b"\x00" + raw[8 + y * w * 3:8 + (y + 1) * w * 3] for y in range(h))


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
       chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
out = os.path.join(root, "tests", "ui", "golden", "glyphs_and_boxes.png")
with open(out, "wb") as f:
    f.write(png)
print("wrote", out, w, "x", h)
