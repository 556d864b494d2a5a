#!/usr/bin/python3
"""Plays through a Windows test program under Wine into an ALSA file, and
compares what reached the "sound card" with a reference.

Each run gets a private HOME (with an ~/.asoundrc whose default PCM is a
`file` PCM writing raw signed 16-bit stereo 44,100 Hz) and a private
WINEPREFIX whose audio driver is ALSA. Reusable:

    from wine_capture import WineSound
    with WineSound(workdir) as ws:
        ws.run([exe, "--gtest_filter=..."], env={...})   # plays
        frames = ws.capture()                          # numpy int16 array (n, 2)

    match(capture, reference) -> (offset, exact, correlation)

Command line (the device tests' ctest entry):
    wine_capture.py playback TEST_EXE WORKDIR CORPUSDIR
"""
import os
import shutil
import subprocess
import sys
import wave

import numpy as np

ASOUNDRC = """pcm.!default {{
    type plug
    slave {{ pcm "vlcapture" format S16_LE rate 44100 channels 2 }}
}}
pcm.vlcapture {{
    type file
    slave.pcm "null"
    file "{capture}"
    format "raw"
}}
"""


class WineSound:
    def __init__(self, workdir):
        self.workdir = os.path.abspath(workdir)
        self.home = os.path.join(self.workdir, "home")
        self.prefix = os.path.join(self.workdir, "prefix")
        self.capture_path = os.path.join(self.workdir, "capture.raw")

    def env(self, extra=None):
        e = dict(os.environ)
        e.update({"HOME": self.home, "WINEPREFIX": self.prefix, "WINEDEBUG": "-all",
                  "WINEDLLOVERRIDES": "mscoree,mshtml=", "XDG_RUNTIME_DIR": self.home,
                  "PULSE_SERVER": "none"})
        for k in ("ALSA_CONFIG_PATH", "VL_TEST_DATA"):
            e.pop(k, None)
        if extra:
            e.update(extra)
        return e

    def __enter__(self):
        if os.path.exists(self.workdir):
            shutil.rmtree(self.workdir)
        os.makedirs(self.home)
        with open(os.path.join(self.home, ".asoundrc"), "w") as f:
            f.write(ASOUNDRC.format(capture=self.capture_path))
        self._wine(["wine", "cmd.exe", "/c", "exit"])
        self._wine(["wine", "reg", "add", r"HKCU\Software\Wine\Drivers", "/v", "Audio", "/d", "alsa", "/f"])
        return self

    def __exit__(self, *exc):
        subprocess.run(["wineserver", "-k"], env=self.env(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def _wine(self, args, extra=None, timeout=300):
        return subprocess.run(args, env=self.env(extra), stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=timeout)

    def run(self, args, env=None, timeout=600):
        """Runs a Windows program; removes the previous capture first."""
        if os.path.exists(self.capture_path):
            os.remove(self.capture_path)
        return self._wine(["wine"] + list(args), env, timeout)

    def capture(self):
        if not os.path.exists(self.capture_path):
            return np.zeros((0, 2), dtype=np.int16)
        data = np.fromfile(self.capture_path, dtype="<i2")
        return data[: len(data) // 2 * 2].reshape(-1, 2)


def read_wav(path):
    with wave.open(path, "rb") as w:
        assert w.getnchannels() == 2 and w.getsampwidth() == 2 and w.getframerate() == 44100
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
    return data.reshape(-1, 2)


def first_sound(frames):
    nz = np.nonzero(np.any(frames != 0, axis=1))[0]
    return int(nz[0]) if len(nz) else None


def match(capture, reference, length):
    """Aligns the capture with the first `length` frames of the reference (the
    capture may start with the device's own silence). Returns (offset, exact,
    correlation, compared frames) over the aligned part, or None when the
    capture holds no sound."""
    ref = reference[:length]
    c0, r0 = first_sound(capture), first_sound(ref)
    if c0 is None or r0 is None:
        return None
    offset = c0 - r0
    if offset < 0:
        return None
    got = capture[offset: offset + len(ref)]
    n = min(len(got), len(ref))
    got, ref = got[:n].astype(np.float64), ref[:n].astype(np.float64)
    exact = bool(np.array_equal(got, ref))
    corr = float(np.corrcoef(got.ravel(), ref.ravel())[0, 1])
    return offset, exact, corr, n


def match_with_gaps(capture, reference, length):
    """When the device ran dry, Wine's mixer filled whole periods with silence.
    Checks that the capture after the start offset is the reference with
    nothing but silent frames inserted. Returns (inserted silent frames, frames
    of the reference found), or None when some frame differs."""
    ref = reference[:length]
    c0, r0 = first_sound(capture), first_sound(ref)
    if c0 is None or r0 is None or c0 < r0:
        return None
    cap = capture[c0 - r0:].view(np.uint32).ravel()
    want = np.ascontiguousarray(ref).view(np.uint32).ravel()
    i = j = inserted = 0
    # Greedy is exact here: a capture frame equal to the next reference frame
    # can always be taken as that frame; only silent frames may be extra.
    while j < len(want) and i < len(cap):
        if cap[i] == want[j]:
            j += 1
        elif cap[i] == 0:
            inserted += 1
        else:
            return None
        i += 1
    return inserted, j


def read_result(path):
    out = {}
    with open(path) as f:
        for line in f:
            k, _, v = line.rstrip("\n").partition("=")
            out[k] = v
    return out


def playback(exe, workdir, corpus):
    module = os.path.join(corpus, "modules", "mod", "circuslinux-data__hiscreen.mod")
    seconds = 6
    failures = []
    with WineSound(workdir) as ws:
        for backend in ("waveout", "wasapi", "wasapi-unknown"):
            outdir = os.path.join(ws.workdir, backend)
            os.makedirs(outdir)
            r = ws.run([exe, "--gtest_filter=WinePlayback.*"],
                       env={"VL_CAPTURE_DIR": outdir, "VL_CAPTURE_BACKEND": backend,
                            "VL_CAPTURE_MODULE": module, "VL_CAPTURE_SECONDS": str(seconds)})
            if r.returncode != 0 or "[  PASSED  ] 1 test" not in r.stdout:
                failures.append("%s: the program failed:\n%s\n%s" % (backend, r.stdout[-3000:], r.stderr[-2000:]))
                continue
            result = read_result(os.path.join(outdir, "result.txt"))
            reference = read_wav(os.path.join(outdir, "reference.wav"))
            capture = ws.capture()
            rendered = int(result["rendered"])
            m = match(capture, reference, rendered)
            g = match_with_gaps(capture, reference, rendered)
            print("%s: backend %s, note %r, opened %r, captured %d frames, rendered %d, played %s, "
                  "aligned (offset, exact, correlation, frames) %s, with underrun silence (inserted, found) %s"
                  % (backend, result["backend"], result["note"], result["opened"], len(capture), rendered,
                     result["played"], m, g))
            if m is None:
                failures.append("%s: no sound reached the ALSA file" % backend)
                continue
            offset, exact, corr, n = m
            if exact or corr > 0.999:
                if n < rendered:
                    failures.append("%s: only %d of %d frames reached the ALSA file" % (backend, n, rendered))
            elif g is None:
                failures.append("%s: capture differs from the export (correlation %.6f)" % (backend, corr))
            elif g[1] < rendered:
                failures.append("%s: only %d of %d frames reached the ALSA file" % (backend, g[1], rendered))
            if backend == "wasapi-unknown" and not result["note"].startswith("WASAPI failed: "):
                failures.append("%s: note %r" % (backend, result["note"]))
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "playback":
        sys.exit(playback(sys.argv[2], sys.argv[3], sys.argv[4]))
    print(__doc__)
    sys.exit(2)
