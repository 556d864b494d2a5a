#!/usr/bin/python3
"""Writes the program's icon (src/app/program/vorlune.ico): 16, 32 and 48
pixel images of an eighth note on a dark tile, as 32-bit bitmaps."""
import struct
import sys


def pixel(size, x, y):
    # Coordinates in a 16-unit square, y downward.
    u, v = (x + 0.5) * 16 / size, (y + 0.5) * 16 / size
    edge = 1.0 if size <= 16 else 0.75
    if u < edge or v < edge or u > 16 - edge or v > 16 - edge:
        return (0x40, 0xA0, 0xE0, 0xFF)  # frame
    head = ((u - 6.0) / 2.6) ** 2 + ((v - 11.5) / 2.0) ** 2 <= 1.0
    stem = 7.9 <= u <= 9.1 and 3.0 <= v <= 11.5
    flag = 9.1 <= u <= 12.0 and 3.0 <= v <= 3.0 + (u - 9.1) * 1.2 + 1.4
    if head or stem or flag:
        return (0xF0, 0xF0, 0xF0, 0xFF)  # the note
    return (0x18, 0x20, 0x38, 0xFF)  # tile


def image(size):
    rows = []
    for y in reversed(range(size)):  # bottom-up
        rows.append(b"".join(struct.pack("BBBB", b, g, r, a) for (r, g, b, a) in (pixel(size, x, y) for x in range(size))))
    mask_row = ((size + 31) // 32) * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    return header + b"".join(rows) + b"\0" * (mask_row * size)


def main(path):
    sizes = [16, 32, 48]
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "src/app/program/vorlune.ico")
