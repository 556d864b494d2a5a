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
- the exit question (Ctrl+Q) on a page: Alt+F4 goes to it and leaves it open,
  Esc closes it;
- the song variables page (F12): letters typed into a directory field show
  at once; with the pattern playing, a press on the global volume bar and a
  move with the button still down show the dragged value before the release.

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
from wine_session import (Desktop, check, status_line, still_steps, shows, dump_lines, finish,  # noqa: E402
                          fresh_folder, install, need_tools, wait_exit, wait_file, wait_screen,
                          window_geometry)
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


status = status_line


def not_status(words):
    return lambda lines: bool(lines) and words not in lines[-1]


steps = [0]


still = still_steps(desktop.env, lambda: WINDOW, DUMP, OUT)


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
    out = subprocess.run(["xprop", "-id", window, "-notype", "-f", "_NET_WM_ICON", "32c", " = $0+\n",
                          "_NET_WM_ICON"], env=desktop.env, capture_output=True, text=True).stdout
    with open(os.path.join(OUT, "icon.txt"), "w") as f:
        f.write(out)
    values = [int(v) for v in re.findall(r"\d+", out.split("=", 1)[1])] if "=" in out else []
    icons = {}
    while len(values) >= 2:
        w, h = values[0], values[1]
        icons[w] = values[2:2 + w * h]
        values = values[2 + w * h:]
    return icons


try:
    # Wine's sound goes to an ALSA file, so that the song really plays.
    ws = desktop.wine_sound(os.path.join(OUT, "wine"), {"VL_FRAME_DUMP": DUMP})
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
    for size in sorted(shown):
        if size in expected and shown[size] != expected[size]:
            diff = [(i, "%08x" % a, "%08x" % b) for i, (a, b) in enumerate(zip(shown[size], expected[size])) if a != b]
            print("icon %d: %d of %d pixels differ, first %s" % (size, len(diff), len(expected[size]), diff[:3]))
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
    still("Enter stores the typed pan", "Order List and Panning (F11)",
          lambda lines: any(" 40" in line for line in lines[12:48]))

    # The canvas draws its own pointer in the plain skin; a move changes the
    # frame only in the boxes the pointer left and entered.
    dump = wait_screen(DUMP, lambda d: shows(dump_lines(d), "Order List and Panning (F11)"), "the order list", 30.0)
    left, top, width, height = dump["viewport"]
    cw, ch = dump["canvas"]
    wx, wy, _, _ = window_geometry(desktop.env, WINDOW)

    def move_to(px, py):
        """The pointer to canvas pixel (px, py), in screen coordinates."""
        x = wx + left + (px * width + width // 2) // cw
        y = wy + top + (py * height + height // 2) // ch
        desktop.xdotool("mousemove", "--sync", str(x), str(y))

    def box(frame, p):
        """The frame's pixels in the 16 x 16 pixels right of and below canvas point p (the arrow's box)."""
        return frame["pixels"][p[1]:p[1] + 16, p[0]:p[0] + 16]

    def frame_where(what, wanted):
        d = wait_screen(DUMP, lambda d: d["pixels"].shape == dump["pixels"].shape and wanted(d), what, 30.0)
        return d

    # The memory figures and the clock change on their own; the boxes of the
    # two points hold nothing that does.
    p1, p2 = (200, 260), (420, 300)
    move_to(*p1)
    first = frame_where("the pointer drawn at the first point", lambda d: (box(d, p1) != box(dump, p1)).any())
    check(first is not None and (box(first, p2) == box(dump, p2)).all(),
          "the canvas draws its pointer where the system's pointer is, nowhere else")
    move_to(*p2)
    second = frame_where("the pointer drawn at the second point",
                         lambda d: (box(d, p2) != box(dump, p2)).any() and (box(d, p1) == box(dump, p1)).all())
    check(second is not None, "a move puts the page back where the pointer was and draws it where it is")
    desktop.xdotool("mousemove", "1399", "999")
    back = frame_where("the frame without the pointer",
                       lambda d: (box(d, p1) == box(dump, p1)).all() and (box(d, p2) == box(dump, p2)).all())
    check(back is not None, "the pointer gone off the window, the page is as before")

    key("F10")
    still("F10 shows the Save Module page with the new song's name", "Save Module (F10)", "Filename untitled.vl")
    key("End", *["BackSpace"] * len("untitled.vl"), "r", "o", "u", "t", "e", "d", "Return")
    saved = os.path.join(songs, "routed.vl")
    still("the status says the song was saved", status("VL saved."))
    if check(wait_file(saved), "the song is saved as routed.vl"):
        with open(saved, "rb") as f:
            song = vl_native.read_vl(f.read())
        header = bytes.fromhex(song["header"])
        check(header[64] == 40, "the saved .vl holds channel 1's pan 40 (got %d)" % header[64])
        check(header[65] == 32, "channel 2 keeps its pan 32 (got %d)" % header[65])

    # The exit question on a page: Alt+F4 while it is open is its key (which
    # it ignores), Tab moves its focus, Esc closes it; Enter on it ends the program.
    key("F11")
    still("F11 shows the order list again", "Order List and Panning (F11)")
    key("ctrl+q")
    question = still("Ctrl+Q asks to exit", "Exit Vorlune Dirurez?")
    key("alt+F4", "Tab")
    still("Alt+F4 leaves the question open; Tab moves its focus to Cancel", "Exit Vorlune Dirurez?",
          lambda lines: lines != question)
    check(process.poll() is None, "the program runs after Alt+F4 on the question")
    key("Escape")
    still("Esc closes the question", "Order List and Panning (F11)",
          lambda lines: not any("Exit Vorlune Dirurez?" in line for line in lines))

    # The song variables page while the song plays: a thumb-bar drag shows
    # its value before the button comes up.
    key("F12")
    lines = still("F12 shows the song variables", "Song Variables", (23, 35, "128"))

    # Letters typed into the sample directory field (twelve Downs from the
    # song name) show at once: the page draws the preferences.
    def sample_folder(ls):
        return next((line[13:].rstrip() for line in ls if line.strip().startswith("Sample ")), None)

    folder = sample_folder(lines)
    key(*["Down"] * 12, "k", "i", "t")
    still("letters typed into the sample directory field show at once", "Song Variables",
          lambda ls: folder is not None and sample_folder(ls) == folder + "kit")
    # F6 plays the pattern over and over.
    key("F6")
    key("F12")
    dump = wait_screen(DUMP, lambda d: all(shows(dump_lines(d), n) for n in ("Song Variables", status("Playing"))),
                       "the song variables while the pattern plays", 30.0)
    if check(dump is not None, "F6 plays the pattern and F12 shows the song variables again"):
        # The global volume bar: cells 17..33 of row 23, one unit per pixel from x = 17 * 8 + 4.
        x0, y = 17 * 8 + 4, 23 * 8 + 3
        # The playing pattern repaints the page all the time: the dump alone judges these steps.
        def shown(what, value):
            d = wait_screen(DUMP, lambda d: shows(dump_lines(d), (23, 35, value)), what, 30.0)
            check(d is not None, what)

        move_to(x0 + 20, y)
        desktop.xdotool("mousedown", "1")
        shown("a press on the global volume bar sets 20", "020")
        move_to(x0 + 100, y + 40)
        shown("the drag follows the pointer before the release", "100")
        move_to(x0 + 64, y + 40)
        desktop.xdotool("mouseup", "1")
        shown("the release keeps the last value", "064")
        check(process.poll() is None, "the program runs on")
        desktop.xdotool("mousemove", "1399", "999")
        key("F8")
        key("ctrl+q")
        still("Ctrl+Q on the changed song asks to save it", "Save changes to song?")
        key("d")  # Don't save
        code = wait_exit(process)
        check(code == 0, "the program ends with exit code 0 (got %s)" % code)
finally:
    desktop.close(process)
    shutil.rmtree(PROG, ignore_errors=True)

finish()
