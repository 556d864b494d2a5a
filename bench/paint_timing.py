#!/usr/bin/python3
"""Launch to first painted frame of the real program under Wine on a warm
prefix: a persistent wineserver (`wineserver -p`) and one run beforehand, then
RUNS launches, each timed from the start of `wine` until the paint road has
written its first frame dump (VL_FRAME_DUMP). Prints every time, the median and
the worst, and fails when the worst is above LIMIT seconds (2 s).

Then the paint road's cost per frame at a 1,920 x 1,080 client, for the plain
skin and with modern_ui 1: Wine's relay channel, limited to GetSystemMenu (the
first call of a paint, in its resize step), BeginPaint and EndPaint, stamps each
paint; note keys on the pattern page (each repaints) give the frames. Reported: refresh + render
(GetSystemMenu to BeginPaint), present (BeginPaint to the return of EndPaint)
and the whole road, mean and worst over the frames, at Wine's 1 ms resolution.

usage: paint_timing.py TRACKER_EXE OUTDIR [RUNS] [LIMIT]
"""
import re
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


def paint_costs(env, work, label, desktop=None):
    """Mean and worst cost of the road's parts over key-driven repaints."""
    prog = os.path.join(OUT, "prog")
    cfg = os.path.join(prog, "VLDESKTOP.CFG")
    if desktop:
        with open(cfg, "w") as f:
            f.write(desktop)
    elif os.path.exists(cfg):
        os.remove(cfg)
    log_path = os.path.join(OUT, "relay-%s.log" % label)
    log = open(log_path, "w")
    p = subprocess.Popen(["wine", os.path.join(prog, "vorlune-tracker.exe")], cwd=work,
                         env=dict(env, WINEDEBUG="+timestamp,+relay"), stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    window = None
    for _ in range(120):
        ids = subprocess.run(["xdotool", "search", "--name", "^Vorlune Dirurez Ferrow Vodi$"], env=env,
                             capture_output=True, text=True).stdout.split()
        if ids:
            window = ids[0]
            break
        time.sleep(0.25)
    if window is None:
        raise SystemExit("no window for the paint timing")
    subprocess.run(["xdotool", "windowsize", window, "1920", "1080"], env=env)
    time.sleep(1.5)
    # Esc leaves the start-up screen for the pattern page (laid out for the
    # whole client); each note key then writes a cell and repaints.
    subprocess.run(["xdotool", "key", "--window", window, "Escape"], env=env)
    time.sleep(1.5)
    log.flush()
    start = os.path.getsize(log_path)
    subprocess.run(["xdotool", "key", "--window", window, "--delay", "80"] + ["q", "w", "e", "r"] * 15, env=env)
    time.sleep(1)
    subprocess.run(["wine", "taskkill", "/f", "/im", "vorlune-tracker.exe"], env=env, capture_output=True,
                   stdin=subprocess.DEVNULL)
    p.wait()
    log.close()
    with open(log_path, errors="replace") as f:
        f.seek(start)
        lines = f.read().splitlines()
    stamp = re.compile(r"^(\d+\.\d+):\w+:(Call|Ret) +user32\.(\w+)\(")
    frames, menu, begin = [], None, None
    for line in lines:
        m = stamp.match(line)
        if not m:
            continue
        t, kind, name = float(m.group(1)), m.group(2), m.group(3)
        if name == "GetSystemMenu" and kind == "Call":
            menu = t
        elif name == "BeginPaint" and kind == "Call":
            begin = t
        elif name == "EndPaint" and kind == "Ret" and menu is not None and begin is not None:
            frames.append((begin - menu, t - begin, t - menu))
            menu = begin = None
    if not frames:
        raise SystemExit("no paints were stamped for " + label)
    for i, part in enumerate(("refresh + render", "present", "whole road")):
        values = [f[i] * 1000 for f in frames]
        print("%s, %s: mean %.2f ms, worst %.2f ms over %d frames" % (label, part, statistics.mean(values),
                                                                    max(values), len(values)))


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
    subprocess.run(["wine", "reg", "add", "HKCU\\Software\\Wine\\Debug", "/v", "RelayInclude", "/t", "REG_SZ", "/d",
                    "user32.GetSystemMenu;user32.BeginPaint;user32.EndPaint", "/f"], env=env, capture_output=True,
                   stdin=subprocess.DEVNULL)
    paint_costs(env, work, "plain skin 1920x1080")
    paint_costs(env, work, "hi-res skin (modern_ui 1) 1920x1080",
                'VLDESKTOP 8\n1 0\n"" "" ""\n"waveout" "" 0\noutput_protection 1\nautomation_enabled 0\nmodern_ui 1\n')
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
