#!/usr/bin/python3
"""The pattern page's context menu of the real vorlune-tracker.exe in the
hi-res skin under Wine on a private X server: an xdotool right click on a
cell opens it as a window of its own; an `import -window root` screenshot of
it shows the popup's own look (background (24, 22, 18), a one-pixel border
(78, 67, 54), separators with 12-pixel margins, "Paste block" greyed with an
empty block clipboard, the shortcuts right-aligned and an item height clear
of the names); the "Set effect" submenus write an effect into the cell and
"Parameter +01" raises its parameter, both seen in the frame dump
(VL_FRAME_DUMP).

usage: popup_wine_e2e.py TRACKER_EXE OUTDIR"""
import os
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from wine_session import (Desktop, check, dump_lines, finish, fresh_folder, install, need_tools, poll,  # noqa: E402
                          wait_screen, window_geometry)

EXE, OUT = sys.argv[1], os.path.abspath(sys.argv[2])
need_tools("Xvfb", "xdotool", "xwininfo", "import", "wine", "wineserver")
SCREEN = (1400, 1000)
BACKGROUND, BORDER, SEPARATOR = (24, 22, 18), (78, 67, 54), (78, 67, 54)
TEXT, DISABLED, SELECTED_BACKGROUND = (204, 174, 135), (115, 104, 86), (84, 65, 48)
ITEM = 24  # the item height at 96 dpi

fresh_folder(OUT)
desktop = Desktop("%dx%d" % SCREEN)
process = None
DUMP = os.path.join(OUT, "frame.bin")


def dump():
    return wait_screen(DUMP, None, "a whole frame", 30.0)


def visible():
    return set(desktop.xdotool("search", "--onlyvisible", "--name", ""))


def new_window(before, what):
    """The window that shows up beside `before` (a menu window of its own)."""
    found = poll(what, lambda: visible() - before, bool, 30.0)
    return sorted(found)[-1] if found else None


def shot(window, name):
    """The window's pixels as an (h, w, 3) array from a screenshot of the whole screen."""
    x, y, w, h = window_geometry(desktop.env, window)
    path = os.path.join(OUT, name + ".rgb")
    subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "-depth", "8",
                    "rgb:" + path], env=desktop.env, check=True, capture_output=True)
    return np.fromfile(path, np.uint8).reshape(h, w, 3), (x, y, w, h)


def is_colour(pixels, rgb):
    return np.all(pixels == np.array(rgb, np.uint8), axis=-1)


def cell_point(d, col, row):
    left, top, vw, vh = d["viewport"]
    cw, ch = d["canvas"]
    return left + (col * 8 + 4) * vw // cw, top + (row * 8 + 4) * vh // ch


def pattern_cell(d):
    """A canvas cell inside the first channel on the pattern's row 000 (the
    cell right of the row number), with its row."""
    for r, line in enumerate(dump_lines(d)):
        at = line.find("000 ")
        if r > 10 and at >= 0:
            return at + 5, r
    return None


def click(x, y, button):
    desktop.xdotool("mousemove", "--sync", str(x), str(y))
    desktop.xdotool("click", str(button))


def effect_shown(d, text):
    return any(text in line for line in dump_lines(d)[10:])


try:
    desktop.private_prefix(OUT)
    desktop.env["VL_FRAME_DUMP"] = DUMP
    prog = os.path.join(OUT, "prog")
    program = install(EXE, prog)
    open(os.path.join(prog, "portable.mode"), "w").close()
    process = desktop.launch(program, cwd=prog, log=open(os.path.join(OUT, "wine.log"), "w"))
    WINDOW = desktop.main_window(process, "^Vorlune Dirurez", dump=DUMP)
    desktop.key(WINDOW, "Escape")
    plain = dump()["skin"]
    desktop.key(WINDOW, "ctrl+shift+g")
    d = wait_screen(DUMP, lambda d: d["skin"] != plain and pattern_cell(d) is not None, "the hi-res pattern page", 30.0)
    check(d is not None, "Ctrl+Shift+G shows the hi-res skin")
    col, row = pattern_cell(d)
    x, y = cell_point(d, col, row)
    wx, wy, _, _ = window_geometry(desktop.env, WINDOW)

    before = visible()
    click(wx + x, wy + y, 3)
    menu = new_window(before, "the context menu")
    check(menu is not None, "a right click on a pattern cell opens the context menu")
    if menu is not None:
        # The pointer over "Paste over" (the second item) lights it: its rows
        # show where the client area begins.
        mx, my, mw, mh = window_geometry(desktop.env, menu)
        desktop.xdotool("mousemove", "--sync", str(mx + mw // 2), str(my + 6 + ITEM + ITEM // 2))

        def drawn_and_lit():
            p = shot(menu, "menu")[0]
            return p if np.any(is_colour(p, SELECTED_BACKGROUND)) and np.any(is_colour(p, TEXT)) else None
        pixels = poll("the menu drawn with its second item lit", drawn_and_lit, lambda p: p is not None, 10.0)
        if pixels is None:
            pixels = shot(menu, "menu")[0]
        ys, xs = np.nonzero(is_colour(pixels, SELECTED_BACKGROUND))
        frame = int(xs.min()) if xs.size else -1  # the client's left edge
        top = int(ys.min()) - ITEM if ys.size else -1  # the first item's top
        check(frame >= 1 and top >= 1, "hovering lights an item (client from x=%d, items from y=%d)" % (frame, top))

        counts = {c: int(np.count_nonzero(is_colour(pixels, c))) for c in (BACKGROUND, BORDER, TEXT, DISABLED)}
        check(counts[BACKGROUND] > pixels.shape[0] * pixels.shape[1] // 2,
              "the popup's background is (24, 22, 18) (%d of %d pixels)" % (counts[BACKGROUND],
                                                                           pixels.shape[0] * pixels.shape[1]))
        edge = np.concatenate([pixels[0, :], pixels[-1, :], pixels[:, 0], pixels[:, -1]])
        check(bool(np.all(is_colour(edge, BORDER))), "its one-pixel border is (78, 67, 54)")
        # Items from `top`: 4 items, a separator (8), "Set effect", 5 parameter
        # items, a separator, "Undo", "Visible channels".
        rows = {}
        y0 = top
        for name, height in (("copy", ITEM), ("paste over", ITEM), ("paste special", ITEM), ("paste block", ITEM),
                             ("separator 1", 8), ("set effect", ITEM), ("+01", ITEM), ("-01", ITEM), ("+10", ITEM),
                             ("-10", ITEM), ("clear", ITEM), ("separator 2", 8), ("undo", ITEM), ("visible", ITEM)):
            rows[name] = (y0, y0 + height)
            y0 += height
        client_right = mw - frame  # one past the client's last column
        for sep in ("separator 1", "separator 2"):
            a, b = rows[sep]
            line_y = (a + b) // 2
            line = is_colour(pixels[line_y], SEPARATOR)
            xs = np.nonzero(line[1:-1])[0] + 1
            check(xs.size > 0 and xs.min() - frame == 12 and client_right - 1 - xs.max() == 12 and
                  xs.size == client_right - frame - 24,
                  "%s: a one-pixel line with 12-pixel margins (from %s to %s, client %d..%d)"
                  % (sep, xs.min() if xs.size else None, xs.max() if xs.size else None, frame, client_right))
            check(not np.any(is_colour(pixels[line_y - 1, frame:client_right], SEPARATOR)) and
                  not np.any(is_colour(pixels[line_y + 1, frame:client_right], SEPARATOR)), sep + " is one pixel high")

        def band(name):
            a, b = rows[name]
            return pixels[a:b, frame:client_right]
        block = band("paste block")
        check(np.count_nonzero(is_colour(block, DISABLED)) > 20 and not np.any(is_colour(block, TEXT)),
              "\"Paste block\" is greyed with an empty block clipboard")
        # The shortcuts end at the same column, half an item from the client's right edge.
        ends = {}
        for name in ("copy", "paste over", "paste block", "undo"):
            inked = np.nonzero(np.any(~is_colour(band(name), BACKGROUND) & ~is_colour(band(name), SELECTED_BACKGROUND),
                                      axis=0))[0]
            ends[name] = int(inked.max()) if inked.size else -1
        right_edge = client_right - frame - ITEM // 2
        check(max(ends.values()) - min(ends.values()) <= 1 and right_edge - 3 <= max(ends.values()) < right_edge,
              "the shortcuts are right-aligned half an item from the edge (last inked columns %s, edge %d)"
              % (ends, right_edge))
        # Each item is its text's width with an item height of room on each
        # side: the name and the shortcut right-aligned after it stand at least
        # an item height apart (the widest item's are the closest).
        gaps = {}
        for name in ("copy", "paste over", "paste block", "undo"):
            inked = np.nonzero(np.any(~is_colour(band(name), BACKGROUND) & ~is_colour(band(name), SELECTED_BACKGROUND),
                                      axis=0))[0]
            gaps[name] = int(np.diff(inked).max()) - 1 if inked.size > 1 else -1
        check(min(gaps.values()) >= ITEM - 2,
              "names and shortcuts stand an item height apart (widest blank columns between them %s)" % gaps)
        starts = {}
        for name in ("+01", "clear"):
            inked = np.nonzero(np.any(~is_colour(band(name), BACKGROUND), axis=0))[0]
            starts[name] = int(inked.min()) if inked.size else -1
        check(all(ITEM // 2 <= s <= ITEM // 2 + 3 for s in starts.values()),
              "the names start half an item from the left (%s)" % starts)

        # Set effect > Timing / sequence > A  Speed, by the pointer.
        before = visible()
        click(mx + mw // 2, my + rows["set effect"][0] + ITEM // 2, 1)
        effects = new_window(before, "the Set effect submenu")
        sub = None
        if effects:
            ex, ey, ew, eh = window_geometry(desktop.env, effects)
            before = visible()
            click(ex + ew // 2, ey + top + ITEM // 2, 1)
            sub = new_window(before, "the Timing / sequence submenu")
        if sub:
            sx, sy, sw, sh = window_geometry(desktop.env, sub)
            click(sx + sw // 2, sy + top + ITEM // 2, 1)
        written = wait_screen(DUMP, lambda d: effect_shown(d, "A00"), "the effect A00 in the cell", 30.0)
        check(written is not None, "Set effect > Timing / sequence > A  Speed writes A00 into the cell")

        # "Parameter +01" on the same cell.
        before = visible()
        click(wx + x, wy + y, 3)
        menu = new_window(before, "the context menu again")
        if menu:
            mx, my, mw, mh = window_geometry(desktop.env, menu)
            click(mx + mw // 2, my + rows["+01"][0] + ITEM // 2, 1)
        raised = wait_screen(DUMP, lambda d: effect_shown(d, "A01"), "the parameter 01 in the cell", 30.0)
        check(raised is not None, "\"Parameter +01\" changes the cell to A01 in the frame dump")
finally:
    desktop.close(process)

finish()
