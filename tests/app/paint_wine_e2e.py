#!/usr/bin/python3
"""The real vorlune-tracker.exe under Wine on a private X server: at several
client sizes a screenshot of the client area must equal the frame the paint
road dumped (VL_FRAME_DUMP) stretched through its viewport: the margins exactly
palette colour 2, every pixel inside the colour of a canvas pixel under it.
The start-up screen comes first, its output button naming the output that
VLDESKTOP.CFG chooses (WASAPI, waveOut or ASIO, one per run), and Esc leaves
it for the pattern page. With
modern_ui in VLDESKTOP.CFG the hi-res skin paints: the screenshot must equal,
pixel for pixel, the skin's own picture that the dump carries, at the viewport
and canvas size the window size gives the skin (computed here from the rules:
cells min(20 or 8 x zoom, H / 50, W / 50) high, 5/8 of that wide).
The minimum client size is checked again by the test program at 144 DPI
(LogPixels of this script's prefix): without a window manager Wine hands no
minimum size to X, so the check drives SetWindowPos inside Windows.

usage: paint_wine_e2e.py TRACKER_EXE TEST_APP_EXE OUTDIR
"""
import os
import shutil
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_session import (CAPTION, Desktop, cells_text, check, finish, frame_mismatch, install,  # noqa: E402
                          mismatch_parts, need_tools, run_tool, still_frame, window_geometry)

EXE, TEST_EXE, OUT = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3])
need_tools("Xvfb", "xdotool", "xwininfo", "import", "wine", "wineserver")
START_TEXT = "F9 Load | F5 Play song | F6 Play pattern | F8 Stop"
# The start-up screen's texts on the centred 80 x 50 screen: (row, text).
STARTUP_TEXTS = ((26, "Sound Card Setup"), (32, "Continue"))
# The output button's label (row 28, from this column) for each backend VLDESKTOP.CFG chooses.
OUTPUT_BUTTONS = {"wasapi": (32, "WASAPI shared..."), "waveout": (35, "waveOut..."), "asio": (37, "ASIO...")}


def check_output_button(dump, backend, name):
    column, label = OUTPUT_BUTTONS[backend]
    shown = startup_row(dump, 28)[column - 1:column + len(label) + 1]
    check(shown == " " + label + " ", "%s: with %r chosen the output button reads %r (%r)" % (name, backend, label, shown))


def wait_window(name, process, timeout=60.0):
    return desktop.wait_window("^" + name + "$", process, timeout)


def geometry(window):
    return window_geometry(ENV, window)


def startup_row(dump, row):
    """A row of the start-up screen, which is centred on the canvas."""
    cols, rows = dump["canvas"][0] // 8, dump["canvas"][1] // 8
    left, top = (cols - 80) // 2, (rows - 50) // 2
    return cells_text(dump, top + row)[left:left + 80]


def hi_res_viewport(w, h, zoom, grow):
    """The hi-res skin's viewport (left, top, width, height) and canvas size."""
    c = min(8 * zoom if zoom else 20, h // 50, w // 50)
    if c <= 8:
        c, cw = 8, 5
    else:
        cw = 5 * c // 8 if 5 * c >= 48 else 5
    cols, rows = (max(80, w // cw), max(50, h // c)) if grow else (80, 50)
    width, height = cols * cw, rows * c
    return (int((w - width) / 2), int((h - height) / 2), width, height), (cols * 8, rows * 8)


def fit_viewport(w, h):
    """The plain skin's fitted 640 x 400 canvas, scaled by a whole number."""
    n = max(min(w // 640, h // 400), 1)
    return (int((w - 640 * n) / 2), int((h - 400 * n) / 2), 640 * n, 400 * n), (640, 400)


def key(window, name):
    xdotool("windowactivate", "--sync", window)
    xdotool("windowfocus", "--sync", window)
    xdotool("key", name)


def run_program(name, files=None):
    root = os.path.join(OUT, name)
    shutil.rmtree(root, ignore_errors=True)
    prog, work = os.path.join(root, "prog"), os.path.join(root, "work")
    os.makedirs(prog)
    os.makedirs(work)
    for file_name, text in (files or {}).items():  # beside the program, where VLDESKTOP.CFG is read
        with open(os.path.join(prog, file_name), "w") as f:
            f.write(text)
    program = install(EXE, prog)
    dump = os.path.join(root, "frame.bin")
    log = open(os.path.join(root, "wine.log"), "w")
    p = desktop.launch(program, cwd=work, log=log, env=dict(desktop.env, VL_FRAME_DUMP=dump))
    return p, dump, root


def settled_frame(window, dump_path, size, root, status=None, wanted=None):
    """Resizes the client and returns a screenshot with the dump of the same
    frame (one whose status row holds `status`, and for which `wanted` holds,
    when given)."""
    def ready(d):
        return (d["client"] == size and geometry(window)[2:] == size
                and (not status or status in cells_text(d, d["canvas"][1] // 8 - 1)) and (not wanted or wanted(d)))
    end = time.monotonic() + 60
    last = (None, None)
    while time.monotonic() < end:
        # Asked again while the window has another size: a window still being
        # shown under load can let a first request go.
        if geometry(window)[2:] != size:
            xdotool("windowsize", window, str(size[0]), str(size[1]))
        shot, dump = still_frame(ENV, window, dump_path, os.path.join(root, "shot.rgb"), ready, 5.0)
        if shot is not None and frame_mismatch(shot, dump) == 0:
            return shot, dump
        last = (shot, dump) if shot is not None else last
    return last


def kill(p):
    subprocess.run(["wineserver", "-k"], env=ENV, capture_output=True)
    try:
        p.wait(timeout=20)
    except subprocess.TimeoutExpired:
        p.kill()
    # The next program must not meet the server while it is still going down:
    # it would go down with it.
    subprocess.run(["wineserver", "-w"], env=ENV, capture_output=True, timeout=60)


def set_dpi(dpi):
    run_tool(["wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
              "/d", str(dpi), "/f"], 120.0, env=ENV, capture_output=True, stdin=subprocess.DEVNULL)
    run_tool(["wineserver", "-w"], 60.0, env=ENV, capture_output=True)


desktop = Desktop("2048x1200")
xdotool = desktop.xdotool
try:
    desktop.private_prefix(OUT)
    ENV = desktop.env
    p, dump_path, root = run_program("sizes")
    window = wait_window(CAPTION, p)
    if not check(window is not None, "the main window appears (program %s)" % p.poll()):
        with open(os.path.join(root, "wine.log"), errors="replace") as f:
            print("the program and Wine said:\n" + f.read()[-3000:])
    if window:
        # The start-up screen first, plain and fitted like every frame.
        shot, dump = settled_frame(window, dump_path, (640, 400), root,
                                   wanted=lambda d: STARTUP_TEXTS[0][1] in startup_row(d, STARTUP_TEXTS[0][0]))
        check(dump is not None, "start-up: the start-up screen is painted and dumped")
        if dump is not None:
            for row, text in STARTUP_TEXTS:
                check(text in startup_row(dump, row), "start-up: %r on row %d" % (text, row))
            check_output_button(dump, "wasapi", "start-up without VLDESKTOP.CFG")
            bad_margin, bad_image = mismatch_parts(shot, dump)
            check(bad_margin == 0 and bad_image == 0,
                  "start-up: the window shows the plain frame (%d, %d pixels differ)" % (bad_margin, bad_image))
        key(window, "Escape")
        for size in ((640, 400), (1300, 850), (1920, 1080)):
            label = "%dx%d" % size
            shot, dump = settled_frame(window, dump_path, size, root, START_TEXT)
            check(dump is not None, label + ": a frame of that size with the start text in the status line")
            if dump is None:
                continue
            check(dump["skin"] == 0 and dump["picture"] is None, label + ": the plain skin presents it")
            check(len(np.unique(dump["pixels"])) > 2, label + ": the canvas holds a page, not one colour")
            check(not any(STARTUP_TEXTS[0][1] in cells_text(dump, r) for r in range(dump["canvas"][1] // 8)),
                  label + ": Esc left the start-up screen")
            bad_margin, bad_image = mismatch_parts(shot, dump)
            check(bad_margin == 0, label + ": margins are palette colour 2 (%d pixels differ)" % bad_margin)
            check(bad_image == 0, label + ": the image is the canvas stretched (%d pixels differ)" % bad_image)
    kill(p)

    # modern_ui 1: the hi-res skin draws every frame itself at the window's
    # resolution; the window must be exactly the picture it dumped. Without the
    # adaptive layout its grid stays 80 x 50 cells, with it the grid grows.
    # Each run chooses another output, which the start-up screen's button names.
    for adaptive, backend in ((0, "waveout"), (1, "asio")):
        name = "modern_ui adaptive %d" % adaptive
        desktop_cfg = ('VLDESKTOP 8\n%d 0\n"" "" ""\n"%s" "" 0\noutput_protection 1\nautomation_enabled 0\n'
                       'modern_ui 1\n' % (adaptive, backend))
        p, dump_path, root = run_program("modern_ui_%d" % adaptive, {"VLDESKTOP.CFG": desktop_cfg})
        window = wait_window(CAPTION, p)
        check(window is not None, name + ": the main window appears")
        if not window:
            kill(p)
            continue
        # The start-up screen: the skin presents the fitted 640 x 400 canvas.
        size = (1300, 850)
        shot, dump = settled_frame(window, dump_path, size, root,
                                   wanted=lambda d: STARTUP_TEXTS[0][1] in startup_row(d, STARTUP_TEXTS[0][0]))
        check(dump is not None, name + ": the start-up screen is painted and dumped")
        if dump is not None:
            viewport, canvas = fit_viewport(*size)
            check(dump["viewport"] == viewport and dump["canvas"] == canvas,
                  name + ": start-up viewport %s, canvas %s" % (dump["viewport"], dump["canvas"]))
            check(dump["skin"] == 1 and dump["picture"] is not None, name + ": the hi-res skin presents the start-up screen")
            check_output_button(dump, backend, name)
            if dump["picture"] is not None:
                differ = int(np.count_nonzero(shot != dump["picture"]))
                check(differ == 0, name + ": start-up: the window is the skin's own frame (%d pixels differ)" % differ)
        key(window, "Escape")
        sizes = ((1300, 850), (1920, 1080)) if adaptive == 0 else ((1300, 850),)
        for size in sizes:
            label = "%s %dx%d" % ((name,) + size)
            shot, dump = settled_frame(window, dump_path, size, root, START_TEXT)
            check(dump is not None, label + ": a frame with the start text in the status line is dumped")
            if dump is None:
                continue
            viewport, canvas = hi_res_viewport(size[0], size[1], 0, adaptive == 1)
            check(dump["viewport"] == viewport and dump["canvas"] == canvas,
                  label + ": the skin's viewport %s and canvas %s (expected %s, %s)"
                  % (dump["viewport"], dump["canvas"], viewport, canvas))
            check(dump["skin"] == 1 and dump["picture"] is not None, label + ": the hi-res skin presents it")
            if dump["picture"] is None:
                continue
            differ = int(np.count_nonzero(shot != dump["picture"]))
            check(differ == 0, label + ": the window is the skin's own frame (%d pixels differ)" % differ)
            # The skin redraws at window resolution: not the canvas stretched.
            bad_margin, bad_image = mismatch_parts(shot, dump)
            check(bad_margin + bad_image > 1000,
                  label + ": the picture is drawn by the skin, not stretched (%d pixels differ from that)"
                  % (bad_margin + bad_image))
            check(not any("Hi-res skin" in cells_text(dump, r) for r in range(dump["canvas"][1] // 8)),
                  label + ": no message about the skin on the screen")
        kill(p)

    set_dpi(144)
    r = subprocess.run(["wine", TEST_EXE, "--gtest_filter=PaintRoad.WindowCannot*"], env=dict(ENV, VL_EXPECT_DPI="144"),
                       capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=300)
    check(r.returncode == 0 and "[  PASSED  ] 1 test" in r.stdout,
          "144 DPI: the window cannot be made smaller than a 640 x 400 client")
    if r.returncode != 0:
        print(r.stdout[-2000:])
finally:
    desktop.close()

finish()
