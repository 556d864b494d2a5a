#!/usr/bin/python3
"""Key-press-to-repaint time of the real program under Wine on a private X
server: a note key is pressed through XTEST and the window's pixels are
read back until they change. Reports median and worst, idle and while a
pattern plays (sound goes through Wine's ALSA driver into a file). While a
pattern plays its own repaints also change pixels, so that figure is a lower
bound.

usage: keyboard_road_latency.py TRACKER_EXE OUTDIR [PRESSES]
Needs python3-xlib (run with /usr/bin/python3)."""
import os
import statistics
import subprocess
import sys
import time

from Xlib import X, display as xdisplay

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_session import Desktop, install, poll, screen_shows  # noqa: E402

EXE, OUT = sys.argv[1], os.path.abspath(sys.argv[2])
PRESSES = int(sys.argv[3]) if len(sys.argv) > 3 else 40


def press(name):
    # xdotool's key (XTEST with its own pacing) is what Wine reliably takes;
    # the time to start it is measured apart and taken off.
    subprocess.run(["xdotool", "key", name], env=ENV, capture_output=True)


def spawn_cost():
    costs = []
    for _ in range(10):
        start = time.perf_counter()
        subprocess.run(["xdotool", "getactivewindow"], env=ENV, capture_output=True)
        costs.append((time.perf_counter() - start) * 1000.0)
    return statistics.median(costs)


def measure(d, window, label):
    geometry = window.get_geometry()
    w, h = geometry.width, geometry.height
    origin = window.translate_coords(d.screen().root, 0, 0)
    root = d.screen().root
    x0, y0 = -origin.x, -origin.y

    def pixels():  # the screen's pixels over the window, as shown
        return root.get_image(x0, y0, w, h, X.ZPixmap, 0xFFFFFFFF).data

    times = []
    overhead = spawn_cost()
    for i in range(PRESSES):
        xdotool("windowfocus", "--sync", WID)
        # Taps 150 ms apart at the least, as a person's: the figure is a single
        # press's, not that of a burst queued behind the one before.
        time.sleep(0.15)
        before = pixels()
        start = time.perf_counter()
        press("q" if i % 2 == 0 else "w")  # note keys: each writes a cell
        while True:
            if pixels() != before:
                times.append((time.perf_counter() - start) * 1000.0 - overhead)
                break
            if time.perf_counter() - start > 2.0:
                times.append(float("inf"))
                break
    finite = [t for t in times if t != float("inf")]
    missed = len(times) - len(finite)
    if finite:
        print("%s: %d presses, median %.1f ms, worst %.1f ms (after taking off %.1f ms to start the key tool)%s" %
              (label, len(times), statistics.median(finite), max(finite), overhead,
               (", %d without a repaint within 2 s" % missed) if missed else ""), flush=True)
    else:
        print("%s: no repaint seen" % label, flush=True)


desktop = Desktop("1400x1000")
xdotool, disp = desktop.xdotool, desktop.display
process = None
try:
    # Sound goes through Wine's ALSA driver into a file, so that a pattern can play without a sound card.
    desktop.wine_sound(OUT)
    ENV = desktop.env
    prog = os.path.join(OUT, "prog")
    dump = os.path.join(OUT, "frame.bin")
    process = desktop.launch(install(EXE, prog), cwd=prog, env=dict(ENV, VL_FRAME_DUMP=dump))
    wid = WID = desktop.main_window(process, dump=dump)
    press("Escape")  # leave the start-up screen for the pattern page
    screen_shows(dump, "Pattern Editor (F2)", 30.0)
    d = xdisplay.Display(disp)
    window = d.create_resource_object("window", int(wid))
    measure(d, window, "idle")
    press("F6")  # play the pattern
    capture = os.path.join(OUT, "capture.raw")  # where the ALSA file set-up sends the sound

    def playing_or_refused():
        refused = xdotool("search", "--name", "^Playback unavailable$")
        return refused or (os.path.exists(capture) and os.path.getsize(capture) > 0 and ["playing"])
    box = poll("the pattern to play (sound in the ALSA file) or the Playback unavailable box", playing_or_refused,
               bool, 30.0)
    box = box if box != ["playing"] else None
    if box:
        print("while playing: no audio device under this Wine (\"Playback unavailable\")", flush=True)
    else:
        xdotool("windowactivate", "--sync", wid)
        measure(d, window, "while a pattern plays")
finally:
    desktop.close(process)
