#!/usr/bin/python3
"""scripts/program-folder.sh, the program folder scripts/run.sh starts the program from: the
program, portable.mode, a samples folder for the sample and instrument browsers to open on, and a
songs folder that gets one sample song from the corpus on the first run only, so that later runs
neither bring back a song the user deleted nor touch one they saved."""
import os
import stat
import subprocess
import sys
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCRIPT = os.path.join(ROOT, "scripts", "program-folder.sh")
CORPUS = sys.argv[1]
SAMPLE = os.path.join(CORPUS, "modules", "xm", "bomberclone-data__mario_is_a_weenie.xm")
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def lay_out(folder, exe, corpus):
    return subprocess.run(["bash", SCRIPT, folder, exe, corpus], capture_output=True, text=True)


def read(path):
    with open(path, "rb") as f:
        return f.read()


with tempfile.TemporaryDirectory() as tmp:
    exe = os.path.join(tmp, "built.exe")
    with open(exe, "wb") as f:
        f.write(b"MZ first build")
    prog = os.path.join(tmp, "deep", "program")
    r = lay_out(prog, exe, CORPUS)
    check(r.returncode == 0 and r.stdout.strip() == prog, "the first run lays the folder out and names it")
    check(read(os.path.join(prog, "vorlune-tracker.exe")) == b"MZ first build", "the program is copied in")
    check(os.path.isfile(os.path.join(prog, "portable.mode")), "portable.mode keeps the settings beside it")
    check(os.path.isdir(os.path.join(prog, "samples")) and os.listdir(os.path.join(prog, "samples")) == [],
          "an empty samples folder for the sample and instrument browsers")
    songs = os.path.join(prog, "songs")
    check(sorted(os.listdir(songs)) == ["mario_is_a_weenie.xm"], "songs holds the one sample song")
    sample = os.path.join(songs, "mario_is_a_weenie.xm")
    check(read(sample) == read(SAMPLE) and read(sample)[:17] == b"Extended Module: ",
          "the sample is the corpus XM, byte for byte")
    check(os.stat(sample).st_mode & stat.S_IWUSR != 0, "the user's copy of the sample is writable")

    # A later run: the new build replaces the program; the songs folder is the user's.
    with open(exe, "wb") as f:
        f.write(b"MZ second build")
    os.remove(sample)
    saved = os.path.join(songs, "mine.vl")
    with open(saved, "wb") as f:
        f.write(b"VORM mine")
    r = lay_out(prog, exe, CORPUS)
    check(r.returncode == 0, "a later run succeeds")
    check(read(os.path.join(prog, "vorlune-tracker.exe")) == b"MZ second build", "a later run brings the new build")
    check(sorted(os.listdir(songs)) == ["mine.vl"] and read(saved) == b"VORM mine",
          "a later run neither brings the deleted sample back nor touches a saved song")
    kept = os.path.join(prog, "samples", "kick.wav")
    with open(kept, "wb") as f:
        f.write(b"RIFF mine")
    check(lay_out(prog, exe, CORPUS).returncode == 0 and read(kept) == b"RIFF mine",
          "a later run leaves the user's samples alone")

    # Without the corpus the folder is still laid out, with a word on what is missing.
    bare = os.path.join(tmp, "bare")
    r = lay_out(bare, exe, os.path.join(tmp, "no-corpus"))
    check(r.returncode == 0 and os.listdir(os.path.join(bare, "songs")) == [] and "no sample song" in r.stderr,
          "without the corpus the songs folder stays empty and the run says why")

sys.exit(1 if failures else 0)
