#!/usr/bin/python3
"""Real key presses into the real vorlune-tracker.exe under Wine on a private
X server (xdotool), judged from the frame dump (VL_FRAME_DUMP) and the
caption: Shift+F1 opens the MIDI page with its devices listed again (the status
line names the input it opened, or says there is none), Space there toggles
" Tick quantize", Down moves the focus and Esc leaves for the pattern page;
Shift+F9 opens the message page, where Enter starts editing and typed letters
land in the song message (the caption gains " *").

usage: song_pages_wine_e2e.py TRACKER_EXE OUTDIR"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_session import (Desktop, check, dump_lines, finish, fresh_folder, install, need_tools, poll,  # noqa: E402
                          wait_screen)

EXE, OUT = sys.argv[1], os.path.abspath(sys.argv[2])
need_tools("Xvfb", "xdotool", "wine", "wineserver")

fresh_folder(OUT)
desktop = Desktop("1400x1000")
process = None
DUMP = os.path.join(OUT, "frame.bin")


def attributes_of(dump):
    return [tuple(row["attr"]) for row in dump["cells"]]


def screen(what, wanted, timeout=30.0):
    """The dumped screen as (lines, attribute rows) once `wanted(lines,
    attribute rows)` holds, else the last one (reported)."""
    dump = wait_screen(DUMP, lambda d: wanted(dump_lines(d), attributes_of(d)), what, timeout)
    if dump is None:
        dump = wait_screen(DUMP, None, "a whole frame", timeout)
    lines, attributes = (dump_lines(dump), attributes_of(dump)) if dump is not None else ([], [])
    with open(os.path.join(OUT, "screen.txt"), "w") as f:
        f.write("\n".join(lines))
    return lines, attributes


def page(title):
    return lambda lines, attributes: any(title in line for line in lines)


def at(row, col, words):
    return lambda lines: row < len(lines) and lines[row][col:col + len(words)] == words


try:
    desktop.private_prefix(OUT)
    desktop.env["VL_FRAME_DUMP"] = DUMP
    prog = os.path.join(OUT, "prog")
    program = install(EXE, prog)
    open(os.path.join(prog, "portable.mode"), "w").close()
    process = desktop.launch(program, cwd=prog)
    WINDOW = desktop.main_window(process, "^Vorlune Dirurez", dump=DUMP)

    def key(*keys):
        desktop.key(WINDOW, *keys)

    def caption():
        return subprocess.run(["xdotool", "getwindowname", WINDOW], env=desktop.env, capture_output=True,
                              text=True).stdout.strip()

    key("Escape")
    lines, _ = screen("the pattern page", page("Pattern Editor (F2)"))
    check(any("Pattern Editor (F2)" in line for line in lines), "Esc leaves the start-up screen")

    key("shift+F1")
    lines, attributes = screen("the MIDI page", lambda ls, _: at(15, 7, " Tick quantize")(ls))
    check(at(15, 7, " Tick quantize")(lines), "Shift+F1 shows the MIDI page")
    # The refresh answers with the input it opened, that there is none, or why the list failed.
    refreshed = bool(lines) and any(s in lines[-1] for s in ("MIDI input", "computer keyboard remains active"))
    check(refreshed, "Shift+F1 refreshes the devices: " + (lines[-1].strip() if lines else "no screen"))
    before = lines[15][25:28] if len(lines) > 15 else ""
    key("space")
    after = "On " if before == "Off" else "Off"
    lines, attributes = screen("Tick quantize " + after, lambda ls, _: at(15, 25, after)(ls))
    check(at(15, 25, after)(lines), "Space on the MIDI page toggles Tick quantize (%r to %r)" % (before, after))
    focused = attributes[15][25] if len(attributes) > 15 else None
    key("Down")

    def moved(_, attrs):
        return len(attrs) > 16 and attrs[15][25] != focused and attrs[16][25] == focused
    _, attributes = screen("the focus on the line below Tick quantize", moved)
    check(moved(None, attributes), "Down moves the MIDI page's focus to the next line")
    key("Escape")
    lines, _ = screen("the pattern page", page("Pattern Editor (F2)"))
    check(any("Pattern Editor (F2)" in line for line in lines), "Esc on the MIDI page returns to the pattern page")

    check(not caption().endswith(" *"), "the song is unchanged so far")
    key("shift+F9")
    key("Return")
    key("z", "q", "x")
    lines, _ = screen("the typed text", page("zqx"))
    check(any("zqx" in line for line in lines), "typing on the message page shows the text")
    marked = poll("the caption to end with ' *'", caption, lambda c: c.endswith(" *"), 30.0) or caption()
    check(marked.endswith(" *"), "the typed message marks the song changed: " + marked)
finally:
    desktop.close(process)

finish()
