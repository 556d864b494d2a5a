#!/usr/bin/python3
"""Real key presses into the real vorlune-tracker.exe under Wine on a private
X server (xdotool), judged from the frame dump (VL_FRAME_DUMP) and the
caption: Shift+F1 opens the MIDI page with its devices listed again (no "not
built yet"), Space there toggles " Tick quantize", Down moves the focus and
Esc leaves for the pattern page; Shift+F9 opens the message page, where Enter
starts editing and typed letters land in the song message (the caption gains
" *").

usage: song_pages_wine_e2e.py TRACKER_EXE OUTDIR"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_session import (Desktop, check, dump_lines, finish, frame_or_none, fresh_folder, install,  # noqa: E402
                          need_tools)

EXE, OUT = sys.argv[1], os.path.abspath(sys.argv[2])
need_tools("Xvfb", "xdotool", "wine", "wineserver")

fresh_folder(OUT)
desktop = Desktop("1400x1000")
process = None
DUMP = os.path.join(OUT, "frame.bin")


def screen(wanted=None, timeout=6.0):
    """The dumped screen as (lines, attribute rows) once `wanted(lines)` holds, else the last one."""
    end = time.time() + timeout
    lines, attributes = [], []
    while True:
        dump = frame_or_none(DUMP)
        if dump is not None:
            lines, attributes = dump_lines(dump), [tuple(row["attr"]) for row in dump["cells"]]
            if wanted is None or wanted(lines):
                break
        if time.time() > end:
            break
        time.sleep(0.2)
    with open(os.path.join(OUT, "screen.txt"), "w") as f:
        f.write("\n".join(lines))
    return lines, attributes


def at(row, col, words):
    return lambda lines: row < len(lines) and lines[row][col:col + len(words)] == words


try:
    desktop.private_prefix(OUT)
    desktop.env["VL_FRAME_DUMP"] = DUMP
    prog = os.path.join(OUT, "prog")
    program = install(EXE, prog)
    open(os.path.join(prog, "portable.mode"), "w").close()
    process = desktop.launch(program, cwd=prog)
    WINDOW = desktop.main_window(process, "^Vorlune Dirurez", settle=1.5)

    def key(*keys):
        desktop.key(WINDOW, *keys, wait=0.6)

    def caption():
        return subprocess.run(["xdotool", "getwindowname", WINDOW], env=desktop.env, capture_output=True,
                              text=True).stdout.strip()

    key("Escape")
    lines, _ = screen(lambda ls: any("Pattern Editor (F2)" in line for line in ls))
    check(any("Pattern Editor (F2)" in line for line in lines), "Esc leaves the start-up screen")

    key("shift+F1")
    lines, attributes = screen(at(15, 7, " Tick quantize"))
    check(at(15, 7, " Tick quantize")(lines), "Shift+F1 shows the MIDI page")
    check(bool(lines) and "not built yet" not in lines[-1], "Shift+F1 refreshes the devices: " +
          (lines[-1].strip() if lines else "no screen"))
    before = lines[15][25:28] if len(lines) > 15 else ""
    key("space")
    after = "On " if before == "Off" else "Off"
    lines, _ = screen(at(15, 25, after))
    check(at(15, 25, after)(lines), "Space on the MIDI page toggles Tick quantize (%r to %r)" % (before, after))
    focused = attributes[15][25] if len(attributes) > 15 else None
    key("Down")
    _, attributes = screen(lambda ls: True)
    check(len(attributes) > 16 and attributes[15][25] != focused and attributes[16][25] == focused,
          "Down moves the MIDI page's focus to the next line")
    key("Escape")
    lines, _ = screen(lambda ls: any("Pattern Editor (F2)" in line for line in ls))
    check(any("Pattern Editor (F2)" in line for line in lines), "Esc on the MIDI page returns to the pattern page")

    check(not caption().endswith(" *"), "the song is unchanged so far")
    key("shift+F9")
    key("Return")
    key("z", "q", "x")
    lines, _ = screen(lambda ls: any("zqx" in line for line in ls))
    check(any("zqx" in line for line in lines), "typing on the message page shows the text")
    check(caption().endswith(" *"), "the typed message marks the song changed: " + caption())
    check(bool(lines) and "not built yet" not in lines[-1], "no entry of the message page is missing")
finally:
    desktop.close(process)

finish()
