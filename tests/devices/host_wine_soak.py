#!/usr/bin/python3
"""Long run of the playback host through waveOut under Wine: plays a corpus
module (looping) for SECONDS into an ALSA file and looks for gaps (silence the
device inserted because it ran dry) and repeated blocks, against the song's
WAV export (checked to equal the looping reference up to the song's end).
The ALSA file's slave is a paced sink (a PulseAudio null sink), as a sound
card would be; with ALSA's unpaced null device Wine pads periods with silence
whenever less than about 40 ms are queued (see waveout_feeder_gaps.py).
Not part of ctest (it takes as long as it plays); run by hand:

    host_wine_soak.py TEST_EXE WORKDIR CORPUSDIR [SECONDS [BACKEND]]

Prints the first findings and a summary; exits 1 when anything was found.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from backend_wine_capture import WineSound, first_sound, read_result, read_wav  # noqa: E402

BLOCK = 512


def analyse(capture, reference, length):
    """Walks the capture against the reference from the first sound on.
    Returns (gaps as (capture frame, silent frames), repeats as capture
    frames of blocks equal to the block before them, first other
    difference or None, reference frames found)."""
    c0, r0 = first_sound(capture), first_sound(reference[:length])
    cap = np.ascontiguousarray(capture[c0 - r0:]).view(np.uint32).ravel()
    want = np.ascontiguousarray(reference[:length]).view(np.uint32).ravel()
    gaps, repeats = [], []
    i = j = 0
    other = None
    while j < len(want) and i < len(cap):
        if cap[i] == want[j]:
            i += 1
            j += 1
            continue
        if i >= BLOCK and np.array_equal(cap[i:i + BLOCK], cap[i - BLOCK:i]):
            repeats.append(i)
            i += BLOCK
            continue
        if cap[i] == 0:
            start = i
            while i < len(cap) and cap[i] == 0 and cap[i] != want[j]:
                i += 1
            gaps.append((start, i - start))
            continue
        other = (i, j)
        break
    return gaps, repeats, other, j


def main(exe, workdir, corpus, seconds=600, backend="waveout"):
    module = os.path.join(corpus, "modules", "mod", "circuslinux-data__hiscreen.mod")
    with WineSound(workdir, paced=True) as ws:
        outdir = os.path.join(ws.workdir, backend)
        os.makedirs(outdir)
        r = ws.run([exe, "--gtest_filter=HostWinePlayback.*"],
                   env={"VL_HOST_CAPTURE_DIR": outdir, "VL_HOST_CAPTURE_BACKEND": backend,
                        "VL_HOST_CAPTURE_MODULE": module, "VL_HOST_CAPTURE_SECONDS": str(seconds),
                        "VL_HOST_CAPTURE_LOOPED": "1"}, timeout=seconds + 600)
        if r.returncode != 0:
            print("FAIL the program failed:\n%s\n%s" % (r.stdout[-3000:], r.stderr[-2000:]))
            return 1
        result = read_result(os.path.join(outdir, "result.txt"))
        export = read_wav(os.path.join(outdir, "reference.wav"))
        looped = np.fromfile(os.path.join(outdir, "looped.raw"), dtype="<i2").reshape(-1, 2)
        capture = ws.capture()
    findings = 0
    n = min(len(export), len(looped))
    if not np.array_equal(export[:n], looped[:n]):
        print("FAIL the looping reference differs from the export before the song's end")
        findings += 1
    length = seconds * 44100 - 2048
    gaps, repeats, other, found = analyse(capture, looped, length)
    for at, frames in gaps[:20]:
        print("gap at capture frame %d: %d silent frames" % (at, frames))
    for at in repeats[:20]:
        print("repeated block at capture frame %d" % at)
    if other:
        print("FAIL capture frame %d differs from reference frame %d" % other)
        findings += 1
    if found < length:
        print("FAIL only %d of %d reference frames found" % (found, length))
        findings += 1
    findings += len(gaps) + len(repeats)
    print("%s, %d s (export %.1f s): opened %r, played %s, %d gaps (%d frames), %d repeated blocks; host: %s"
          % (backend, seconds, len(export) / 44100, result["opened"], result["played"], len(gaps),
             sum(f for _, f in gaps), len(repeats), result["status"]))
    return 1 if findings else 0


if __name__ == "__main__":
    if len(sys.argv) < 4:
        print(__doc__)
        sys.exit(2)
    args = sys.argv[1:4] + [int(sys.argv[4])] if len(sys.argv) > 4 else sys.argv[1:4]
    if len(sys.argv) > 5:
        args.append(sys.argv[5])
    sys.exit(main(*args))
