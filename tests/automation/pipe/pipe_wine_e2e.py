#!/usr/bin/python3
"""The automation pipe under Wine: the test host (the real server on a pipe
name of its own, with short limits) driven by the small client, its load
test, and the real program, whose automation starts no pipe.

usage: pipe_wine_e2e.py PIPE_HOST_EXE PIPE_CLIENT_EXE TRACKER_EXE OUTDIR
"""
import os
import re
import subprocess
import sys
import time
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "app"))
from wine_session import (Desktop, check, dump_lines, finish, frame_or_none, fresh_folder, install,  # noqa: E402
                          need_tools, poll, shows, wait_exit, wait_screen)
import config_formats  # noqa: E402

HOST, CLIENT, TRACKER, OUT = sys.argv[1], sys.argv[2], sys.argv[3], os.path.abspath(sys.argv[4])
need_tools("Xvfb", "xdotool", "wine", "wineserver")
PIPE = r"\\.\pipe\vl-test-pipe-e2e"
LOAD_CLIENTS, LOAD_STEPS = 3, 150

fresh_folder(OUT)
desktop = Desktop()
host = tracker = None


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def screen_text(frame):
    """The dumped screen's lines, the machine's free and used memory figures
    (which move by themselves) blanked."""
    return [re.sub(r"(Free RAM|VL RAM) +\d+", r"\1 #", line) for line in dump_lines(frame)]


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

    # The real program with automation enabled: it builds the dispatcher but
    # starts no pipe, and the queue's message alone changes nothing.
    prog = fresh_folder(os.path.join(OUT, "prog"))
    program = install(TRACKER, prog)
    with open(os.path.join(prog, "VLDESKTOP.CFG"), "w", encoding="latin-1") as f:
        f.write(config_formats.desktop_write(dict(config_formats.DESKTOP_DEFAULTS, automation_enabled=True)))
    dump_path = os.path.join(OUT, "frame.bin")
    desktop.env["VL_FRAME_DUMP"] = dump_path
    tracker = desktop.launch(program, cwd=prog, log=open(os.path.join(OUT, "tracker.log"), "w"))
    window = desktop.main_window(tracker, "^Vorlune Dirurez", dump=dump_path)
    desktop.key(window, "Escape")
    check(wait_screen(dump_path, lambda d: shows(dump_lines(d), "Pattern Editor"), "the pattern page", 30.0)
          is not None, "Esc leaves the start-up screen for the pattern page")
    before = frame_or_none(dump_path)
    stamp = os.stat(dump_path).st_mtime_ns
    code, _ = run_client("-", "tracker")
    check(code == 0, "no pipe answers at the program's default name, and WM_APP+0x2A is posted")
    # The message is answered with a repaint: wait for the next frame (a
    # program that paints nothing new leaves the old one, which is the same).
    poll("a frame dumped after the message", lambda: os.stat(dump_path).st_mtime_ns != stamp, timeout=10.0)
    after = frame_or_none(dump_path)
    same = before is not None and after is not None and screen_text(after) == screen_text(before)
    if not same:
        for name, frame in (("before", before), ("after", after)):
            with open(os.path.join(OUT, "screen-%s.txt" % name), "w") as f:
                f.write("\n".join(screen_text(frame)) if frame is not None else "no frame")
    check(same, "the frame dump stays the same after WM_APP+0x2A (the machine's memory figures aside)")
    desktop.key(window, "ctrl+q")
    check(wait_screen(dump_path, lambda d: shows(dump_lines(d), "Exit Vorlune Dirurez?"), "the exit question",
                      30.0) is not None, "Ctrl+Q asks to exit")
    desktop.key(window, "Return")
    check(wait_exit(tracker, 60.0) == 0, "Enter ends the program with exit code 0")
finally:
    for process in (host, tracker):
        if process is not None and process.poll() is None:
            process.kill()
    desktop.close()
finish()
