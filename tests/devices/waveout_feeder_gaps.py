#!/usr/bin/python3
"""Plays the minimal waveOut feeder of waveout_feeder_win.cpp (no project code
on the sound path) under Wine into an ALSA file, once per block geometry and
sink, and counts the silent gaps in the capture and any lost or repeated
frame: with ALSA's null device as the file's slave (taken at once, unpaced)
and with a PulseAudio null sink (paced like a sound card). Shows where gaps in
the host's soak come from. Not part of ctest (each run plays SECONDS in real
time); run by hand:

    waveout_feeder_gaps.py TEST_EXE WORKDIR [SECONDS [COUNTxFRAMES ...]]

Prints one line per sink and geometry.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from backend_wine_capture import WineSound, read_result  # noqa: E402


def analyse(capture):
    """Returns (gaps, silent frames in gaps, sounding frames, the first frame
    whose value breaks the count or None). Frame k of the feed is k % 30000 + 1."""
    left = capture[:, 0].astype(np.int64)
    sounding = np.nonzero(left)[0]
    if len(sounding) == 0:
        return 0, 0, 0, None
    span = left[sounding[0]:sounding[-1] + 1]
    silent = span == 0
    starts = np.count_nonzero(silent[1:] & ~silent[:-1])
    values = span[~silent]
    expected = np.arange(len(values)) % 30000 + 1
    broken = np.nonzero(values != expected)[0]
    return int(starts), int(np.count_nonzero(silent)), len(values), (int(broken[0]) if len(broken) else None)


def main(exe, workdir, seconds=20, geometries=("3x512", "4x512", "3x1024")):
    for paced in (False, True):
        with WineSound(os.path.join(workdir, "paced" if paced else "null"), paced=paced) as ws:
            play(ws, exe, seconds, geometries)
    return 0


def play(ws, exe, seconds, geometries):
    sink = "paced" if ws.paced else "null"
    for g in geometries:
        count, frames = (int(x) for x in g.split("x"))
        outdir = os.path.join(ws.workdir, g)
        os.makedirs(outdir)
        r = ws.run([exe, "--gtest_filter=WaveOutFeeder.*"],
                   env={"VL_FEEDER_DIR": outdir, "VL_FEEDER_BLOCKS": str(count), "VL_FEEDER_FRAMES": str(frames),
                        "VL_FEEDER_SECONDS": str(seconds)}, timeout=seconds + 300)
        if "[  PASSED  ] 1 test" not in r.stdout:
            print("%s sink, %s: the feeder failed:\n%s" % (sink, g, r.stdout[-2000:]))
            continue
        result = read_result(os.path.join(outdir, "result.txt"))
        gaps, silent, heard, broken = analyse(ws.capture())
        print("%s sink, %-7s %5.1f ms queued: %4d gaps (%6d silent frames), %8d of %s frames heard in order%s"
              % (sink, g, 1000.0 * count * frames / 44100, gaps, silent, heard, result["written"],
                 "" if broken is None else " (count broken at heard frame %d)" % broken))
        sys.stdout.flush()


if __name__ == "__main__":
    if len(sys.argv) < 3:
        print(__doc__)
        sys.exit(2)
    args = sys.argv[1:3]
    if len(sys.argv) > 3:
        args.append(int(sys.argv[3]))
    if len(sys.argv) > 4:
        args.append(sys.argv[4:])
    sys.exit(main(*args))
