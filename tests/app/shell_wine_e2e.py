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
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wine_session import CAPTION, Desktop, check, finish, install, need_tools, poll  # noqa: E402
from wine_session import wait_exit as wait_ended  # noqa: E402

EXE, OUT = sys.argv[1], os.path.abspath(sys.argv[2])
need_tools("Xvfb", "xdotool", "import", "compare", "wine", "wineserver")


def wait_window(name, timeout=60.0, process=None):
    return desktop.wait_window("^" + re.escape(name) + "$", process, timeout, visible=True)


def wait_exit(process, timeout=60.0):
    code = wait_ended(process, timeout)
    if code is None:
        process.kill()
    return code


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


def looks(window, path, wanted, what, against):
    """Screenshots of the window to `path` until `wanted(pixels that differ
    from the picture `against`)` holds (within 30 s, else reported); that count."""
    def differing():
        screenshot(window, path)
        return pixels_differ(against, path)
    n = poll(what, differing, lambda n: n is not None and wanted(n), 30.0,
             lambda n: "%s pixels differ from %s" % (n, against))
    return n if n is not None else pixels_differ(against, path)


def question_drawn(window, root):
    """Pixels in which the window differs from before.png once the exit question is drawn over it."""
    return looks(window, os.path.join(root, "question.png"), lambda n: n > 2000, "the exit question",
                 os.path.join(root, "before.png"))


def question_gone(window, root, name):
    """Pixels in which the window still differs from before.png once the question is gone."""
    return looks(window, os.path.join(root, name), lambda n: n < 200, "the exit question to go",
                 os.path.join(root, "before.png"))


def exit_question(process, window, root, answer):
    # The page as it is before the question: the window has shown it once the
    # screenshots stop changing.
    before, again = os.path.join(root, "before.png"), os.path.join(root, "before-again.png")
    screenshot(window, before)

    def unchanged():
        screenshot(window, again)
        n = pixels_differ(before, again)
        os.replace(again, before)
        return n
    poll("two screenshots of the page alike", unchanged, lambda n: n == 0, 30.0)
    xdotool("windowfocus", window)
    xdotool("key", "--window", window, "alt+F4")
    drawn = question_drawn(window, root)
    check(process.poll() is None, "Alt+F4 asks before closing (the program still runs)")
    check(drawn > 2000, "the exit question is drawn over the page")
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
        question_gone(window, root, "escaped.png")
        check(p.poll() is None, "missing files: Esc on the exit question keeps the program running")
        # Closing while the question is open only closes the question.
        xdotool("key", "--window", window, "alt+F4")
        question_drawn(window, root)
        xdotool("key", "--window", window, "alt+F4")
        gone = question_gone(window, root, "closed.png")
        check(p.poll() is None, "missing files: a close during the question only closes the question")
        check(gone < 200, "missing files: the question is gone")
        xdotool("key", "--window", window, "alt+F4")
        question_drawn(window, root)
        xdotool("key", "--window", window, "Return")
    rc = wait_exit(p)
    check(rc == 0, "missing files: exit code 0 (got %s)" % rc)
finally:
    desktop.close()

finish()
