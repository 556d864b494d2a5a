"""Checks a rendering of a fixtures/import_notes.py module with numpy.

Arguments: the raw 16-bit little-endian stereo frames (44,100 Hz) and
notes_expected.txt. For every event the level (RMS of both sides, relative to
the full-volume note of sample 1 on row 2) and the pitch (the peak of a
zero-padded, Hann-windowed spectrum) must match the expectation. Prints one
line per mismatch and exits with 1 when there is any.
"""
import sys

import numpy as np

ROW = 6 * 882
pcm = np.fromfile(sys.argv[1], dtype="<i2").astype(np.float64).reshape(-1, 2)
expected = [tuple(map(float, line.split())) for line in open(sys.argv[2]) if line.strip()]


def window(row):
    start = int(row) * ROW + 1500
    return pcm[start: start + 8000]


def level(w):
    return float(np.sqrt(np.mean(w ** 2)))


def pitch(w):
    mono = (w[:, 0] + w[:, 1]) * np.hanning(len(w))
    spectrum = np.abs(np.fft.rfft(mono, 1 << 18))
    return float(np.argmax(spectrum)) * 44100 / (1 << 18)


reference = level(window(2))
bad = []
if reference < 500:
    bad.append("reference note too quiet: %.1f" % reference)
for row, freq, rel in expected:
    w = window(row)
    ratio = level(w) / reference
    if rel == 0:
        if ratio >= 0.01:
            bad.append("row %d: level %.4f, want silence" % (row, ratio))
        continue
    if abs(ratio - rel) > 0.05 * rel:
        bad.append("row %d: level %.4f, want %.4f" % (row, ratio, rel))
    f = pitch(w)
    if abs(f - freq) > 0.004 * freq:
        bad.append("row %d: pitch %.2f Hz, want %.2f Hz" % (row, f, freq))
print("\n".join(bad) if bad else "ok")
sys.exit(1 if bad else 0)
