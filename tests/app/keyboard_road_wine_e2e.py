#!/usr/bin/python3
"""Real key presses and clicks into the real vorlune-tracker.exe under Wine on
a private X server (xdotool), judged from screenshots of the window: Esc
and Enter leave the start-up screen (other keys do nothing there), a note
key writes its cell, Alt+F4 mutes channel 4 (twice: back as it was) and
closes nothing, F8 reports in the status line, a click on the pattern rows
reports that the pattern mouse comes later.

usage: keyboard_road_wine_e2e.py TRACKER_EXE OUTDIR"""
import os
import shutil
import subprocess
import sys
import time

EXE, OUT = sys.argv[1], os.path.abspath(sys.argv[2])
for tool in ("Xvfb", "xdotool", "import", "compare", "wine", "wineserver"):
    if not shutil.which(tool):
        raise SystemExit("missing tool: " + tool)
CAPTION = "Vorlune Dirurez Ferrow Vodi"
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def start_x():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1400x1000x24", "-nolisten", "tcp"],
                            pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_fd, 16)
        if not chunk:
            raise SystemExit("Xvfb did not start")
        number += chunk
    os.close(read_fd)
    return xvfb, ":" + number.decode().strip()


def xdotool(*args):
    r = subprocess.run(["xdotool", *args], env=ENV, capture_output=True, text=True)
    return r.stdout.split()


def shot(name):
    path = os.path.join(OUT, name + ".png")
    subprocess.run(["import", "-window", WINDOW, path], env=ENV, check=True, capture_output=True)
    return path


def differ(a, b):
    r = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], env=ENV, capture_output=True, text=True)
    try:
        return int(float(r.stderr.split()[0]))
    except (ValueError, IndexError):
        return -1


def key(*keys, wait=0.8):
    xdotool("windowfocus", "--sync", WINDOW)
    xdotool("key", *keys)
    time.sleep(wait)


shutil.rmtree(OUT, ignore_errors=True)
os.makedirs(OUT)
xvfb, display = start_x()
ENV = dict(os.environ, DISPLAY=display, WINEPREFIX=os.path.join(OUT, "prefix"), HOME=os.path.join(OUT, "home"),
           WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
os.makedirs(ENV["HOME"])
process = None
try:
    subprocess.run(["wine", "cmd.exe", "/c", "exit"], env=ENV, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=300)
    prog = os.path.join(OUT, "prog")
    os.makedirs(prog)
    shutil.copy(EXE, os.path.join(prog, "vorlune-tracker.exe"))

    def launch():
        return subprocess.Popen(["wine", os.path.join(prog, "vorlune-tracker.exe")], cwd=prog, env=ENV,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def wait_window():
        found = None
        end = time.time() + 60
        while time.time() < end and not found:
            ids = xdotool("search", "--name", "^" + CAPTION + "$")
            found = ids[0] if ids else None
            time.sleep(0.25)
        if not found:
            raise SystemExit("the main window did not appear")
        time.sleep(2.0)
        xdotool("windowactivate", "--sync", found)
        return found

    process = launch()
    WINDOW = wait_window()
    startup = shot("startup")
    key("a")
    check(differ(startup, shot("startup_a")) == 0, "the start-up screen swallows other keys")
    key("Escape")
    start = shot("start")
    check(differ(startup, start) > 5000, "Esc leaves the start-up screen to the pattern page")

    key("q")
    note = shot("note")
    check(differ(start, note) > 100, "a note key changes the pattern page")

    key("alt+F4")
    muted = shot("muted")
    check(process.poll() is None, "Alt+F4 closes nothing")
    check(differ(note, muted) > 20, "Alt+F4 changes channel 4's header")
    key("alt+F4")
    unmuted = shot("unmuted")
    check(differ(note, unmuted) < differ(note, muted), "a second Alt+F4 unmutes it again")

    key("F8")
    stopped = shot("stopped")
    check(differ(unmuted, stopped) > 20, "F8 writes its status")

    xdotool("mousemove", "--window", WINDOW, "--sync", "400", "500")
    xdotool("mousemove_relative", "--sync", "1", "1")
    time.sleep(0.5)
    base = shot("wheel_base")
    xdotool("click", "1")
    time.sleep(0.8)
    clicked = shot("clicked")
    check(differ(base, clicked) > 20, "a click on the pattern rows reports that the pattern mouse comes later")

    # Enter on "Continue" leaves the start-up screen to Load Module.
    process.kill()
    process.wait()
    process = launch()
    WINDOW = wait_window()
    startup = shot("startup2")
    key("Return")
    check(differ(startup, shot("load_module")) > 5000, "Enter leaves the start-up screen to Load Module")
finally:
    if process and process.poll() is None:
        process.kill()
    subprocess.run(["wineserver", "-k"], env=ENV, capture_output=True)
    xvfb.terminate()
    xvfb.wait()

if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
print("all checks passed")
