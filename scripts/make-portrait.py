#!/usr/bin/python3
"""Writes the NFO viewer's portrait, src/app/program/portrait.ans (resource
RCDATA 202): a landscape drawn from a few formulas, a moon over layered hills
and a lake, as UTF-8 block characters with 24-bit colour escapes and CR LF
line ends, 79 cells a row. Each cell shows two picture rows through the upper
half block (foreground the upper, background the lower); a few shade
characters add the stars. Run it again after changing the picture.
Usage: make-portrait.py [OUT]"""
import math
import os
import sys

W, ROWS = 79, 60  # cells; two picture rows a cell
H = ROWS * 2
out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "src", "app", "program", "portrait.ans")


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


SKY_TOP, SKY_LOW = (8, 10, 34), (70, 52, 96)
MOON = (236, 226, 190)
HILLS = [((44, 40, 78), 0.50, 0.9, 7.0), ((30, 44, 58), 0.58, 1.7, 4.0), ((18, 34, 34), 0.66, 2.9, 2.5)]
WATER = 0.74


def ridge(x, base, freq, depth):
    return H * (base - 0.06 * math.sin(freq * x / W * math.pi * 2 + depth)
                - 0.03 * math.sin(freq * 2.7 * x / W * math.pi * 2 + 1.3 * depth))


def land(x, y):
    """Colour of the scene above the water line at picture point (x, y)."""
    colour = mix(SKY_TOP, SKY_LOW, (y / (H * WATER)) ** 1.4)
    d = math.hypot(x - W * 0.68, y - H * 0.2)
    if d < 8:
        colour = mix(MOON, (200, 190, 160), max(0.0, (d - 5) / 3))
    elif d < 20:
        colour = mix(colour, (120, 110, 130), (20 - d) / 40)
    for shade, base, freq, depth in HILLS:
        if y >= ridge(x, base, freq, depth):
            colour = mix(shade, (0, 0, 0), (y - ridge(x, base, freq, depth)) / (H * 0.4))
    return colour


def pixel(x, y):
    if y < H * WATER:
        return land(x, y)
    mirror = 2 * H * WATER - y
    ripple = 1.5 * math.sin(y * 0.9 + x * 0.15)
    c = land(min(W - 1, max(0, x + ripple)), max(0, mirror))
    return mix(c, (4, 10, 22), 0.35 + 0.5 * (y - H * WATER) / (H * (1 - WATER)))


def sgr(fg, bg):
    return "\x1b[38;2;%d;%d;%d;48;2;%d;%d;%dm" % (fg + bg)


lines = []
for row in range(ROWS):
    cells = []
    for col in range(W):
        top, low = pixel(col, 2 * row), pixel(col, 2 * row + 1)
        # Stars: a fixed scatter in the upper sky, drawn as light shade.
        star = (col * 37 + row * 91) % 173 == 0 and 2 * row < H * 0.4
        cells.append(sgr((230, 230, 255), top) + "\u2591" if star else sgr(top, low) + "\u2580")
    lines.append("".join(cells) + "\x1b[0m")
text = "\r\n".join(lines) + "\r\n"
with open(out, "w", encoding="utf-8", newline="") as f:
    f.write(text)
print(f"{out}: {len(text.encode())} bytes, {len(lines)} lines")
