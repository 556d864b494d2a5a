#!/usr/bin/python3
"""Real key presses and clicks into the real vorlune-tracker.exe under Wine on
a private X server (xdotool), judged from screenshots of the window and the
frame dump (VL_FRAME_DUMP): Esc and Enter leave the start-up screen (other
keys do nothing there), a note key writes its cell, Alt+F4 mutes channel 4
(only its block changes; twice: back as it was) and closes nothing,
Ctrl+Backspace opens the editor's undo list over the page and Esc closes it, F8
reports in the status line, a click on the pattern rows reports that the
pattern mouse comes later, and in a large window a click on the Load Module
page's full-length file list moves its cursor to the clicked row. Alt+Space
and Ctrl+Shift+G: window_wine_e2e.py.

usage: keyboard_road_wine_e2e.py TRACKER_EXE OUTDIR"""
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_session import Desktop, cells_text, check, finish, fresh_folder, install, need_tools, read_dump  # noqa: E402

EXE, OUT = sys.argv[1], os.path.abspath(sys.argv[2])
need_tools("Xvfb", "xdotool", "import", "compare", "wine", "wineserver")


def shot(name):
    return desktop.screenshot(WINDOW, os.path.join(OUT, name + ".png"))


def differ(a, b):
    return desktop.differ(a, b, unreadable=-1)


def key(*keys, wait=0.8):
    desktop.key(WINDOW, *keys, wait=wait)


fresh_folder(OUT)
desktop = Desktop("1400x1000")
xdotool = desktop.xdotool
process = None
try:
    desktop.private_prefix(OUT)
    prog = os.path.join(OUT, "prog")
    program = install(EXE, prog)
    # Songs for the Load Module page: a list longer than the 80-column page shows.
    open(os.path.join(prog, "portable.mode"), "w").close()
    os.makedirs(os.path.join(prog, "songs"))
    for n in range(40):
        with open(os.path.join(prog, "songs", "song%02d.xm" % n), "wb") as f:
            f.write(b"Extended Module: " + b"x" * 300)

    DUMP = os.path.join(OUT, "frame.bin")

    def launch():
        return desktop.launch(program, cwd=prog, env=dict(desktop.env, VL_FRAME_DUMP=DUMP))

    def cells():
        """The dumped screen's lines of text and its attributes (rows of cells)."""
        d = read_dump(DUMP)
        rows = d["canvas"][1] // 8
        return [cells_text(d, r) for r in range(rows)], d["cells"]["attr"].copy()

    def whole_dump(wanted=lambda d: True, tries=50):
        """The latest whole frame the program dumped that satisfies `wanted` (or the last seen)."""
        d = None
        for _ in range(tries):
            d = read_dump(DUMP) or d
            if d is not None and wanted(d):
                break
            time.sleep(0.1)
        return d

    def channel_span(lines, name):
        """Row and column range of a channel's block, from its header's text."""
        for r, line in enumerate(lines):
            at = line.find(name)
            if at >= 0:
                return r, line.rfind("?", 0, at), line.find("?", at)
        return None

    process = launch()
    WINDOW = desktop.main_window()
    startup = shot("startup")
    key("a")
    check(differ(startup, shot("startup_a")) == 0, "the start-up screen swallows other keys")
    key("Escape")
    start = shot("start")
    check(differ(startup, start) > 5000, "Esc leaves the start-up screen to the pattern page")

    empty_lines, _ = cells()
    key("q")
    note = shot("note")
    check(differ(start, note) > 100, "a note key changes the pattern page")
    note_lines, note_attrs = cells()
    span = channel_span(note_lines, "Channel 01")
    first = span and note_lines[span[0] + 1][span[1] + 1:span[2]]
    check(span is not None and first != empty_lines[span[0] + 1][span[1] + 1:span[2]] and first.lstrip("?").startswith("C-"),
          "the note key writes C- into row 0 of channel 1 (%r)" % first)

    key("alt+F4")
    muted = shot("muted")
    check(process.poll() is None, "Alt+F4 closes nothing")
    check(differ(note, muted) > 20, "Alt+F4 changes channel 4's header")
    muted_lines, muted_attrs = cells()
    span = channel_span(note_lines, "Channel 04")
    # From the channel headers down to above the status line (the memory
    # figures above the headers change on their own).
    differs = (muted_attrs != note_attrs) | np.array([[a != b for a, b in zip(x, y)]
                                                       for x, y in zip(muted_lines, note_lines)])
    rows, cols = np.nonzero(differs[span[0]:-1]) if span else ((), ())
    inside = span is not None and len(rows) > 0 and all(span[1] <= c <= span[2] for c in cols)
    check(inside, "Alt+F4 changes only channel 4's block (%d cells, columns %s, channel 4 at %s)"
          % (len(rows), sorted(set(int(c) for c in cols)), span and span[1:]))
    key("alt+F4")
    unmuted = shot("unmuted")
    check(differ(note, unmuted) < differ(note, muted), "a second Alt+F4 unmutes it again")

    # Ctrl+Backspace: the editor's own routine asks for its undo list, which
    # the shell runs as a dialog over the page; Esc closes it unchanged.
    key("ctrl+BackSpace")
    # The box is drawn in the 80 x 50 area centred in the canvas.
    asking, _ = cells()
    top, left = (len(asking) - 50) // 2, (len(asking[0]) - 80) // 2
    check(asking[top + 22][left + 38:left + 42] == "Undo",
          "Ctrl+Backspace shows the undo list (%r)" % asking[top + 22][left + 30:left + 50])
    key("Escape")
    closed, _ = cells()
    check(not any("Undo" in line for line in closed), "Esc closes the undo list")
    check(process.poll() is None, "the program runs on after the undo list")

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
    WINDOW = desktop.main_window()
    startup = shot("startup2")
    key("Return")
    check(differ(startup, shot("load_module")) > 5000, "Enter leaves the start-up screen to Load Module")

    # A window wider than two 640-pixel canvases are not: one window pixel per
    # canvas pixel across, so the adaptive layout draws the file list at full
    # length; a click far right on one of its rows moves the cursor there.
    xdotool("windowsize", "--sync", WINDOW, "1270", "990")
    d = whole_dump(lambda d: d["canvas"][0] > 960)
    cols, rows = d["canvas"][0] // 8, d["canvas"][1] // 8
    t23 = 2 * (cols - 80) // 3
    col, row = 3 + t23 + 37 - 2, 13 + 30  # the list: columns 3 .. T23 + 39, rows 13 .. rows - 12

    def cursor_rows(d):
        return [r for r in range(13, rows - 11) if d["cells"]["attr"][r][3] == 48]

    check(cols > 120 and row < rows - 11 and cursor_rows(d) == [13],
          "the large window's Load Module page shows the cursor on the first file (%d x %d cells, rows %s)"
          % (cols, rows, cursor_rows(d)))
    left, top, vw, vh = d["viewport"]
    xdotool("mousemove", "--window", WINDOW, "--sync", str(left + (8 * col + 4) * vw // d["canvas"][0]),
            str(top + (8 * row + 4) * vh // d["canvas"][1]))
    xdotool("click", "1")
    d = whole_dump(lambda d: cursor_rows(d) != [13])
    check(cursor_rows(d) == [row], "a click on the file list's row %d at column %d moves the cursor there (%s)"
          % (row, col, cursor_rows(d)))
finally:
    desktop.close(process)

finish()
