#!/usr/bin/python3
"""The real vorlune-tracker.exe in a Wine virtual desktop on a private X
server, where Wine draws the caption and frame itself and a drag on them runs
the system's own move and size loop (WM_ENTERSIZEMOVE .. WM_EXITSIZEMOVE), as
on Windows. Judged from the frame dump (VL_FRAME_DUMP), xwininfo and
screenshots:

- a held key repeats (the control for the next check), Ctrl+Shift+G held down
  switches the skin once per press, not on its repeats;
- Alt+Space opens the system menu over the window, Esc closes it;
- Alt+Enter covers the whole screen and returns to the former placement,
  a maximised one too; the top row's [<>] button leaves full screen too;
- while a pattern plays with tracing on, a drag of the caption moves the
  window, the canvas is not rendered again during the drag, and the first
  frame after it shows the row playback reached meanwhile;
- a drag of the bottom-right corner far up and left stops at a 640 x 400
  client, at 96 and at 144 DPI (LogPixels of the prefix);
- the system menu's zoom entries are enabled as far as the client can show
  their factor, after that drag and, at 144 DPI, before it too, as the program
  reads them back from its menu (VL_FRAME_DUMP + ".zoom").

usage: window_wine_e2e.py TRACKER_EXE OUTDIR"""
import os
import re
import shutil
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_session import (Desktop, cells_text, check, finish, fresh_folder, install, need_tools, poll,  # noqa: E402
                          read_dump, run_tool, wait_screen, window_geometry)

EXE, OUT = sys.argv[1], os.path.abspath(sys.argv[2])
need_tools("Xvfb", "xdotool", "xwininfo", "import", "wine", "wineserver")
SCREEN = (1600, 1200)
START_TEXT = "F9 Load | F5 Play song | F6 Play pattern | F8 Stop"
ROW = re.compile(r"Row.(\d{3})/(\d{3})")


def geometry(window):
    """Absolute x, y, width, height of the window's X window (caption and frame included)."""
    return window_geometry(desktop.env, window)


def dump():
    try:
        return read_dump(DUMP)
    except OSError:
        return None


def stamped():
    """(the time the program wrote the dump, in seconds; the dump), or (None,
    None) while there is none or it changes under the reading: a loaded
    program paints late, so the time of reading says little."""
    try:
        before = os.stat(DUMP).st_mtime_ns
        d = dump()
        after = os.stat(DUMP).st_mtime_ns
    except OSError:
        return None, None
    return (after / 1e9, d) if d is not None and before == after else (None, None)


def frame(wanted, timeout=30.0, what="a frame the check wants"):
    """The first dump for which `wanted` holds, or None (reported)."""
    return wait_screen(DUMP, wanted, what, timeout)


def placement(wanted, what, timeout=30.0):
    """The window's geometry once `wanted(geometry)` holds, else the last one (reported)."""
    return poll(what, lambda: geometry(WINDOW), wanted, timeout) or geometry(WINDOW)


def status(d):
    return cells_text(d, d["canvas"][1] // 8 - 1)


def shown_row(d):
    """The pattern row and row count of the header's Row field."""
    for r in range(d["canvas"][1] // 8):
        m = ROW.search(cells_text(d, r))
        if m:
            return int(m.group(1)), int(m.group(2)) + 1
    return None


def root_shot(name):
    path = os.path.join(ROOT, name + ".rgb")
    subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:" + path], env=desktop.env, check=True,
                   capture_output=True, timeout=120)
    return np.fromfile(path, np.uint8).reshape(SCREEN[1], SCREEN[0], 3)


def drag(start, end, steps=30, pause=0.1, each=None):
    """A left-button drag through `steps` pointer moves (calling `each` after
    every move); its start and end times."""
    xdotool("mousemove", "--sync", str(start[0]), str(start[1]))
    xdotool("mousedown", "1")
    began = time.time()
    for i in range(1, steps + 1):
        xdotool("mousemove", str(start[0] + (end[0] - start[0]) * i // steps),
                str(start[1] + (end[1] - start[1]) * i // steps))
        # A hand's pace: the drag lasts as long as a person's would, and the
        # program must not render while it goes on.
        time.sleep(pause)
        if each:
            each()
    xdotool("mouseup", "1")
    return began, time.time()


def held(keys, seconds=1.5, until=None, watch=None):
    """Holds `keys` down for `seconds` (with `until`, until `until(paints,
    dump)` holds, for 30 s at most; `watch(dump)` sees every dump read
    meanwhile); the paints meanwhile (fresh dumps)."""
    def stamp():
        try:
            st = os.stat(DUMP)
            return st.st_ino, st.st_mtime_ns
        except OSError:
            return None
    xdotool("windowfocus", "--sync", WINDOW)
    stamps = {stamp()}
    xdotool("keydown", keys)
    # The hold is the user's action: long enough for the key to repeat.
    end = time.time() + (30.0 if until else seconds)
    while time.time() < end:
        stamps.add(stamp())
        if watch:
            watch(dump())
        if until and until(len(stamps) - 1, dump()):
            break
        time.sleep(0.005)
    xdotool("keyup", keys)
    if watch:  # the release, and the frames the press still leads to
        later = time.time() + 1.0
        while time.time() < later:
            watch(dump())
            time.sleep(0.005)
    return len(stamps) - 1


def start_program(name, dpi):
    """The program in a fresh virtual desktop at `dpi`, past the start-up screen.
    No Wine trace channel is on: with user32's (+menu), its trace functions are
    looked up (GetProcAddress, under ntdll's loader lock) while the window is
    made under win32u's user lock, and winealsa's MIDI thread, which ends at
    once without an ALSA sequencer, takes the two locks the other way round in
    its thread detach: now and then neither went on and no window came."""
    global ROOT, DUMP
    ROOT = os.path.join(OUT, name)
    DUMP = os.path.join(ROOT, "frame.bin")
    prog = os.path.join(ROOT, "prog")
    program = install(EXE, prog)
    run_tool(["wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
              "/d", str(dpi), "/f"], 120.0, env=desktop.env, capture_output=True, stdin=subprocess.DEVNULL)
    run_tool(["wineserver", "-w"], 60.0, env=desktop.env, capture_output=True)
    process = desktop.launch("explorer", ["/desktop=vl,%dx%d" % SCREEN, program], cwd=prog,
                             env=dict(desktop.env, VL_FRAME_DUMP=DUMP, WINEDEBUG="-all"),
                             log=open(os.path.join(ROOT, "wine.log"), "w"))
    global WINDOW
    WINDOW = window = desktop.main_window(process, dump=DUMP)
    desktop.key(window, "Escape")
    check(frame(lambda d: START_TEXT in status(d), what="the start text in the status line") is not None,
          "%s: Esc leads to the pattern page" % name)
    return process, window


def corner_drag(name, window):
    """The bottom-right corner dragged far up and left: the client stops at 640 x 400."""
    x, y, w, h = geometry(window)
    drag((x + w - 2, y + h - 2), (x + 200, y + 150), steps=15, pause=0.05)
    d = frame(lambda d: d["client"] == (640, 400), what="a 640 x 400 client")
    check(d is not None, "%s: a corner drag stops at a 640 x 400 client (client %s, window %s)"
          % (name, (dump() or {}).get("client"), geometry(window)[2:]))


def zoom_entries(name, client):
    """The zoom entries of the system menu as the program read them back from
    its menu, for the client it set them for (VL_FRAME_DUMP + ".zoom":
    "client W H enabled E1 E2 E3 E4"), against the rule: factor n = 4 from
    2,560 pixels wide, else width / 640, at most height / 400, at least 1;
    zoom k enabled when k <= n."""
    def read_entries():
        try:
            with open(DUMP + ".zoom") as f:
                m = re.fullmatch(r"client (\d+) (\d+) enabled ([01]) ([01]) ([01]) ([01])\n", f.read())
        except OSError:
            return None
        return ((int(m[1]), int(m[2])), [k for k in range(1, 5) if m[k + 2] == "1"]) if m else None
    w, h = client
    n = max(min(4 if w >= 2560 else w // 640, h // 400), 1)
    want = list(range(1, n + 1))
    # The program writes the entries as it sets them, before the frame it paints for that client.
    seen = poll("the zoom entries for a %d x %d client" % client, read_entries,
                lambda e: e is not None and e[0] == client, 30.0) or read_entries()
    check(seen == (client, want), "%s: at a %d x %d client the zoom entries enabled are %s (expected %s; read: %s)"
          % (name, w, h, seen and seen[1], want, seen))


def stopped(process):
    run_tool(["wineserver", "-k"], env=desktop.env, capture_output=True)
    try:
        process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()


fresh_folder(OUT)
desktop = Desktop("%dx%d" % SCREEN)
xdotool = desktop.xdotool
process = None
try:
    # Sound goes into an ALSA file, so that a pattern plays without a sound card.
    desktop.wine_sound(OUT)
    process, window = start_program("96dpi", 96)
    name = "96dpi"

    # A held key repeats: Down held moves the cursor over many rows, and each
    # step is painted. Ctrl+Shift+G held as long acts once: its command
    # switches the skin once (the skin of the dumped frames changes once,
    # however many frames the cross-fade paints), its repeats are swallowed.
    before = shown_row(dump())
    down_paints = held("Down", until=lambda paints, d: paints >= 8 and d is not None and shown_row(d) is not None
                       and shown_row(d)[0] > 3)
    moved = frame(lambda d: shown_row(d) is not None and shown_row(d)[0] > 3, what="the cursor below row 3")
    check(before is not None and moved is not None and down_paints >= 8,
          "a held Down repeats (row %s, then %s; %d paints)" % (before, moved and shown_row(moved), down_paints))
    plain_skin = dump()["skin"]
    for press in (1, 2):
        skins = []

        def watch(d):
            if d is not None and (not skins or skins[-1] != d["skin"]):
                skins.append(d["skin"])
        watch(dump())
        held("ctrl+shift+g", watch=watch)
        check(len(skins) == 2 and (skins[-1] == plain_skin) == (press == 2),
              "Ctrl+Shift+G held down switches the skin once, press %d (skins of the frames %s)" % (press, skins))

    # Alt+Space: the system menu drops over the top-left of the client.
    x, y, w, h = geometry(window)
    area = (slice(y + 40, y + 300), slice(x + 10, x + 200))
    # The skin's cross-fade may still run on a loaded machine (the program
    # took the key late): the reference is the page at rest, two shots alike.
    shots = [root_shot("before_menu")[area]]

    def at_rest():
        shots.append(root_shot("before_menu")[area])
        return np.array_equal(shots[-2], shots[-1])
    poll("the page at rest before the menu", at_rest, timeout=30.0)
    plain = shots[-1]

    def differing(name):
        shot = root_shot(name)[area]
        return np.count_nonzero(np.any(shot != plain, axis=2)) / (shot.shape[0] * shot.shape[1])
    desktop.key(window, "alt+space")
    covered = poll("the system menu over the window", lambda: differing("menu"), lambda c: c > 0.5, 30.0)
    covered = covered if covered is not None else differing("menu")
    check(covered > 0.5, "Alt+Space opens the system menu over the window (%.0f%% of the area covered)" % (covered * 100))
    desktop.key(window, "Escape")
    left = poll("the system menu to close", lambda: differing("menu_closed"), lambda c: c < 0.05, 30.0)
    left = left if left is not None else differing("menu_closed")
    check(left < 0.05, "Esc closes the system menu (%.0f%% of the area still differs)" % (left * 100))
    # The first Esc leaves the menu on the caption's menu button, as on
    # Windows; the second leaves menu mode and the keys reach the program again.
    desktop.key(window, "Escape")
    desktop.key(window, "F6")
    d = frame(lambda d: "Playing" in status(d), what="Playing in the status line")
    check(d is not None and "Playing" in status(d), "after the menu keys reach the program again (%r)"
          % (d and status(d).strip()))
    desktop.key(window, "F8")
    frame(lambda d: "Playing" not in status(d), what="F8 to stop the pattern")

    # Alt+Enter: full screen over the whole screen (the virtual desktop is the
    # X screen's size), with the minimise and leave buttons on the top row;
    # again: back to the exact placement, a maximised one too.
    for label, menu_key in (("normal", None), ("maximised", "x")):
        if menu_key:
            unmaximised = geometry(window)
            desktop.key(window, "alt+space")
            # The menu takes the key once it is open.
            poll("the system menu over the window", lambda: differing("menu"), lambda c: c > 0.5, 30.0)
            desktop.key(window, menu_key)
            placement(lambda g: g != unmaximised and g[2] > unmaximised[2], "the window maximised")
        placed = geometry(window)
        desktop.key(window, "alt+Return")
        d = frame(lambda d: d["client"] == SCREEN and "[ - ] [<>]" in cells_text(d, 0), what="a full-screen frame")
        covering = placement(lambda g: g == (0, 0) + SCREEN, "the window to cover the screen")
        check(covering == (0, 0) + SCREEN and d is not None and "[ - ] [<>]" in cells_text(d, 0),
              "%s: Alt+Enter covers the whole screen (%s) with the top row's buttons" % (label, covering))
        desktop.key(window, "alt+Return")
        back = placement(lambda g: g == placed, "the window back at %s" % (placed,))
        check(back == placed, "%s: Alt+Enter again returns to %s (now %s)" % (label, placed, back))
        if menu_key is None:
            # The top row's restore button [<>] leaves full screen too.
            desktop.key(window, "alt+Return")
            d = frame(lambda d: d["client"] == SCREEN and "[ - ] [<>]" in cells_text(d, 0), what="a full-screen frame")
            back = None
            if d is not None:
                placement(lambda g: g == (0, 0) + SCREEN, "the window to cover the screen")
                left, top, vw, vh = d["viewport"]
                cw, ch = d["canvas"]
                col = cw // 8 - 5
                xdotool("mousemove", "--sync", str(left + (col * 8 + 4) * vw // cw), str(top + 4 * vh // ch))
                xdotool("click", "1")
                back = placement(lambda g: g == placed, "the window back at %s" % (placed,))
            check(d is not None and back == placed,
                  "%s: the top row's [<>] leaves full screen to %s (now %s)" % (label, placed, back))
    maximised = geometry(window)
    desktop.key(window, "alt+space")
    poll("the system menu over the window", lambda: differing("menu"), lambda c: c > 0.5, 30.0)
    desktop.key(window, "r")
    placement(lambda g: g != maximised, "the window restored")

    # A pattern plays with tracing on.
    for k in ("q", "F6"):
        desktop.key(window, k)
    desktop.press(window, "Scroll_Lock")
    d = frame(lambda d: "Playback tracing enabled" in status(d), what="tracing on in the status line")
    check(d is not None, "Scroll Lock turns tracing on while the pattern plays")
    # Two seconds of watching the Row field measure how fast playback moves.
    def watch(seconds):
        samples, d = [], None
        end = time.time() + seconds
        while time.time() < end:
            at, d = stamped()
            if d is not None and shown_row(d) and (not samples or samples[-1][1] != shown_row(d)[0]):
                samples.append((at, shown_row(d)[0]))
            time.sleep(0.02)
        rows = shown_row(d)[1] if d is not None and shown_row(d) else 64
        advanced = sum((b[1] - a[1]) % rows for a, b in zip(samples, samples[1:]))
        rate = advanced / (samples[-1][0] - samples[0][0]) if len(samples) > 2 else 0.0
        return samples, rows, rate

    samples, rows, rate = watch(2.0)
    check(rate > 2.0, "the row follows playback before the drag (%.1f rows per second)" % rate)

    x, y, w, h = geometry(window)
    last_time, last = poll("a whole dump with its time", stamped, lambda st: st[1] is not None, 30.0) or (0.0, None)
    last_row = shown_row(last)[0] if last is not None and shown_row(last) else 0
    seen = set()

    def sample():
        # From the first move of the window on, the system's move loop runs in
        # the program's thread: a paint begun before it may still end in a dump.
        if geometry(window)[:2] == (x, y):
            return
        d = dump()
        if d is not None:
            seen.add(d["raw"])

    began, ended = drag((x + 300, y + 12), (x + 420, y + 102), each=sample)
    moved_to = placement(lambda g: g[:2] == (x + 120, y + 90), "the window moved by 120, 90")[:2]
    check(moved_to == (x + 120, y + 90),
          "the caption drag moves the window by 120, 90 (from %s to %s)" % ((x, y), moved_to))
    check(len(seen) == 1, "during the %.1f s drag the canvas is not rendered again (%d different frames)"
          % (ended - began, len(seen)))
    after_time, after = poll("a frame after the drag", stamped,
                             lambda st: st[1] is not None and st[1]["raw"] not in seen, 30.0) or (0.0, None)
    shown = shown_row(after) if after is not None else None
    # Where playback stood when that frame was painted, reckoned back from the rows the display
    # shows in the second after it: a loaded machine may slow playback itself (the host then
    # inserts silence), so the pace before the drag says less than the pace right after it.
    later, _, later_rate = watch(1.0)
    if shown is not None and rate > 2.0 and later and later_rate > 0.0:
        at, row = later[0]
        expected = (row - later_rate * (at - after_time)) % rows
        off = min((shown[0] - expected) % rows, (expected - shown[0]) % rows)
        stale = min((shown[0] - last_row) % rows, (last_row - shown[0]) % rows)
        check(off <= 8 or off < stale,
              "after the drag the display shows the row playback reached: %d, expected about %.0f"
              " (before the drag: %d)" % (shown[0], expected, last_row))
    else:
        check(False, "a frame with the Row field comes after the drag, and playback goes on")
    desktop.key(window, "F8")

    corner_drag(name, window)
    zoom_entries(name, dump()["client"])
    stopped(process)

    process, window = start_program("144dpi", 144)
    zoom_entries("144dpi", dump()["client"])
    corner_drag("144dpi", window)
    zoom_entries("144dpi", dump()["client"])
finally:
    desktop.close(process)

# The private prefix goes once every check passed; a failing run keeps it to look into.
finish(on_success=lambda: shutil.rmtree(os.path.join(OUT, "prefix"), ignore_errors=True))
