#!/usr/bin/python3
"""Save all Preferences in the real vorlune-tracker.exe under Wine on a private
X server, driven by xdotool: Insert splits an Info window, a palette preset is
chosen, F12 and "Save all Preferences" write VL.CFG (read back here from the
file's layout), Ctrl+Q ends the program, and at the next start the Info page
comes back as it was left (cells and pixels of the frame dump, VL_FRAME_DUMP).
Then VL.CFG is made a folder: saving shows the "Save preferences failed" box
and leaves the folder alone.

usage: preferences_wine_e2e.py TRACKER_EXE OUTDIR"""
import os
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from wine_session import (Desktop, check, finish, frame_or_none, fresh_folder, install, need_tools, poll,  # noqa: E402
                          screen_shows, wait_exit)
import config_formats  # noqa: E402

EXE, OUT = sys.argv[1], os.path.abspath(sys.argv[2])
need_tools("Xvfb", "xdotool", "wine", "wineserver")

# The "Volcanic" preset, 6-bit r, g, b of colours 0..15.
VOLCANIC = [0, 0, 0, 25, 9, 0, 40, 14, 0, 51, 23, 0, 63, 8, 16, 0, 39, 5, 32, 32, 32, 0, 20, 20,
            21, 0, 0, 28, 0, 0, 32, 32, 32, 62, 31, 0, 40, 40, 40, 0, 28, 38, 10, 16, 27, 8, 11, 19]
# The start-up windows (type, first channel, top row, height): 0 at 12 for 20
# rows, 8 at 32 for 3, 5 at 35 for 15; Insert on the first halves it.
SPLIT_WINDOWS = [[0, 0, 12, 10], [0, 0, 22, 10], [8, 0, 32, 3], [5, 0, 35, 15]]
# From the first colour bar: Tab to colour 7, PgDn twice to colour 9, Tab to
# the first preset, six Downs to the seventh.
TO_VOLCANIC = ["Tab", "Next", "Next", "Tab"] + ["Down"] * 6
# From the song name field down the page's controls to "Save all Preferences".
TO_SAVE = ["Down"] * 14
BODY = 10  # the first row below the top panel's RAM figures


def body(f):
    """Below the top panel (whose RAM figures change by themselves): a dumped
    frame's pixels, text lines and attribute rows."""
    rows = f["cells"][BODY:]
    return (f["pixels"][8 * BODY:].ravel().tolist(),
            ["".join(chr(c) if 32 <= c < 127 else "." for c in row["ch"]) for row in rows],
            [row["attr"].tolist() for row in rows])


def frame(path):
    """`body` of the dumped frame, or None while no whole frame is dumped."""
    f = frame_or_none(path)
    return body(f) if f is not None else None


def expanded(palette):
    """A 6-bit palette as the 0xRRGGBB values the screen shows."""
    widen = [((c << 2) | (c >> 4)) & 0xFF for c in palette]
    return {widen[i] << 16 | widen[i + 1] << 8 | widen[i + 2] for i in range(0, 48, 3)}


fresh_folder(OUT)
desktop = Desktop("1400x1000")
DUMP = os.path.join(OUT, "frame.bin")
process = None
try:
    # Sound goes to an ALSA file: F5 starts playback on the way to the Info page.
    desktop.wine_sound(os.path.join(OUT, "wine"), {"VL_FRAME_DUMP": DUMP})
    prog = os.path.join(OUT, "prog")
    program = install(EXE, prog)
    open(os.path.join(prog, "portable.mode"), "w").close()
    cfg = os.path.join(prog, "VL.CFG")
    started = time.time()

    def start():
        global WINDOW
        if os.path.exists(DUMP):
            os.remove(DUMP)
        p = desktop.launch(program, cwd=prog, log=open(os.path.join(OUT, "program-%d.txt" % time.time()), "w"))
        WINDOW = desktop.main_window(p, "^Vorlune Dirurez", dump=DUMP)
        return p

    def key(*keys):
        desktop.xdotool("windowfocus", "--sync", WINDOW)
        # 40 ms between keys, as a person types them (held, a key would repeat).
        desktop.xdotool("key", "--delay", "40", *keys)

    def screen(name, needle, wanted=None):
        """The frame once its text holds `needle` and `wanted(frame)` holds
        (within 30 s, else the last one, reported); written to NAME.txt."""
        f = poll("%s: a frame showing %r" % (name, needle), lambda: frame(DUMP),
                 lambda f: f is not None and any(needle in line for line in f[1]) and (not wanted or wanted(f))
                 and (needle != ENDED or any("Info Page" in line for line in f[1])),
                 30.0, lambda f: "\n" + "\n".join(f[1]) if f else "no frame") or frame(DUMP)
        with open(os.path.join(OUT, name + ".txt"), "w") as out:
            out.write("\n".join(f[1]) if f else "(no frame)")
        return f

    def quit_program(p):
        key("ctrl+q")
        screen_shows(DUMP, "Exit Vorlune Dirurez?", 30.0)
        key("Return")
        return wait_exit(p, 60.0)

    # F5 plays the empty song on the way to the Info page; every frame compared
    # is one after its end, when the page shows no playback state that moves.
    ENDED = "Song finished. F5 plays again."
    process = start()
    key("Escape")
    key("F5")
    first = screen("info_first", ENDED)
    key("Insert")
    split = screen("info_split", ENDED, lambda f: first is None or f[1] != first[1])
    check(first is not None and split is not None and first[1] != split[1], "Insert splits the Info window")

    key("ctrl+F12")
    key(*TO_VOLCANIC)
    key("Return")
    key("F5")
    left = screen("info_left", ENDED, lambda f: split is None or set(f[0]) != set(split[0]))
    check(left is not None and set(left[0]) != set(split[0]), "the chosen preset repaints the Info page")

    key("F12")
    key(*TO_SAVE)
    key("Return")
    saved = screen("saved", "Preferences saved to VL.CFG")
    check(saved is not None and any("Preferences saved to VL.CFG" in line for line in saved[1]),
          "Save all Preferences reports VL.CFG saved")
    if check(os.path.isfile(cfg), "VL.CFG is written beside the portable program"):
        with open(cfg, "rb") as f:
            image = f.read()
        check(len(image) == config_formats.VLCFG_SIZE, "VL.CFG holds 1,337 bytes (%d)" % len(image))
        if len(image) == config_formats.VLCFG_SIZE:
            read = config_formats.vlcfg_read(image)
            windows = config_formats.vlcfg_windows(image)
            check(read["palette"] == VOLCANIC, "VL.CFG holds the Volcanic palette")
            check(read["window_count"] == 4 and windows == SPLIT_WINDOWS,
                  "VL.CFG holds the four Info windows of the split (%s)" % windows)
    code = quit_program(process)
    check(code == 0, "Ctrl+Q and Enter end the program with exit code 0 (got %r)" % code)

    process = start()
    key("Escape")
    key("F5")
    back = screen("info_back", ENDED, lambda f: left is None or f == left)
    check(back is not None and left is not None and back[1] == left[1] and back[2] == left[2],
          "after a restart the Info page shows the same windows, cell for cell")
    check(back is not None and left is not None and back[0] == left[0],
          "after a restart the Info page has the same pixels (the palette came back)")
    shown = set(back[0]) if back else set()
    check(len(shown) >= 4 and shown <= expanded(VOLCANIC),
          "after a restart every colour on the Info page is one of Volcanic's (%d colours)" % len(shown))

    # A folder in VL.CFG's place: the save fails with its box and changes nothing.
    os.rename(cfg, cfg + ".kept")
    os.makedirs(os.path.join(cfg, "inside"))
    key("F12")
    key(*TO_SAVE)
    key("Return")
    box = desktop.wait_window("^Save preferences failed$", process, timeout=60, visible=True)
    check(box is not None, "a VL.CFG that cannot be replaced gives the \"Save preferences failed\" box")
    if box:
        desktop.xdotool("windowfocus", "--sync", box)
        desktop.xdotool("key", "--window", box, "Return")
        desktop.wait_gone(box, 30.0)
    check(os.path.isdir(os.path.join(cfg, "inside")), "the folder in VL.CFG's place is left as it was")
    code = quit_program(process)
    check(code == 0, "the program still ends with exit code 0 (got %r)" % code)
    print("preferences round trip took %.1f s" % (time.time() - started))
finally:
    desktop.close(process)

finish(lambda: shutil.rmtree(os.path.join(OUT, "wine", "prefix"), ignore_errors=True))
