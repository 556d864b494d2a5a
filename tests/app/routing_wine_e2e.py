#!/usr/bin/python3
"""The shell's routing in the real vorlune-tracker.exe under Wine, keys and
the pointer from xdotool on a private X server, judged by the frame dump
(VL_FRAME_DUMP), screenshots of the window and the saved song:

- the order list (F11): with the pan panel's entry box open, digits type into
  it, F5 stays the box's (the page stays), Esc closes only the box (no
  "Menus" answer), and Enter stores the typed pan; at each still step the
  window's screenshot is the dumped frame; F10 saves the song as .vl, whose
  header, read back with the format's Python reader, holds the pan;
- the icon resource: the X window carries the icon the program's resource
  holds (_NET_WM_ICON, which the window manager and the taskbar show), pixel
  for pixel against src/app/program/vorlune.ico;
- the song variables page (F12) with the song playing: a press on the global
  volume bar and a move with the button still down show the dragged value
  before the release.

usage: routing_wine_e2e.py TRACKER_EXE OUTDIR"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "browsers"))
from wine_session import (Desktop, check, dump_lines, finish, frame_mismatch, fresh_folder, install,  # noqa: E402
                          need_tools, read_dump, still_frame, wait_file, wait_screen)
import vl_native  # noqa: E402

EXE, OUT = sys.argv[1], os.path.abspath(sys.argv[2])
need_tools("Xvfb", "xdotool", "xwininfo", "import", "wine", "wineserver")

fresh_folder(OUT)
desktop = Desktop("1400x1000")
process = None
DUMP = os.path.join(OUT, "frame.bin")
# A short program folder: page 10 shows the songs folder's whole path.
PROG = tempfile.mkdtemp(prefix="vl-routing-")
os.symlink(PROG, os.path.join(OUT, "prog"))


def shows(lines, needle):
    """A text anywhere, (row, column, text) at that cell, or a function of the lines."""
    if callable(needle):
        return needle(lines)
    if isinstance(needle, tuple):
        row, col, words = needle
        return row < len(lines) and lines[row][col:col + len(words)] == words
    return any(needle in line for line in lines)


def status(words):
    return lambda lines: bool(lines) and lines[-1][1:1 + len(words)] == words


def not_status(words):
    return lambda lines: bool(lines) and words not in lines[-1]


steps = [0]


def still(what, *needles, timeout=30.0):
    """The screen comes to show every needle and the window's screenshot is,
    pixel for pixel, the frame the program dumped. The lines."""
    steps[0] += 1
    shot_path = os.path.join(OUT, "shot.rgb")
    shot, dump = still_frame(desktop.env, WINDOW, DUMP, shot_path,
                             lambda d: all(shows(dump_lines(d), n) for n in needles), timeout)
    lines = dump_lines(dump) if dump is not None else []
    with open(os.path.join(OUT, "screen%02d.txt" % steps[0]), "w") as f:
        f.write("\n".join(lines))
    missing = [n for n in needles if not shows(lines, n)]
    check(shot is not None and not missing, what + (": the screen shows %s" % (missing,) if missing else ""))
    if shot is not None:
        bad = frame_mismatch(shot, dump)
        if bad:
            shutil.copy(shot_path, os.path.join(OUT, "shot-%02d.rgb" % steps[0]))
        check(bad == 0, what + ": the window's screenshot is the dumped frame (%d pixels differ)" % bad)
    return lines


def key(*keys):
    desktop.key(WINDOW, *keys)


def ico_images(path):
    """{size: [0xAARRGGBB, ...] top row first} of a 32-bit .ico file."""
    with open(path, "rb") as f:
        data = f.read()
    count = struct.unpack_from("<H", data, 4)[0]
    images = {}
    for i in range(count):
        w, h, _, _, _, bpp, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        w, h = w or 256, h or 256
        if bpp != 32:
            continue
        rows = [struct.unpack_from("<%dI" % w, data, offset + 40 + 4 * w * r) for r in range(h)]
        images[w] = [v for row in reversed(rows) for v in row]
    return images


def window_icons(window):
    """{size: [0xAARRGGBB, ...]} of the window's _NET_WM_ICON property."""
    out = subprocess.run(["xprop", "-id", window, "_NET_WM_ICON"], env=desktop.env, capture_output=True,
                         text=True).stdout
    values = [int(v) for v in re.findall(r"\d+", out.split("=", 1)[1])] if "=" in out else []
    icons = {}
    while len(values) >= 2:
        w, h = values[0], values[1]
        icons[w] = values[2:2 + w * h]
        values = values[2 + w * h:]
    return icons


try:
    desktop.private_prefix(OUT)
    desktop.env["VL_FRAME_DUMP"] = DUMP
    songs = os.path.join(PROG, "songs")
    os.makedirs(songs)
    program = install(EXE, PROG)
    open(os.path.join(PROG, "portable.mode"), "w").close()
    process = desktop.launch(program, cwd=PROG, log=open(os.path.join(OUT, "program-stderr.txt"), "w"))
    WINDOW = desktop.main_window(process, "^Vorlune Dirurez", dump=DUMP)
    # The pointer rests outside the window, so that no pointer is drawn over the pages.
    desktop.xdotool("mousemove", "1399", "999")

    expected = ico_images(os.path.join(HERE, "..", "..", "src", "app", "program", "vorlune.ico"))
    shown = window_icons(WINDOW)
    same = sorted(size for size in shown if size in expected and shown[size] == expected[size])
    check(bool(same), "the window carries the program's icon (sizes shown %s, equal to the resource's: %s)"
          % (sorted(shown), same))

    key("Escape")
    still("Esc leaves the start-up screen", "Pattern Editor (F2)")
    key("F11")
    still("F11 shows the order list", "Order List and Panning (F11)")
    # Tab moves from the order column to channel 1 of the pan panel; 4 opens its entry box.
    key("Tab", "4", "F5", "0")
    entry = still("digits type into the entry box and F5 stays its key", "Order List and Panning (F11)",
                  lambda lines: any(" 40" in line for line in lines[12:48]))
    key("Escape")
    still("Esc closes only the entry box", "Order List and Panning (F11)", not_status("Menus"))
    key("4", "0", "Return")
    still("Enter stores the typed pan", "Order List and Panning (F11)", not_status("not built"))

    key("F10")
    still("F10 shows the Save Module page", "Save Module (F10)")
    key("r", "o", "u", "t", "e", "d", "Return")
    saved = os.path.join(songs, "routed.vl")
    still("the status says the song was saved", status("VL saved."))
    if check(wait_file(saved), "the song is saved as routed.vl"):
        with open(saved, "rb") as f:
            song = vl_native.read_vl(f.read())
        header = bytes.fromhex(song["header"])
        check(header[64] == 40, "the saved .vl holds channel 1's pan 40 (got %d)" % header[64])
        check(header[65] == 32, "channel 2 keeps its pan 32 (got %d)" % header[65])

    # The song variables page while the song plays: a thumb-bar drag shows
    # its value before the button comes up.
    key("F12")
    still("F12 shows the song variables", "Song Variables")
    key("F5")
    key("F12")
    dump = wait_screen(DUMP, lambda d: shows(dump_lines(d), "Song Variables"), "the song variables", 30.0)
    if check(dump is not None, "the song variables page comes back after F5"):
        left, top, width, height = dump["viewport"]
        cw, ch = dump["canvas"]

        def window_point(px, py):
            return left + (px * width + width // 2) // cw, top + (py * height + height // 2) // ch

        # The global volume bar: cells 17..33 of row 23, one unit per pixel from x = 17 * 8 + 4.
        x0, y = 17 * 8 + 4, 23 * 8 + 3
        desktop.xdotool("mousemove", "--window", WINDOW, *map(str, window_point(x0 + 20, y)))
        desktop.xdotool("mousedown", "1")
        still("a press on the global volume bar sets 20", (23, 35, "20"))
        desktop.xdotool("mousemove", "--window", WINDOW, *map(str, window_point(x0 + 100, y + 40)))
        still("the drag follows the pointer before the release", (23, 35, "100"))
        desktop.xdotool("mousemove", "--window", WINDOW, *map(str, window_point(x0 + 64, y + 40)))
        desktop.xdotool("mouseup", "1")
        still("the release keeps the last value", (23, 35, "64"))
        check(process.poll() is None, "the program runs on")
finally:
    desktop.close(process)
    shutil.rmtree(PROG, ignore_errors=True)

finish()
