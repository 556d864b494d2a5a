#!/usr/bin/python3
"""Plays a corpus module through the playback host (its own audio thread,
the real waveOut and WASAPI backends) under Wine into an ALSA file, and
checks that the capture, after the device's start offset, is the song's WAV
export from its first frame on (the first block included). The ALSA file's
slave is a paced sink (a PulseAudio null sink), so a silent stretch in the
capture is a real underrun: it is reported, and only inserted silence is
forgiven (a loaded machine can starve the audio thread); any other
difference fails.

    host_wine_capture.py TEST_EXE WORKDIR CORPUSDIR
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from backend_wine_capture import (WineSound, gaps_text, match, read_result, read_wav, run_test_program,  # noqa: E402
                                  walk_with_gaps)


# Frames the host counts as played may still sit in Wine's mixer when playback
# stops: the last ALSA period need not reach the file.
SLACK = 2048


def main(exe, workdir, corpus):
    module = os.path.join(corpus, "modules", "mod", "circuslinux-data__hiscreen.mod")
    seconds = 6
    failures = []
    with WineSound(workdir, paced=True) as ws:
        for backend in ("waveout", "wasapi"):
            outdir = os.path.join(ws.workdir, backend)
            os.makedirs(outdir)
            passed, report = run_test_program(
                ws, [exe, "--gtest_filter=HostWinePlayback.*"],
                {"VL_HOST_CAPTURE_DIR": outdir, "VL_HOST_CAPTURE_BACKEND": backend,
                 "VL_HOST_CAPTURE_MODULE": module, "VL_HOST_CAPTURE_SECONDS": str(seconds)}, 1)
            if not passed:
                failures.append("%s: the program failed:\n%s" % (backend, report))
                continue
            result = read_result(os.path.join(outdir, "result.txt"))
            reference = read_wav(os.path.join(outdir, "reference.wav"))
            capture = ws.capture()
            length = seconds * 44100
            m = match(capture, reference, length)
            walk = walk_with_gaps(capture, reference, length)
            print("%s: opened %r, note %r, played %s, captured %d frames, aligned (offset, exact, correlation, "
                  "frames) %s, against the export with inserted silence: %s"
                  % (backend, result["opened"], result["note"], result["played"], len(capture), m,
                     walk and "%s, %d frames found, first other difference %s"
                     % (gaps_text(walk), walk["found"], walk["differs"])))
            if m is None:
                failures.append("%s: no sound reached the ALSA file" % backend)
            elif not m[1] and walk["differs"] is None and walk["found"] >= length - SLACK:
                # The audio thread went unscheduled longer than the device's
                # queue (a loaded CI machine): the device played silence, and
                # every frame around it is still the export's.
                print("NOTE %s: %s; all other frames equal the export" % (backend, gaps_text(walk)))
            elif not m[1]:
                failures.append("%s: capture differs from the export (correlation %.6f)" % (backend, m[2]))
            elif m[3] < length - SLACK:
                failures.append("%s: only %d of %d frames reached the ALSA file" % (backend, m[3], length))
            if result["note"]:
                failures.append("%s: fell back: %s" % (backend, result["note"]))
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
