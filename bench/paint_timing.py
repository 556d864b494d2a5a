#!/usr/bin/python3
"""Launch to first painted frame of the real program under Wine on a warm
prefix: a persistent wineserver (`wineserver -p`) and one run beforehand, then
RUNS launches, each timed from the start of `wine` until the paint road has
written its first frame dump (VL_FRAME_DUMP). Prints every time, the median and
the worst, and fails when the worst is above LIMIT seconds (2 s).

What each frame costs, page by page and view by view while a song plays, is
bench/view_timing.py's.

usage: paint_timing.py TRACKER_EXE OUTDIR [RUNS] [LIMIT]
"""
import os
import shutil
import statistics
import subprocess
import sys
import time

EXE, OUT = sys.argv[1], os.path.abspath(sys.argv[2])
RUNS = int(sys.argv[3]) if len(sys.argv) > 3 else 7
LIMIT = float(sys.argv[4]) if len(sys.argv) > 4 else 2.0
for tool in ("Xvfb", "wine", "wineserver"):
    if not shutil.which(tool):
        raise SystemExit("missing tool: " + tool)


def start_x():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1400x1000x24", "-nolisten", "tcp"],
                            pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        number += os.read(read_fd, 16)
    os.close(read_fd)
    return xvfb, ":" + number.decode().strip()


def launch(env, work, dump):
    if os.path.exists(dump):
        os.remove(dump)
    begin = time.perf_counter()
    p = subprocess.Popen(["wine", os.path.join(OUT, "prog", "vorlune-tracker.exe")], cwd=work,
                         env=dict(env, VL_FRAME_DUMP=dump), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    took = None
    while time.perf_counter() - begin < 30:
        if os.path.exists(dump):
            took = time.perf_counter() - begin
            break
        time.sleep(0.002)
    p.kill()  # only the wine launcher; the program is ended through the server below
    subprocess.run(["wine", "taskkill", "/f", "/im", "vorlune-tracker.exe"], env=env, capture_output=True,
                   stdin=subprocess.DEVNULL)
    p.wait()
    time.sleep(0.5)
    return took


shutil.rmtree(OUT, ignore_errors=True)
os.makedirs(os.path.join(OUT, "prog"))
work = os.path.join(OUT, "work")
os.makedirs(work)
shutil.copy(EXE, os.path.join(OUT, "prog", "vorlune-tracker.exe"))
xvfb, display = start_x()
env = dict(os.environ, DISPLAY=display, WINEPREFIX=os.path.join(OUT, "prefix"), HOME=os.path.join(OUT, "home"),
           WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
os.makedirs(env["HOME"], exist_ok=True)
server = None
try:
    subprocess.run(["wine", "cmd.exe", "/c", "exit"], env=env, capture_output=True, stdin=subprocess.DEVNULL,
                   timeout=300)
    server = subprocess.Popen(["wineserver", "-p", "-f"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    # A fresh dump name per launch: a program still closing cannot answer for the next.
    launch(env, work, os.path.join(OUT, "frame-warm.bin"))  # warms the prefix's caches
    times = [launch(env, work, os.path.join(OUT, "frame-%d.bin" % i)) for i in range(RUNS)]
finally:
    subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
    if server:
        server.wait()
    xvfb.terminate()
    xvfb.wait()

if any(t is None for t in times):
    raise SystemExit("a launch painted no frame within 30 s")
print("launch to first frame (s): " + " ".join("%.3f" % t for t in times))
print("median %.3f s, worst %.3f s, limit %.1f s" % (statistics.median(times), max(times), LIMIT))
sys.exit(0 if max(times) <= LIMIT else 1)
