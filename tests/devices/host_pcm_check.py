"""Checks PCM captured from the playback host with numpy, from the formulas of
the fade, independently of the host's code. Prints "ok" or what differs.

fade PLAIN FADED START: both files are interleaved stereo signed 16-bit
little-endian captures of the same song, FADED with a fade armed so that the
block at frame START is the first one rendered after it. Frames before START
must be equal; the 882 frames from START must be PLAIN truncated toward zero
after multiplying by g*g*(3-2g), g = 881/881 .. 0/881; every later frame of
FADED must be silent.

onset BEFORE AFTER FRAME: two captures of the same playback, AFTER with one
more live note whose time stamp gives output frame FRAME. A new note's volume
ramps up from zero, so its first frame adds nothing: the captures must be
equal up to and including FRAME and differ at FRAME + 1.
"""
import sys

import numpy as np


def load(path):
    return np.fromfile(path, dtype="<i2").reshape(-1, 2).astype(np.float64)


def fade_gains():
    """The stop's fade: the gain of each of its 882 frames, g*g*(3-2g) for g = 881/881 .. 0/881."""
    g = np.arange(881, -1, -1, dtype=np.float64) / 881.0
    return g * g * (3 - 2 * g)


def faded(frames):
    """`frames` (at most 882, from the fade's first frame on) as the fade leaves them: each
    sample times its frame's gain, truncated toward zero."""
    gain = fade_gains()[:len(frames)]
    return np.trunc(np.asarray(frames, np.float64) * gain[:, None])


def fade(plain_path, faded_path, start):
    plain, captured = load(plain_path), load(faded_path)
    if len(captured) < start + 882:
        return "faded capture too short: %d frames" % len(captured)
    if not np.array_equal(plain[:start], captured[:start]):
        first = int(np.argmax(np.any(plain[:start] != captured[:start], axis=1)))
        return "frames before the fade differ from frame %d" % first
    if not np.any(plain[start:start + 882]):
        return "the plain capture is silent where the fade runs"
    expected = faded(plain[start:start + 882])
    got = captured[start:start + 882]
    if not np.array_equal(expected, got):
        k = int(np.argmax(np.any(expected != got, axis=1)))
        return "fade frame %d: expected %s, got %s" % (k, expected[k], got[k])
    if np.any(captured[start + 882:]):
        return "sound after the fade"
    return "ok"


def onset(before_path, after_path, frame):
    before, after = load(before_path), load(after_path)
    n = min(len(before), len(after))
    if n <= frame + 1:
        return "captures too short: %d frames" % n
    differs = np.any(before[:n] != after[:n], axis=1)
    if not np.any(differs):
        return "the note is not heard"
    first = int(np.argmax(differs)) - 1
    if first != frame:
        return "the note starts on frame %d" % first
    return "ok"


if __name__ == "__main__":
    if sys.argv[1] == "fade":
        print(fade(sys.argv[2], sys.argv[3], int(sys.argv[4])))
    elif sys.argv[1] == "onset":
        print(onset(sys.argv[2], sys.argv[3], int(sys.argv[4])))
    else:
        print("unknown check " + sys.argv[1])
