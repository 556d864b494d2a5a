#!/usr/bin/python3
"""Plays through a Windows test program under Wine into an ALSA file, and
compares what reached the "sound card" with a reference.

Each run gets a private HOME (with an ~/.asoundrc whose default PCM is a
`file` PCM writing raw signed 16-bit stereo 44,100 Hz) and a private
WINEPREFIX whose audio driver is ALSA. The file PCM's slave is ALSA's null
device, which takes any amount at once: Wine's ALSA driver then pads every
period its buffer cannot fill with silence, so a feeder that keeps less than
about 40 ms queued shows gaps that a real device would not play. With
paced=True the slave is instead the null sink of a private PulseAudio daemon,
which takes the sound at 44,100 frames a second like a sound card. Reusable:

    from backend_wine_capture import WineSound
    with WineSound(workdir) as ws:              # or WineSound(workdir, paced=True)
        ws.run([exe, "--gtest_filter=..."], env={...})   # plays
        frames = ws.capture()                          # numpy int16 array (n, 2)

    match(capture, reference) -> (offset, exact, correlation)

Command line:
    backend_wine_capture.py playback TEST_EXE WORKDIR CORPUSDIR   (the device tests' ctest entry)
    backend_wine_capture.py run WORKDIR PROGRAM [ARGS...]         (any program; the capture stays in
                                                                   WORKDIR/capture.raw, and the program
                                                                   sees VL_CAPTURE_DIR=WORKDIR)
"""
import os
import re
import shutil
import subprocess
import sys
import time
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


PACED_SLAVE = """pcm.vlpaced {{
    type pulse
    server "unix:{socket}"
}}
"""


class WineSound:
    def __init__(self, workdir, paced=False):
        self.workdir = os.path.abspath(workdir)
        self.home = os.path.join(self.workdir, "home")
        self.prefix = os.path.join(self.workdir, "prefix")
        self.capture_path = os.path.join(self.workdir, "capture.raw")
        self.paced = paced
        self.pulse = None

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
        try:
            return self._set_up()
        except BaseException:
            self.__exit__(None, None, None)
            raise

    def _set_up(self):
        if os.path.exists(self.workdir):
            shutil.rmtree(self.workdir)
        os.makedirs(self.home)
        asoundrc = ASOUNDRC.format(capture=self.capture_path)
        if self.paced:
            asoundrc = asoundrc.replace('slave.pcm "null"', 'slave.pcm "vlpaced"')
            asoundrc += PACED_SLAVE.format(socket=self._start_pulse())
        with open(os.path.join(self.home, ".asoundrc"), "w") as f:
            f.write(asoundrc)
        self._wine(["wine", "cmd.exe", "/c", "exit"])
        self._wine(["wine", "reg", "add", r"HKCU\Software\Wine\Drivers", "/v", "Audio", "/d", "alsa", "/f"])
        # No debugger on crashes: a crashing test child must simply end.
        self._wine(["wine", "reg", "add", r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug",
                    "/v", "Debugger", "/d", "vl-no-debugger.exe", "/f"])
        self._wine(["wine", "reg", "add", r"HKCU\Software\Wine\WineDbg", "/v", "ShowCrashDialog", "/t",
                    "REG_DWORD", "/d", "0", "/f"])
        return self

    def __exit__(self, *exc):
        subprocess.run(["wineserver", "-k"], env=self.env(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.pulse:
            self.pulse.terminate()
            try:
                self.pulse.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.pulse.kill()
                self.pulse.wait()
            self.pulse = None

    def _start_pulse(self):
        """Starts a private PulseAudio daemon whose only sink is a null sink
        of the capture's format; returns its socket path."""
        if not shutil.which("pulseaudio"):
            raise RuntimeError("the paced sound set-up needs pulseaudio and libasound2-plugins")
        run = os.path.join(self.workdir, "pulse")
        os.makedirs(run)
        socket = os.path.join(run, "native")
        env = dict(os.environ, HOME=self.home, XDG_RUNTIME_DIR=run)
        env.pop("PULSE_SERVER", None)
        with open(os.path.join(run, "log.txt"), "w") as log:
            self.pulse = subprocess.Popen(
                ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                 "-L", "module-native-protocol-unix socket=%s auth-anonymous=1" % socket,
                 "-L", "module-null-sink sink_name=vlpaced format=s16le rate=44100 channels=2"],
                env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        for _ in range(100):
            if os.path.exists(socket):
                return socket
            if self.pulse.poll() is not None:
                break
            time.sleep(0.1)
        raise RuntimeError("pulseaudio did not start; see %s" % os.path.join(run, "log.txt"))

    def _wine(self, args, extra=None, timeout=300, cwd=None):
        # Output goes through files: Wine's background processes inherit the
        # descriptors and would keep pipes open after the program ends.
        out_path = os.path.join(self.workdir, "wine-stdout.txt")
        err_path = os.path.join(self.workdir, "wine-stderr.txt")
        with open(out_path, "w") as out, open(err_path, "w") as err:
            try:
                rc = subprocess.run(args, env=self.env(extra), stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                    timeout=timeout, cwd=cwd).returncode
            except subprocess.TimeoutExpired:
                rc = None
        with open(out_path, errors="replace") as out, open(err_path, errors="replace") as err:
            return subprocess.CompletedProcess(args, rc, out.read(), err.read())

    def run(self, args, env=None, timeout=600, cwd=None):
        """Runs a Windows program; removes the previous capture first."""
        if os.path.exists(self.capture_path):
            os.remove(self.capture_path)
        return self._wine(["wine"] + list(args), env, timeout, cwd)

    def run_for_exit_code(self, program, args, env=None, timeout=600):
        """Runs a Windows program from its own folder through a batch file, which
        reports the full 32-bit exit code (the Unix status keeps only 8 bits).
        Returns (exit code or None when it did not end, completed process)."""
        folder = os.path.dirname(os.path.abspath(program))
        with open(os.path.join(folder, "vl-run.bat"), "w") as f:
            f.write("@echo off\r\n\"%s\" %s\r\necho VL_EXIT=%%errorlevel%%\r\n"
                    % (os.path.basename(program), " ".join(args)))
        r = self.run(["cmd", "/c", "vl-run.bat"], env, timeout, cwd=folder)
        m = re.search(r"VL_EXIT=(-?\d+)", r.stdout)
        if r.returncode is None or not m:
            return None, r
        return int(m.group(1)) & 0xFFFFFFFF, r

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
    """When the device ran dry (with the unpaced null slave, whenever less than
    about 40 ms were queued), Wine's ALSA driver filled whole periods with silence.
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
    seconds = 12  # the song ends after 7.7 s: its end and the drain are played too
    failures = []
    with WineSound(workdir) as ws:
        for backend in ("waveout", "wasapi", "wasapi-unknown"):
            outdir = os.path.join(ws.workdir, backend)
            os.makedirs(outdir)
            r = ws.run([exe, "--gtest_filter=WinePlayback.PlaysIntoTheCapture"],
                       env={"VL_CAPTURE_DIR": outdir, "VL_CAPTURE_BACKEND": backend,
                            "VL_CAPTURE_MODULE": module, "VL_CAPTURE_SECONDS": str(seconds)})
            if r.returncode != 0 or "FAILED" in r.stdout or "[  PASSED  ]" not in r.stdout:
                failures.append("%s: the program failed:\n%s\n%s" % (backend, r.stdout[-3000:], r.stderr[-2000:]))
                continue
            result = read_result(os.path.join(outdir, "result.txt"))
            reference = read_wav(os.path.join(outdir, "reference.wav"))
            capture = ws.capture()
            rendered = int(result["rendered"])
            if result["ended"] == "1" and rendered != len(reference):
                failures.append("%s: played the whole song as %d frames, the export has %d"
                                % (backend, rendered, len(reference)))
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
        # Opening streams truncates the capture file, so the endpoint checks run on their own.
        r = ws.run([exe, "--gtest_filter=WinePlayback.EndpointChoiceAndDeviceList"],
                   env={"VL_CAPTURE_DIR": ws.workdir, "VL_CAPTURE_BACKEND": "endpoints"})
        if r.returncode != 0 or "FAILED" in r.stdout or "[  PASSED  ] 1 test" not in r.stdout:
            failures.append("endpoint checks failed:\n%s\n%s" % (r.stdout[-3000:], r.stderr[-2000:]))
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


def run_program(workdir, program, args):
    ws = WineSound(workdir)
    ws.__enter__()
    try:
        r = ws.run([program] + args, env={"VL_CAPTURE_DIR": ws.workdir})
    finally:
        ws.__exit__(None, None, None)
    sys.stdout.write(r.stdout)
    sys.stderr.write(r.stderr)
    print("captured %d frames into %s" % (len(ws.capture()), ws.capture_path))
    return 1 if r.returncode is None else r.returncode


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "playback":
        sys.exit(playback(sys.argv[2], sys.argv[3], sys.argv[4]))
    if len(sys.argv) >= 4 and sys.argv[1] == "run":
        sys.exit(run_program(sys.argv[2], sys.argv[3], sys.argv[4:]))
    print(__doc__)
    sys.exit(2)
