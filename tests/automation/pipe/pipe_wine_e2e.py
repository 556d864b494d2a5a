#!/usr/bin/python3
"""The automation pipe under Wine: the test host (the real server on a pipe
name of its own, with short limits) driven by the small client, its load
test, and the real program, whose automation starts no pipe.

usage: pipe_wine_e2e.py PIPE_HOST_EXE PIPE_CLIENT_EXE TRACKER_EXE OUTDIR
"""
import os
import subprocess
import sys
import time
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "app"))
from wine_session import Desktop, check, finish, fresh_folder, install, need_tools, poll, wait_exit  # noqa: E402

HOST, CLIENT, TRACKER, OUT = sys.argv[1], sys.argv[2], sys.argv[3], os.path.abspath(sys.argv[4])
need_tools("Xvfb", "xdotool", "wine", "wineserver")
PIPE = r"\\.\pipe\vl-test-pipe-e2e"
LOAD_CLIENTS, LOAD_STEPS = 3, 150

fresh_folder(OUT)
desktop = Desktop()
host = tracker = None


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def run_client(*arguments, timeout=300):
    """Runs the client to its end; its lines are echoed; (exit code, output)."""
    r = subprocess.run(["wine", CLIENT, *arguments], env=desktop.env, stdin=subprocess.DEVNULL,
                       capture_output=True, text=True, timeout=timeout)
    for line in r.stdout.splitlines():
        print("  client: " + line, flush=True)
    return r.returncode, r.stdout


def start_host():
    log = open(os.path.join(OUT, "host.log"), "w")
    process = subprocess.Popen(["wine", HOST, PIPE, "400", "3000"], env=desktop.env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=log, text=True)
    line = process.stdout.readline().strip()  # "ready <pid>" once the server runs
    return process, line


try:
    desktop.private_prefix(os.path.join(OUT, "wine"))
    host, ready = start_host()
    if not check(ready.startswith("ready "), "the test host's server runs (%r)" % ready):
        raise SystemExit(1)

    scratch = fresh_folder(os.path.join(OUT, "scratch"))
    code, out = run_client(PIPE, "checks", windows_path(scratch))
    check(code == 0, "the client's checks against the host pass (exit %s)" % code)
    frames = [line.split()[2] for line in out.splitlines() if line.startswith("render frames ")]
    wav = os.path.join(scratch, "render.wav")
    if check(os.path.exists(wav) and frames, "the render left its WAV file"):
        with wave.open(wav) as w:
            check((w.getnchannels(), w.getsampwidth(), w.getframerate()) == (2, 2, 44100),
                  "the render is 16-bit stereo at 44,100 Hz")
            check(w.getnframes() == int(frames[0]) and w.getnframes() > 0,
                  "its %d frames are the frames render.status reported (%s)" % (w.getnframes(), frames[0]))

    started = time.monotonic()
    for seed in range(1, LOAD_CLIENTS + 1):
        code, _ = run_client(PIPE, "load", str(seed), str(LOAD_STEPS))
        check(code == 0, "load client %d: every request answered once, in order (exit %s)" % (seed, code))
    code, _ = run_client(PIPE, "final", str(LOAD_STEPS), *[str(s) for s in range(1, LOAD_CLIENTS + 1)])
    check(code == 0, "the final pattern equals the edits sent")
    print("load: %d clients x %d bursts of 5 requests in %.1f s" % (LOAD_CLIENTS, LOAD_STEPS,
                                                                    time.monotonic() - started), flush=True)
    check(wait_exit(host, 30.0) == 0, "the host ends on its quit request")
finally:
    if host is not None and host.poll() is None:
        host.kill()
    desktop.close()
finish()
