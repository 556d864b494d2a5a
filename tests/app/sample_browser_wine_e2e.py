#!/usr/bin/python3
"""The sample pages in the real vorlune-tracker.exe under Wine on a private X
server (xdotool), its sound going to an ALSA file: Ctrl+F3 lists a folder of
corpus WAV files, whose entries the idle steps identify until the folder's
CACHE.VLS is written; a note key auditions the selected file and is heard in
the captured sound; a volume edit, Down and Enter on "Save sample?" write a
native sample file beside the WAV (read by Python's struct); Enter on a WAV
loads it into the song, whose saved .vl holds Python's frames of it; Alt+W's
export dialog starts in the samples folder; the places menu's favourite is
in sample-places.json; the navigation bar (hi-res skin) and the Song
Variables page name the samples folder; Ctrl+O after the sample pages opens
in the songs folder; the favourite stays after a restart; a name typed into a
file's name editor (Space, Ctrl+Backspace, letters) is the loaded sample's; that name, an
edit left in the panel, is asked about at Ctrl+Q over the Sample Library after F9 listed the
songs folder: Cancel twice keeps the program running with it, Cancel and OK drop it (the song's
question follows), and, typed again, OK writes the file, then the song's question ends it. In a
folder of 500 WAV files without a CACHE.VLS, entered with Enter from the samples folder, the
sixth file is named "Ghost" (Space, letters, Enter) while the folder is still being listed (no
CACHE.VLS yet while the name editor is open); the listing then writes CACHE.VLS, and Cancel and
OK at Ctrl+Q drop the name before the exit question ends the program: after a new start Ctrl+F3
lists the folder again with the sixth file under the name it was listed with before, its
CACHE.VLS holds no "Ghost", every WAV keeps its bytes and nothing else is written there. Each
still step's screenshot must be the frame the program dumped.

usage: sample_browser_wine_e2e.py TRACKER_EXE OUTDIR CORPUSDIR"""
import json
import os
import re
import shutil
import struct
import sys
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "browsers"))
from wine_session import (Desktop, check, dump_lines, status_line, still_steps, finish, fresh_folder,  # noqa: E402
                          install, need_tools, poll, wait_file, wait_for, wait_screen, window_geometry)
import vl_native  # noqa: E402

EXE, OUT, CORPUS = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
need_tools("Xvfb", "xdotool", "xwininfo", "wine", "wineserver")
WAVS = {"KICK.WAV": "flobopuyo__bim1.wav", "POP.WAV": "flobopuyo__pop.wav", "SNARE.WAV": "flobopuyo__fff.wav",
        "WOO.WAV": "flobopuyo__woo.wav"}

fresh_folder(OUT)
desktop = Desktop("1400x1000")
process = None
ws = None
DUMP = os.path.join(OUT, "frame.bin")
PROG = os.path.join(OUT, "prog")
SAMPLES = os.path.join(PROG, "samples")
SONGS = os.path.join(PROG, "songs")


def frames_of(path):
    with wave.open(path, "rb") as w:
        data = w.readframes(w.getnframes())
        width = w.getsampwidth()
    return [b - 128 for b in data] if width == 1 else list(struct.unpack("<%dh" % (len(data) // 2), data))


try:
    ws = desktop.wine_sound(os.path.join(OUT, "wine"), {"VL_FRAME_DUMP": DUMP})
    os.makedirs(SAMPLES)
    os.makedirs(SONGS)
    for name, source in WAVS.items():
        shutil.copy(os.path.join(CORPUS, "samples", "wav", source), os.path.join(SAMPLES, name))
        os.chmod(os.path.join(SAMPLES, name), 0o644)
    program = install(EXE, PROG)
    open(os.path.join(PROG, "portable.mode"), "w").close()
    shots = [0]
    WINDOW = None

    def start():
        global process, WINDOW
        process = desktop.launch(program, cwd=PROG, log=open(os.path.join(OUT, "program-stderr.txt"), "a"))
        WINDOW = desktop.main_window(process, "^Vorlune Dirurez", dump=DUMP)
        desktop.xdotool("mousemove", "1399", "999")

    def key(*keys):
        desktop.key(WINDOW, *keys)

    status = status_line

    still = still_steps(desktop.env, lambda: WINDOW, DUMP, OUT)

    def click(col, row):
        """A left click on canvas cell (col, row); row -1 is the canvas's last
        row, where the layout puts the page's last text row."""
        dump = wait_screen(DUMP, lambda d: True, "a frame", 30.0)
        left, top, width, height = dump["viewport"]
        cw, ch = dump["canvas"]
        if row < 0:
            row += ch // 8
        wx, wy, _, _ = window_geometry(desktop.env, WINDOW)
        x = wx + left + ((col * 8 + 4) * width) // cw
        y = wy + top + ((row * 8 + 4) * height) // ch
        desktop.xdotool("mousemove", "--sync", str(x), str(y))
        desktop.xdotool("click", "1")

    def places():
        path = os.path.join(PROG, "sample-places.json")
        try:
            with open(path, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    start()
    key("Escape")
    still("Esc leaves the start-up screen", "Pattern Editor (F2)")
    key("ctrl+F3")
    still("Ctrl+F3 lists the samples folder", "Sample Library (Ctrl-F3)", "KICK.WAV", "WOO.WAV")
    cache = os.path.join(SAMPLES, "CACHE.VLS")
    check(wait_file(cache, timeout=60.0), "the idle steps identify every file and write the folder's CACHE.VLS")
    # "\" and ".." come first, then the files in name order.
    key("Down", "Down")
    # The last row: the navigation bar, then from column 38 the folder listed
    # (its first 41 characters fit every layout of the row); the status line
    # hides neither.
    samples_win = desktop.windows_path(SAMPLES)
    named = samples_win[:41]
    still("Down twice selects KICK.WAV, a 16-bit WAV", "16 Bit WAV Format", status("Enter: open/load"),
          lambda lines: lines[-1].startswith("[<] [>] [Up] [Home] [Places] [Online] " + named))

    key("q")
    heard = poll("sound in the ALSA capture", lambda: int((ws.capture() != 0).any()), bool, timeout=30.0)
    check(bool(heard), "the note key Q auditions the file, heard in the captured sound")

    # Tab: drives, file name, volume bar; Left lowers the volume; Tab back to the list.
    key("Tab", "Tab", "Tab", "Left", "Tab")
    still("the volume edit keeps the list's selection", "16 Bit WAV Format")
    key("Down")
    still("Down asks to save the edited sample", "Save sample?")
    key("Return")
    saved = os.path.join(SAMPLES, "KICK.vls")
    if check(wait_file(saved, timeout=30.0), "Enter on the question writes KICK.vls beside KICK.WAV"):
        with open(saved, "rb") as f:
            data = f.read()
        check(data[:4] == b"VORS" and data[19] == 63 and struct.unpack_from("<I", data, 72)[0] == 80,
              "KICK.vls holds the native header with volume 63 (%r, %d)" % (data[:4], data[19]))
        length = struct.unpack_from("<I", data, 48)[0]
        values = list(struct.unpack_from("<%dh" % length, data, 80)) if data[18] & 2 else []
        check(values == frames_of(os.path.join(SAMPLES, "KICK.WAV")), "its frames are the WAV's frames")
    check(frames_of(os.path.join(SAMPLES, "KICK.WAV")) == frames_of(os.path.join(CORPUS, "samples", "wav",
                                                                                   WAVS["KICK.WAV"])),
          "KICK.WAV itself is unchanged")

    # Enter on the selected WAV loads it into the song's first slot.
    still("the page lists the new file", "KICK.vls")
    key("End")
    still("End selects the last file, WOO.WAV", "16 Bit WAV Format")
    key("Return")
    still("Enter loads it and shows the sample list", "Sample List (F3)", status("Sample loaded."))
    # Alt+W: the export's dialog starts in the folder the sample browser shows,
    # so that Enter on its preset name writes there.
    key("alt+w")
    dialog = desktop.wait_window("^Save As$", process, timeout=60, visible=True)
    if check(dialog is not None, "Alt+W on the sample list opens the export dialog"):
        desktop.key(dialog, "Return")
        desktop.wait_gone(dialog, timeout=30.0)
    check(wait_file(os.path.join(SAMPLES, "sample.wav"), timeout=30.0),
          "Enter in the export dialog writes sample.wav into the samples folder")
    check(not os.path.exists(os.path.join(PROG, "sample.wav")), "nothing is exported into the program's folder")
    key("F10")
    still("F10 offers the song's name", "Save Module (F10)", "Filename untitled.vl")
    key("Return")
    song_path = os.path.join(SONGS, "untitled.vl")
    if check(wait_file(song_path, timeout=30.0), "the song is saved"):
        with open(song_path, "rb") as f:
            song = vl_native.read_vl(f.read())
        check(len(song["samples"]) >= 1 and list(song["samples"][0]["pcm"]) ==
              frames_of(os.path.join(SAMPLES, "WOO.WAV")), "the saved song's sample 1 is WOO.WAV's frames")

    # The places menu: its fourth row adds the folder to the favourites.
    key("ctrl+F3")
    still("Ctrl+F3 shows the folder again", "Sample Library (Ctrl-F3)", "KICK.vls")
    shown = set(desktop.xdotool("search", "--onlyvisible", "--name", ""))
    click(22, -1)
    # The menu is a window of its own.
    check(wait_for("the places menu", lambda: bool(set(desktop.xdotool("search", "--onlyvisible", "--name", ""))
                                                    - shown), timeout=20.0),
          "a click on [Places] in the last row opens the places menu")
    desktop.xdotool("key", "Down", "Down", "Down", "Down", "Return")
    favourite = poll("the favourite in sample-places.json",
                     lambda: (places() or {}).get("favorites", []), bool, timeout=20.0)
    check(bool(favourite) and favourite[0].lower().endswith("samples"),
          "the menu's row writes the folder as a favourite (%r)" % (favourite,))

    # The hi-res skin's wider canvas keeps the folder's first characters too
    # and shows the status right of its first 42.
    plain = wait_screen(DUMP, None, "a frame", 30.0)["skin"]
    key("ctrl+shift+g")

    def bar_shows(d):
        lines = dump_lines(d)
        return d["skin"] != plain and lines[-1][38:38 + len(named)] == named and lines[-1][80:92] == "Hi-Res skin."

    check(wait_screen(DUMP, bar_shows, "the samples folder and the status in the navigation bar", 30.0) is not None,
          "the hi-res navigation bar names the samples folder %s beside the status" % samples_win)
    key("ctrl+shift+g")

    def plain_shows(d):
        lines = dump_lines(d)
        return d["skin"] == plain and lines[10][1:13] == "Ferrow skin." and lines[-1][38:38 + len(named)] == named

    check(wait_screen(DUMP, plain_shows, "the plain skin again", 30.0) is not None,
          "Ctrl+Shift+G goes back to the plain skin: the status above the page's caption, the folder kept")
    # The Song Variables page names the same folder as the sample folder (a
    # directory field holds at most 64 characters; with a longer one it keeps
    # its own default, ".").
    key("F12")
    shown = samples_win if len(samples_win) <= 64 else "."
    still("F12 names the samples folder as the sample folder", "Song Variables",
          lambda ls: any(line.strip().startswith("Sample ") and line[13:].rstrip() == shown for line in ls))

    # Ctrl+O after the sample pages opens in the songs folder: the song's name alone opens it.
    key("ctrl+o")
    dialog = desktop.wait_window("^Open$", process, timeout=60, visible=True)
    if check(dialog is not None, "Ctrl+O opens the system's open dialog"):
        desktop.xdotool("windowfocus", "--sync", dialog)
        desktop.xdotool("type", "untitled.vl")
        desktop.xdotool("key", "Return")
        desktop.wait_gone(dialog, timeout=30.0)
    still("the open dialog started in the songs folder: untitled.vl is loaded", "Loaded untitled.vl")

    process.kill()
    process.wait()
    start()
    key("Escape")
    still("the program starts again", "Pattern Editor (F2)")
    def stamp():
        st = os.stat(os.path.join(PROG, "sample-places.json"))
        return st.st_ino, st.st_mtime_ns

    before = stamp()
    key("ctrl+F3")
    still("Ctrl+F3 lists the folder after the restart", "Sample Library (Ctrl-F3)")
    wait_for("sample-places.json written again",
             lambda: stamp() != before, timeout=20.0)
    again = (places() or {}).get("favorites", [])
    check(again == favourite and bool(again), "the favourite survives the restart and the next visit (%r)" % (again,))

    # Space on a file opens its name editor: Ctrl+Backspace clears the name,
    # the typed characters go in, Enter keeps the name, and Enter on the file
    # loads it into the song under that name.
    key("Home", "Down", "Down")
    still("Home and Down twice select KICK.WAV", "16 Bit WAV Format")
    key("space")
    still("Space opens the sample name editor", "Edit Sample Name")
    key("ctrl+BackSpace", "shift+v", "x")
    still("the name editor shows the typed name", "Edit Sample Name", "Vx")
    key("Return")
    still("Enter closes the name editor", "16 Bit WAV Format")
    key("Return")
    still("Enter loads the file under the typed name", "Sample List (F3)", "Sample 01:Vx")

    # The name typed above is an edit of KICK.WAV's header, still waiting in the panel while
    # the sample list shows. Ctrl+Q asks about it first, on the Sample Library that showed it,
    # as leaving the entry would, and before the song's question; F9 listing the songs folder,
    # of fewer files than KICK.WAV's place in the samples folder, in between changes nothing.
    def stamps():
        return {name: os.stat(os.path.join(SAMPLES, name)).st_mtime_ns for name in os.listdir(SAMPLES)}

    def no_question(lines):
        return not any(q in line for q in ("Discard changes?", "Save sample?", "Save changes to song?")
                       for line in lines)

    def songs_then_quit(what):
        key("F9")
        still(what + ": F9 lists the songs folder, one song", "Load Module (F9)", "untitled.vl")
        key("ctrl+q")
        still(what + ": Ctrl+Q asks about the edited sample first, on the Sample Library over KICK.WAV",
              "Save sample?", "Sample Library (Ctrl-F3)", "Filename KICK.WAV")

    before_exit = stamps()
    songs_then_quit("stay")
    key("Escape")
    still("Cancel asks whether to drop the edit", "Discard changes?")
    key("Escape")
    still("Cancel again stays on the page with the edit", "Sample Library (Ctrl-F3)", "Filename KICK.WAV",
          no_question)
    check(process.poll() is None, "the program still runs")
    check(stamps() == before_exit, "staying writes no file")

    songs_then_quit("discard")
    key("Escape")
    still("Cancel asks whether to drop the edit again", "Discard changes?")
    key("o")  # OK (the question starts on Cancel)
    still("OK drops the edit; the song's question follows", "Save changes to song?")
    key("Escape")
    still("Cancel on the song's question keeps the program on the Sample Library", "Sample Library (Ctrl-F3)",
          no_question)
    check(process.poll() is None, "the program still runs after the discard")
    check(stamps() == before_exit, "dropping the edit writes no file")

    # The same name typed again on KICK.WAV: this time OK writes it.
    key("Home", "Down", "Down")
    still("Home and Down twice select KICK.WAV again", "16 Bit WAV Format")
    key("space")
    still("Space opens the sample name editor again", "Edit Sample Name")
    key("ctrl+BackSpace", "shift+v", "x")
    key("Return")
    still("Enter keeps the typed name", "16 Bit WAV Format", "Vx")
    songs_then_quit("save")
    key("Return")
    still("KICK.vls, written before, is asked about before it is replaced", "Overwrite file?")
    key("y")  # Yes (the question starts on No)
    # The song, changed since the sample was loaded, is asked about next.
    still("the song's question follows", "Save changes to song?")
    kick = os.path.join(SAMPLES, "KICK.vls")
    rewritten = wait_for("KICK.vls written again", lambda: os.stat(kick).st_mtime_ns != before_exit["KICK.vls"],
                         timeout=30.0)
    if check(bool(rewritten), "OK writes the edited header into KICK.vls"):
        with open(kick, "rb") as f:
            data = f.read()
        check(data[:4] == b"VORS" and data[20:23] == b"Vx\0" and struct.unpack_from("<I", data, 72)[0] == 80,
              "KICK.vls holds the native header with the typed name (%r)" % data[20:26])
    key("d")
    ended = poll("the program to end", lambda: process.poll(), lambda rc: rc is not None, timeout=30.0)
    check(ended is not None, "Don't save on the song's question ends the program")

    # A folder of 500 WAV files without a CACHE.VLS, entered from the samples folder: a name
    # typed into the sixth file's header while the folder is still being listed, then dropped
    # at Ctrl+Q, must reach neither the CACHE.VLS that the listing's end writes nor, through
    # it, the next start's listing.
    if process.poll() is None:
        process.kill()
    process.wait()
    many = os.path.join(SAMPLES, "MANY")
    os.makedirs(many)
    with open(os.path.join(CORPUS, "samples", "wav", WAVS["POP.WAV"]), "rb") as f:
        pop = f.read()
    many_wavs = ["S%03d.WAV" % n for n in range(1, 501)]
    for name in many_wavs:
        with open(os.path.join(many, name), "wb") as f:
            f.write(pop)
    many_cache = os.path.join(many, "CACHE.VLS")
    sixth = many_wavs[5]

    def listed_name(lines, file):
        """The sample name the file list shows on `file`'s row: the text between the row's
        number and its file-name column; None when no row shows the file."""
        for line in lines:
            m = re.match(r"\s*\d{3} (.*?) +(\S+)(?: |$)", line)
            if m and m.group(2) == file:
                return m.group(1)
        return None

    start()
    key("Escape")
    still("the program starts for the folder of 500 files", "Pattern Editor (F2)")
    key("ctrl+F3")
    still("Ctrl+F3 lists the samples folder with the new folder MANY", "Sample Library (Ctrl-F3)", "MANY")
    # "\" and "..", then the folders before the files.
    key("Home", "Down", "Down")
    still("Home and Down twice select MANY", status("Enter: open directory"))
    # Enter lists the folder at once; its files are then identified one per idle step, each
    # repainted (seconds for 500 files under Wine), and the name editor, a modal dialog, stops
    # the steps while it is open. The keys that select the sixth file and open its editor go
    # in the same xdotool call as Enter, so they reach the window's queue among the first
    # steps; the editor open with no CACHE.VLS in the folder yet shows that they did.
    key("Return", *["Down"] * 7, "space")
    edited = still("Enter on MANY, Down seven times and Space open the sixth file's name editor",
                   "Edit Sample Name", "Filename " + sixth)
    own = listed_name(edited, sixth)
    check(own is not None and own.strip() != "", "the list shows %s's own name behind the editor (%r)"
          % (sixth, own))
    key("ctrl+BackSpace", "shift+g", "h", "o", "s", "t")
    still("the name editor shows the typed name", "Edit Sample Name", "Ghost")
    check(not os.path.exists(many_cache), "the folder is still being listed while the name is typed (no CACHE.VLS)")
    key("Return")
    def sixth_named_ghost(lines):
        return listed_name(lines, sixth) == "Ghost"

    still("Enter keeps the typed name on the sixth file", sixth_named_ghost)
    check(wait_file(many_cache, timeout=180.0), "the idle steps go on to the folder's end and write its CACHE.VLS")
    key("ctrl+q")
    still("Ctrl+Q asks about the edited sample", "Save sample?", "Filename " + sixth)
    key("Escape")
    still("Cancel asks whether to drop the edit", "Discard changes?")
    key("o")
    still("OK drops the edit; the exit question follows", "Exit Vorlune Dirurez?")
    key("o")
    ended = poll("the program to end", lambda: process.poll(), lambda rc: rc is not None, timeout=30.0)
    check(ended is not None, "OK on the exit question ends the program")

    start()
    key("Escape")
    still("the program starts once more", "Pattern Editor (F2)")
    key("ctrl+F3")

    # The sample pages open the folder listed last, from its CACHE.VLS.
    def sixth_under_own_name(lines):
        return listed_name(lines, sixth) == own

    still("Ctrl+F3 lists MANY again, the sixth file under its own name, not the dropped one",
          "Sample Library (Ctrl-F3)", sixth_under_own_name)
    with open(many_cache, "rb") as f:
        check(b"Ghost" not in f.read(), "MANY's CACHE.VLS does not hold the dropped name")
    changed = []
    for name in many_wavs:
        with open(os.path.join(many, name), "rb") as f:
            if f.read() != pop:
                changed.append(name)
    check(not changed, "every WAV file of MANY keeps its bytes (changed: %r)" % changed[:5])
    extra = sorted(set(os.listdir(many)) - set(many_wavs) - {"CACHE.VLS"})
    check(not extra, "nothing but CACHE.VLS was written into MANY, no .vls (%r)" % extra)
    key("ctrl+q")
    still("Ctrl+Q with nothing edited asks nothing but the exit question", "Exit Vorlune Dirurez?")
    key("o")
    ended = poll("the program to end", lambda: process.poll(), lambda rc: rc is not None, timeout=30.0)
    check(ended is not None, "OK on the exit question ends the program")
finally:
    desktop.close(process)
    if ws is not None:
        ws.__exit__(None, None, None)


def tidy():
    shutil.rmtree(os.path.join(OUT, "wine", "prefix"), ignore_errors=True)
    shutil.rmtree(PROG, ignore_errors=True)


finish(tidy)
