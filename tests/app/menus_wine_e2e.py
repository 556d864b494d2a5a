#!/usr/bin/python3
"""The menus and the Help page of the real vorlune-tracker.exe under Wine on a
private X server, driven by xdotool and judged from the frame dump
(VL_FRAME_DUMP), screenshots, VLDESKTOP.CFG and the exit code:

- Esc opens the Main Menu over the pattern page and Enter its File Menu; a
  click on a Main Menu row opens that menu; at each still step an `import
  -window root` screenshot of the window is the frame the program dumped;
- the File Menu's Render WAV row opens the system's save dialog ("Render WAV");
- the Instrument Menu's rows show the instrument list and open the
  instrument browser as the Load Instrument page;
- F1 shows the Help page, Tab the program's own help, a click on its Done
  button returns;
- Alt+Space and arrow keys choose "Interface zoom: 2x": VLDESKTOP.CFG holds
  zoom 2 with the adaptive layout, and a new start lays the window out at 2x;
- a folder named HOTKEYS.CFG in the configuration folder: choosing the modern
  keyboard profile gives the "Cannot save keyboard profile" box and the
  profile stays; the About entry opens "About Vorlune Dirurez" with the
  program's name, version and credits (Wine's message box trace); after each
  box, as after the save dialog, the window shows the page again, not the box;
- the File Menu's Quit asks "Exit Vorlune Dirurez?", Enter ends the program
  with exit code 0.

usage: menus_wine_e2e.py TRACKER_EXE OUTDIR"""
import os
import re
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from wine_session import (Desktop, check, dump_lines, finish, frame_mismatch, fresh_folder, fresh_frame,  # noqa: E402
                          install, need_tools, poll, shows, still_frame, wait_exit, wait_screen, window_geometry)
import config_formats  # noqa: E402

EXE, OUT = sys.argv[1], os.path.abspath(sys.argv[2])
need_tools("Xvfb", "xdotool", "xwininfo", "import", "wine", "wineserver")
START_TEXT = "F9 Load | F5 Play song | F6 Play pattern | F8 Stop"

fresh_folder(OUT)
desktop = Desktop("1400x1000")
process = None
DUMP = os.path.join(OUT, "frame.bin")
PROG = os.path.join(OUT, "prog")
steps = [0]


def start():
    """The program from its folder, its window shown and painted."""
    global process, WINDOW
    log = open(os.path.join(OUT, "wine%d.log" % steps[0]), "w")
    process = desktop.launch(os.path.join(PROG, os.path.basename(EXE)), cwd=PROG, log=log)
    WINDOW = desktop.main_window(process, "^Vorlune Dirurez", dump=DUMP)


def key(*keys):
    desktop.key(WINDOW, *keys)


def still(what, *needles, timeout=30.0):
    """The screen comes to show every needle and the window's screenshot is,
    pixel for pixel, the frame the program dumped. The dump."""
    steps[0] += 1
    shot_path = os.path.join(OUT, "shot.rgb")
    shot, dump = still_frame(desktop.env, WINDOW, DUMP, shot_path,
                             lambda d: all(shows(dump_lines(d), n) for n in needles), timeout)
    lines = dump_lines(dump) if dump is not None else []
    with open(os.path.join(OUT, "screen%02d.txt" % steps[0]), "w") as f:
        f.write("\n".join(lines))
    missing = [n for n in needles if not shows(lines, n)]
    check(shot is not None and not missing, what + (": the screen shows %s" % (missing,) if missing else ""))
    if shot is not None:
        bad = frame_mismatch(shot, dump)
        if bad:
            shutil.copy(shot_path, os.path.join(OUT, "shot-%02d.rgb" % steps[0]))
        check(bad == 0, what + ": the window's screenshot is the dumped frame (%d pixels differ)" % bad)
    return dump


def screen(what, *needles, timeout=30.0):
    return wait_screen(DUMP, lambda d: all(shows(dump_lines(d), n) for n in needles), what, timeout)


def status(words):
    return lambda lines: bool(lines) and lines[-1][1:1 + len(words)] == words


def click_cell(dump, col, row):
    """A left click on the middle of a canvas cell of the window."""
    left, top, vw, vh = dump["viewport"]
    cw, ch = dump["canvas"]
    x = left + (col * 8 + 4) * vw // cw
    y = top + (row * 8 + 4) * vh // ch
    desktop.xdotool("mousemove", "--window", WINDOW, "--sync", str(x), str(y))
    desktop.xdotool("click", "--window", WINDOW, "1")


def system_menu(*groups):
    """Alt+Space, then each group of keys once a new menu window has shown
    (the system menu, then the submenu the group before opened): a key sent
    before its menu is there would reach the menu below."""
    def shown():
        return set(desktop.xdotool("search", "--onlyvisible", "--name", ""))
    seen = shown()
    key("alt+space")
    for group in groups:
        new = poll("a menu window to open", lambda: shown() - seen, bool, 30.0)
        seen |= new or set()
        desktop.xdotool("key", *group)


def desktop_settings():
    """VLDESKTOP.CFG as the independent reader finds it; None while missing."""
    try:
        with open(os.path.join(PROG, "VLDESKTOP.CFG"), encoding="latin-1") as f:
            return config_formats.desktop_read(f.read())
    except OSError:
        return None


try:
    desktop.private_prefix(OUT, debug="+msgbox")
    desktop.env["VL_FRAME_DUMP"] = DUMP
    install(EXE, PROG)
    open(os.path.join(PROG, "portable.mode"), "w").close()
    os.makedirs(os.path.join(PROG, "HOTKEYS.CFG"))  # the profile cannot be written here
    start()

    key("Escape")
    still("Esc leaves the start-up screen", "Pattern Editor (F2)", status(START_TEXT))
    key("Escape")
    still("Esc opens the Main Menu", "Main Menu", " File Menu...", " Help!")
    key("Return")
    files = still("Enter opens the File Menu", "File Menu", " Load...", " Render WAV...", " Online catalog...", " Quit")
    key("Escape")
    main = still("Esc returns to the Main Menu", "Main Menu")
    click_cell(main, 12, 22)  # " Playback Menu..."
    still("a click on its row opens the Playback Menu", "Playback Menu", " Play Song")
    key("Escape")
    still("Esc returns to the Main Menu again", "Main Menu")
    key("Up", "Return")  # the Playback Menu's row is lit: the one above it
    still("the File Menu once more", "File Menu")
    key("Down", "Down", "Down", "Down", "Return")
    dialog = desktop.wait_window("^Render WAV$", process, 60.0, visible=True)
    check(dialog is not None, "Render WAV on the File Menu opens the save dialog")
    if dialog is not None:
        desktop.key(dialog, "Escape")
        desktop.wait_gone(dialog)
    still("the dialog closed without a file, the page the menus were opened over is back", "Pattern Editor (F2)")
    # The Instrument Menu's rows: the instrument list, and the instrument
    # browser as the Load Instrument page (not the library of Ctrl+F4).
    key("Escape")
    still("Esc opens the Main Menu", "Main Menu")
    key("Down", "Down", "Down", "Down", "Return")
    still("its row opens the Instrument Menu", "Instrument Menu", " Instrument Library  (Ctrl-F4)")
    key("Return")
    still("Instrument List on the Instrument Menu shows the instrument list", "Instrument List (F4)")
    key("Escape")
    still("Esc over the instrument list opens the Main Menu", "Main Menu")
    key("Down", "Down", "Down", "Down", "Return", "Down", "Return")
    still("Instrument Library on the Instrument Menu opens the Load Instrument page", "Load Instrument")
    key("F2")
    still("F2 returns to the pattern page", "Pattern Editor (F2)")

    key("F1")
    help_page = still("F1 shows the Help page", "Tab: VL / Windows help")
    key("Tab")
    still("Tab shows the program's own help", "Ferrow Vodi v")
    help_page = screen("the Help page", "Done")
    done = next((r, line.index("Done")) for r, line in enumerate(dump_lines(help_page)) if "Done" in line)
    click_cell(help_page, done[1] + 1, done[0])
    still("a click on Done returns to the pattern page", "Pattern Editor (F2)")

    # The system menu: from its last entry up to "Interface zoom: 2x" (About,
    # Keyboard profile, CRT display, Hold channel overload marks, Demo mode,
    # Hi-Res skin, Output peak protection, Auto, 4x, 3x, 2x).
    system_menu(["Up"] * 11 + ["Return"])
    stored = poll("VLDESKTOP.CFG to hold zoom 2", desktop_settings, lambda s: s is not None and s["interface_zoom"] == 2, 30.0)
    check(stored is not None and stored["adaptive_layout"], "Alt+Space and the arrow keys choose zoom 2x, stored "
          "with the adaptive layout (%s)" % (stored or desktop_settings()))
    zoomed = screen("a frame at zoom 2", "Pattern Editor (F2)")

    def at_2x(d):
        return d is not None and d["viewport"][2] == 2 * d["canvas"][0] and d["viewport"][3] == 2 * d["canvas"][1]
    zoomed = wait_screen(DUMP, at_2x, "a frame laid out at 2x", 30.0)
    check(at_2x(zoomed), "the window is laid out at 2x (%r)" % ((zoomed["viewport"], zoomed["canvas"]) if zoomed else None,))

    # The modern profile cannot be written over the folder: the box, and the profile stays.
    system_menu(["Up", "Up", "Right"], ["Down", "Return"])
    box = desktop.wait_window("^Cannot save keyboard profile$", process, 60.0, visible=True)
    check(box is not None, "choosing the modern profile over a folder named HOTKEYS.CFG gives its error box")
    if box is not None:
        desktop.key(box, "Return")
        desktop.wait_gone(box)
    check(os.path.isdir(os.path.join(PROG, "HOTKEYS.CFG")), "HOTKEYS.CFG is still the folder")
    lines = dump_lines(still("the error box closed, the window shows the page again", "Pattern Editor (F2)"))
    check(not shows(lines, "Modern: Ctrl+C copy"), "the profile stays the original one")

    behind = screen("the pattern page before the About box", "Pattern Editor (F2)")
    system_menu(["Up", "Return"])
    about = desktop.wait_window("^About Vorlune Dirurez$", process, 60.0, visible=True)
    check(about is not None, "the About entry opens the box titled \"About Vorlune Dirurez\"")
    if about is not None:
        # A click on its OK button (the middle of the box's bottom row) closes it and
        # reaches nothing behind: the cursor stays where it was, off the clicked cell.
        bx, by, bw, bh = window_geometry(desktop.env, about)
        wx, wy = window_geometry(desktop.env, WINDOW)[:2]
        ok = (bx + bw // 2, by + bh - 22)
        left, top, vw, vh = behind["viewport"]
        col = (ok[0] - wx - left) * behind["canvas"][0] // vw // 8
        row = (ok[1] - wy - top) * behind["canvas"][1] // vh // 8
        desktop.xdotool("mousemove", "--sync", str(ok[0]), str(ok[1]))
        desktop.xdotool("click", "1")
        check(desktop.wait_gone(about), "a click on OK closes the About box")
        after = fresh_frame(DUMP)
        rows = [r for r, line in enumerate(dump_lines(behind)) if line[1:4].isdigit() and line[4] == " "]
        check(row in rows and after is not None and all(
              tuple(behind["cells"][r]["attr"]) == tuple(after["cells"][r]["attr"]) for r in rows),
              "the click on OK does not reach the pattern behind it (cell %d, %d): its cursor stays" % (col, row))
        still("the About box closed, the window shows the page again", "Pattern Editor (F2)")
    with open(os.path.join(OUT, "wine%d.log" % 0), errors="replace") as f:
        trace = f.read()
    check(re.search(r"Vorlune Dirurez\\n(Ferrow Vodi v[0-9.]+)", trace) is not None and "developers" in trace,
          "the About box gives the program's name, version and credits")

    key("Escape")
    still("Esc opens the Main Menu at 2x", "Main Menu")
    key("Return")
    still("Enter opens the File Menu", "File Menu")
    key("End", "Return")  # the last row
    still("Quit asks before the window goes", "Exit Vorlune Dirurez?")
    key("Return")
    code = wait_exit(process, 60.0)
    check(code == 0, "Enter ends the program with exit code 0 (got %r)" % code)

    # A new start keeps the zoom.
    steps[0] = 1
    os.remove(DUMP)
    start()
    key("Escape")
    again = wait_screen(DUMP, lambda d: at_2x(d) and shows(dump_lines(d), "Pattern Editor (F2)"),
                        "the first pattern frame after the new start at 2x", 30.0)
    check(at_2x(again), "the zoom is kept on restart (%r)" % ((again["viewport"], again["canvas"]) if again else None,))
finally:
    desktop.close(process)

finish()
