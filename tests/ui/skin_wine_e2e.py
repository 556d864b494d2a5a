#!/usr/bin/python3
"""The hi-res skin in the real vorlune-tracker.exe under Wine on a private X
server, with a private prefix and HOME (sound into an ALSA file) and modern_ui in VLDESKTOP.CFG. Pages
are chosen by xdotool keys; for each, the frame dump (VL_FRAME_DUMP) must
carry the skin's own picture, an ImageMagick screenshot of the client area
must equal it pixel for pixel. The pattern page's header must be the skin's
modern header (value boxes at their rows, checked on pixels no glyph reaches),
and the Info page's active view tab must carry its accent underline.

usage: skin_wine_e2e.py TRACKER_EXE OUTDIR
"""
import os
import shutil
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
from wine_session import (Desktop, check, dump_lines, finish, frame_or_none, fresh_folder,  # noqa: E402
                          install, need_tools, still_frame, wait_screen)

EXE, OUT = sys.argv[1], os.path.abspath(sys.argv[2])
need_tools("Xvfb", "xdotool", "xwininfo", "import", "wine", "wineserver")
SIZE = (1300, 850)
DESKTOP_CFG = ('VLDESKTOP 8\n0 0\n"" "" ""\n"waveout" "" 0\noutput_protection 1\nautomation_enabled 0\n'
               'modern_ui 1\n')
# Key, the page's caption on the canvas, and a name for the report.
PAGES = (("F3", "Sample List (F3)", "sample list"),
         ("F11", "Order List and Panning (F11)", "order list"),
         ("F12", "Song Variables", "song variables"),
         ("F5", "Info Page", "Info page"),
         ("F2", "Pattern Editor (F2)", "pattern page"))


def read_dump(path):
    """The shared frame dump with the cells' text rows as `text`; None while half written."""
    d = frame_or_none(path)
    if d is not None:
        d["text"] = dump_lines(d)
    return d


def settled(window, wanted, timeout=30.0):
    """A screenshot and the dump of the same frame, one for which `wanted` holds."""
    def ready(d):
        d["text"] = dump_lines(d)
        return d["client"] == SIZE and wanted(d)
    shot, dump = still_frame(desktop.env, window, DUMP, os.path.join(OUT, "shot.rgb"), ready, timeout)
    if shot is None:
        return None, None
    dump["text"] = dump_lines(dump)
    return shot, dump


def shows(caption):
    return lambda d: any(caption in line for line in d["text"])


def widen(r, g, b):
    """A 6-bit palette colour as the skin draws it, 0x00RRGGBB."""
    return sum(((c << 2) | (c >> 4)) << shift for c, shift in ((r, 16), (g, 8), (b, 0)))


# The default palette (preset 2, which the modern look keeps as it is): colours
# 0, 2 and 3, and colour 6, the accent of the active Info page tab.
COLOUR0, COLOUR2, COLOUR3 = widen(0, 0, 0), widen(45, 37, 30), widen(58, 58, 50)
ACCENT = widen(17, 38, 18)


def active_tab(picture):
    """The active Info page tab's underline, the longest run of the accent
    colour on a row (no meter is lit without a song): (y, first x, end x)."""
    best = (0, 0, 0)
    for y in np.nonzero(np.count_nonzero(picture == ACCENT, axis=1) > 20)[0]:
        row = np.concatenate(([False], picture[y] == ACCENT, [False])).astype(np.int8)
        edges = np.flatnonzero(np.diff(row))
        for a, b in zip(edges[::2], edges[1::2]):
            if b - a > best[2] - best[1]:
                best = (int(y), int(a), int(b))
    return best




def header_box_edges(dump):
    """Mismatches of the modern header's Order, Pattern and Row value boxes
    against their layout, on the first three pixel columns of each box, left
    of where the value's text starts (no glyph of the missing font reaches
    them): the header's colour 2 up to the box, the box in colour 0, a
    1-pixel line of colour 3 at its foot, colour 2 below."""
    left_v, top_v, vw, vh = dump["viewport"]
    cw, ch = vw // 80, vh // 50  # the grid stays 80 x 50 cells without the adaptive layout
    left, right, top = left_v + 2 * cw, left_v + vw - cw, top_v + ch
    width = right - left
    rh = (3 * ch) >> 1 if 3 * ch > 29 else 14
    x = left + 10 * width // 76
    bad = []
    for i in (2, 3, 4):
        y = top + ((3 * ch) >> 1) + i * rh
        expected = [COLOUR2] * 2 + [COLOUR0] * (rh - 3) + [COLOUR3] + [COLOUR2]
        for k, want in enumerate(expected):
            got = dump["picture"][y - 2 + k, x:x + 3]
            if not np.all(got == want):
                bad.append((i, y - 2 + k, hex(int(got[0])), hex(want)))
    return bad


fresh_folder(OUT)
DUMP = os.path.join(OUT, "frame.bin")
desktop = Desktop("2048x1200")
process = None
try:
    # A sound device (an ALSA file), so that F5's playing opens the Info page.
    desktop.wine_sound(os.path.join(OUT, "wine"))
    prog = os.path.join(OUT, "prog")
    program = install(EXE, prog)
    with open(os.path.join(prog, "VLDESKTOP.CFG"), "w") as f:  # read beside the program
        f.write(DESKTOP_CFG)
    work = fresh_folder(os.path.join(OUT, "work"))
    log = open(os.path.join(OUT, "wine.log"), "w")
    process = desktop.launch(program, cwd=work, log=log, env=dict(desktop.env, VL_FRAME_DUMP=DUMP))
    window = desktop.main_window(process, dump=DUMP)
    desktop.xdotool("windowsize", window, str(SIZE[0]), str(SIZE[1]))
    wait_screen(DUMP, lambda d: d["client"] == SIZE, "a frame of the %d x %d client" % SIZE, 30.0)
    desktop.key(window, "Escape")
    pictures = {}
    for key, caption, name in PAGES:
        desktop.key(window, key)
        shot, dump = settled(window, shows(caption))
        if not check(dump is not None, "%s: %s chooses the page and a frame of it is dumped" % (name, key)):
            print("\n".join((read_dump(DUMP) or {"text": []})["text"]))
            continue
        if not check(dump["skin"] == 1 and dump["picture"] is not None, name + ": the hi-res skin draws it"):
            continue
        differ = int(np.count_nonzero(shot != dump["picture"]))
        check(differ == 0, name + ": the window is exactly the skin's picture (%d pixels differ)" % differ)
        pictures[name] = dump["picture"]
        if name == "pattern page":
            bad = header_box_edges(dump)
            check(not bad, name + ": the skin's header draws the Order, Pattern and Row boxes in colour 0, "
                  "underlined in colour 3, at their rows (%s)" % bad[:4])
        if name == "Info page":
            # The Scopes view is the one shown first: its tab carries the
            # accent underline, 2 pixels high, about a fifth of the strip wide.
            y, x0, x1 = active_tab(dump["picture"])
            rows = [r for r in range(y - 3, y + 4) if np.all(dump["picture"][r, x0:x1] == ACCENT)]
            check(x1 - x0 > 40 and len(rows) == 2 and rows[1] == rows[0] + 1,
                  name + ": the active tab is underlined in the accent colour, 2 pixels high (%d wide, rows %s)"
                  % (x1 - x0, rows))
    # Ctrl+Q over the pattern page: the question box over the page as it was,
    # the skin's own header above it, and no separator of the pattern's
    # channel columns inside the box (its window 26,25 to 54,32).
    desktop.key(window, "ctrl+q")
    shot, dump = settled(window, shows("Exit Vorlune Dirurez?"))
    if check(dump is not None and dump["skin"] == 1 and dump["picture"] is not None,
             "question: Ctrl+Q asks to exit and the skin draws the frame"):
        differ = int(np.count_nonzero(shot != dump["picture"]))
        check(differ == 0, "question: the window is exactly the skin's picture (%d pixels differ)" % differ)
        bad = header_box_edges(dump)
        check(not bad, "question: the header stays the skin's own, its Order, Pattern and Row boxes in place (%s)"
              % bad[:4])
        left, top, vw, vh = dump["viewport"]
        cw, ch = dump["canvas"]
        x0, x1 = left + 8 * 26 * vw // cw, left + 8 * 55 * vw // cw
        y0, y1 = top + 8 * 25 * vh // ch, top + 8 * 33 * vh // ch
        box = dump["picture"][y0:y1, x0:x1]
        dark = sum((((c >> s) & 255) // 9) << s for c, s in ((COLOUR2, 16), (COLOUR2, 8), (COLOUR2, 0)))
        lines = int(np.count_nonzero(box == dark))
        check(lines == 0, "question: no pattern column separator inside the box (%d pixels)" % lines)
        before = pictures.get("pattern page")
        if before is not None:
            # The pattern view around the box (rows 12..48, the header's clock and memory line aside).
            rows_y0, rows_y1 = top + 8 * 12 * vh // ch, top + 8 * 49 * vh // ch
            around = np.ones(before.shape, dtype=bool)
            around[:rows_y0, :] = False
            around[rows_y1:, :] = False
            # Pattern cells are drawn a third of a cell right of their place, so the
            # box's last column used to reach into the next cell: that strip goes too.
            around[y0:y1, x0:left + 8 * 56 * vw // cw] = False
            ys, xs = np.nonzero((before != dump["picture"]) & around)
            check(len(ys) == 0, "question: the pattern page around the box looks as it did (%d pixels differ%s)"
                  % (len(ys), ", within x %d..%d, y %d..%d" % (xs.min(), xs.max(), ys.min(), ys.max())
                     if len(ys) else ""))
    desktop.key(window, "Escape")
    names = list(pictures)
    check(len(names) == len(PAGES) and all(not np.array_equal(pictures[a], pictures[b])
                                           for i, a in enumerate(names) for b in names[i + 1:]),
          "every page chosen shows a picture of its own")
finally:
    desktop.close(process)

# The private prefix is large and built afresh by every run.
finish(lambda: shutil.rmtree(os.path.join(OUT, "wine", "prefix"), ignore_errors=True))
