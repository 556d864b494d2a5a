#!/usr/bin/python3
"""The main road of the real vorlune-tracker.exe under Wine on a private X
server, driven by xdotool and judged from the frame dump (VL_FRAME_DUMP), the
ALSA file its sound goes to, the saved files, VLDESKTOP.CFG and the exit code:
Esc leaves the start-up screen, F9 lists the songs folder, typing c finds the
module, Enter opens it (page 27's lines, then its title), F5 plays it as the
WAV export of the same song sounds, F8 stops, F2 and a note key write a cell,
Ctrl+S offers the .vl name in the system's save dialog, where keys type
another name, F10 and keys in the name field save a .vl (both read back from
the format's layout), F9 lists the four files in order and the songs folder
is remembered in VLDESKTOP.CFG, Enter opens the .vl again (the note is back),
Ctrl+Q and Enter end the program with exit code 0. At every still step an
`import -window root` screenshot of the window must be the frame the program
dumped.

usage: main_road_wine_e2e.py TRACKER_EXE TEST_APP_EXE OUTDIR CORPUSDIR"""
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "browsers"))
from wine_session import (Desktop, check, dump_lines, finish, frame_mismatch, fresh_folder, install,  # noqa: E402
                          frame_or_none, need_tools, sound_import_path, still_frame)
sound_import_path()
from backend_wine_capture import match, match_with_gaps, read_wav  # noqa: E402
import vl_native  # noqa: E402
import config_formats  # noqa: E402

EXE, TEST_APP, OUT, CORPUS = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3]), sys.argv[4]
need_tools("Xvfb", "xdotool", "xwininfo", "import", "wine", "wineserver")
MODULE = os.path.join(CORPUS, "modules", "mod", "circuslinux-data__hiscreen.mod")
STEM = "circuslinux-data__hiscreen"
ATTRIBUTES = {}  # row -> attributes of the last screen read


def lines_of(dump):
    """The dump's lines of text; their attributes go to ATTRIBUTES."""
    for r, row in enumerate(dump["cells"]):
        ATTRIBUTES[r] = tuple(row["attr"])
    return dump_lines(dump)


def screen_text(path):
    """The frame dump's cells as lines of text; their attributes go to ATTRIBUTES."""
    for _ in range(40):
        dump = frame_or_none(path)
        if dump is not None:
            return lines_of(dump)
        time.sleep(0.1)
    return []


def shows(lines, needle):
    """Whether the screen lines hold `needle`: a text anywhere, (row, column, text) at that cell, or
    what a function of the lines says."""
    if callable(needle):
        return needle(lines)
    if isinstance(needle, tuple):
        row, col, words = needle
        return row < len(lines) and lines[row][col:col + len(words)] == words
    return any(needle in line for line in lines)


def mod_title(path):
    with open(path, "rb") as f:
        return f.read(20).split(b"\0")[0].decode("latin-1").strip()


fresh_folder(OUT)
desktop = Desktop("1400x1000")
xdotool = desktop.xdotool
process = None
DUMP = os.path.join(OUT, "frame.bin")
try:
    ws = desktop.wine_sound(os.path.join(OUT, "wine"), {"VL_FRAME_DUMP": DUMP})
    ENV = desktop.env
    reference_wav = os.path.join(OUT, "reference.wav")
    r = ws.run([TEST_APP, "--gtest_filter=MainRoadReference.*"],
               env={"VL_MAIN_ROAD_MODULE": MODULE, "VL_MAIN_ROAD_WAV": reference_wav})
    if not os.path.exists(reference_wav):
        raise SystemExit("the reference WAV was not written:\n" + r.stdout[-2000:])
    reference = read_wav(reference_wav)

    prog = os.path.join(OUT, "prog")
    songs = os.path.join(prog, "songs")
    os.makedirs(songs)
    program = install(EXE, prog)
    open(os.path.join(prog, "portable.mode"), "w").close()
    shutil.copy(MODULE, os.path.join(songs, STEM + ".mod"))
    # A capital letter sorts first: the module is the second file, reached by type-ahead.
    shutil.copy(MODULE, os.path.join(songs, "Zeta.mod"))

    def key(*keys, wait=0.8):
        desktop.key(WINDOW, *keys, wait=wait)

    def caption(window=None):
        return subprocess.run(["xdotool", "getwindowname", window or WINDOW], env=ENV, capture_output=True,
                              text=True).stdout.strip()

    snapshots = [0]

    def keep(lines):
        snapshots[0] += 1
        with open(os.path.join(OUT, "screen%02d.txt" % snapshots[0]), "w") as f:
            f.write("\n".join(lines))

    def text():
        lines = screen_text(DUMP)
        keep(lines)
        return lines

    def shown(needle, timeout=5.0):
        """Whether the screen shows `needle` within `timeout` seconds (the dump follows the paints)."""
        end = time.time() + timeout
        while True:
            if shows(text(), needle):
                return True
            if time.time() > end:
                return False
            time.sleep(0.2)

    def still(what, *needles, timeout=8.0):
        """A still step: the screen comes to show every needle, and a screenshot
        of the window is, pixel for pixel, the frame the program dumped. The lines."""
        shot_path = os.path.join(OUT, "shot.rgb")
        shot, dump = still_frame(ENV, WINDOW, DUMP, shot_path,
                                 lambda d: all(shows(dump_lines(d), n) for n in needles), timeout)
        lines = lines_of(dump) if dump is not None else []
        keep(lines)
        missing = [n for n in needles if not shows(lines, n)]
        check(shot is not None and not missing, what + (": the screen shows %s" % (missing,) if missing else ""))
        if shot is not None:
            bad = frame_mismatch(shot, dump)
            if bad:
                shutil.copy(shot_path, os.path.join(OUT, "shot-%02d.rgb" % snapshots[0]))
            check(bad == 0, what + ": the window's screenshot is the dumped frame (%d pixels differ)" % bad)
        return lines

    if os.path.exists(ws.capture_path):
        os.remove(ws.capture_path)
    started = time.time()
    program_log = open(os.path.join(OUT, "program-stderr.txt"), "w")
    process = desktop.launch(program, cwd=prog, log=program_log)
    WINDOW = desktop.main_window(process, "^Vorlune Dirurez", settle=1.5)
    title = mod_title(MODULE)

    def status(words):
        """The status line (the screen's last row) begins with `words`."""
        return lambda lines: bool(lines) and lines[-1][1:1 + len(words)] == words

    key("Escape")
    still("Esc leaves the start-up screen for the pattern page", "Pattern Editor (F2)")
    key("F9")
    still("F9 lists the songs folder on page 9", "Load Module (F9)", (13, 3, "Zeta.mod"), (14, 3, STEM + ".mod"),
          (13, 44, ".."), "\\prog\\songs", "Filename *.vl; *.xm; *.s3m; *.mtm; *.669; *.mod")
    first = (ATTRIBUTES[13][3], ATTRIBUTES[14][3])
    key("c")
    still("typing c finds the module", (33, 43, "Search c"))
    moved = (ATTRIBUTES[13][3], ATTRIBUTES[14][3])
    check(first[0] != first[1] and moved == first[::-1],
          "the cursor's colour moves from the first file to the module (%s, then %s)" % (first, moved))
    key("Return", wait=0.5)
    still("Enter on the module shows page 27's four lines at their cells", (11, 34, "Load Module"),
          (14, 3, "Loaded " + STEM + ".mod"), (15, 3, title), (16, 3, "1 patterns, 31 samples, 0 instruments"),
          (17, 3, "Done.  F2: edit   F5: play   F9: load"),
          status("Song loaded. Ctrl+S saves as VL; F10 opens Save."))
    check(caption().endswith(STEM + ".mod"), "the caption names the module (%r)" % caption())
    key("Return", wait=0.5)
    still("Enter leaves page 27 for the pattern page with the song title %r" % title,
          "Pattern Editor (F2)", "Song Name " + title)

    if os.path.exists(ws.capture_path):
        os.remove(ws.capture_path)
    key("F5", wait=4.0)
    key("F8", wait=1.0)
    capture = ws.capture()
    print("captured %d frames" % len(capture))
    m = g = None
    if len(capture):
        length = max(len(capture) - 22050 - 4410, 0)  # leave out the fade of the stop
        nz = [i for i in range(0, len(capture), 64) if capture[i].any()]
        if nz:
            length = max(min(len(capture) - nz[0] - 22050, len(reference)), 0)
        m = match(capture, reference, length)
        g = match_with_gaps(capture, reference, length)
        print("aligned (offset, exact, correlation, frames) %s, with gaps %s" % (m, g))
    # On a busy machine Wine's mixer may run dry and fill whole periods with
    # silence; the song's own frames must still all arrive, unchanged and in order.
    same = m is not None and (m[1] or m[2] > 0.999) and m[3] > 44100
    same_with_gaps = g is not None and g[1] > 44100
    check(same or same_with_gaps,
          "F5 plays the song as its WAV export (correlation above 0.999, or the same frames "
          "with only silence inserted, over a second or more)")

    key("F2")
    still("F8 stopped the song and F2 shows the pattern page", "Pattern Editor (F2)", "Song Name " + title)

    def cursor_rows():
        """Pattern rows (by their number) whose cells carry an attribute no other row has."""
        lines = text()
        rows = {int(line[1:4]): ATTRIBUTES[i] for i, line in enumerate(lines)
                if line[1:4].isdigit() and line[4] == " " and line[0] == " "}
        common = {}
        for attrs in rows.values():
            for c, a in enumerate(attrs):
                common.setdefault((c, a), 0)
                common[(c, a)] += 1
        return sorted(r for r, attrs in rows.items() if any(common[(c, a)] == 1 for c, a in enumerate(attrs)))

    at_top = cursor_rows()
    key("Down")
    key("Down")
    moved = cursor_rows()
    print("cursor rows before and after two Downs:", at_top, moved)
    check(bool(at_top) and moved == [r + 2 for r in at_top], "Down moves the drawn cursor")
    xdotool("windowfocus", "--sync", WINDOW)
    xdotool("key", "--delay", "30", *["Down"] * 40)
    time.sleep(0.8)
    far = cursor_rows()
    check(far == [42], "forty more Downs scroll the page to the cursor on row 42 (%s)" % far)
    xdotool("mousemove", "--window", WINDOW, "--sync", "650", "600")
    time.sleep(0.3)
    xdotool("click", "--delay", "60", "5", "5")
    time.sleep(0.8)
    xdotool("mousemove", "--window", WINDOW, "--sync", "5", "5")
    time.sleep(0.8)
    wheeled = cursor_rows()
    print("cursor rows after the wheel:", wheeled)
    check(bool(wheeled) and wheeled[0] > 42, "the wheel moves the drawn cursor down (%s)" % wheeled)
    key("Tab", "Tab", "Tab", "Tab")  # channel 5 is empty in this song
    note_row = wheeled[0] if wheeled else 0

    def channel5(lines, row):
        """Channel 5's text on pattern row `row`, or None when the row is not shown."""
        for line in lines:
            if line.startswith(" %03d " % row):
                return line[61:76]
        return None

    before = channel5(text(), note_row)
    key("q")
    after = None
    for _ in range(20):
        after = channel5(text(), note_row)
        if after != before:
            break
        time.sleep(0.2)
    print("channel 5 on row %d before and after the note key: %r %r" % (note_row, before, after))
    check(before is not None and before.split()[0] == ".00" and after is not None and after.strip()[:2] == "C-",
          "a note key writes its cell on the cursor row (the note shows)")
    if after:
        still("the written note on its row", lambda lines: channel5(lines, note_row) == after)

    def check_saved(path, what):
        """The .vl at `path` read by the format's own layout: the module's title and the note."""
        with open(path, "rb") as f:
            song = vl_native.read_vl(f.read())
        check(song["title"].strip() == title, what + ": the saved title is the module's (%r)" % song["title"])
        cell = song["patterns"][0]["cells"][(note_row * 64 + 4) * 5:(note_row * 64 + 4) * 5 + 5]
        drawn = after.strip()[:3] if after else ""
        print("%s: saved cell of row %d, channel 5: %s (drawn %r)" % (what, note_row, cell, drawn))
        check(cell[0] < 120 and "C-%d" % (cell[0] // 12) == drawn and cell[0] % 12 == 0,
              what + ": the saved cell holds the drawn note")

    check(caption().endswith(" *"), "the caption marks the song modified (%r)" % caption())
    key("ctrl+q", wait=1.0)
    still("Ctrl+Q on the modified song asks to save changes", "Save changes to song?")
    key("Escape")
    check(process.poll() is None and not shown("Save changes to song?", 0.5),
          "Esc cancels the question and the program goes on")
    still("the pattern page is back after Esc", "Pattern Editor (F2)")

    # Ctrl+S on a song from another format: the system's save dialog offers
    # the name with ".vl"; the user types over its end.
    key("ctrl+s", wait=0.3)
    dialog = desktop.wait_window("^Save As$", process, timeout=15)
    if check(dialog is not None, "Ctrl+S on the .mod opens the system's save dialog"):
        time.sleep(1.0)
        desktop.screenshot(dialog, os.path.join(OUT, "save-dialog.png"))
        desktop.key(dialog, "End", "BackSpace", "BackSpace", "BackSpace", "minus", "r", "o", "a", "d", wait=0.3)
        desktop.key(dialog, "Return", wait=1.0)
    road = os.path.join(songs, STEM + "-road.vl")
    for _ in range(20):
        if os.path.exists(road):
            break
        time.sleep(0.25)
    if check(os.path.exists(road), "keys typed into the save dialog over the offered %s.vl write %s-road.vl "
             "beside the module" % (STEM, STEM)):
        check_saved(road, "the save dialog")
    still("the status says the song was saved", status("VL saved."))
    check(caption().endswith(STEM + "-road.vl"), "the caption names the saved file, unmodified (%r)" % caption())

    key("F10")
    still("F10 shows the Save Module page with the document's name in the field", "Save Module (F10)",
          "Filename " + STEM + "-road.vl", status("Filename: type and Enter to save VL; Tab: browse."))
    key("End", *["BackSpace"] * len("-road.vl"), wait=0.3)
    still("Backspace shortens the name field",
          lambda lines: any(line.strip() == "Filename " + STEM for line in lines))
    key("Return", wait=1.0)
    saved = os.path.join(songs, STEM + ".vl")
    if check(os.path.exists(saved), "Enter on the typed name writes %s.vl (the extension added)" % STEM):
        check_saved(saved, "the Save Module page")
    still("the status says the song was saved", status("VL saved."))

    key("F9")
    still("F9 lists the four songs in code-unit order", (13, 3, "Zeta.mod"), (14, 3, STEM + "-road.vl"),
          (15, 3, STEM + ".mod"), (16, 3, STEM + ".vl"))
    settings = os.path.join(prog, "VLDESKTOP.CFG")
    remembered = None
    if check(os.path.exists(settings), "listing the songs folder writes VLDESKTOP.CFG beside the program"):
        with open(settings, encoding="utf-8") as f:
            remembered = config_formats.desktop_read(f.read())["remembered_folders"]
    check(remembered == ["songs", "", ""], "VLDESKTOP.CFG remembers the songs folder relative to the program "
          "(%r)" % (remembered,))
    key("c")
    key("Down")
    key("Down")
    key("Return", wait=1.0)
    still("F9, c, two Downs and Enter open the .vl (page 27)", (14, 3, "Loaded " + STEM + ".vl"), (15, 3, title))
    check(caption().endswith(STEM + ".vl"), "the caption names the .vl (%r)" % caption())
    key("Return")
    shown("Pattern Editor (F2)")
    xdotool("windowfocus", "--sync", WINDOW)
    xdotool("key", "--delay", "30", *["Down"] * note_row)
    time.sleep(0.8)
    again = None
    for _ in range(20):
        again = channel5(text(), note_row)
        if again == after:
            break
        time.sleep(0.2)
    check(after is not None and again == after, "the note is back in the reopened .vl (%r)" % again)
    if after:
        still("the reopened note on its row", lambda lines: channel5(lines, note_row) == after)

    key("ctrl+q", wait=1.0)
    still("Ctrl+Q asks to exit", "Exit Vorlune Dirurez?")
    key("Return", wait=0.5)
    try:
        code = process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, "Enter ends the program with exit code 0 (got %r)" % code)
    print("main road took %.1f s" % (time.time() - started))
finally:
    desktop.close(process)

# The private prefix is large and built afresh by every run.
finish(lambda: shutil.rmtree(os.path.join(OUT, "wine", "prefix"), ignore_errors=True))
