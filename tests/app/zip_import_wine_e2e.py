#!/usr/bin/python3
"""ZIP import in the real vorlune-tracker.exe under Wine on a private X server,
driven by xdotool and judged from the frame dump (VL_FRAME_DUMP) and the
files: songs/ holds an archive written by Info-ZIP zip with a native song of
two two-channel samples in stereo/ and a corpus module in mods/. F9 lists the
archive, Enter opens it (its folders at the root), Down and Enter open the
folder stereo, Enter on the member imports it in the background: Esc before
its first question ends the import with "Import: Cancelled"; Enter again and
both questions answered load the song under the member's name; Ctrl+S on
that song opens the system's save dialog, and cancelling it writes nothing
beside the archive; Backspace goes up from the folder to the archive's root
and out of the archive. At every still step an `import -window root` screenshot
of the window must be the frame the program dumped.

usage: zip_import_wine_e2e.py TRACKER_EXE OUTDIR CORPUSDIR"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "browsers"))
from wine_session import (Desktop, check, status_line, still_steps, finish, fresh_folder, install,  # noqa: E402
                          need_tools)
import vl_native  # noqa: E402

EXE, OUT, CORPUS = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
need_tools("Xvfb", "xdotool", "xwininfo", "import", "wine", "wineserver", "zip")

fresh_folder(OUT)
desktop = Desktop("1400x1000")
process = None
DUMP = os.path.join(OUT, "frame.bin")
shots = [0]


status = status_line


def make_archive(target):
    work = tempfile.mkdtemp()
    try:
        os.makedirs(os.path.join(work, "stereo"))
        os.makedirs(os.path.join(work, "mods"))
        # The first sample is long (3,000,000 frames, 6 MB unpacked) so that reading the member
        # takes a while: the Esc sent right behind Enter must arrive while the import still runs,
        # also when a loaded machine delays the key's delivery.
        with open(os.path.join(work, "stereo", "stereo.vl"), "wb") as f:
            f.write(vl_native.stereo_song([
                ('First stereo', [1, 2, 3, 4, 5, 6] * 500000, [-1, -2, -3, -4, -5, -6] * 500000),
                ('Second stereo', [10, 20, 30], [-10, -20, -30]),
            ]))
        shutil.copy(os.path.join(CORPUS, "modules", "mod", "rockdodger__magic.mod"),
                    os.path.join(work, "mods", "tune.mod"))
        subprocess.run(["zip", "-q", "-X", target, "stereo/stereo.vl", "mods/tune.mod"], cwd=work, check=True)
    finally:
        shutil.rmtree(work)


try:
    desktop.private_prefix(OUT)
    desktop.env["VL_FRAME_DUMP"] = DUMP
    prog = os.path.join(OUT, "prog")
    program = install(EXE, prog)
    open(os.path.join(prog, "portable.mode"), "w").close()
    songs = os.path.join(prog, "songs")
    os.makedirs(songs, exist_ok=True)
    make_archive(os.path.join(songs, "pack.zip"))
    process = desktop.launch(program, cwd=prog)
    WINDOW = desktop.main_window(process, "^Vorlune Dirurez", dump=DUMP)

    def key(*keys):
        desktop.key(WINDOW, *keys)

    still = still_steps(desktop.env, lambda: WINDOW, DUMP, OUT)

    key("Escape")
    still("Esc leaves the start-up screen", "Pattern Editor (F2)")
    key("F9")
    still("F9 lists the archive in the songs folder", "Load Module (F9)", (13, 3, "pack.zip"), (13, 44, ".."))
    key("Return")
    still("Enter on the archive lists its root: its two folders", (13, 44, ".."), (14, 44, "mods"),
          (15, 44, "stereo"), status("ZIP: Enter opens a folder or loads a track. Backspace leaves the archive."))
    key("Down", "Down")
    key("Return")
    still("Enter on the folder lists its member and no other folder", (13, 3, "stereo.vl"), (13, 44, ".."),
          lambda ls: len(ls) > 14 and "mods" not in ls[14])
    # Esc right behind Enter reaches the window before the import's first poll
    # (timer messages wait for an empty queue), so no question is open yet.
    desktop.xdotool("windowfocus", "--sync", WINDOW)
    desktop.xdotool("key", "--delay", "0", "Return", "Escape")
    still("Esc during the import cancels it", status("Import: Cancelled"),
          lambda ls: not any("Loading Stereo Sample" in line for line in ls))
    key("Return")
    still("Enter on the member imports it and asks the first stereo question", "Loading Stereo Sample",
          status("Choose stereo channel for sample 1"))
    key("l")
    still("the second question follows the first answer", "Loading Stereo Sample",
          status("Choose stereo channel for sample 2"))
    key("r")
    still("both answered, the member's song is loaded under its name", "Loaded stereo.vl",
          "2 samples", status("Song loaded."))
    before = sorted(os.listdir(songs))
    key("ctrl+s")
    dialog = desktop.wait_window("^Save As$", process, timeout=60, visible=True)
    if check(dialog is not None, "Ctrl+S on the member's song opens the system's save dialog"):
        desktop.key(dialog, "Escape")
        desktop.wait_gone(dialog, timeout=30.0)
    still("the program goes on after the dialog", "Loaded stereo.vl")
    check(sorted(os.listdir(songs)) == before == ["pack.zip"],
          "nothing is written beside the archive: %s" % sorted(os.listdir(songs)))
    key("F9")
    still("F9 in the archive's folder lists that folder again", "Load Module (F9)", (13, 3, "stereo.vl"),
          (13, 44, ".."))
    key("BackSpace")
    still("Backspace goes up to the archive's root", (14, 44, "mods"), (15, 44, "stereo"))
    key("BackSpace")
    still("Backspace at the archive's root leaves it for the songs folder", (13, 3, "pack.zip"),
          lambda ls: len(ls) > 14 and "mods" not in ls[14])
finally:
    desktop.close(process)

finish()
