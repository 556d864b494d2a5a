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
    backend_wine_capture.py verdicts                              (the rerun decision on made-up runs)
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import wave

import numpy as np

from wine_prefix import make_prefix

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
        make_prefix(self.env())
        # ALSA for the sound, and no debugger on crashes: a crashing test child must simply end.
        settings = os.path.join(self.workdir, "settings.reg")
        with open(settings, "w") as f:
            f.write("REGEDIT4\n\n"
                    "[HKEY_CURRENT_USER\\Software\\Wine\\Drivers]\n\"Audio\"=\"alsa\"\n\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug]\n"
                    "\"Debugger\"=\"vl-no-debugger.exe\"\n\n"
                    "[HKEY_CURRENT_USER\\Software\\Wine\\WineDbg]\n\"ShowCrashDialog\"=dword:00000000\n")
        r = self._wine(["wine", "reg", "import", "settings.reg"], cwd=self.workdir)
        if r.returncode != 0:
            raise RuntimeError("wine reg import failed: %s %s" % (r.stdout, r.stderr))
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
        # 9009 is cmd's "cannot start it": on a loaded machine a program that has just crashed
        # may still hold its file while Wine tears it down. Start again once it has let go.
        deadline = time.monotonic() + timeout
        while True:
            r = self.run(["cmd", "/c", "vl-run.bat"], env, max(1, deadline - time.monotonic()), cwd=folder)
            m = re.search(r"VL_EXIT=(-?\d+)", r.stdout)
            if r.returncode is None or not m:
                return None, r
            code = int(m.group(1)) & 0xFFFFFFFF
            if code != 9009 or time.monotonic() > deadline:
                return code, r
            print("%s could not start yet (cmd: 9009); starting it again" % os.path.basename(program))
            time.sleep(0.2)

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


def walk_with_gaps(capture, reference, length):
    """Walks the capture against the first `length` frames of the reference
    from the start offset (the capture may begin with the device's own
    silence), taking every capture frame that is the next reference frame and
    passing over silent frames that are not: the silence a late feeder leaves
    in the device, which plays nothing rather than anything else. Returns a
    dict: `offset` (capture frame of reference frame 0), `gaps` (capture
    frame, silent frames) of each inserted run, `found` (reference frames
    found in order), `at` (capture frame of each found one) and `differs`
    ((capture frame, reference frame) of the first capture frame that is
    neither, or None); None when either holds no sound."""
    ref = reference[:length]
    c0, r0 = first_sound(capture), first_sound(ref)
    if c0 is None or r0 is None or c0 < r0:
        return None
    offset = c0 - r0
    cap = np.ascontiguousarray(capture[offset:]).view(np.uint32).ravel().tolist()
    want = np.ascontiguousarray(ref).view(np.uint32).ravel().tolist()
    at, gaps = [], []
    i = j = 0
    differs = None
    # Greedy is exact here: a capture frame equal to the next reference frame
    # can always be taken as that frame; only silent frames may be extra.
    while j < len(want) and i < len(cap):
        if cap[i] == want[j]:
            at.append(offset + i)
            i += 1
            j += 1
        elif cap[i] == 0:
            start = i
            while i < len(cap) and cap[i] == 0:
                i += 1
            gaps.append((offset + start, i - start))
        else:
            differs = (offset + i, j)
            break
    return dict(offset=offset, gaps=gaps, found=j, at=at, differs=differs)


def gaps_text(walk):
    """Which case a walk found: "exact", or the inserted silence."""
    if not walk["gaps"]:
        return "exact"
    return "%d gaps of inserted silence, %d frames" % (len(walk["gaps"]), sum(n for _, n in walk["gaps"]))


def match_with_gaps(capture, reference, length):
    """(inserted silent frames, reference frames found) when the capture after
    the start offset is the reference with nothing but silent frames
    inserted, or None when some frame differs."""
    walk = walk_with_gaps(capture, reference, length)
    if walk is None or walk["differs"] is not None:
        return None
    return sum(n for _, n in walk["gaps"]), walk["found"]


def stopped_with_fade(capture, reference, walk):
    """Whether the capture from the walk's first difference on is how a stop
    ends the song: the stop's fade over the reference from one frame k (at
    most a fade's length before that difference, since the fade's first
    frames can equal the song), silent frames allowed in between as before,
    then only silence; the capture may end inside the fade (the device's last
    period need not reach the file). Returns k, or None."""
    from host_pcm_check import faded
    i, j = walk["differs"]
    cap = np.ascontiguousarray(capture).view(np.uint32).ravel()
    frames = cap.tolist()
    for k in range(j, max(j - 882, 0) - 1, -1):
        start = walk["at"][k - 1] + 1 if k > 0 else walk["offset"]
        want = np.zeros((882, 2), np.int16)
        part = reference[k:k + 882]
        want[:len(part)] = faded(part).astype(np.int16)
        want = want.view(np.uint32).ravel().tolist()
        p, t = start, 0
        while t < len(want) and p < len(frames):
            if frames[p] == want[t]:
                t += 1
            elif frames[p] != 0:
                break
            p += 1
        else:
            if not np.any(cap[p:]):
                return k
    return None


def judge_stopped_playback(capture, reference, minimum, block=1):
    """Judges a capture of the song played from its start and stopped (with
    the stop's fade, which begins on a device block of `block` frames)
    against its rendering: every frame must be the reference's in order,
    with only runs of inserted silence between them, for `minimum` frames or
    more, followed by the fade and silence. Returns (ok, what was found)."""
    walk = walk_with_gaps(capture, reference, len(reference))
    if walk is None:
        return False, "no sound in the capture"
    case = gaps_text(walk)
    if walk["found"] < minimum:
        tail = "" if walk["differs"] is None else ", then capture frame %d differs from export frame %d" % walk["differs"]
        return False, "only %d of the reference's frames in order (%s)%s" % (walk["found"], case, tail)
    if walk["differs"] is None:
        return True, "%s; %d frames of the reference, no fade heard" % (case, walk["found"])
    k = stopped_with_fade(capture, reference, walk)
    if k is None or k % block:
        return False, ("%d frames of the reference in order (%s), then capture frame %d differs from its frame %d "
                       "and is not the stop's fade on a block" % ((walk["found"], case) + walk["differs"]))
    return True, "%s; %d frames of the reference, then the stop's fade from its frame %d" % (case, k, k)


def printed_pass(r, tests=None):
    """Whether a test program's output has its pass line (for `tests` tests)
    and no failure, and the program ended."""
    line = "[  PASSED  ] %d test" % tests if tests else "[  PASSED  ]"
    return line in r.stdout and "FAILED" not in r.stdout and r.returncode is not None


def run_verdict(runs):
    """What the runs of one test program so far decide: "pass", "again" or
    "fail". Each run is (printed its pass line, exit status).

    After waveOut was used, the Wine process now and then dies of SIGSEGV while
    it exits, its pass line printed; seen only under load and never reproduced
    alone, so whether Wine or the program's own teardown crashes is not known.
    Such a run is run once more: a clean second run passes, a second crash (or
    any other failure) fails."""
    passed, status = runs[-1]
    if passed and status == 0:
        return "pass"
    if passed and status == -signal.SIGSEGV and len(runs) == 1:
        return "again"
    return "fail"


def run_test_program(ws, args, env, tests=None):
    """Runs a test program through WineSound until `run_verdict` decides.
    Returns (passed, the output of every run for a failure message)."""
    results = []
    while True:
        r = ws.run(args, env=env)
        results.append(r)
        verdict = run_verdict([(printed_pass(x, tests), x.returncode) for x in results])
        if verdict != "again":
            break
        print("NOTE: the program passed, then its Wine process died of SIGSEGV while exiting; running it again")
    report = "\n".join("run %d, exit status %r:\n%s\n%s" % (i + 1, x.returncode, x.stdout[-3000:], x.stderr[-2000:])
                       for i, x in enumerate(results))
    return verdict == "pass", report


def check_run_verdicts():
    """The decision on made-up runs: (runs so far, verdict)."""
    segv = -signal.SIGSEGV
    table = [
        ([(True, 0)], "pass"),
        ([(True, segv)], "again"),
        ([(True, segv), (True, 0)], "pass"),
        ([(True, segv), (True, segv)], "fail"),
        ([(True, segv), (False, 1)], "fail"),
        ([(False, 0)], "fail"),
        ([(False, segv)], "fail"),
        ([(True, 1)], "fail"),
        ([(True, -signal.SIGABRT)], "fail"),
    ]
    wrong = [(runs, want, run_verdict(runs)) for runs, want in table if run_verdict(runs) != want]
    for runs, want, got in wrong:
        print("FAIL runs %s: %s, expected %s" % (runs, got, want))
    print("%d passed, %d failed" % (len(table) - len(wrong), len(wrong)))
    return 1 if wrong else 0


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
            passed, report = run_test_program(
                ws, [exe, "--gtest_filter=WinePlayback.PlaysIntoTheCapture"],
                {"VL_CAPTURE_DIR": outdir, "VL_CAPTURE_BACKEND": backend, "VL_CAPTURE_MODULE": module,
                 "VL_CAPTURE_SECONDS": str(seconds)})
            if not passed:
                failures.append("%s: the program failed:\n%s" % (backend, report))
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
    if len(sys.argv) == 2 and sys.argv[1] == "verdicts":
        sys.exit(check_run_verdicts())
    print(__doc__)
    sys.exit(2)
