#!/usr/bin/python3
"""The Sample List's Alt keys in the real vorlune-tracker.exe under Wine on a
private X server (xdotool) on a corpus module: F10 saves it as .vl first,
then F3 shows the Sample List, Home and four letters type into the current
sample's name, Down and Up choose the next sample and come back, Tab and
Left lower its default volume, closing the window (the system menu's Close)
while 5 is typed into that bar only cancels the value, so 7 and Enter then
store 7, three Rights in the Alt+F length prompt, then Esc, leave the
C-5 speed field's digit place at its fourth digit for a typed 9, two quick
right clicks on that field (xdotool, 120 ms apart: the second press comes as
a double click) raise it by two, Alt+G reverses the sample, Alt+M with 200 typed into
its prompt amplifies it, Alt+Insert opens a blank slot before it and F10
saves again. Each still step's
screenshot must be the frame the program dumped (VL_FRAME_DUMP), and the two
saved files, read by the format's own layout (vl_native), show each change:
the name, the volume 7 and the C-5 speed (typed, then clicked), the frames reversed and doubled, the slots moved up one and every pattern cell's sample
number with them.

usage: sample_page_wine_e2e.py TRACKER_EXE OUTDIR CORPUSDIR"""
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "browsers"))
from wine_session import (Desktop, check, status_line, still_steps, finish, fresh_folder, install,  # noqa: E402
                          need_tools, wait_screen, window_geometry)
import vl_native  # noqa: E402

EXE, OUT, CORPUS = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
need_tools("Xvfb", "xdotool", "xwininfo", "wine", "wineserver")
MODULE = os.path.join(CORPUS, "modules", "mod", "circuslinux-data__hiscreen.mod")
STEM = "song"

fresh_folder(OUT)
desktop = Desktop("1400x1000")
process = None
DUMP = os.path.join(OUT, "frame.bin")
PROG = os.path.join(OUT, "prog")


def read(path):
    with open(path, "rb") as f:
        return vl_native.read_vl(f.read())


try:
    desktop.private_prefix(OUT)
    desktop.env["VL_FRAME_DUMP"] = DUMP
    songs = os.path.join(PROG, "songs")
    os.makedirs(songs)
    program = install(EXE, PROG)
    open(os.path.join(PROG, "portable.mode"), "w").close()
    shutil.copy(MODULE, os.path.join(songs, STEM + ".mod"))
    process = desktop.launch(program, cwd=PROG)
    WINDOW = desktop.main_window(process, "^Vorlune Dirurez", dump=DUMP)
    shots = [0]

    def key(*keys):
        desktop.key(WINDOW, *keys)

    status = status_line

    still = still_steps(desktop.env, WINDOW, DUMP, OUT)

    def quick_right_clicks(col, row):
        """Two right clicks 120 ms apart, well within the system's double-click
        time and on one point, on the middle of canvas cell (col, row) of the
        frame last dumped."""
        dump = wait_screen(DUMP, None, "a frame", 30.0)
        left, top, width, height = dump["viewport"]
        cw, ch = dump["canvas"]
        wx, wy, _, _ = window_geometry(desktop.env, WINDOW)
        desktop.xdotool("mousemove", "--sync", str(wx + left + ((col * 8 + 4) * width) // cw),
                        str(wy + top + ((row * 8 + 4) * height) // ch))
        desktop.xdotool("click", "--repeat", "2", "--delay", "120", "3")

    saved = os.path.join(songs, STEM + ".vl")

    def save(what):
        if os.path.exists(saved):
            os.remove(saved)
        key("F10")
        still(what + ": F10 offers the .vl name", "Save Module (F10)", "Filename " + STEM + ".vl")
        key("Return")
        still(what + ": the status says the song was saved", status("VL saved."))
        return check(os.path.exists(saved), what + ": Enter writes %s.vl" % STEM)

    key("Escape")
    still("Esc leaves the start-up screen", "Pattern Editor (F2)")
    key("F9")
    still("F9 lists the songs folder", (13, 3, STEM + ".mod"))
    key("Return")
    still("Enter loads the module", (14, 3, "Loaded " + STEM + ".mod"))
    key("Return")
    still("Enter leaves for the pattern page", "Pattern Editor (F2)")
    before = None
    if save("the loaded module"):
        before = read(saved)
        shutil.copy(saved, os.path.join(OUT, "before.vl"))

    key("F3")
    still("F3 shows the Sample List", "Sample List (F3)")
    key("Home", "w", "i", "n", "e")
    still("Home and four letters type into the first sample's name", (13, 5, "wine"))
    key("Down")
    still("Down chooses the second sample", (13, 5, "wine"))
    key("Up", "Tab", "Left")
    still("Up, Tab and Left lower the first sample's default volume", "Sample List (F3)")
    key("5")
    still("5 opens a typed value on the bar", "Sample List (F3)")
    key("alt+space", "c")  # the system menu's Close
    still("closing the window during the typed value only cancels it", "Sample List (F3)",
          lambda lines: not any("Exit Vorlune Dirurez?" in line for line in lines))
    check(process.poll() is None, "the window stays open")
    key("7", "Return")
    still("7 and Enter store a new typed value", "Sample List (F3)")
    # The resize prompt moves the page's own digit place: three Rights in it,
    # then Esc, and a 9 typed into the C-5 speed field (seven digits from
    # row 14, column 64) replaces its fourth digit.
    key("Tab", "Down")
    speed = still("Tab and Down reach the C-5 speed field", "Sample List (F3)")[14][64:71]
    check(len(speed) == 7 and speed.isdigit(), "the C-5 speed shows seven digits (%r)" % speed)
    key("alt+f")
    still("Alt+F asks for the new length", "Resize Sample")
    key("Right", "Right", "Right", "Escape")
    still("Esc leaves the prompt", "Sample List (F3)", lambda lines: not any("Resize Sample" in x for x in lines))
    key("9")
    speed = speed[:3] + "9" + speed[4:]
    still("9 goes into the C-5 speed digit the prompt left", (14, 64, speed))
    # A right click on a number raises it by one; the second of two quick ones
    # is the system's double click, and counts as well.
    quick_right_clicks(64 + 3, 14)
    speed = "%07d" % (int(speed) + 2)
    still("two quick right clicks on the C-5 speed raise it by two", (14, 64, speed))
    key("alt+g")
    still("Alt+G reverses the current sample", "Sample List (F3)", status("Sample operation complete."))
    key("alt+m")
    still("Alt+M asks for the amplification", "Sample Amplification %")
    key("2", "0", "0", "Return")
    still("200 and Enter amplify the sample", "Sample List (F3)", status("Sample operation complete."))
    key("alt+Insert")
    still("Alt+Insert opens a slot", "Sample List (F3)", status("Sample slots updated."))
    if save("the edited song") and before is not None:
        after = read(saved)
        shutil.copy(saved, os.path.join(OUT, "after.vl"))
        b, a = before["samples"], after["samples"]
        check(len(a) == 99, "Alt+Insert leaves 99 slots (%d)" % len(a))
        check(len(b) > 1 and len(b[0]["pcm"]) > 1, "the module's first sample has frames")
        if len(a) == 99 and len(b) > 1:
            check(a[0]["pcm"] == [] and not a[0]["sixteen_bit"], "slot 1 is a blank sample")
            hb, ha = bytes.fromhex(b[0]["header"]), bytes.fromhex(a[1]["header"])
            check(ha[20:45] == b"wine" + hb[20:41], "the typed letters went in before the name: %r" % ha[20:45])
            check(ha[19] == 7, "the default volume is the 7 typed after the cancelled 5, not 57 (%d)" % ha[19])
            c5 = int.from_bytes(ha[60:64], "little")
            check(c5 == int(speed), "the C-5 speed is the one typed after the prompt, clicked up by two (%d)" % c5)
            top = 0x8000 if b[0]["sixteen_bit"] else 0x80
            factor = 200 * 16384 // 25
            want = [min(max((factor * v + 32768) // 65536, -top), top - 1) for v in list(b[0]["pcm"])[::-1]]
            check(list(a[1]["pcm"]) == want, "Alt+G and Alt+M 200 reversed and doubled sample 1, now in slot 2")
            check(want != list(b[0]["pcm"]), "the edits changed the frames")
            check(all(list(a[k + 1]["pcm"]) == list(b[k]["pcm"]) for k in range(1, min(len(b), 98))),
                  "every other sample moved up one slot unchanged")
            moved, wrong = 0, 0
            for pb, pa in zip(before["patterns"], after["patterns"]):
                cb, ca = pb["cells"], pa["cells"]
                for i in range(0, len(cb), 5):
                    n = cb[i + 1]
                    want = n + 1 if 1 <= n <= 98 else n
                    moved += want != n
                    wrong += ca[i + 1] != want or ca[i:i + 1] != cb[i:i + 1] or ca[i + 2:i + 5] != cb[i + 2:i + 5]
            check(moved > 0 and wrong == 0,
                  "every pattern cell's sample number moved up one (%d renumbered, %d wrong)" % (moved, wrong))
finally:
    desktop.close(process)


def tidy():
    shutil.rmtree(os.path.join(OUT, "wine", "prefix"), ignore_errors=True)
    shutil.rmtree(PROG, ignore_errors=True)


finish(tidy)
