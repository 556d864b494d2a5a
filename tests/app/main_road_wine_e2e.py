#!/usr/bin/python3
"""The main road of the real vorlune-tracker.exe under Wine on a private X
server, driven by xdotool and judged from the frame dump (VL_FRAME_DUMP), the
ALSA file its sound goes to, the saved file and the exit code: Esc leaves
the start-up screen, F9 lists the songs folder, Enter opens the module
(page 27's lines, then its title), F5 plays it as the WAV export of the same
song sounds, F8 stops, F2 and a note key write a cell, F10 and Enter save a
.vl (read back from the format's layout), F9 and Enter open it again (the
note is back), Ctrl+Q and Enter end the program with exit code 0.

usage: main_road_wine_e2e.py TRACKER_EXE TEST_APP_EXE OUTDIR CORPUSDIR"""
import os
import shutil
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "devices"))
sys.path.insert(0, os.path.join(HERE, "..", "browsers"))
from backend_wine_capture import WineSound, match, match_with_gaps, read_wav  # noqa: E402
import vl_native  # noqa: E402

EXE, TEST_APP, OUT, CORPUS = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3]), sys.argv[4]
for tool in ("Xvfb", "xdotool", "wine", "wineserver"):
    if not shutil.which(tool):
        raise SystemExit("missing tool: " + tool)
MODULE = os.path.join(CORPUS, "modules", "mod", "circuslinux-data__hiscreen.mod")
STEM = "circuslinux-data__hiscreen"
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def start_x():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1400x1000x24", "-nolisten", "tcp"],
                            pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_fd, 16)
        if not chunk:
            raise SystemExit("Xvfb did not start")
        number += chunk
    os.close(read_fd)
    return xvfb, ":" + number.decode().strip()


def screen_text(path):
    """The frame dump's cells as lines of text (characters below 128 only)."""
    for _ in range(40):
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            data = b""
        if data[:8] == b"VLFRAME1":
            cw, ch = struct.unpack_from("<2i", data, 32)
            cols, rows = cw // 8, ch // 8
            at = 48 + 4 * cw * ch
            if len(data) == at + 6 * cols * rows:
                lines = []
                for r in range(rows):
                    chars = struct.unpack_from("<" + "IH" * cols, data, at + 6 * cols * r)[0::2]
                    lines.append("".join(chr(c) if 32 <= c < 127 else " " for c in chars))
                return lines
        time.sleep(0.1)
    return []


def mod_title(path):
    with open(path, "rb") as f:
        return f.read(20).split(b"\0")[0].decode("latin-1").strip()


shutil.rmtree(OUT, ignore_errors=True)
os.makedirs(OUT)
xvfb, display = start_x()
process = None
ws = WineSound(os.path.join(OUT, "wine"))
# Every Wine process of the prefix sees the private display: the first one
# starts the desktop process that later windows need.
os.environ["DISPLAY"] = display
try:
    ws.__enter__()
    DUMP = os.path.join(OUT, "frame.bin")
    ENV = ws.env({"DISPLAY": display, "VL_FRAME_DUMP": DUMP})
    reference_wav = os.path.join(OUT, "reference.wav")
    r = ws.run([TEST_APP, "--gtest_filter=MainRoadReference.*"],
               env={"VL_MAIN_ROAD_MODULE": MODULE, "VL_MAIN_ROAD_WAV": reference_wav})
    if not os.path.exists(reference_wav):
        raise SystemExit("the reference WAV was not written:\n" + r.stdout[-2000:])
    reference = read_wav(reference_wav)

    prog = os.path.join(OUT, "prog")
    songs = os.path.join(prog, "songs")
    os.makedirs(songs)
    shutil.copy(EXE, os.path.join(prog, "vorlune-tracker.exe"))
    open(os.path.join(prog, "portable.mode"), "w").close()
    shutil.copy(MODULE, os.path.join(songs, STEM + ".mod"))

    def xdotool(*args):
        return subprocess.run(["xdotool", *args], env=ENV, capture_output=True, text=True).stdout.split()

    def key(*keys, wait=0.8):
        xdotool("windowfocus", "--sync", WINDOW)
        xdotool("key", *keys)
        time.sleep(wait)

    def caption():
        return subprocess.run(["xdotool", "getwindowname", WINDOW], env=ENV, capture_output=True,
                              text=True).stdout.strip()

    snapshots = [0]

    def text():
        lines = screen_text(DUMP)
        snapshots[0] += 1
        with open(os.path.join(OUT, "screen%02d.txt" % snapshots[0]), "w") as f:
            f.write("\n".join(lines))
        return lines

    def shown(needle):
        return any(needle in line for line in text())

    if os.path.exists(ws.capture_path):
        os.remove(ws.capture_path)
    started = time.time()
    program_log = open(os.path.join(OUT, "program-stderr.txt"), "w")
    process = subprocess.Popen(["wine", os.path.join(prog, "vorlune-tracker.exe")], cwd=prog, env=ENV,
                               stdin=subprocess.DEVNULL, stdout=program_log, stderr=program_log)
    WINDOW = None
    end = time.time() + 60
    while time.time() < end and not WINDOW and process.poll() is None:
        ids = xdotool("search", "--name", "^Vorlune Dirurez")
        WINDOW = ids[0] if ids else None
        time.sleep(0.25)
    if not WINDOW:
        raise SystemExit("the main window did not appear (program %s)" % process.poll())
    time.sleep(1.5)
    xdotool("windowactivate", "--sync", WINDOW)

    key("Escape")
    check(not shown("Continue"), "Esc leaves the start-up screen")
    key("F9")
    listing = text()
    check(any(STEM[:8].upper() in line.upper() for line in listing), "F9 lists the songs folder with the module")
    key("Return", wait=0.5)
    loading = text()
    check(any("Loading" in line for line in loading), "Enter on the module shows page 27's lines")
    title = mod_title(MODULE)
    check(any(title in line for line in loading) or caption().endswith(STEM + ".mod")
          or STEM in caption(), "the opened module's name shows (caption %r)" % caption())
    key("Return", wait=0.5)
    check(title == "" or shown(title), "the song title %r shows on the page" % title)

    if os.path.exists(ws.capture_path):
        os.remove(ws.capture_path)
    key("F5", wait=4.0)
    key("F8", wait=1.0)
    capture = ws.capture()
    print("captured %d frames" % len(capture))
    m = None
    if len(capture):
        length = max(len(capture) - 22050 - 4410, 0)  # leave out the fade of the stop
        nz = [i for i in range(0, len(capture), 64) if capture[i].any()]
        if nz:
            length = max(min(len(capture) - nz[0] - 22050, len(reference)), 0)
        m = match(capture, reference, length)
        g = match_with_gaps(capture, reference, length)
        print("aligned (offset, exact, correlation, frames) %s, with gaps %s" % (m, g))
    check(m is not None and (m[1] or m[2] > 0.999) and m[3] > 44100,
          "F5 plays the song as its WAV export (correlation above 0.999 over a second or more)")

    key("F2")
    before = text()
    key("q")
    after = text()
    changed = [(i, a) for i, (b, a) in enumerate(zip(before, after)) if a != b and i > 12]
    print("changed rows:", changed[:4])
    check(any("C-" in a for _, a in changed), "a note key writes its cell (the note shows)")

    key("F10")
    check(shown(STEM + ".vl") or shown(".vl"), "F10 offers the .vl name")
    key("Return", wait=1.0)
    saved = os.path.join(songs, STEM + ".vl")
    song = None
    if check(os.path.exists(saved), "F10 and Enter write the .vl"):
        with open(saved, "rb") as f:
            song = vl_native.read_vl(f.read())
        notes = [c for p in song["patterns"] for c in p["cells"][0::5]]
        check(song["title"].strip() == title, "the saved title is the module's (%r)" % song["title"])
        check(any(n % 12 == 0 and n < 120 for n in notes), "the saved patterns hold notes")

    key("F9")
    key("Down")
    key("Return", wait=1.0)
    key("Return", wait=0.5)
    check(caption().endswith(".vl") or STEM + ".vl" in caption(), "F9 and Enter open the .vl (caption %r)" % caption())
    key("F2")
    again = text()
    check(changed and all(i < len(again) and again[i] == a for i, a in changed),
          "the note is back in the reopened .vl")

    key("ctrl+q", wait=1.0)
    check(shown("Exit"), "Ctrl+Q asks to exit")
    key("Return", wait=0.5)
    try:
        code = process.wait(timeout=20)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, "Enter ends the program with exit code 0 (got %r)" % code)
    print("main road took %.1f s" % (time.time() - started))
finally:
    if process and process.poll() is None:
        process.kill()
    ws.__exit__(None, None, None)
    xvfb.terminate()
    xvfb.wait()

if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
print("all checks passed")
