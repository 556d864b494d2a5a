#!/usr/bin/python3
"""The Freesound dialog end to end: freesound_dialog_program.exe under Wine on
a private X server opens the dialog against the Freesound stand-in
(freesound_server.py) through the rewriting transport, and xdotool drives it:
"Log in" (the browser seam writes the authorisation address to a file), the
code goes to the X clipboard with xclip, Ctrl+V and Enter connect; a query,
Enter, Down, "Get original" and "Use file". The program prints the returned
path and pack flag; the file must be the served bytes. At each still step an
`import -window root` screenshot of the dialog equals its dumped canvas.

usage: freesound_dialog_wine_e2e.py PROGRAM_EXE OUTDIR"""
import os
import subprocess
import sys
import time
import urllib.request

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "app"))
sys.path.insert(0, HERE)
from wine_session import (Desktop, check, dump_lines, finish, frame_mismatch, frame_or_none,  # noqa: E402
                          fresh_folder, need_tools, shows, wait_exit, wait_file, wait_for)
import freesound_server  # noqa: E402  (its WAV is what the stand-in serves)

EXE, OUT = sys.argv[1], os.path.abspath(sys.argv[2])
need_tools("Xvfb", "xdotool", "xclip", "import", "wine", "wineserver")
AUTHORIZE = ("https://freesound.org/apiv2/oauth2/authorize/?client_id=VlTestClientId000001"
             "&response_type=code&state=tracker-desktop")


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def unix_path(path):
    return path[2:].replace("\\", "/") if path[:2].upper() == "Z:" else path


fresh_folder(OUT)
FOLDER = os.path.join(OUT, "settings", "freesound")
DUMP = os.path.join(OUT, "frame.bin")
URL_FILE = os.path.join(OUT, "authorize-url.txt")
desktop = Desktop("1024x768")
server = process = clip = None
steps = [0]


def place():
    try:
        with open(DUMP + ".place") as f:
            return tuple(int(v) for v in f.read().split())
    except (OSError, ValueError):
        return None


def root_pixels(x, y, w, h, path):
    subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "-depth", "8", "rgb:" + path],
                   env=desktop.env, check=True, capture_output=True)
    raw = np.fromfile(path, np.uint8)
    if raw.size != w * h * 3:
        return None
    rgb = raw.reshape(h, w, 3).astype(np.uint32)
    return rgb[:, :, 0] << 16 | rgb[:, :, 1] << 8 | rgb[:, :, 2]


def still(what, *needles, timeout=30.0):
    """Waits until the dumped page shows every needle and a screenshot of the
    screen where the dialog lies is that dump, pixel for pixel."""
    steps[0] += 1
    shot_path = os.path.join(OUT, "shot.rgb")

    def look():
        before, where = frame_or_none(DUMP), place()
        if before is None or where is None or not all(shows(dump_lines(before), n) for n in needles):
            return before, None
        shot = root_pixels(*where, shot_path)
        after = frame_or_none(DUMP)
        if shot is None or after is None:
            return before, None
        bad = min(frame_mismatch(shot, before), frame_mismatch(shot, after))
        return before, bad
    end = time.monotonic() + timeout
    while True:
        dump, bad = look()
        if bad == 0 or time.monotonic() >= end:
            break
        time.sleep(0.1)  # polls the dump and the screen until they agree
    if bad != 0:
        print("WAITED %.1f s for %s; last: %s pixels differ" % (timeout, what, bad), flush=True)
    lines = dump_lines(dump) if dump is not None else []
    with open(os.path.join(OUT, "screen%02d.txt" % steps[0]), "w") as f:
        f.write("\n".join(lines))
    missing = [n for n in needles if not shows(lines, n)]
    check(not missing, what + (": the page shows %s" % (missing,) if missing else ""))
    check(bad == 0, what + ": the screenshot is the dumped canvas (%s pixels differ)" % (bad,))
    return lines


def cell(column, row):
    x, y, w, h = place()
    return str(x + (column * 8 + 4) * w // 640), str(y + (row * 8 + 4) * h // 400)


def click(column, row):
    desktop.xdotool("mousemove", "--sync", *cell(column, row))
    desktop.xdotool("click", "1")


def keys(*names):
    desktop.xdotool("key", "--delay", "30", *names)


try:
    desktop.private_prefix(OUT)
    port_file = os.path.join(OUT, "server.port")
    server = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "freesound_server.py"), port_file],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not wait_file(port_file):
        raise SystemExit("the Freesound stand-in did not start")
    with open(port_file) as f:
        local = "http://127.0.0.1:%d" % int(f.read())
    log = open(os.path.join(OUT, "program-output.txt"), "w")
    process = desktop.launch(EXE, [windows_path(FOLDER), windows_path(DUMP), local, windows_path(URL_FILE)], log=log)

    still("the dialog opens logged out", (1, 2, "Freesound / Samples"), (4, 2, "Find:"), (4, 9, "kick "), (7, 41, "Log in"),
          (46, 2, "Search sounds or browse sample packs."), timeout=90.0)
    check(os.path.isdir(FOLDER), "the download folder was created")

    click(45, 7)  # Log in
    still("Log in asks for the code", (4, 2, "Code:"), (4, 67, "Connect"),
                  (46, 2, "Authorize in your browser, then paste its code above and Connect."))
    check(wait_file(URL_FILE) and open(URL_FILE).read() == AUTHORIZE,
          "the browser seam got the authorisation address and no browser started")

    clip = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-i"], env=desktop.env,
                            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    clip.stdin.write(b"good code+1\n")
    clip.stdin.close()
    wait_for("xclip to own the clipboard", lambda: subprocess.run(
        ["xclip", "-o", "-selection", "clipboard"], env=desktop.env, capture_output=True).stdout == b"good code+1\n")
    click(30, 4)  # into the dialog, which takes the keys
    keys("ctrl+v")
    still("Ctrl+V pastes the code without its line break", (4, 2, "Code:"), (4, 9, "good code+1 "))
    keys("Return")
    still("Enter connects", (46, 2, "Connected to Freesound."), (7, 41, "Reconnect"), (4, 2, "Find:"), (4, 9, "kick "))
    check(os.path.getsize(os.path.join(FOLDER, "login.dpapi")) > 0, "the login is saved")

    keys(*["BackSpace"] * 4)
    desktop.xdotool("type", "--delay", "30", "eight first")
    still("the query is typed", (4, 9, "eight first "))
    keys("Return")
    still("Enter searches", (46, 2, "31 sounds. Page 1"), (12, 3, "Sound 8"), (13, 3, "Sound 7"))
    keys("Down")
    still("Down selects the second sound", (40, 2, "https://freesound.org/people/maker/sounds/7/"),
          (38, 2, "License: http://creativecommons.org/publicdomain/zero/1.0/"))
    click(35, 43)  # Get original
    still("the original is downloaded", (46, 2, "Original downloaded. Choose Use file to import it."))
    click(55, 43)  # Use file
    code = wait_exit(process)
    check(code == 0, "the program ends after Use file (exit %s)" % code)
    log.close()
    out = dict(line.strip().split("=", 1) for line in open(os.path.join(OUT, "program-output.txt")) if "=" in line)
    path = unix_path(out.get("path", ""))
    check(os.path.normpath(path) == os.path.join(FOLDER, "sound-7.wav"), "the dialog returned sound-7.wav: %r" % path)
    check(out.get("pack") == "0", "the returned file is no pack")
    check(os.path.isfile(path) and open(path, "rb").read() == freesound_server.WAV, "the file is the served WAV")
    check(os.path.isfile(path + ".source.json"), "its sidecar is written")
finally:
    if clip is not None and clip.poll() is None:
        clip.terminate()
        clip.wait()
    if server is not None:
        try:
            urllib.request.urlopen(local + "/shutdown", timeout=5).read()
        except Exception:
            server.terminate()
        server.wait()
    desktop.close(process)
finish()
