#!/usr/bin/python3
"""The real vorlune-tracker.exe under Wine on a private X server: at several
client sizes a screenshot of the client area must equal the frame the paint
road dumped (VL_FRAME_DUMP) stretched through its viewport: the margins exactly
palette colour 2, every pixel inside the colour of a canvas pixel under it.
The minimum client size is checked again by the test program at 144 DPI
(LogPixels of this script's prefix): without a window manager Wine hands no
minimum size to X, so the check drives SetWindowPos inside Windows.

usage: paint_wine_e2e.py TRACKER_EXE TEST_APP_EXE OUTDIR
"""
import os
import shutil
import struct
import subprocess
import sys
import time

import numpy as np

EXE, TEST_EXE, OUT = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3])
for tool in ("Xvfb", "xdotool", "xwininfo", "import", "wine", "wineserver"):
    if not shutil.which(tool):
        raise SystemExit("missing tool: " + tool + " (packages xvfb, xdotool, x11-utils, imagemagick, wine)")
CAPTION = "Vorlune Dirurez Ferrow Vodi"
START_TEXT = "F9 Load | F5 Play song | F6 Play pattern | F8 Stop"
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def start_x():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "2048x1200x24", "-nolisten", "tcp"],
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
    return subprocess.run(["xdotool", *args], env=ENV, capture_output=True, text=True).stdout.split()


def wait_window(name, process, timeout=60.0):
    end = time.time() + timeout
    while time.time() < end:
        ids = xdotool("search", "--name", "^" + name + "$")
        if ids:
            return ids[0]
        if process.poll() is not None:
            return None
        time.sleep(0.25)
    return None


def geometry(window):
    out = subprocess.run(["xwininfo", "-id", window], env=ENV, capture_output=True, text=True).stdout
    values = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
            int(values["Width"]), int(values["Height"]))


def read_dump(path):
    """The frame dump: header, canvas pixels (0x00RRGGBB) and cells."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"VLFRAME1":
        return None
    cw_, ch_, left, top, vw, vh, cw, ch, skin, margin = struct.unpack_from("<8i2I", data, 8)
    n = cw * ch
    cols, rows = cw // 8, ch // 8
    if len(data) != 48 + 4 * n + 6 * cols * rows:
        return None
    pixels = np.frombuffer(data, "<u4", n, 48).reshape(ch, cw)
    cells = np.frombuffer(data, np.dtype([("ch", "<u4"), ("attr", "<u2")]), cols * rows, 48 + 4 * n)
    return dict(client=(cw_, ch_), viewport=(left, top, vw, vh), canvas=(cw, ch), skin=skin, margin=margin,
                pixels=pixels, cells=cells.reshape(rows, cols), raw=data)


def screenshot(window, path):
    x, y, w, h = geometry(window)
    subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "-depth", "8",
                    "rgb:" + path], env=ENV, check=True, capture_output=True)
    raw = np.fromfile(path, np.uint8)
    if raw.size != w * h * 3:
        return None
    rgb = raw.reshape(h, w, 3).astype(np.uint32)
    return rgb[:, :, 0] << 16 | rgb[:, :, 1] << 8 | rgb[:, :, 2]


def compare(shot, dump):
    """Mismatching pixels: margins against colour 2, the image against the
    canvas pixels that each window pixel covers."""
    h, w = shot.shape
    left, top, vw, vh = dump["viewport"]
    cw, ch = dump["canvas"]
    pixels = dump["pixels"]
    ys, xs = np.arange(h), np.arange(w)
    inside_y = (ys >= top) & (ys < top + vh)
    inside_x = (xs >= left) & (xs < left + vw)
    inside = inside_y[:, None] & inside_x[None, :]
    bad_margin = int(np.count_nonzero((shot != dump["margin"]) & ~inside))
    # Canvas rows and columns under each window pixel: first and last covered.
    def span(coords, origin, size, count):
        rel = np.clip(coords - origin, 0, size - 1)
        first = rel * count // size
        last = np.minimum(((rel + 1) * count - 1) // size, count - 1)
        return first, last
    r0, r1 = span(ys, top, vh, ch)
    c0, c1 = span(xs, left, vw, cw)
    ok = np.zeros(shot.shape, bool)
    for rr in (r0, r1):
        for cc in (c0, c1):
            ok |= shot == pixels[rr][:, cc]
    bad_image = int(np.count_nonzero(~ok & inside))
    return bad_margin, bad_image


def cells_text(dump, row):
    return "".join(chr(c) if 32 <= c < 127 else "?" for c in dump["cells"][row]["ch"])


def run_program(name, files=None):
    root = os.path.join(OUT, name)
    shutil.rmtree(root, ignore_errors=True)
    prog, work = os.path.join(root, "prog"), os.path.join(root, "work")
    os.makedirs(prog)
    os.makedirs(work)
    for file_name, text in (files or {}).items():  # beside the program, where VLDESKTOP.CFG is read
        with open(os.path.join(prog, file_name), "w") as f:
            f.write(text)
    shutil.copy(EXE, os.path.join(prog, "vorlune-tracker.exe"))
    dump = os.path.join(root, "frame.bin")
    env = dict(ENV, VL_FRAME_DUMP=dump)
    log = open(os.path.join(root, "wine.log"), "w")
    p = subprocess.Popen(["wine", os.path.join(prog, "vorlune-tracker.exe")], cwd=work, env=env,
                         stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    return p, dump, root


def settled_frame(window, dump_path, size, root, status=None):
    """Resizes the client and returns a screenshot with the dump of the same
    frame (one whose status row holds `status`, when given)."""
    xdotool("windowsize", window, str(size[0]), str(size[1]))
    end = time.time() + 20
    while time.time() < end:
        time.sleep(0.5)
        try:
            before = read_dump(dump_path)
        except OSError:
            continue
        if not before or before["client"] != size or geometry(window)[2:] != size:
            continue
        if status and status not in cells_text(before, before["canvas"][1] // 8 - 1):
            continue
        time.sleep(0.3)
        shot = screenshot(window, os.path.join(root, "shot.rgb"))
        after = read_dump(dump_path)
        if shot is not None and after and after["raw"] == before["raw"]:
            return shot, after
    return None, None


def kill(p):
    subprocess.run(["wineserver", "-k"], env=ENV, capture_output=True)
    try:
        p.wait(timeout=20)
    except subprocess.TimeoutExpired:
        p.kill()


def set_dpi(dpi):
    subprocess.run(["wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                    "/d", str(dpi), "/f"], env=ENV, capture_output=True, stdin=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], env=ENV, capture_output=True)


xvfb, display = start_x()
ENV = dict(os.environ, DISPLAY=display, WINEPREFIX=os.path.join(OUT, "prefix"), HOME=os.path.join(OUT, "home"),
           WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
os.makedirs(ENV["HOME"], exist_ok=True)
try:
    subprocess.run(["wine", "cmd.exe", "/c", "exit"], env=ENV, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=300)
    p, dump_path, root = run_program("sizes")
    window = wait_window(CAPTION, p)
    check(window is not None, "the main window appears")
    if window:
        for size in ((640, 400), (1300, 850), (1920, 1080)):
            label = "%dx%d" % size
            shot, dump = settled_frame(window, dump_path, size, root)
            check(dump is not None, label + ": a frame of that client size is painted and dumped")
            if dump is None:
                continue
            check(len(np.unique(dump["pixels"])) > 2, label + ": the canvas holds a page, not one colour")
            bad_margin, bad_image = compare(shot, dump)
            check(bad_margin == 0, label + ": margins are palette colour 2 (%d pixels differ)" % bad_margin)
            check(bad_image == 0, label + ": the image is the canvas stretched (%d pixels differ)" % bad_image)
            rows = dump["canvas"][1] // 8
            check(START_TEXT in cells_text(dump, rows - 1), label + ": the start text in the status line")
    kill(p)

    # modern_ui 1 without the adaptive layout: the hi-res painter is not part of
    # the program, so the plain skin shows the fitted 640 x 400 canvas and says so.
    desktop = 'VLDESKTOP 8\n0 0\n"" "" ""\n"waveout" "" 0\noutput_protection 1\nautomation_enabled 0\nmodern_ui 1\n'
    p, dump_path, root = run_program("modern_ui", {"VLDESKTOP.CFG": desktop})
    window = wait_window(CAPTION, p)
    check(window is not None, "modern_ui: the main window appears")
    if window:
        shot, dump = settled_frame(window, dump_path, (1300, 850), root, "Hi-res skin: not built yet")
        check(dump is not None, "modern_ui: the status line says the hi-res skin is not built yet")
        if dump is not None:
            check(dump["viewport"] == (10, 25, 1280, 800) and dump["canvas"] == (640, 400),
                  "modern_ui: the fitted viewport %s" % (dump["viewport"],))
            bad_margin, bad_image = compare(shot, dump)
            check(bad_margin == 0 and bad_image == 0,
                  "modern_ui: the window shows the plain frame (%d, %d pixels differ)" % (bad_margin, bad_image))
    kill(p)

    set_dpi(144)
    r = subprocess.run(["wine", TEST_EXE, "--gtest_filter=PaintRoad.WindowCannot*"], env=dict(ENV, VL_EXPECT_DPI="144"),
                       capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=300)
    check(r.returncode == 0 and "[  PASSED  ] 1 test" in r.stdout,
          "144 DPI: the window cannot be made smaller than a 640 x 400 client")
    if r.returncode != 0:
        print(r.stdout[-2000:])
finally:
    subprocess.run(["wineserver", "-k"], env=ENV, capture_output=True)
    xvfb.terminate()
    xvfb.wait()

if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
print("all checks passed")
