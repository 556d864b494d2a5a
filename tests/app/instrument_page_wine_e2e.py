#!/usr/bin/python3
"""The instrument pages' keys in the real vorlune-tracker.exe under Wine on a
private X server (xdotool) on a corpus XM module (instrument mode): F10 saves
it as .vl first, then F4 shows the Instrument List, Alt+S with 5 typed into
its prompt swaps instruments 1 and 5, Alt+Insert opens a blank slot before
instrument 1, Alt+O without a file name says so, PgDn steps to instrument 2
and F10 saves again. Each still step's screenshot must be the frame the
program dumped (VL_FRAME_DUMP), and the two saved files, read by the format's
own layout (vl_native), show each change: the records moved, and every
pattern cell's instrument number with them. Then Enter opens the Load
Instrument page on the program's folder, End and Enter load an XI file that
tests/song/fixtures/native_xi.py builds into instrument 1, and a third save
holds its record and samples as that script computes them. Last, on that
instrument's Volume tab a mouse drag moves the second volume node (a fourth
save holds the new value) and Ctrl+Z puts it back (a fifth save holds the
file's value again). Last, in the plain skin (Ctrl+Shift+G), a press right of
the last node adds a node that rescales the graph: the pointer is moved onto
the node, and the move reported for that does not drag it (a sixth save).
Then F9 opens that saved song again: Ctrl+Z there undoes nothing of the
gesture made in the document before it (a seventh save), a press right of its
last node adds a node to the reopened song's instrument (an eighth), and
Ctrl+Z takes that node back (a ninth).

The program runs in the hi-res skin with the adaptive layout off
(VLDESKTOP.CFG written before the start), so the page keeps its 80 x 50
cells and a canvas pixel reaches the window through the dumped viewport.

usage: instrument_page_wine_e2e.py TRACKER_EXE OUTDIR CORPUSDIR"""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "browsers"))
from wine_session import (Desktop, check, status_line, still_steps, finish, fresh_folder, install,  # noqa: E402
                          need_tools, frame_or_none, poll, wait_screen, window_geometry)
import vl_native  # noqa: E402
from config_formats import DESKTOP_DEFAULTS, desktop_write  # noqa: E402

EXE, OUT, CORPUS = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
need_tools("Xvfb", "xdotool", "xwininfo", "wine", "wineserver")
MODULE = os.path.join(CORPUS, "modules", "xm", "bomberclone-data__cerror-bomberclone_numero_2.xm")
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
    with open(os.path.join(PROG, "VLDESKTOP.CFG"), "w") as f:
        f.write(desktop_write(dict(DESKTOP_DEFAULTS, modern_ui=True, adaptive_layout=False)))
    shutil.copy(MODULE, os.path.join(songs, STEM + ".xm"))
    # The XI file and what it must become, from the reference builder.
    subprocess.run(["/usr/bin/python3", os.path.join(HERE, "..", "song", "fixtures", "native_xi.py"), OUT, CORPUS],
                   check=True)
    shutil.copy(os.path.join(OUT, "native_xi", "full.xi"), os.path.join(PROG, "full.xi"))
    xi_record, xi_samples = None, {}
    with open(os.path.join(OUT, "native_xi", "expect.txt")) as f:
        for line in f:
            w = line.split()
            if w[:2] == ["full.xi", "record"]:
                xi_record = bytes.fromhex(w[2])
            elif w[:2] == ["full.xi", "sample"]:
                xi_samples[int(w[2])] = [int(v) for v in w[4:]]
    process = desktop.launch(program, cwd=PROG)
    WINDOW = desktop.main_window(process, "^Vorlune Dirurez", dump=DUMP)
    shots = [0]

    def key(*keys):
        desktop.key(WINDOW, *keys)

    status = status_line

    still = still_steps(desktop.env, WINDOW, DUMP, OUT)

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
    still("F9 lists the songs folder", (13, 3, STEM + ".xm"))
    key("Return")
    still("Enter loads the module", (14, 3, "Loaded " + STEM + ".xm"))
    key("Return")
    still("Enter leaves for the pattern page", "Pattern Editor (F2)")
    before = None
    if save("the loaded module"):
        before = read(saved)
        shutil.copy(saved, os.path.join(OUT, "before.vl"))

    key("F4")
    still("F4 shows the Instrument List", "Instrument List (F4)")
    key("alt+s")
    still("Alt+S asks for the other instrument", "Swap instrument with:")
    key("5", "Return")
    still("5 and Enter swap instruments 1 and 5", "Instrument List (F4)", status("Instrument operation complete."))
    key("alt+Insert")
    still("Alt+Insert opens a slot", "Instrument List (F4)", status("Instrument operation complete."))
    key("alt+o")
    still("Alt+O without a file name", status("Instrument not saved: no Filename"))
    if save("the edited song") and before is not None:
        after = read(saved)
        shutil.copy(saved, os.path.join(OUT, "after.vl"))
        b, a = before["instruments"], after["instruments"]
        check(len(b) == 10, "the module has 10 instruments (%d)" % len(b))
        check(len(a) == 99, "Alt+Insert leaves 99 instruments (%d)" % len(a))
        if len(a) == 99 and len(b) == 10:
            blank = bytes.fromhex(a[0])
            check(blank[:4] == b"VORI" and blank[24] == 128 and blank[305] == 2, "instrument 1 is a blank record")
            order = [4, 1, 2, 3, 0, 5, 6, 7, 8, 9]
            check(all(a[k + 1] == b[order[k]] for k in range(10)),
                  "instruments 1 and 5 swapped, then every one moved up a slot")

            def renumber(n):
                n = 5 if n == 1 else 1 if n == 5 else n
                return n + 1 if 1 <= n <= 98 else n

            moved, wrong = 0, 0
            for pb, pa in zip(before["patterns"], after["patterns"]):
                cb, ca = pb["cells"], pa["cells"]
                for i in range(0, len(cb), 5):
                    want = renumber(cb[i + 1])
                    moved += want != cb[i + 1]
                    wrong += ca[i + 1] != want or ca[i] != cb[i] or ca[i + 2:i + 5] != cb[i + 2:i + 5]
            check(moved > 0 and wrong == 0,
                  "every pattern cell's instrument number followed (%d renumbered, %d wrong)" % (moved, wrong))

    key("F4")
    still("F4 goes back to the Instrument List", "Instrument List (F4)")
    key("Return")
    # The program folder holds the online catalog's folders, made at start-up, beside songs.
    still("Enter on the list opens the Load Instrument page", "Load Instrument", (13, 32, "\\"), (14, 32, ".."),
          (15, 32, "Downloads"), (16, 32, "Online"), (17, 32, "songs"), (18, 32, "full.xi"))
    key("End")
    key("Return")
    still("End and Enter load the XI file", "Instrument List (F4)", status("Instrument loaded."))
    if save("the song with the XI instrument") and xi_record is not None:
        song = read(saved)
        shutil.copy(saved, os.path.join(OUT, "loaded.vl"))
        r = bytes.fromhex(song["instruments"][0])
        check(r[32:58] == xi_record[32:58] and r[304:554] == xi_record[304:554],
              "instrument 1 has the XI file's name and envelopes")
        pairs = {(xi_record[65 + 2 * k], r[65 + 2 * k]) for k in range(120) if xi_record[65 + 2 * k]}
        check(len(pairs) == len(xi_samples) and all(t > 0 for _, t in pairs),
              "each of the file's %d samples went to a song slot (%s)" % (len(xi_samples), sorted(pairs)))
        check(all(0 < t <= len(song["samples"]) and list(song["samples"][t - 1]["pcm"]) == xi_samples.get(s - 1)
                  for s, t in pairs), "the slots hold the file's sample frames")

    # The volume envelope of instrument 1 (the XI file's nodes (0, 64),
    # (10, 40), (30, 64), (60, 0)) under the mouse. The graph's canvas pixels:
    # x = 259 + tick * 250 / scale, scale = last tick // 50 * 50 + 50 (100
    # here); y = 145 + (64 - value) * 244 // 256. Node 1 lies at (284, 167).
    NODE_VALUE = 304 + 6 + 3  # the record's byte of volume node 1

    def window_point(px, py):
        d = frame_or_none(DUMP)
        left, top, vw, vh = d["viewport"]
        cw, ch = d["canvas"]
        return left + (2 * px + 1) * vw // (2 * cw), top + (2 * py + 1) * vh // (2 * ch)

    def node_value(what):
        if not save(what):
            return None
        return bytes.fromhex(read(saved)["instruments"][0])[NODE_VALUE]

    key("F4")
    still("F4 goes back to instrument 1", "Instrument List (F4)")
    x, y = window_point(8 * 48 + 4, 8 * 13 + 4)  # the " Volume" tab, cells 43..53 of rows 12..14
    desktop.xdotool("mousemove", "--window", WINDOW, "--sync", str(x), str(y))
    desktop.xdotool("click", "1")
    still("a click on the Volume tab shows the volume envelope", "Volume Envelope")
    x0, y0 = window_point(284, 167)
    x1, y1 = window_point(284, 190)
    desktop.xdotool("mousemove", "--window", WINDOW, "--sync", str(x0), str(y0))
    desktop.xdotool("mousedown", "1")
    for k in range(1, 5):
        desktop.xdotool("mousemove", "--window", WINDOW, "--sync", str(x0), str(y0 + (y1 - y0) * k // 4))
    desktop.xdotool("mouseup", "1")
    still("the drag ends on the volume envelope", "Volume Envelope")
    check(frame_or_none(DUMP)["skin"] == 1, "the frames are the hi-res skin's")
    # 23 canvas pixels down on a graph of 61 pixels per 64 steps: round(23 * 64 / 61) = 24 lower.
    dragged = node_value("the dragged node")
    check(dragged == 16, "the drag lowers volume node 1 from 40 to 16 (%s)" % dragged)
    key("F4")
    still("F4 goes back to the volume envelope", "Volume Envelope")
    key("ctrl+z")
    still("Ctrl+Z on the volume envelope", "Volume Envelope")
    restored = node_value("the node after Ctrl+Z")
    check(restored == 40, "Ctrl+Z puts volume node 1 back to 40 (%s)" % restored)

    # The plain skin: a press at canvas (511, 144), right of the last node,
    # adds node 4 at tick 101 with value 64; the graph's scale grows from 100
    # to 150, which draws the node at (427, 145), so the program moves the
    # pointer onto it. The move the system reports for that is not the
    # player's: taken as a drag it would read value 63 back from the pixel.
    key("F4")
    still("F4 goes back to the volume envelope again", "Volume Envelope")
    # The graph kept the focus the drag gave it: Enter starts node editing,
    # which the title shows, and a second Enter ends it.
    key("Return")
    still("Enter on the focused graph starts node editing", (16, 33, "Volume Envelope (Edit)"))
    key("Return")
    still("a second Enter ends node editing", (16, 33, "Volume Envelope       "))
    key("ctrl+shift+g")
    plain = wait_screen(DUMP, lambda d: d["skin"] == 0, "the plain skin", 30.0)
    if check(plain is not None, "Ctrl+Shift+G switches to the plain skin"):
        still("the plain skin shows the volume envelope", "Volume Envelope")
        x0, y0 = window_point(511, 144)
        desktop.xdotool("mousemove", "--window", WINDOW, "--sync", str(x0), str(y0))
        desktop.xdotool("mousedown", "1")
        wx, wy, _, _ = window_geometry(desktop.env, WINDOW)
        x1, y1 = window_point(427, 145)
        where = poll("the pointer on the new node", lambda: desktop.xdotool("getmouselocation"),
                     lambda out: out[:2] == ["x:%d" % (wx + x1), "y:%d" % (wy + y1)], 10.0)
        check(where is not None, "the press moves the pointer onto the new node at (%d, %d) of the window (%s)"
              % (x1, y1, desktop.xdotool("getmouselocation")[:2]))
        still("the node is held on the volume envelope", "Volume Envelope")
        desktop.xdotool("mouseup", "1")
        still("the button comes up on the volume envelope", "Volume Envelope")
        if save("the song with the added node"):
            r = bytes.fromhex(read(saved)["instruments"][0])
            node4 = (r[305], r[304 + 6 + 12], r[304 + 7 + 12] | r[304 + 8 + 12] << 8)
            check(node4 == (5, 64, 101), "node 4 is (tick 101, value 64) of 5 nodes, not dragged by the warp's move "
                  "(count, value, tick: %s)" % (node4,))

        # The song opened again from the .vl just saved: its instrument 1 holds
        # what the last gesture left, but that gesture was the other
        # document's, and Ctrl+Z finds nothing to undo in this one. A press
        # right of the last node then adds a node to the reopened song's
        # instrument, and Ctrl+Z takes that one back.
        def envelope_nodes(what):
            if not save(what):
                return None
            r = bytes.fromhex(read(saved)["instruments"][0])
            return r[305], [(r[304 + 6 + 3 * k], r[304 + 7 + 3 * k] | r[304 + 8 + 3 * k] << 8) for k in range(r[305])]

        key("F9")
        still("F9 lists the songs folder again", (13, 3, STEM + ".vl"), (14, 3, STEM + ".xm"))
        key("s", "o", "n", "g", "period", "v")
        still("typing the name finds the saved song", (32, 43, "Search " + STEM + ".v"))
        key("Return")
        still("Enter opens the saved song", (14, 3, "Loaded " + STEM + ".vl"))
        key("Return")
        still("Enter leaves for the pattern page", "Pattern Editor (F2)")
        key("F4")
        still("F4 shows the reopened song's volume envelope", "Volume Envelope")
        key("ctrl+z")
        still("Ctrl+Z on the reopened song's envelope", "Volume Envelope")
        reopened = envelope_nodes("the reopened song after Ctrl+Z")
        check(reopened is not None and reopened[0] == 5 and reopened[1][4] == (64, 101),
              "Ctrl+Z in the reopened song undoes nothing of the other document's gesture: 5 nodes, node 4 at "
              "(value 64, tick 101) (count, nodes: %s)" % (reopened,))
        key("F4")
        still("F4 goes back to the reopened song's volume envelope", "Volume Envelope")
        x0, y0 = window_point(511, 144)
        desktop.xdotool("mousemove", "--window", WINDOW, "--sync", str(x0), str(y0))
        desktop.xdotool("mousedown", "1")
        still("the press holds a new node on the reopened song's envelope", "Volume Envelope")
        desktop.xdotool("mouseup", "1")
        still("the button comes up on the reopened song's envelope", "Volume Envelope")
        added = envelope_nodes("the reopened song with a node added")
        check(added is not None and added[0] == 6 and added[1][:5] == (reopened or [0, []])[1] and
              added[1][5][1] > 101,
              "the press adds node 5 after tick 101 to the reopened song's instrument (count, nodes: %s)" % (added,))
        key("F4")
        still("F4 goes back to the reopened song's volume envelope again", "Volume Envelope")
        key("ctrl+z")
        still("Ctrl+Z on the reopened song's own gesture", "Volume Envelope", status("Envelope edit undone."))
        undone = envelope_nodes("the reopened song after undoing its own gesture")
        check(undone is not None and reopened is not None and undone == reopened,
              "Ctrl+Z takes the reopened song's node back (count, nodes: %s)" % (undone,))
finally:
    desktop.close(process)


def tidy():
    shutil.rmtree(os.path.join(OUT, "wine", "prefix"), ignore_errors=True)
    shutil.rmtree(PROG, ignore_errors=True)


finish(tidy)
