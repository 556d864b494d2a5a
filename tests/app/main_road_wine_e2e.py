#!/usr/bin/python3
"""The main road of the real vorlune-tracker.exe under Wine on a private X
server, driven by xdotool and judged from the frame dump (VL_FRAME_DUMP), the
ALSA file its sound goes to, the saved files, VLDESKTOP.CFG and the exit code:
Esc leaves the start-up screen, F9 lists the songs folder, typing c finds the
module, Enter opens it (page 27's lines, then its title), F5 plays it as the
playback host renders the song's WAV export (only silence inserted where the
machine was late), F8 fades it out, F2 and a note key write a cell,
Ctrl+S offers the .vl name in the system's save dialog, where keys type
another name, F10 and keys in the name field save a .vl (both read back from
the format's layout), F9 lists the four files in order and the songs folder
is remembered in VLDESKTOP.CFG, Enter opens the .vl again (the note is back),
Ctrl+Q and Enter end the program with exit code 0. At every still step an
`import -window root` screenshot of the window must be the frame the program
dumped.

With RUN_SH (scripts/run.sh) the program is started as a user starts it, by
run.sh (VL_RUN_EXE names the built program), in a session where no sound
server runs and a prefix that keeps Wine's own choice of audio driver:
run.sh starts a sound server for the session (a null sink, this machine
having no sound card) and says so, and F5 plays into that sink (its monitor
recorded by parec) as above. The server is ended with the script.

usage: main_road_wine_e2e.py TRACKER_EXE TEST_APP_EXE OUTDIR CORPUSDIR [RUN_SH]"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "browsers"))
from wine_session import (Desktop, check, shows, dump_lines, finish, frame_mismatch, fresh_folder, fresh_frame,  # noqa: E402
                          install, need_tools, open_by_any, poll, sound_import_path, still_frame, wait_capture, wait_exit,
                          wait_file, wait_for, wait_screen)
sound_import_path()
from backend_wine_capture import judge_stopped_playback, read_wav, walk_with_gaps  # noqa: E402
import vl_native  # noqa: E402
import config_formats  # noqa: E402

EXE, TEST_APP, OUT, CORPUS = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3]), sys.argv[4]
RUN_SH = os.path.abspath(sys.argv[5]) if len(sys.argv) > 5 else None
need_tools("Xvfb", "xdotool", "xwininfo", "import", "wine", "wineserver")
if RUN_SH:
    need_tools("pulseaudio", "pactl", "parec")
MODULE = os.path.join(CORPUS, "modules", "mod", "circuslinux-data__hiscreen.mod")
STEM = "circuslinux-data__hiscreen"
ATTRIBUTES = {}  # row -> attributes of the last screen read


def lines_of(dump):
    """The dump's lines of text; their attributes go to ATTRIBUTES."""
    for r, row in enumerate(dump["cells"]):
        ATTRIBUTES[r] = tuple(row["attr"])
    return dump_lines(dump)


def screen_text(path):
    """The frame dump's cells as lines of text (none before a whole frame came
    within 30 s); their attributes go to ATTRIBUTES."""
    dump = wait_screen(path, None, "a whole frame", 30.0)
    return lines_of(dump) if dump is not None else []


def mod_title(path):
    with open(path, "rb") as f:
        return f.read(20).split(b"\0")[0].decode("latin-1").strip()


def stream_geometry(log_path):
    """(blocks, frames per block) of the last stream the program's log describes at its stop."""
    with open(log_path, errors="replace") as f:
        stats = [line for line in f if "AUDIO STATS" in line]
    if not stats:
        return None
    fixed = re.search(r"(\d+)x(\d+) frames", stats[-1])
    if fixed:
        return int(fixed.group(1)), int(fixed.group(2))
    buffer, block = re.search(r"buffer (\d+) frames", stats[-1]), re.search(r"per block \((\d+) frames\)", stats[-1])
    if not (buffer and block):
        return None
    return int(buffer.group(1)) // int(block.group(1)), int(block.group(1))


def host_renderings(block, first, last, blocks, off):
    """The song as the host renders it (MainRoadReference.RendersAsTheHostPlaysIt), live
    input accepted from block ON (for ON = first .. last) up to block `off`: {ON: frames}."""
    folder = fresh_folder(os.path.join(OUT, "host-%d" % off))
    r = ws.run([TEST_APP, "--gtest_filter=MainRoadReference.RendersAsTheHostPlaysIt"],
               env={"VL_MAIN_ROAD_MODULE": MODULE, "VL_MAIN_ROAD_HOST_DIR": folder,
                    "VL_MAIN_ROAD_HOST_FRAMES": str(block), "VL_MAIN_ROAD_HOST_ON": "%d %d" % (first, last),
                    "VL_MAIN_ROAD_HOST_BLOCKS": str(blocks), "VL_MAIN_ROAD_HOST_OFF": str(off)})
    takes = {}
    for on in range(first, last + 1):
        path = os.path.join(folder, "host-%d.raw" % on)
        if not os.path.exists(path):
            raise SystemExit("the host's rendering was not written:\n" + r.stdout[-2000:])
        takes[on] = np.fromfile(path, "<i2").reshape(-1, 2)
    return takes


def judge_host_playback(capture):
    """Judges the capture of F5 and F8 against the song as the host renders
    it. The host renders each device block in calls of at most 128 frames,
    and from the shell's first live-input set-up after the start (some block
    after the first ones, as the machine's timing has it) until the stop's
    fade the player mixes nothing beyond a call: then the pieces of the mix,
    and so the last bits of some samples, are not the export's. So the
    capture must be one of those renderings (the export's sound with live
    input accepted from some block on), with only runs of inserted silence
    (a late audio thread leaves the device without a block, and it plays
    nothing), then the stop's fade on a block and silence. (ok, what was found)."""
    geometry = stream_geometry(os.path.join(PROG, "vorlune-tracker.log"))
    if geometry is None:
        return False, "the program's log describes no stream"
    count, block = geometry
    same, found = judge_stopped_playback(capture, reference, 44100, block)
    plain = walk_with_gaps(capture, reference, len(reference))
    if same or plain is None or plain["differs"] is None:
        return same, "%d blocks of %d frames, the export's own pieces: %s" % (count, block, found)
    # Live input was taken at the latest in the block where the capture first
    # differs from the export; renderings from up to 16 blocks before that are
    # tried, and the one that follows the capture furthest is judged.
    at = plain["found"] // block
    first, last = max(count, at - 16), max(count, at + 1)
    blocks = len(capture) // block + 8
    takes = host_renderings(block, first, last, blocks, 0)
    walks = {on: walk_with_gaps(capture, take, len(take)) for on, take in takes.items()}
    on = max(walks, key=lambda k: (walks[k]["found"] if walks[k] else -1, -k))
    walk = walks[on]
    # The fade's first frame has the gain 1: the first difference is just after its block's start.
    off = 0 if walk is None or walk["differs"] is None else max(walk["differs"][1] - 1, 0) // block
    if off:
        walk_take = host_renderings(block, on, on, blocks, off)[on]
    else:
        walk_take = takes[on]
    same, found = judge_stopped_playback(capture, walk_take, 44100, block)
    return same, "%d blocks of %d frames, live input from block %d%s: %s" % (
        count, block, on, ", the stop's fade on block %d" % off if off else "", found)


def song_pieces(capture, reference, pieces=60, length=64):
    """(found, tried): of `pieces` runs of `length` frames spread over the
    capture's sound, how many stand, frame for frame, somewhere in the
    reference. A sound server's sink monitor records what it mixed ahead and
    then rewound, so the capture is the song in pieces, not in one walk; a
    sound that is not the song has hardly a piece of it."""
    got = np.ascontiguousarray(capture).view(np.uint32).ravel()
    want = np.ascontiguousarray(reference).view(np.uint32).ravel()
    loud = np.flatnonzero(got)
    if len(loud) == 0:
        return 0, 0
    found = tried = 0
    for start in np.linspace(loud[0], max(loud[-1] - length, loud[0]), pieces).astype(int):
        piece = got[start:start + length]
        if len(piece) < length or not piece.any():
            continue
        tried += 1
        j = int(np.flatnonzero(piece)[0])
        at = np.flatnonzero(want == piece[j]) - j
        found += any(0 <= p <= len(want) - length and np.array_equal(want[p:p + length], piece) for p in at)
    return found, tried


class SessionSound:
    """A user's session as run.sh meets it on a machine without a sound
    server: a HOME and runtime folder of its own, no PULSE_SERVER, and the
    prefix's audio driver left to Wine. run.sh starts the program (VL_RUN_EXE)
    and the session's server; parec records what reaches its default sink."""

    def __init__(self):
        folder = os.path.join(OUT, "session")
        self.run = os.path.join(folder, "run")
        self.env = dict(ENV, HOME=os.path.join(folder, "home"), XDG_RUNTIME_DIR=self.run, VL_RUN_EXE=EXE,
                        VL_PROGRAM_DIR=PROG)
        self.env.pop("PULSE_SERVER", None)
        self.path = os.path.join(folder, "sink.raw")
        self.recorder = None
        fresh_folder(folder)
        os.makedirs(self.run, mode=0o700)
        os.makedirs(self.env["HOME"])

    def answers(self):
        return subprocess.run(["pactl", "info"], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=60).returncode == 0

    def start(self, log):
        check(not self.answers(), "no sound server answers in the session before run.sh")
        # The sound tests' prefix chooses ALSA; a user's prefix leaves the choice to Wine.
        with open(os.path.join(OUT, "reg-delete.txt"), "w") as out:
            subprocess.run(["wine", "reg", "delete", r"HKCU\Software\Wine\Drivers", "/v", "Audio", "/f"],
                           env=ENV, stdin=subprocess.DEVNULL, stdout=out, stderr=out, timeout=120)
        return subprocess.Popen(["bash", RUN_SH], env=self.env, cwd=OUT, stdin=subprocess.DEVNULL, stdout=log,
                                stderr=log)

    def check_started(self, log_path):
        with open(log_path, errors="replace") as f:
            said = [line.strip() for line in f if line.startswith("Sound:")]
        check(len(said) == 1 and said[0].startswith("Sound: no sound server was running; started PulseAudio"),
              "run.sh says in one line that it started a sound server for the session (%r)" % said)
        check(self.answers(), "the session's sound server answers")

    def record(self):
        self.recorder = subprocess.Popen(["parec", "--device=@DEFAULT_MONITOR@", "--format=s16le", "--rate=44100",
                                          "--channels=2", "--raw", "--latency-msec=20"],
                                         env=self.env, stdin=subprocess.DEVNULL, stdout=open(self.path, "wb"),
                                         stderr=subprocess.DEVNULL)
        # The recording runs once the sink's silence comes in: the song's first frames are not lost.
        return poll("the recording of the session's sink to run", lambda: len(self.frames()),
                    lambda n: n >= 4410, 30.0) is not None

    def frames(self):
        try:
            data = np.fromfile(self.path, "<i2")
        except OSError:
            return np.zeros((0, 2), np.int16)
        return data[:len(data) // 2 * 2].reshape(-1, 2)

    def sounding(self):
        """(frames from the first sound on, silent frames after the last sound)."""
        loud = np.flatnonzero(self.frames().any(axis=1))
        if not len(loud):
            return 0, 0
        n = len(self.frames())
        return n - loud[0], n - 1 - loud[-1]

    def wait_sound(self, frames):
        return poll("%d frames of sound at the session's sink" % frames, self.sounding, lambda s: s[0] >= frames,
                    60.0) is not None

    def wait_silence(self, frames):
        return poll("%d silent frames at the sink after the sound" % frames, self.sounding, lambda s: s[1] >= frames,
                    30.0) is not None

    def stop_recording(self):
        self.recorder.terminate()
        self.recorder.wait(timeout=30)
        return self.frames()

    def close(self):
        """Ends the recorder and the server run.sh started for this session."""
        if self.recorder is not None and self.recorder.poll() is None:
            self.recorder.kill()
        kill_session_server(self.env)


def kill_session_server(env):
    subprocess.run(["pulseaudio", "--kill"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=60)


session = None
if RUN_SH:  # a server that a run stopped before its end left behind
    kill_session_server(dict(os.environ, HOME=os.path.join(OUT, "session", "home"),
                             XDG_RUNTIME_DIR=os.path.join(OUT, "session", "run")))
fresh_folder(OUT)
desktop = Desktop("1400x1000")
xdotool = desktop.xdotool
process = None
DUMP = os.path.join(OUT, "frame.bin")
# The program's folder lies on a short path: page 9 shows the songs folder's whole path in its
# Directory field, which a deep build folder (a CI clone's) would run past. OUT/prog points at it.
PROG = tempfile.mkdtemp(prefix="vl-road-")
os.symlink(PROG, os.path.join(OUT, "prog"))
try:
    ws = desktop.wine_sound(os.path.join(OUT, "wine"), {"VL_FRAME_DUMP": DUMP})
    ENV = desktop.env
    reference_wav = os.path.join(OUT, "reference.wav")
    r = ws.run([TEST_APP, "--gtest_filter=MainRoadReference.*"],
               env={"VL_MAIN_ROAD_MODULE": MODULE, "VL_MAIN_ROAD_WAV": reference_wav})
    if not os.path.exists(reference_wav):
        raise SystemExit("the reference WAV was not written:\n" + r.stdout[-2000:])
    reference = read_wav(reference_wav)

    prog = PROG
    songs = os.path.join(prog, "songs")
    os.makedirs(songs)
    program = install(EXE, prog)
    open(os.path.join(prog, "portable.mode"), "w").close()
    shutil.copy(MODULE, os.path.join(songs, STEM + ".mod"))
    # A capital letter sorts first: the module is the second file, reached by type-ahead.
    shutil.copy(MODULE, os.path.join(songs, "Zeta.mod"))

    def key(*keys):
        desktop.key(WINDOW, *keys)

    def caption(window=None):
        return subprocess.run(["xdotool", "getwindowname", window or WINDOW], env=ENV, capture_output=True,
                              text=True).stdout.strip()

    def caption_becomes(ends):
        """The caption once it ends with `ends` (within 30 s), else the last one (reported)."""
        return poll("the caption to end with %r" % ends, caption, lambda c: c.endswith(ends), 30.0) or caption()

    snapshots = [0]

    def keep(lines):
        snapshots[0] += 1
        with open(os.path.join(OUT, "screen%02d.txt" % snapshots[0]), "w") as f:
            f.write("\n".join(lines))

    def text():
        lines = screen_text(DUMP)
        keep(lines)
        return lines

    def screen_until(what, wanted, timeout=30.0):
        """The screen's lines once `wanted(lines)` holds (the dump follows the
        paints), else the last ones (reported); kept as a snapshot."""
        dump = wait_screen(DUMP, lambda d: wanted(dump_lines(d)), what, timeout)
        lines = lines_of(dump) if dump is not None else text()
        keep(lines)
        return lines

    def still(what, *needles, timeout=30.0):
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
    if RUN_SH:
        session = SessionSound()
        process = session.start(program_log)
    else:
        process = desktop.launch(program, cwd=prog, log=program_log)
    WINDOW = desktop.main_window(process, "^Vorlune Dirurez", dump=DUMP)
    if RUN_SH:
        session.check_started(program_log.name)
    title = mod_title(MODULE)

    def status(words):
        """The status line (the screen's last row) begins with `words`."""
        return lambda lines: bool(lines) and lines[-1][1:1 + len(words)] == words

    key("Escape")
    still("Esc leaves the start-up screen for the pattern page", "Pattern Editor (F2)")
    key("F9")
    still("F9 lists the songs folder on page 9", "Load Module (F9)", (13, 3, "Zeta.mod"), (14, 3, STEM + ".mod"),
          (13, 44, ".."), "Directory Z:" + songs.replace("/", "\\"), "Filename *.vl; *.xm; *.s3m; *.mtm; *.669; *.mod")
    first = (ATTRIBUTES[13][3], ATTRIBUTES[14][3])
    key("c")
    still("typing c finds the module", (33, 43, "Search c"))
    moved = (ATTRIBUTES[13][3], ATTRIBUTES[14][3])
    check(first[0] != first[1] and moved == first[::-1],
          "the cursor's colour moves from the first file to the module (%s, then %s)" % (first, moved))
    key("Return")
    still("Enter on the module shows page 27's four lines at their cells", (11, 34, "Load Module"),
          (14, 3, "Loaded " + STEM + ".mod"), (15, 3, title), (16, 3, "1 patterns, 31 samples, 0 instruments"),
          (17, 3, "Done.  F2: edit   F5: play   F9: load"),
          status("Song loaded. Ctrl+S saves as VL; F10 opens Save."))
    shown_caption = caption_becomes(STEM + ".mod")
    check(shown_caption.endswith(STEM + ".mod"), "the caption names the module (%r)" % shown_caption)
    key("Return")
    still("Enter leaves page 27 for the pattern page with the song title %r" % title,
          "Pattern Editor (F2)", "Song Name " + title)

    if os.path.exists(ws.capture_path):
        os.remove(ws.capture_path)
    # Two seconds of the song reach the sound card, then F8 stops it; the
    # capture is whole once the program has closed the device (the ALSA file),
    # or once the session's sink has played half a second of silence after it.
    if RUN_SH:
        check(session.record(), "the session's sink is recorded")
    key("F5")
    if RUN_SH:
        playing = session.wait_sound(2 * 44100)
        key("F8")
        closed = session.wait_silence(44100 // 2)
        capture = session.stop_recording()
    else:
        playing = wait_capture(ws.capture_path, 2 * 44100, timeout=60.0)
        key("F8")
        closed = wait_for("the program to close the ALSA file after F8",
                          lambda: playing and not open_by_any(ws.capture_path), timeout=30.0)
        capture = ws.capture()
    capture.tofile(os.path.join(OUT, "f5-capture.raw"))  # kept: later steps may open the device again
    print("captured %d frames" % len(capture))
    if RUN_SH:
        found, tried = song_pieces(capture, reference)
        check(playing and closed and tried > 0 and found * 4 >= tried * 3,
              "F5 plays the song into the session's sink and F8 stops it: %d of %d pieces of its sound are "
              "pieces of the song's rendering" % (found, tried))
    else:
        same, found = judge_host_playback(capture)
        print("F5 and F8 against the song's rendering: " + found)
        check(playing and closed and same,
              "F5 plays the song as the host renders its export and F8 fades it out (every frame the rendering's, "
              "in order, over a second or more, with only inserted silence between them): " + found)

    # The device is closed: the audio update that told the window so has been
    # handled by the frames painted from now on; the user stopped the song, so
    # the status line says that, not that the song finished.
    fresh_frame(DUMP)
    fresh_frame(DUMP)
    still("after the fade the status still says F8 stopped the song", status("Stopped."))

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

    def cursor_until(what, wanted):
        """The cursor rows once `wanted(rows)` holds (within 30 s), else the last ones (reported)."""
        return poll(what, cursor_rows, wanted, 30.0) or cursor_rows()

    def cursor_columns():
        """Columns of the screen whose cell carries an attribute that no other pattern row has there."""
        lines = text()
        rows = [ATTRIBUTES[i] for i, line in enumerate(lines) if line[1:4].isdigit() and line[4] == " "
                and line[0] == " "]
        counts = {}
        for attrs in rows:
            for c, a in enumerate(attrs):
                counts[(c, a)] = counts.get((c, a), 0) + 1
        return sorted({c for attrs in rows for c, a in enumerate(attrs) if counts[(c, a)] == 1})

    at_top = cursor_rows()
    key("Down")
    key("Down")
    moved = cursor_until("the cursor two rows down from %s" % at_top, lambda rows: rows == [r + 2 for r in at_top])
    print("cursor rows before and after two Downs:", at_top, moved)
    check(bool(at_top) and moved == [r + 2 for r in at_top], "Down moves the drawn cursor")
    xdotool("windowfocus", "--sync", WINDOW)
    # Keys 30 ms apart, as a person taps them: held down, Down would repeat.
    xdotool("key", "--delay", "30", *["Down"] * 40)
    far = cursor_until("the cursor on row 42", lambda rows: rows == [42])
    check(far == [42], "forty more Downs scroll the page to the cursor on row 42 (%s)" % far)
    xdotool("mousemove", "--window", WINDOW, "--sync", "650", "600")
    # Two notches of the wheel, 60 ms apart like a finger's, then the pointer
    # leaves the pattern and Tab moves the cursor to channel 5 (empty in this
    # song). Input is taken in order: once the cursor shows in channel 5,
    # both notches have been taken too.
    xdotool("click", "--delay", "60", "5", "5")
    xdotool("mousemove", "--window", WINDOW, "--sync", "5", "5")
    key("Tab", "Tab", "Tab", "Tab")
    in_channel5 = poll("the cursor in channel 5 (columns 61 to 75)", cursor_columns,
                       lambda cols: bool(cols) and all(61 <= c < 76 for c in cols), 30.0)
    check(in_channel5 is not None, "Tab moves the drawn cursor to channel 5 (%s)" % cursor_columns())
    wheeled = cursor_rows()
    print("cursor rows after the wheel:", wheeled)
    check(bool(wheeled) and wheeled[0] > 42, "the wheel moves the drawn cursor down (%s)" % wheeled)
    note_row = wheeled[0] if wheeled else 0

    def channel5(lines, row):
        """Channel 5's text on pattern row `row`, or None when the row is not shown."""
        for line in lines:
            if line.startswith(" %03d " % row):
                return line[61:76]
        return None

    before = channel5(text(), note_row)
    key("q")
    after = channel5(screen_until("channel 5 of row %d to change from %r" % (note_row, before),
                                  lambda lines: channel5(lines, note_row) != before), note_row)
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

    shown_caption = caption_becomes(" *")
    check(shown_caption.endswith(" *"), "the caption marks the song modified (%r)" % shown_caption)
    key("ctrl+q")
    still("Ctrl+Q on the modified song asks to save changes", "Save changes to song?")
    key("Escape")
    lines = still("the pattern page is back after Esc", "Pattern Editor (F2)",
                  lambda ls: not any("Save changes to song?" in line for line in ls))
    check(process.poll() is None and not any("Save changes to song?" in line for line in lines),
          "Esc cancels the question and the program goes on")

    # Ctrl+S on a song from another format: the system's save dialog offers
    # the name with ".vl"; the user types over its end.
    key("ctrl+s")
    dialog = desktop.wait_window("^Save As$", process, timeout=60, visible=True)
    if check(dialog is not None, "Ctrl+S on the .mod opens the system's save dialog"):
        # Shown, the dialog has its name field filled and focused; desktop.key
        # gives the dialog the keyboard focus first.
        desktop.screenshot(dialog, os.path.join(OUT, "save-dialog.png"))
        desktop.key(dialog, "End", "BackSpace", "BackSpace", "BackSpace", "minus", "r", "o", "a", "d", "Return")
        desktop.wait_gone(dialog, timeout=30.0)
    road = os.path.join(songs, STEM + "-road.vl")
    # The status tells when the file is written whole.
    still("the status says the song was saved", status("VL saved."))
    if check(os.path.exists(road), "keys typed into the save dialog over the offered %s.vl write %s-road.vl "
             "beside the module" % (STEM, STEM)):
        check_saved(road, "the save dialog")
    shown_caption = caption_becomes(STEM + "-road.vl")
    check(shown_caption.endswith(STEM + "-road.vl"),
          "the caption names the saved file, unmodified (%r)" % shown_caption)

    key("F10")
    still("F10 shows the Save Module page with the document's name in the field", "Save Module (F10)",
          "Filename " + STEM + "-road.vl", status("Filename: type and Enter to save VL; Tab: browse."))
    key("End", *["BackSpace"] * len("-road.vl"))
    still("Backspace shortens the name field",
          lambda lines: any(line.strip() == "Filename " + STEM for line in lines))
    key("Return")
    saved = os.path.join(songs, STEM + ".vl")
    still("the status says the song was saved", status("VL saved."))
    if check(os.path.exists(saved), "Enter on the typed name writes %s.vl (the extension added)" % STEM):
        check_saved(saved, "the Save Module page")

    key("F9")
    still("F9 lists the four songs in code-unit order", (13, 3, "Zeta.mod"), (14, 3, STEM + "-road.vl"),
          (15, 3, STEM + ".mod"), (16, 3, STEM + ".vl"))
    settings = os.path.join(prog, "VLDESKTOP.CFG")
    remembered = None

    def remembered_folders():
        try:
            with open(settings, encoding="utf-8") as f:
                return config_formats.desktop_read(f.read())["remembered_folders"]
        except (OSError, ValueError, KeyError, IndexError):
            return None
    if check(wait_file(settings), "listing the songs folder writes VLDESKTOP.CFG beside the program"):
        remembered = poll("VLDESKTOP.CFG to remember the songs folder", remembered_folders,
                          lambda r: r == ["songs", "", ""], 30.0) or remembered_folders()
    check(remembered == ["songs", "", ""], "VLDESKTOP.CFG remembers the songs folder relative to the program "
          "(%r)" % (remembered,))
    key("c")
    key("Down")
    key("Down")
    key("Return")
    still("F9, c, two Downs and Enter open the .vl (page 27)", (14, 3, "Loaded " + STEM + ".vl"), (15, 3, title))
    shown_caption = caption_becomes(STEM + ".vl")
    check(shown_caption.endswith(STEM + ".vl"), "the caption names the .vl (%r)" % shown_caption)
    key("Return")
    screen_until("the pattern page", lambda lines: shows(lines, "Pattern Editor (F2)"))
    xdotool("windowfocus", "--sync", WINDOW)
    xdotool("key", "--delay", "30", *["Down"] * note_row)  # tapped, as above
    again = channel5(screen_until("channel 5 of row %d to show %r" % (note_row, after),
                                  lambda lines: channel5(lines, note_row) == after), note_row)
    check(after is not None and again == after, "the note is back in the reopened .vl (%r)" % again)
    if after:
        still("the reopened note on its row", lambda lines: channel5(lines, note_row) == after)

    key("ctrl+q")
    still("Ctrl+Q asks to exit", "Exit Vorlune Dirurez?")
    key("Return")
    code = wait_exit(process, 60.0)
    check(code == 0, "Enter ends the program with exit code 0 (got %r)" % code)
    print("main road took %.1f s" % (time.time() - started))
finally:
    desktop.close(process)
    if session is not None:
        session.close()

# The private prefix is large and built afresh by every run.
def tidy():
    shutil.rmtree(os.path.join(OUT, "wine", "prefix"), ignore_errors=True)
    shutil.rmtree(PROG, ignore_errors=True)


finish(tidy)
