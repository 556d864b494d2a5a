#!/usr/bin/python3
"""Real key presses and clicks into the real vorlune-tracker.exe under Wine on
a private X server (xdotool), judged from screenshots of the window and the
frame dump (VL_FRAME_DUMP): Esc and Enter leave the start-up screen (other
keys do nothing there), a note key writes its cell, Alt+F4 mutes channel 4
(only its block changes; twice: back as it was) and closes nothing,
Ctrl+Backspace opens the editor's undo list over the page and Esc closes it, F8
reports in the status line, Alt+F11 twice disables and enables order update,
Alt+Scroll Lock pressed slowly four times switches MIDI input off and on (once
per press, Alt let go after and before Scroll Lock in turn, its repeats and
Wine's lock resync after it switching nothing), Scroll Lock's tracing stays on
past the next key, pressed after Scroll Lock's release or while it is held, a
click on the pattern rows moves the cursor there, a click on the middle of the Load Module page's [Online catalog] button
opens the catalog page (Esc goes back), the global keys the help page lists (F3, F4, F7, F8, F10, F11, F12)
each show their page or answer in the status line, Ctrl+P (no global
command) leaves the help page as it was, and in a large
window a click on the Load Module page's full-length file list moves its cursor
to the clicked row. Alt+Space
and Ctrl+Shift+G: window_wine_e2e.py.

usage: keyboard_road_wine_e2e.py TRACKER_EXE OUTDIR"""
import json
import os
import re
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_session import (Desktop, cells_text, check, dump_lines, finish, fresh_folder, fresh_frame,  # noqa: E402
                          install, need_tools, still_frame, wait_screen)

EXE, OUT = sys.argv[1], os.path.abspath(sys.argv[2])
need_tools("Xvfb", "xdotool", "xwininfo", "import", "wine", "wineserver")


def shot(name, wanted=None, fresh=False):
    """The window's pixels once they are a frame the program dumped for which
    `wanted(lines, attributes)` holds (with `fresh`, one painted after the
    keys sent so far: for keys that may change nothing); None when none came
    within 30 s (reported)."""
    if fresh:
        fresh_frame(DUMP)
    pixels, _ = still_frame(desktop.env, WINDOW, DUMP, os.path.join(OUT, name + ".rgb"),
                            None if wanted is None else lambda d: wanted(*cells_of(d)), 30.0)
    return pixels


def cells_of(d):
    """A dump's lines of text and its attributes (rows of cells)."""
    rows = d["canvas"][1] // 8
    return [cells_text(d, r) for r in range(rows)], d["cells"]["attr"].copy()


def differ(a, b):
    """Pixels that differ between two screenshots, -1 when one is missing or they differ in size."""
    if a is None or b is None or a.shape != b.shape:
        return -1
    return int(np.count_nonzero(a != b))


def key(*keys):
    desktop.key(WINDOW, *keys)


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
    # The catalog's one source at a local port nothing listens on: opening the
    # catalog page loads it, and that request stays on this machine.
    os.makedirs(os.path.join(prog, "Online"))
    with open(os.path.join(prog, "Online", "online-catalogs.json"), "w") as f:
        json.dump({"format": "vl-online-catalog-sources-1", "demozoo_source_initialized": True,
                   "sources": [{"id": "nowhere", "name": "Nowhere", "adapter": "manifest",
                                "url": "http://127.0.0.1:9/catalog.json", "enabled": True}]}, f)

    DUMP = os.path.join(OUT, "frame.bin")

    def launch():
        return desktop.launch(program, cwd=prog, env=dict(desktop.env, VL_FRAME_DUMP=DUMP))

    def cells():
        """The dumped screen's lines of text and its attributes (rows of cells)."""
        return cells_of(wait_screen(DUMP, None, "a whole frame"))

    def whole_dump(what, wanted):
        """The first whole frame the program dumped that satisfies `wanted`, within 30 s (else reported)."""
        return wait_screen(DUMP, wanted, what, 30.0)

    def has(text):
        return lambda lines, attrs: any(text in line for line in lines)

    def channel_span(lines, name):
        """Row and column range of a channel's block, from its header's text."""
        for r, line in enumerate(lines):
            at = line.find(name)
            if at >= 0:
                return r, line.rfind("?", 0, at), line.find("?", at)
        return None

    def status_changed(before):
        """Whether the status line (the last row) differs from the one in `before`'s lines."""
        return lambda lines, attrs: lines[-1] != before[-1]

    process = launch()
    WINDOW = desktop.main_window(dump=DUMP)
    startup = shot("startup")
    startup_lines, _ = cells()
    key("a")
    check(differ(startup, shot("startup_a", fresh=True)) == 0, "the start-up screen swallows other keys")
    key("Escape")
    start = shot("start", has("Channel 01"))
    check(differ(startup, start) > 5000, "Esc leaves the start-up screen to the pattern page")

    empty_lines, _ = cells()

    def note_written(lines, attrs):
        span = channel_span(lines, "Channel 01")
        return span is not None and lines[span[0] + 1][span[1] + 1:span[2]].lstrip("?").startswith("C-")
    key("q")
    note = shot("note", note_written)
    check(differ(start, note) > 100, "a note key changes the pattern page")
    note_lines, note_attrs = cells()
    span = channel_span(note_lines, "Channel 01")
    first = span and note_lines[span[0] + 1][span[1] + 1:span[2]]
    check(span is not None and first != empty_lines[span[0] + 1][span[1] + 1:span[2]] and first.lstrip("?").startswith("C-"),
          "the note key writes C- into row 0 of channel 1 (%r)" % first)

    span = channel_span(note_lines, "Channel 04")

    def changed_cells(lines, attrs):
        """Cells that differ from the page with the note, from the channel
        headers down to above the status line (the memory figures above the
        headers change on their own)."""
        differs = (attrs != note_attrs) | np.array([[a != b for a, b in zip(x, y)]
                                                    for x, y in zip(lines, note_lines)])
        return np.nonzero(differs[span[0]:-1]) if span else ((), ())
    key("alt+F4")
    muted = shot("muted", lambda lines, attrs: len(changed_cells(lines, attrs)[0]) > 0)
    check(process.poll() is None, "Alt+F4 closes nothing")
    check(differ(note, muted) > 20, "Alt+F4 changes channel 4's header")
    muted_lines, muted_attrs = cells()
    rows, cols = changed_cells(muted_lines, muted_attrs)
    inside = span is not None and len(rows) > 0 and all(span[1] <= c <= span[2] for c in cols)
    check(inside, "Alt+F4 changes only channel 4's block (%d cells, columns %s, channel 4 at %s)"
          % (len(rows), sorted(set(int(c) for c in cols)), span and span[1:]))
    key("alt+F4")
    unmuted = shot("unmuted", lambda lines, attrs: len(changed_cells(lines, attrs)[0]) == 0)
    check(differ(note, unmuted) < differ(note, muted), "a second Alt+F4 unmutes it again")

    # Ctrl+Backspace: the editor's own routine asks for its undo list, which
    # the shell runs as a dialog over the page; Esc closes it unchanged.
    def undo_title(lines):
        # The box is drawn in the 80 x 50 area centred in the canvas.
        top, left = (len(lines) - 50) // 2, (len(lines[0]) - 80) // 2
        return lines[top + 22][left + 30:left + 50], lines[top + 22][left + 38:left + 42] == "Undo"
    key("ctrl+BackSpace")
    asking, _ = cells_of(whole_dump("the undo list", lambda d: undo_title(dump_lines(d))[1]) or
                         wait_screen(DUMP, None, "a whole frame"))
    check(undo_title(asking)[1], "Ctrl+Backspace shows the undo list (%r)" % undo_title(asking)[0])
    key("Escape")
    closed, _ = cells_of(whole_dump("the undo list to close",
                                    lambda d: not any("Undo" in line for line in dump_lines(d))) or
                         wait_screen(DUMP, None, "a whole frame"))
    check(not any("Undo" in line for line in closed), "Esc closes the undo list")
    check(process.poll() is None, "the program runs on after the undo list")

    key("F8")
    stopped = shot("stopped", status_changed(closed))
    check(differ(unmuted, stopped) > 20, "F8 writes its status")

    def cursor_row(lines):
        """The header's Row field: the pattern cursor's row."""
        for line in lines:
            m = re.search(r"Row.(\d{3})/", line)
            if m:
                return int(m.group(1))
        return None
    before_row = cursor_row(cells()[0])
    xdotool("mousemove", "--window", WINDOW, "--sync", "400", "500")
    xdotool("mousemove_relative", "--sync", "1", "1")
    base = shot("wheel_base", fresh=True)
    xdotool("click", "1")
    clicked = shot("clicked", lambda lines, _: cursor_row(lines) not in (None, before_row))
    moved_to = cursor_row(cells()[0])
    check(differ(base, clicked) > 20 and moved_to not in (None, before_row),
          "a click on the pattern rows moves the cursor there (row %s to %s)" % (before_row, moved_to))

    def status_is(*starts):
        return lambda lines, attrs: any(lines[-1][1:].startswith(s) for s in starts)

    # Alt+F11 while stopped toggles: disabled, then enabled again.
    key("alt+F11")
    check(shot("order_lock", status_is("Order update disabled")) is not None, "Alt+F11 disables order update")
    key("alt+F11")
    check(shot("order_free", status_is("Order update enabled")) is not None, "a second Alt+F11 enables it again")

    # Alt+Scroll Lock pressed slowly, four times, Alt let go after and before
    # Scroll Lock in turn: the held key repeats, and at the Alt release Wine
    # sets its Scroll Lock state back by a pair of its own (the X server
    # keeps none): a press and a release when Scroll Lock is up, its release
    # and its press again while it is held. Each press switches MIDI input
    # once, and nothing after it switches it again; the next press's message
    # shows where the last one left the flag, and a fifth, sent as one key,
    # where the fourth did.
    xdotool("windowfocus", "--sync", WINDOW)
    alt_orders = (("Alt let go after Scroll Lock", (("keydown Alt_L", 0.3), ("keydown Scroll_Lock", 1.2),
                                                    ("keyup Scroll_Lock", 0.3), ("keyup Alt_L", 0.3))),
                  ("Alt let go before Scroll Lock", (("keydown Alt_L", 0.3), ("keydown Scroll_Lock", 1.2),
                                                     ("keyup Alt_L", 0.3), ("keyup Scroll_Lock", 0.3))))
    midi_said = ("MIDI Input Disabled", "MIDI Input Enabled")
    for n in range(4):
        order, steps = alt_orders[n % 2]
        said = midi_said[n % 2]
        for step, held in steps:
            xdotool(*step.split())
            time.sleep(held)
            if step == "keydown Alt_L":
                continue
            check(shot("midi_input_%d_%s" % (n + 1, step.replace(" ", "_")), status_is(said), fresh=True) is not None,
                  "Alt+Scroll Lock press %d (%s): after %s the status says %r" % (n + 1, order, step, said))
    key("alt+Scroll_Lock")
    check(shot("midi_input_5", status_is(midi_said[0]), fresh=True) is not None,
          "Alt+Scroll Lock sent as one key after the press with Alt let go first says %r" % midi_said[0])
    # Plain Scroll Lock switches tracing on, and the next key (Down, at whose
    # event Wine sets the state back) leaves it on: pressed as a person does,
    # and sent by a program as one key, its press and release mostly stamped
    # with one millisecond as Wine's own pair is. Wine sets its state back
    # only at another key, and a press of Scroll Lock itself switches Wine's
    # state as well: so before each first press a Down lets Wine set back
    # what the last press left, and that press's Down then meets Wine's pair.
    def settle(name):
        before = cells()[0][-1]
        key("Down")
        check(shot("settled_" + name, lambda lines, attrs: lines[-1] == before, fresh=True) is not None,
              "Down before Scroll Lock %s leaves the status as it was (%r)" % (name, before[1:].strip()))

    taps = (("pressed", lambda: desktop.press(WINDOW, "Scroll_Lock")),
            ("sent", lambda: key("--delay", "0", "Scroll_Lock")))
    for how, tap in taps:
        settle(how)
        tap()
        check(shot("tracing_on_" + how, status_is("Playback tracing enabled")) is not None,
              "Scroll Lock %s switches tracing on" % how)
        key("Down")
        check(shot("tracing_kept_" + how, status_is("Playback tracing enabled"), fresh=True) is not None,
              "the key after Scroll Lock %s leaves tracing on" % how)
        tap()
        check(shot("tracing_off_" + how, status_is("Playback tracing disabled")) is not None,
              "Scroll Lock %s again switches tracing off" % how)
    # Down pressed and let go while Scroll Lock is held: Wine's pair at Down's
    # press is Scroll Lock's release and its press again; tracing stays on
    # until Scroll Lock is let go, and the next press switches it off.
    settle("held")
    for step in ("keydown Scroll_Lock", "keydown Down", "keyup Down", "keyup Scroll_Lock"):
        xdotool(*step.split())
        check(shot("tracing_held_" + step.replace(" ", "_"), status_is("Playback tracing enabled"), fresh=True)
              is not None, "Scroll Lock held, Down pressed: after %s tracing is on" % step)
    desktop.press(WINDOW, "Scroll_Lock")
    check(shot("tracing_held_off", status_is("Playback tracing disabled"), fresh=True) is not None,
          "the press after the one held over Down switches tracing off")
    settle("after the held press")

    # F9, and a click on the middle of the "[Online catalog]" button (cells
    # 44..59 of row 35 on the 80 x 50 page) answers.
    key("F9")
    d = whole_dump("the Load Module page", lambda d: any("[Online catalog]" in l for l in dump_lines(d)))
    at = [(r, l.find("[Online catalog]")) for r, l in enumerate(dump_lines(d)) if "[Online catalog]" in l][0]
    left, top, vw, vh = d["viewport"]
    xdotool("mousemove", "--window", WINDOW, "--sync", str(left + (8 * (at[1] + 7) + 4) * vw // d["canvas"][0]),
            str(top + (8 * at[0] + 4) * vh // d["canvas"][1]))
    xdotool("click", "1")
    # The page's own screenshots are catalog_wine_e2e.py's; here the frame says which page it is.
    check(whole_dump("the catalog page", lambda d: any("Source  Nowhere" in l for l in dump_lines(d))) is not None,
          "a click on the middle of the [Online catalog] button opens the catalog page")
    key("Escape")
    check(shot("catalog-left", has("Load Module (F9)")) is not None, "Esc leaves the catalog for page 9")

    # The global keys the help page lists, each pressed on the help page:
    # each shows its page or says what it did.
    listed = (("F3", has("Sample List (F3)"), "shows the Sample List"),
              ("F4", has("Instrument List (F4)"), "shows the Instrument List"),
              ("F7", None, "answers in the status line"),
              ("F8", status_is("Stopped.", "Song finished"), "stops"),
              ("F10", has("Save Module (F10)"), "shows Save Module"),
              ("F11", has("Order List"), "shows the order list"),
              ("F12", has("Song Variables"), "shows the song variables"))
    for name, wanted, does in listed:
        key("F1")
        help_lines, _ = cells_of(whole_dump("the help page", lambda d: any(" Help " in l for l in dump_lines(d))))
        key(name)
        wanted = wanted or status_changed(help_lines)  # F7 plays, or says why it cannot
        check(shot("help_" + name, wanted) is not None, "%s on the help page %s" % (name, does))
    # Ctrl+P has no global command: the key is the help page's, which has no use for it.
    key("F1")
    help_lines, _ = cells_of(whole_dump("the help page", lambda d: any(" Help " in l for l in dump_lines(d))))
    key("ctrl+p")
    check(shot("help_ctrl+p", lambda lines, attrs: lines[-1] == help_lines[-1] and any(" Help " in l for l in lines),
               fresh=True) is not None,
          "Ctrl+P on the help page leaves the page and the status line as they were")

    # Enter on "Continue" leaves the start-up screen to Load Module.
    process.kill()
    process.wait()
    os.remove(DUMP)
    process = launch()
    WINDOW = desktop.main_window(dump=DUMP)
    startup = shot("startup2")
    key("Return")
    check(differ(startup, shot("load_module", has("Load Module"))) > 5000,
          "Enter leaves the start-up screen to Load Module")

    # A window wider than two 640-pixel canvases are not: one window pixel per
    # canvas pixel across, so the adaptive layout draws the file list at full
    # length; a click far right on one of its rows moves the cursor there.
    xdotool("windowsize", "--sync", WINDOW, "1270", "990")
    d = whole_dump("a canvas wider than 960 pixels", lambda d: d["canvas"][0] > 960)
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
    d = whole_dump("the list's cursor on row %d" % row, lambda d: cursor_rows(d) == [row]) or whole_dump(
        "a whole frame", lambda d: True)
    check(cursor_rows(d) == [row], "a click on the file list's row %d at column %d moves the cursor there (%s)"
          % (row, col, cursor_rows(d)))

finally:
    desktop.close(process)

finish()
