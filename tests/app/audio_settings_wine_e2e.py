#!/usr/bin/python3
"""The Driver Screen of the real vorlune-tracker.exe under Wine on a private X
server, driven by xdotool. VLDESKTOP.CFG chooses WASAPI on a device Wine does
not have: F5 plays the song through waveOut into the ALSA file the sound of
this prefix goes to, the status line says "Playing. F8 stops." and beside it
why WASAPI failed, the reason to its end (the line goes on in the row above),
and the log names the waveOut stream. Shift+F5 opens the
dialog, whose window shows its
own canvas (the dialog's frame dump, VL_FRAME_DUMP + ".dialog") and lists
Wine's devices; Right chooses waveOut and Enter applies it ("waveout" in
VLDESKTOP.CFG, the status line says so); applying again without a change
keeps the settings; F5 then plays the song through waveOut, the status line
says only "Playing. F8 stops." (waveOut itself leaves no note), and the
dialog names that stream.

usage: audio_settings_wine_e2e.py TRACKER_EXE OUTDIR CORPUSDIR"""
import os
import re
import shutil
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from wine_session import (Desktop, check, dump_lines, finish, frame_mismatch, frame_or_none, fresh_folder,  # noqa: E402
                          install, need_tools, open_by_any, poll, screen_shows, still_frame, wait_capture, wait_for,
                          wait_screen, window_geometry, window_pixels)
from config_formats import DESKTOP_DEFAULTS, desktop_write  # noqa: E402

EXE, OUT, CORPUS = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
need_tools("Xvfb", "xdotool", "xwininfo", "import", "wine", "wineserver")
MODULE = os.path.join(CORPUS, "modules", "mod", "circuslinux-data__hiscreen.mod")
SAVED = "Audio settings saved; device reopens on playback."
KEPT = "Audio settings kept."
PLAYING = "Playing. F8 stops."
# An endpoint id of WASAPI's form that no device of Wine has.
UNKNOWN_DEVICE = "{0.0.0.00000000}.{6a1f3c55-0000-4000-8000-00000000dead}"


def read_dump(path):
    """The shared frame dump with the cells' text rows as `lines`; None while half written."""
    d = frame_or_none(path)
    if d is not None:
        d["lines"] = dump_lines(d)
    return d


def screenshot(window, path):
    return window_pixels(desktop.env, window, path)


fresh_folder(OUT)
desktop = Desktop("1400x1000")
process = None
DUMP = os.path.join(OUT, "frame.bin")
DIALOG = DUMP + ".dialog"
try:
    ws = desktop.wine_sound(os.path.join(OUT, "wine"), {"VL_FRAME_DUMP": DUMP})
    prog = os.path.join(OUT, "prog")
    os.makedirs(os.path.join(prog, "songs"))
    program = install(EXE, prog)
    open(os.path.join(prog, "portable.mode"), "w").close()
    shutil.copy(MODULE, os.path.join(prog, "songs", "hiscreen.mod"))
    with open(os.path.join(prog, "VLDESKTOP.CFG"), "w") as f:
        f.write(desktop_write(dict(DESKTOP_DEFAULTS, audio_backend="wasapi", audio_device=UNKNOWN_DEVICE)))
    process = desktop.launch(program, cwd=prog, log=open(os.path.join(OUT, "program-stderr.txt"), "w"))
    WINDOW = desktop.main_window(process, "^Vorlune Dirurez", dump=DUMP)

    def key(*keys):
        desktop.key(WINDOW, *keys)

    def shown(needle, timeout=30.0):
        return screen_shows(DUMP, needle, timeout) is not None

    def status_top(d):
        """The row where the status of a start begins: the last row, or one of the five
        above it, where a status longer than its row begins (None: no such status)."""
        lines = dump_lines(d)
        return next((r for r in range(len(lines) - 1, max(len(lines) - 7, -1), -1)
                     if lines[r][1:].startswith(PLAYING)), None)

    def status_after_start():
        """The whole status line once it tells of a start: its rows from column 1, joined."""
        d = wait_screen(DUMP, lambda d: status_top(d) is not None, "the status of a start", 30.0)
        return " ".join(line[1:].rstrip() for line in dump_lines(d)[status_top(d):]) if d is not None else None

    def play_and_stop():
        """F5, one second of sound in the ALSA file, the status line meanwhile, F8; (status, capture)."""
        if os.path.exists(ws.capture_path):
            os.remove(ws.capture_path)
        key("F5")
        playing = wait_capture(ws.capture_path, 44100 + 1, timeout=60.0)
        said = status_after_start()
        key("F8")
        wait_for("the program to close the ALSA file after F8", lambda: playing and not open_by_any(ws.capture_path),
                 timeout=30.0)
        return said, ws.capture()

    def stream_opened():
        """The last stream the program's log says it opened."""
        with open(os.path.join(prog, "vorlune-tracker.log"), errors="replace") as f:
            opened = [line for line in f if "AUDIO OPEN" in line]
        return opened[-1].strip() if opened else ""

    def dialog_key(*keys):
        """Keys to the dialog (it holds the keyboard focus of the program); the dump that follows."""
        before = (read_dump(DIALOG) or {}).get("raw")
        desktop.xdotool("key", *keys)
        return poll("the dialog to repaint after " + " ".join(keys), lambda: read_dump(DIALOG),
                    lambda d: d is not None and d["raw"] != before, 30.0)

    def open_dialog():
        if os.path.exists(DIALOG):
            os.remove(DIALOG)
        key("shift+F5")
        return wait_for("the dialog's first frame in " + DIALOG, lambda: read_dump(DIALOG), 30.0)

    key("Escape")
    shown("Pattern Editor (F2)")
    key("F9")
    shown("hiscreen.mod")
    key("Return")
    check(shown("Loaded hiscreen.mod"), "F9 and Enter load the song")
    key("Return")
    shown("Pattern Editor (F2)")

    # WASAPI cannot open the chosen device: the song plays through waveOut, and the status says why.
    said, capture = play_and_stop()
    check(len(capture) > 44100 and bool(np.any(capture)),
          "F5 plays the song into the ALSA file though WASAPI fails (%d frames)" % len(capture))
    check("waveOut default device" in stream_opened(), "the log names the waveOut stream (%r)" % stream_opened())
    # The reason at its end whole: a sentence of the WASAPI backend's table or its error code.
    note = PLAYING + " WASAPI failed: Cannot open the selected audio device: "
    reason = said[len(note):] if said is not None and said.startswith(note) else None
    check(reason is not None and re.fullmatch(r"WASAPI error 0x[0-9a-f]{8}|[a-z][a-z ]*[a-z]", reason) is not None,
          "the status line says %r and beside it why WASAPI failed, to the end (%r)" % (PLAYING, said))

    dialog = open_dialog()
    check(dialog is not None, "Shift+F5 opens the Driver Screen (its canvas is dumped)")
    if dialog is None:
        raise SystemExit("no dialog")
    check("Driver Screen" in dialog["lines"][2] and "WASAPI shared" in dialog["lines"][6],
          "the dialog draws its title and the backend buttons")
    count = dialog["lines"][9][4:40].strip()
    check(count.startswith("Device  1 / ") and int(count.split("/")[1]) >= 2,
          "WASAPI lists System default and Wine's devices (%r)" % count)
    check("System default" in dialog["lines"][12], "the first entry is System default")

    dialog = dialog_key("Right")
    check(dialog is not None and "waveOut: fixed 3 x 512 frames / 34.8 ms queue." in dialog["lines"][26],
          "Right chooses waveOut")
    if dialog is not None:
        check(dialog["lines"][9][4:40].strip().startswith("Device  1 / ") and dialog["lines"][12].strip() != "",
              "waveOut lists Wine's devices (%r, %r)" % (dialog["lines"][9][4:40].strip(),
                                                          dialog["lines"][12].strip()))
        # The dialog window: its client area is the canvas scaled by a whole number.
        w, h = dialog["client"]
        s = w // 640
        expected = np.repeat(np.repeat(dialog["pixels"], s, 0), s, 1)

        def popup_shot():
            """A screenshot of the caption-less popup: the visible window of exactly the
            dialog's client size; None while there is none."""
            popup = [i for i in desktop.xdotool("search", "--onlyvisible", "--name", "")
                     if window_geometry(desktop.env, i)[2:] == (w, h)]
            return screenshot(popup[0], os.path.join(OUT, "dialog.rgb")) if popup else None

        def differing(shot):
            return None if shot is None or shot.shape != expected.shape else int(np.count_nonzero(shot != expected))
        # The window shows the dumped canvas a moment after the dump.
        shot = poll("the dialog window to show its dumped canvas", popup_shot, lambda sh: differing(sh) == 0, 30.0,
                    lambda sh: "no popup" if sh is None else "%s, %s pixels differ" % (sh.shape, differing(sh)))
        shot = shot if shot is not None else popup_shot()
        check(shot is not None and shot.shape == (h, w) and w % 640 == 0 and w * 400 == h * 640,
              "the dialog window is %dx%d, the canvas scaled (%s)" % (w, h, None if shot is None else shot.shape))
        if shot is not None and shot.shape == (h, w):
            check(differing(shot) == 0, "the dialog's pixels equal its canvas (%d differ)" % differing(shot))

    desktop.xdotool("key", "Return")
    check(shown(SAVED), "Enter applies waveOut: %r" % SAVED)

    def stored():
        try:
            with open(os.path.join(prog, "VLDESKTOP.CFG")) as f:
                return f.read().splitlines()
        except OSError:
            return []
    check(poll("VLDESKTOP.CFG to hold \"waveout\"", stored,
               lambda lines: any(line.split(" ")[0] == '"waveout"' for line in lines), 30.0) is not None,
          "VLDESKTOP.CFG holds \"waveout\"")

    open_dialog()
    desktop.xdotool("key", "Return")
    check(shown(KEPT), "applying the same choice: %r" % KEPT)

    said, capture = play_and_stop()
    check(len(capture) > 44100 and bool(np.any(capture)),
          "F5 plays the song into the ALSA file (%d frames)" % len(capture))
    check(said == PLAYING, "on waveOut itself the status line says only %r (%r)" % (PLAYING, said))
    dialog = open_dialog()
    check(dialog is not None and any("waveOut default device, 44100 Hz" in line for line in dialog["lines"][38:43]),
          "the dialog names the last stream: waveOut")
    desktop.xdotool("key", "Escape")

    # In the hi-res skin a click on Cancel closes the dialog, and the window
    # shows the page again, with no key to repaint it.
    key("ctrl+shift+g")
    check(shown("Hi-Res skin"), "Ctrl+Shift+G switches to the hi-res skin")
    before = set(desktop.xdotool("search", "--onlyvisible", "--name", ""))
    key("shift+F5")
    popups = poll("the Driver Screen's window", lambda: [
        i for i in set(desktop.xdotool("search", "--onlyvisible", "--name", "")) - before
        if window_geometry(desktop.env, i)[2] % 640 == 0], bool, 30.0)
    check(bool(popups), "Shift+F5 opens the Driver Screen in the hi-res skin")
    if popups:
        x, y, w, h = window_geometry(desktop.env, popups[0])
        # The hi-res picture's cells: as the skin lays out 80 x 50 cells in the window.
        c = min(8 * (w // 640), h // 50, w // 50)
        cw = 5 * c // 8 if 5 * c >= 48 else 5
        left, top = (w - 80 * cw) // 2, (h - 50 * c) // 2
        desktop.xdotool("mousemove", "--sync", str(x + left + 68 * cw + cw // 2), str(y + top + 45 * c + c // 2))
        desktop.xdotool("click", "1")
        check(desktop.wait_gone(popups[0]), "a click on Cancel closes the Driver Screen")
        shot, frame = still_frame(desktop.env, WINDOW, DUMP, os.path.join(OUT, "shot.rgb"),
                                  lambda d: any("Hi-Res skin" in line for line in dump_lines(d)), 30.0)
        bad = frame_mismatch(shot, frame) if shot is not None else None
        check(bad == 0, "after the dialog closed the window is the page's dumped frame, not the dialog's "
              "picture (%s pixels differ)" % bad)
finally:
    desktop.close(process)

finish()
