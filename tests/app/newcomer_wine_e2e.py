#!/usr/bin/python3
"""A newcomer's first ten minutes with the real vorlune-tracker.exe under Wine,
in one run: the program folder scripts/run.sh lays out (the program,
portable.mode, an empty samples folder and a songs folder holding the sample
XM), Esc, F9 lists the sample, Enter loads it, F5 plays, F2 while playing
(Time counts; with Scroll Lock the cursor and the header's Row follow the
song), F8, a note typed, F10 and Enter save a .vl, another note, F9 and Enter
on the .vl ask "Save changes to song?" and Right and one Enter ("Don't save")
load it, a note, F11 and Ctrl+Q ask again and Right and one Enter end the
program. Started again: F9 and Enter reopen the .vl, whose name the header
shows and whose saved note a save under another name still holds; Ctrl+F3
and the Load Instrument page list the samples folder (a WAV put there, none
of the program's own files); and on the "Loaded" page Ctrl+Q and one Enter
end it. Still steps compare a screenshot of the window with the frame the
program dumped.

usage: newcomer_wine_e2e.py TRACKER_EXE OUTDIR CORPUSDIR"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "browsers"))
from wine_session import (Desktop, check, shows, dump_lines, finish, frame_mismatch, need_tools, poll,  # noqa: E402
                          still_frame, wait_exit, wait_file, wait_screen)
import vl_native  # noqa: E402

EXE, OUT, CORPUS = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
need_tools("Xvfb", "xdotool", "xwininfo", "import", "wine", "wineserver")
SONG = "mario_is_a_weenie"
FOLDER_SCRIPT = os.path.join(HERE, "..", "..", "scripts", "program-folder.sh")
os.makedirs(OUT, exist_ok=True)
DUMP = os.path.join(OUT, "frame.bin")
# A short path: page 9 shows the songs folder's whole path.
PROG = tempfile.mkdtemp(prefix="vl-new-")
shutil.rmtree(PROG)
desktop = Desktop()
process = None


def status(words):
    """The status line (the screen's last row) begins with `words`."""
    return lambda lines: bool(lines) and lines[-1][1:1 + len(words)] == words


def header(lines, label):
    """The header's three-digit value after `label` ("Order", "Pattern", "Row"), or None."""
    for line in lines[4:8]:
        m = re.search(r"\b%s\W+(\d{3})/\d{3}" % label, line)
        if m:
            return int(m.group(1))
    return None


def play_time(lines):
    for line in lines[8:10]:
        m = re.search(r"Time\s+(\d+):(\d\d):(\d\d)", line)
        if m:
            return int(m.group(1)) * 3600 + int(m.group(2)) * 60 + int(m.group(3))
    return None


def channel1(lines, row):
    """Channel 1's text on pattern row `row`, or None when the row is not shown."""
    for line in lines:
        if line.startswith(" %03d " % row):
            return line[5:19]
    return None


try:
    laid = subprocess.run(["bash", FOLDER_SCRIPT, PROG, EXE, CORPUS], capture_output=True, text=True)
    songs = os.path.join(PROG, "songs")
    if not check(laid.returncode == 0 and os.listdir(songs) == [SONG + ".xm"],
                 "run.sh's program folder holds the program, portable.mode and songs/%s.xm (%s)"
                 % (SONG, laid.stderr.strip())):
        raise SystemExit(1)
    # Sound goes into an ALSA file, as on the main road.
    desktop.wine_sound(os.path.join(OUT, "wine"), {"VL_FRAME_DUMP": DUMP})
    env = desktop.env
    program = os.path.join(PROG, "vorlune-tracker.exe")
    log = open(os.path.join(OUT, "program-stderr.txt"), "w")
    window = [None]

    def start():
        if os.path.exists(DUMP):
            os.remove(DUMP)
        p = desktop.launch(program, cwd=PROG, log=log, env=env)
        window[0] = desktop.main_window(p, dump=DUMP)
        return p

    def key(*keys):
        desktop.key(window[0], *keys)

    def screen_until(what, wanted, timeout=30.0):
        dump = wait_screen(DUMP, lambda d: wanted(dump_lines(d)), what, timeout)
        return dump_lines(dump) if dump is not None else []

    def still(what, *needles, timeout=30.0):
        """The screen comes to show every needle and a screenshot of the window is the dumped frame."""
        shot_path = os.path.join(OUT, "shot.rgb")
        shot, dump = still_frame(env, window[0], DUMP, shot_path,
                                 lambda d: all(shows(dump_lines(d), n) for n in needles), timeout)
        lines = dump_lines(dump) if dump is not None else []
        missing = [n for n in needles if not shows(lines, n)]
        check(shot is not None and not missing, what + (": the screen shows %s" % (missing,) if missing else ""))
        if shot is not None:
            bad = frame_mismatch(shot, dump)
            check(bad == 0, what + ": the window's screenshot is the dumped frame (%d pixels differ)" % bad)
        return lines

    no_question = lambda lines: not any("Save changes to song?" in line for line in lines)  # noqa: E731

    # ---- the first start
    process = start()
    key("Escape")
    still("Esc leaves the start-up screen", "Pattern Editor (F2)")
    key("F9")
    # The cursor's file is described at once: its size as the file system has it, a format and a date.
    size = os.path.getsize(os.path.join(songs, SONG + ".xm"))
    described = lambda lines: any(re.search(r"Format \S", l) for l in lines) and any(  # noqa: E731
        re.search(r"Date \d{4}-\d\d-\d\d", l) for l in lines)
    still("F9 lists the sample song of the songs folder and describes it", "Load Module (F9)",
          (13, 3, SONG + ".xm"), "Directory Z:" + songs.replace("/", "\\"), "Size %d bytes" % size, described)
    key("Return")
    still("Enter loads the XM", (14, 3, "Loaded " + SONG + ".xm"), status("Song loaded."))

    key("F5")
    screen_until("F5 to play", status("Playing. F8 stops."))
    key("F2")
    lines = screen_until("the pattern page while playing", lambda ls: shows(ls, "Pattern Editor (F2)"))
    t0 = play_time(lines)
    later = screen_until("Time to count on page F2", lambda ls: (play_time(ls) or 0) >= (t0 or 0) + 2)
    check(t0 is not None and (play_time(later) or 0) >= t0 + 2, "Time counts on page F2 while the song plays")
    desktop.press(window[0], "Scroll_Lock")
    first = screen_until("Scroll Lock to switch tracing on", status("Playback tracing enabled"))
    row0 = header(first, "Row")
    moved = poll("the header's Row to follow the song", lambda: header(screen_until("a frame", bool), "Row"),
                 lambda r: r is not None and row0 is not None and r != row0, 30.0)
    check(moved is not None, "with tracing on, the header's Row follows the song (%s, then %s)" % (row0, moved))
    desktop.press(window[0], "Scroll_Lock")
    screen_until("Scroll Lock to switch tracing off", status("Playback tracing disabled"))
    key("F8")
    lines = screen_until("F8 to stop", lambda ls: status("Stopped.")(ls) or status("Song finished.")(ls))

    pattern, row = header(lines, "Pattern"), header(lines, "Row")
    before = channel1(lines, row) if row is not None else None
    key("q")
    lines = screen_until("the note on row %s" % row, lambda ls: channel1(ls, row) not in (None, before))
    note = (channel1(lines, row) or "").strip()[:3]
    check(note.startswith("C-"), "q writes a C on pattern %s, row %s (%r, was %r)" % (pattern, row, note, before))

    key("F10")
    still("F10 offers the song's name as .vl", "Save Module (F10)", "Filename " + SONG + ".vl")
    key("Return")
    still("Enter saves it", status("VL saved."))
    saved = os.path.join(songs, SONG + ".vl")

    def note_in(path):
        """The saved note at channel 1 of the typed row, as drawn ("C-5"), or None."""
        try:
            with open(path, "rb") as f:
                song = vl_native.read_vl(f.read())
            cell = song["patterns"][pattern]["cells"][(row * 64) * 5:(row * 64) * 5 + 5]
            return "C-%d" % (cell[0] // 12) if cell[0] < 120 and cell[0] % 12 == 0 else None
        except (OSError, ValueError, IndexError, TypeError, KeyError):
            return None
    check(wait_file(saved) and note_in(saved) == note, "the .vl holds the typed note (%r)" % note_in(saved))

    # Changed again, F9 and Enter on the .vl: one Enter on "Don't save" answers the question.
    key("F2")
    screen_until("the pattern page", lambda ls: shows(ls, "Pattern Editor (F2)"))
    key("w")
    key("F9")
    still("F9 lists the .vl first", (13, 3, SONG + ".vl"), (14, 3, SONG + ".xm"))
    key("Return")
    still("Enter on the .vl of a changed song asks to save changes", "Save changes to song?")
    key("Right", "Return")
    still("Right and one Enter (Don't save) load the .vl and the question is gone",
          (14, 3, "Loaded " + SONG + ".vl"), no_question)

    key("Return")
    screen_until("the pattern page", lambda ls: shows(ls, "Pattern Editor (F2)"))
    key("w")
    key("F11")
    screen_until("the order list", lambda ls: shows(ls, "Order List"))
    key("ctrl+q")
    still("Ctrl+Q on page F11 asks to save changes", "Save changes to song?")
    key("Right", "Return")
    code = wait_exit(process, 60.0)
    check(code == 0, "Right and one Enter (Don't save) end the program (exit code %r)" % code)
    check(note_in(saved) == note, "Don't save left the saved .vl as it was")

    # ---- started again: the song comes back, and Ctrl+Q then Enter on the "Loaded" page end it
    process = start()
    key("Escape")
    screen_until("the pattern page", lambda ls: shows(ls, "Pattern Editor (F2)"))
    key("F9")
    still("F9 lists the songs folder again", (13, 3, SONG + ".vl"))
    key("Return")
    still("Enter reopens the .vl", (14, 3, "Loaded " + SONG + ".vl"))
    key("Return")
    still("the header's File Name field shows the reopened song (its 18 cells)", "Pattern Editor (F2)",
          (4, 2, "File Name " + (SONG + ".vl")[:18]))
    key("F10")
    still("F10 offers the reopened song's name", "Filename " + SONG + ".vl")
    key("End", "BackSpace", "BackSpace", "BackSpace", "minus", "a", "g", "a", "i", "n", "Return")
    still("the reopened song saved under another name", status("VL saved."))
    again = os.path.join(songs, SONG + "-again.vl")
    check(wait_file(again) and note_in(again) == note,
          "the reopened song holds the note typed before the restart (%r)" % note_in(again))
    # The sample and instrument browsers open on the program folder's samples
    # folder, where the user has put a WAV: not on the program's own files.
    shutil.copy(os.path.join(CORPUS, "samples", "wav", "alsa-utils__Front_Left.wav"),
                os.path.join(PROG, "samples", "KICK.WAV"))
    own_files = lambda lines: not any(w in line for line in lines  # noqa: E731
                                      for w in ("VLDESKTOP", "vorlune-tracker", "portable.mode", "songs"))
    key("ctrl+F3")
    still("Ctrl+F3 lists the samples folder", "Sample Library (Ctrl-F3)", "KICK.WAV", own_files)
    key("F4")
    still("F4 shows the Instrument List", "Instrument List (F4)")
    key("Return")
    still("Enter on the list lists the samples folder for instruments, empty of them", "Load Instrument",
          (13, 32, "\\"), (14, 32, ".."), (15, 32, "    "), own_files)
    key("Escape")
    still("Esc goes back to the Instrument List", "Instrument List (F4)")
    key("F9")
    still("F9 lists both .vl files", (13, 3, SONG + "-again.vl"), (14, 3, SONG + ".vl"))
    key("Return")
    still("Enter loads the copy", (14, 3, "Loaded " + SONG + "-again.vl"))
    key("ctrl+q")
    still("Ctrl+Q on the \"Loaded\" page asks to exit", "Exit Vorlune Dirurez?")
    key("Return")
    code = wait_exit(process, 60.0)
    check(code == 0, "one Enter ends the program (exit code %r)" % code)
finally:
    desktop.close(process)


def tidy():
    shutil.rmtree(os.path.join(OUT, "wine", "prefix"), ignore_errors=True)
    shutil.rmtree(PROG, ignore_errors=True)


finish(tidy)
