#!/usr/bin/python3
"""The real vorlune-tracker.exe under Wine on a private X server, driven with
xdotool: start-up boxes, the window and its caption, closing and exit codes.

usage: shell_wine_e2e.py TRACKER_EXE OUTDIR

Each case gets its own program folder (a copy of the program, with or
without marker files) and current folder (where the configuration is read
when no marker lies beside the program). Message box texts are taken from
Wine's msgbox trace channel, which prints the text each box is opened with.
"""
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_session import CAPTION, Desktop, check, finish, install, need_tools  # noqa: E402

EXE, OUT = sys.argv[1], os.path.abspath(sys.argv[2])
need_tools("Xvfb", "xdotool", "import", "compare", "wine", "wineserver")


def wait_window(name, timeout=40.0, process=None):
    return desktop.wait_window("^" + re.escape(name) + "$", process, timeout)


def wait_exit(process, timeout=30.0):
    try:
        return process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        return None


def box_texts(log):
    with open(log, encoding="utf-8", errors="replace") as f:
        texts = re.findall(r'trace:msgbox:MSGBOX_OnInit L"(.*)"', f.read())
    return [t.replace("\\n", "\n") for t in texts]


def run_case(name, arguments, markers=(), files=None):
    root = os.path.join(OUT, name)
    shutil.rmtree(root, ignore_errors=True)
    prog, work = os.path.join(root, "prog"), os.path.join(root, "work")
    os.makedirs(work)
    program = install(EXE, prog)
    for m in markers:
        open(os.path.join(prog, m), "w").close()
    for file_name, data in (files or {}).items():
        with open(os.path.join(work, file_name), "wb") as f:
            f.write(data)
    log = os.path.join(root, "wine.log")
    with open(log, "w") as err:
        process = desktop.launch(program, arguments, cwd=work, log=err)
    return process, log, root


def close_with_enter(window):
    xdotool("windowfocus", window)
    xdotool("key", "--window", window, "Return")


def exit_question(process, window, root, answer):
    before, after = os.path.join(root, "before.png"), os.path.join(root, "question.png")
    screenshot(window, before)
    xdotool("windowfocus", window)
    xdotool("key", "--window", window, "alt+F4")
    time.sleep(1.5)
    screenshot(window, after)
    check(process.poll() is None, "Alt+F4 asks before closing (the program still runs)")
    check(pixels_differ(before, after) > 2000, "the exit question is drawn over the page")
    xdotool("key", "--window", window, answer)


desktop = Desktop("1400x1000")
xdotool, screenshot, pixels_differ = desktop.xdotool, desktop.screenshot, desktop.differ
try:
    desktop.private_prefix(OUT, debug="-all,+msgbox")

    # A bad option after a valid one: its box, no window, exit code 1.
    for label, args, shown in (("bad_option", ["/X4", "/X5"], "/X5"), ("empty_option", [""], "")):
        p, log, _ = run_case(label, args)
        box = wait_window("Startup options", process=p)
        check(box is not None, label + ": the Startup options box appears")
        check(not xdotool("search", "--name", "^" + CAPTION + "$"), label + ": no main window before the box")
        if box:
            close_with_enter(box)
        rc = wait_exit(p)
        check(rc == 1, label + ": exit code 1 (got %s)" % rc)
        check(box_texts(log) == ["Startup option is not ported yet: " + shown +
                                 "\nCurrently supported: /X1 /X2 /X3 /X4."], label + ": the box text")

    # Both marker files: the configuration folder cannot be chosen.
    p, log, _ = run_case("both_markers", [], markers=("portable.mode", "installed.mode"))
    box = wait_window("Configuration folder", process=p)
    check(box is not None, "both markers: the Configuration folder box appears")
    if box:
        close_with_enter(box)
    rc = wait_exit(p)
    check(rc == 1, "both markers: exit code 1 (got %s)" % rc)
    check(box_texts(log) == ["Both portable.mode and installed.mode are present"], "both markers: the box text")

    # A VL.CFG one byte short: the warning, then the program runs on and closes with 0.
    p, log, root = run_case("short_vl_cfg", [], files={"VL.CFG": bytes(1336)})
    box = wait_window("Preferences not loaded", process=p)
    check(box is not None, "short VL.CFG: the Preferences not loaded box appears")
    if box:
        close_with_enter(box)
    window = wait_window(CAPTION, process=p)
    check(window is not None, "short VL.CFG: the main window appears after the box")
    check(box_texts(log) == ["Invalid VL.CFG length (expected 1337 bytes)"], "short VL.CFG: the box text")
    if window:
        exit_question(p, window, root, "Return")
    rc = wait_exit(p)
    check(rc == 0, "short VL.CFG: Enter on the exit question ends with code 0 (got %s)" % rc)

    # No configuration files: no box at all; refusing the exit question keeps the program.
    p, log, root = run_case("missing_files", [])
    window = wait_window(CAPTION, process=p)
    check(window is not None, "missing files: the main window appears with its caption")
    check(box_texts(log) == [], "missing files: no box")
    if window:
        check(xdotool("getwindowname", window) == CAPTION.split(), "missing files: the caption")
        exit_question(p, window, root, "Escape")
        time.sleep(1.0)
        check(p.poll() is None, "missing files: Esc on the exit question keeps the program running")
        # Closing while the question is open only closes the question.
        xdotool("key", "--window", window, "alt+F4")
        time.sleep(1.0)
        xdotool("key", "--window", window, "alt+F4")
        time.sleep(1.0)
        check(p.poll() is None, "missing files: a close during the question only closes the question")
        closed = os.path.join(root, "closed.png")
        screenshot(window, closed)
        check(pixels_differ(os.path.join(root, "before.png"), closed) < 200, "missing files: the question is gone")
        xdotool("key", "--window", window, "alt+F4")
        time.sleep(1.0)
        xdotool("key", "--window", window, "Return")
    rc = wait_exit(p)
    check(rc == 0, "missing files: exit code 0 (got %s)" % rc)
finally:
    desktop.close()

finish()
