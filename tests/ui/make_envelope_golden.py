#!/usr/bin/python3
"""Writes tests/ui/golden/envelope_graph.txt: the instrument pages' 256 x 64
envelope graph for a few envelopes, drawn here independently from the
documented drawing rules ('#' lit, '.' dark). Each case is a line
"case NAME TYPE SELECTED HEX" (HEX: the envelope's 81 bytes) followed by 64
rows. Check the pictures by eye before committing a changed file.

    /usr/bin/python3 tests/ui/make_envelope_golden.py
"""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def envelope(flags, nodes, loop=(0, 0), sustain=(0, 0)):
    b = bytearray(81)
    b[0] = flags
    b[1] = len(nodes)
    b[2], b[3] = loop
    b[4], b[5] = sustain
    for j, (v, t) in enumerate(nodes):
        b[6 + 3 * j] = v & 0xFF
        struct.pack_into("<H", b, 7 + 3 * j, t)
    return bytes(b)


def graph(env, kind, selected):
    m = [[0] * 256 for _ in range(64)]

    def put(c, r, v=1):
        if 0 <= c <= 255 and 0 <= r <= 63:
            m[r][c] = v

    flags = env[0]
    n = min(env[1], 25)
    g = 32 if kind != 1 or flags & 0x80 else 0
    tick = lambda j: struct.unpack_from("<H", env, 7 + 3 * j)[0]
    val = lambda j: struct.unpack_from("<b", env, 6 + 3 * j)[0]
    span = 50 if n == 0 else tick(n - 1) // 50 * 50 + 50
    for r in range(0, 64, 2):
        put(3, r)
    axis = 62 if kind == 1 or flags & 0x80 else 31
    for c in range(1, 256, 2):
        put(c, axis)
    if n == 0:
        return m
    s = min(selected, n - 1)
    prev = None
    for j in range(n):
        x = tick(j) * 250 // span
        f = ((64 - g - val(j)) & 0xFF) * 244
        y = f >> 8
        for r in range(y, y + 3):
            for c in range(x + 2, x + 5):
                put(c, r)
        if j == s:
            for r in range(y, y + 3):
                put(x, r)
                put(x + 1, r, 0)
                put(x + 5, r, 0)
                put(x + 6, r)
        if flags & 2 and j in (env[2], env[3]):
            put(x + 3, 0, 0)
            for r in range(1, 64):
                put(x + 3, r)
        elif flags & 4 and j in (env[4], env[5]):
            for r in range(0, 64, 2):
                put(x + 3, r)
        if prev is not None:
            px, pf, py = prev
            if x == px:
                step = 1 if y > py else -1
                e = py
                while e != y:
                    put(x + 3, e + 1)
                    e += step
            elif x > px:
                d = f - pf
                h = abs(d) // (x - px) * (1 if d >= 0 else -1)  # truncating toward zero
                ff = pf
                for c in range(px, x):
                    e = ff + h
                    count = max(1, abs(ff // 256 - e // 256))
                    start = e // 256 + 1
                    for i in range(count):
                        put(c + 3, start - i if h >= 0 else start + i)
                    ff = e
        prev = (x, f, y)
    return m


CASES = [
    ("volume-default", 1, 0, envelope(1, [(64, 0), (64, 100)])),
    ("volume-decay-loop", 1, 2, envelope(3, [(64, 0), (48, 20), (32, 60), (40, 90), (0, 180)], loop=(1, 3))),
    ("panning-sustain", 2, 1, envelope(5, [(-32, 0), (32, 30), (0, 30), (16, 75)], sustain=(1, 2))),
    ("pitch-filter", 3, 0, envelope(0x81, [(-20, 0), (20, 400), (-5, 1000)])),
    ("empty", 2, 0, envelope(0, [])),
]

with open(os.path.join(here, "golden", "envelope_graph.txt"), "w") as f:
    for name, kind, sel, env in CASES:
        f.write("case %s %d %d %s\n" % (name, kind, sel, env.hex()))
        for row in graph(env, kind, sel):
            f.write("".join("#" if v else "." for v in row) + "\n")
print("wrote", len(CASES), "graphs")
