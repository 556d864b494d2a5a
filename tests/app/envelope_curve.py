#!/usr/bin/python3
"""The curved run of envelope nodes an Alt drag inserts, computed with numpy
from the published curve: a quadratic Bezier from E to F with control value
G = (y0 - y) * 128 / 61 + (E + F) / 2, m nodes at ticks floor(span * j / (m + 1)).

envelope_curve.py E F Y0 Y SPAN M T0 BIAS
prints one "tick:value" pair per inserted node (value unbiased, as stored)."""
import sys

import numpy as np

E, F, y0, y, span, m, t0, bias = (int(a) for a in sys.argv[1:9])
G = (y0 - y) * 128 / 61 + (E + F) / 2
j = np.arange(1, m + 1)
L = np.floor(span * j / (m + 1)).astype(np.int64)
f = L / span
v = (1 - f) ** 2 * E + 2 * (1 - f) * f * G + f ** 2 * F
rounded = np.sign(v) * np.floor(np.abs(v) + 0.5)  # halves away from zero
values = np.clip(rounded, 0, 64).astype(np.int64) - bias
print(' '.join('%d:%d' % (t0 + a, b) for a, b in zip(L, values)))
