"""What the end-to-end scripts of the real program under Wine share: the
checks and their summary, a private X server, a private Wine prefix and HOME,
starting the program, finding its window, xdotool, screenshots and the
clean-up. The scripts import it from their own folder:

    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import wine_session
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CAPTION = "Vorlune Dirurez Ferrow Vodi"
PACKAGES = "packages xvfb, xdotool, x11-utils, imagemagick, wine"

failures = []

# A script's lines reach ctest's log as they are printed: when a step hangs and
# ctest stops the script, the log shows how far it came.
sys.stdout.reconfigure(line_buffering=True)


def run_tool(args, timeout=60.0, **kwargs):
    """subprocess.run of a helper program (xdotool, xwininfo, import, wine reg,
    wineserver) within `timeout` seconds. One that does not return in time (an
    xdotool --sync whose event never comes on a loaded machine) is stopped and
    reported, and the script goes on to the states it checks: a
    CompletedProcess with return code -1 and empty output comes back."""
    try:
        return subprocess.run(args, timeout=timeout, **kwargs)
    except subprocess.TimeoutExpired:
        print("WAITED %.1f s for %s; stopped it" % (timeout, " ".join(args)), flush=True)
        empty = "" if kwargs.get("text") else b""
        return subprocess.CompletedProcess(args, -1, empty, empty)


def need_tools(*tools):
    for tool in tools:
        if not shutil.which(tool):
            raise SystemExit("missing tool: " + tool + " (" + PACKAGES + ")")


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def finish(on_success=None):
    """Ends the script: exit code 1 when a check failed."""
    if failures:
        print("%d check(s) failed" % len(failures))
        sys.exit(1)
    if on_success:
        on_success()
    print("all checks passed")


def read_dump(path):
    """The frame dump (VL_FRAME_DUMP): header, canvas pixels (0x00RRGGBB) and
    cells; None while the file holds no whole frame. Needs numpy."""
    import numpy as np
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"VLFRAME1":
        return None
    cw_, ch_, left, top, vw, vh, cw, ch, skin, margin = struct.unpack_from("<8i2I", data, 8)
    n = cw * ch
    cols, rows = cw // 8, ch // 8
    end = 48 + 4 * n + 6 * cols * rows
    if len(data) not in (end, end + 4 * cw_ * ch_):
        return None
    pixels = np.frombuffer(data, "<u4", n, 48).reshape(ch, cw)
    cells = np.frombuffer(data, np.dtype([("ch", "<u4"), ("attr", "<u2")]), cols * rows, 48 + 4 * n)
    # The hi-res skin's own picture of the client area, when it drew one.
    picture = np.frombuffer(data, "<u4", cw_ * ch_, end).reshape(ch_, cw_) if len(data) > end else None
    return dict(client=(cw_, ch_), viewport=(left, top, vw, vh), canvas=(cw, ch), skin=skin, margin=margin,
                pixels=pixels, cells=cells.reshape(rows, cols), picture=picture, raw=data)


def cells_text(dump, row):
    """A row of the dump's cells as text ('?' for characters outside ASCII)."""
    return "".join(chr(c) if 32 <= c < 127 else "?" for c in dump["cells"][row]["ch"])


# ---------------------------------------------------------------- waits
# Every wait polls for the state the next step checks and gives up after a
# time limit, reporting what it waited for and what it saw last: on a loaded
# machine the program may take seconds for what it does in milliseconds when
# idle, so no fixed pause is long enough and every pause is too long.
POLL = 0.05


def poll(what, look, done=bool, timeout=10.0, show=repr, stop=None):
    """Calls `look()` until `done(state)` holds for the state it returns, and
    returns that state. After `timeout` seconds (or as soon as `stop(state)`
    holds) prints what was awaited and the last state (through `show`) and
    returns None."""
    end = time.monotonic() + timeout
    while True:
        state = look()
        if done(state):
            return state
        if time.monotonic() >= end or (stop is not None and stop(state)):
            print("WAITED %.1f s for %s; last seen: %s" % (timeout, what, show(state)), flush=True)
            return None
        time.sleep(POLL)


def wait_for(what, condition, timeout=10.0):
    """`condition()`'s first true value within `timeout`, else None (reported with the last value)."""
    return poll(what, condition, bool, timeout)


def screen_report(dump):
    """A frame dump's text for a failure message: its non-blank lines."""
    if dump is None:
        return "no whole frame dumped"
    lines = [line.rstrip() for line in dump_lines(dump)]
    return "\n" + "\n".join("%2d|%s" % (r, line) for r, line in enumerate(lines) if line.strip())


def wait_screen(path, wanted, what, timeout=10.0):
    """The first frame dumped to `path` for which `wanted(dump)` holds, else
    None (reported with the last frame's text). `wanted` None: any whole frame."""
    last = [None]

    def look():
        dump = frame_or_none(path)
        if dump is not None:
            last[0] = dump
        return dump
    found = poll(what, look, lambda d: d is not None and (wanted is None or wanted(d)), timeout,
                 lambda d: screen_report(d if d is not None else last[0]))
    return found


def screen_shows(path, text, timeout=10.0):
    """The first frame dumped to `path` whose text holds `text`, else None (reported)."""
    return wait_screen(path, lambda d: any(text in line for line in dump_lines(d)),
                       "the screen to show %r" % text, timeout)


def wait_file(path, timeout=20.0, size=1):
    """Whether the file exists with at least `size` bytes within `timeout` (reported when not)."""
    def look():
        try:
            return os.path.getsize(path)
        except OSError:
            return None
    return poll("%s to hold %d bytes or more" % (path, size), look, lambda n: n is not None and n >= size,
                timeout, lambda n: "missing" if n is None else "%d bytes" % n) is not None


def wait_capture(path, frames, timeout=30.0):
    """Whether the ALSA capture file (16-bit stereo) holds `frames` frames within `timeout`."""
    return wait_file(path, timeout, 4 * frames)


def fresh_frame(path, timeout=30.0):
    """The frame dumped to `path` by a paint that began after this call (the
    second frame written from now on: the first may have been painted
    before), or None (reported). The program repaints every second by itself,
    and takes input before it paints, so this frame shows what keys sent
    before the call did, even when they changed nothing."""
    def written():
        try:
            return os.stat(path).st_mtime_ns
        except OSError:
            return 0
    since = [time.time_ns(), 0]

    def look():
        stamp = written()
        if stamp > since[0]:
            since[0], since[1] = stamp, since[1] + 1
        return since[1]
    if poll("two frames dumped to %s" % path, look, lambda n: n >= 2, timeout,
            lambda n: "%d frame(s)" % n) is None:
        return None
    return frame_or_none(path)


def open_by_any(path):
    """Whether some process of this machine has the file open (the ALSA file
    stays open while the program's sound device is)."""
    path = os.path.realpath(path)
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            fds = os.listdir("/proc/%s/fd" % pid)
        except OSError:
            continue
        for fd in fds:
            try:
                if os.readlink("/proc/%s/fd/%s" % (pid, fd)) == path:
                    return True
            except OSError:
                pass
    return False


def wait_exit(process, timeout=30.0):
    """The process's exit code, or None (reported) when it still runs after `timeout`."""
    try:
        return process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        print("WAITED %.1f s for the program to end; it still runs" % timeout, flush=True)
        return None


def count_in_file(path, needle):
    """How often `needle` stands in the text file at `path` so far (0 before it exists)."""
    try:
        with open(path) as f:
            return f.read().count(needle)
    except OSError:
        return 0


def fresh_folder(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def install(exe, folder):
    """A copy of the program in `folder` (created when missing); its path."""
    os.makedirs(folder, exist_ok=True)
    program = os.path.join(folder, "vorlune-tracker.exe")
    shutil.copy(exe, program)
    return program


def sound_import_path():
    """Makes the Wine set-up modules of tests/devices (the ALSA-file sound, the prefix) importable."""
    devices = os.path.join(HERE, "..", "devices")
    if devices not in sys.path:
        sys.path.insert(0, devices)


class Desktop:
    """A private X server and the environment Wine programs on it run with."""

    def __init__(self, screen="1400x1000"):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen + "x24",
                                      "-nolisten", "tcp"],
                                     pass_fds=[write_fd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_fd, 16)
            if not chunk:
                raise SystemExit("Xvfb did not start")
            number += chunk
        os.close(read_fd)
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display)
        self.output = None  # the launched programs' output file, with a private prefix

    def private_prefix(self, out, debug="-all"):
        """A private WINEPREFIX and HOME under `out`, made ready by a first Wine start.
        The HOME is also the runtime folder: without one, the sound libraries of
        each Wine start leave a folder of their own in /tmp."""
        home = os.path.join(out, "home")
        self.env.update(WINEPREFIX=os.path.join(out, "prefix"), HOME=home, XDG_RUNTIME_DIR=home, WINEDEBUG=debug,
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        sound_import_path()
        from wine_prefix import make_prefix
        make_prefix(self.env)
        self.output = os.path.join(out, "program-output.txt")
        self.start_desktop()

    def start_desktop(self, timeout=120.0):
        """Starts the prefix's desktop process (explorer) and waits until it has
        loaded its display driver. Left to Wine, the desktop that the prefix's
        creation started closes a moment after the last program of the prefix
        has ended, and the program's first window starts another: a program
        started in between races with the desktop going away, which on a loaded
        machine leaves it (or the new desktop) without a display driver ("The
        explorer process failed to start." on Wine's winediag channel); its
        CreateWindowExW then fails and it ends with status 1 before any window.
        The start.exe that runs this desktop waits for it and so keeps it in
        use until the prefix is shut down."""
        self.desktop_process = subprocess.Popen(["wine", "explorer.exe", "/desktop"], env=self.env,
                                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                                stderr=subprocess.DEVNULL)
        video = r"HKLM\System\CurrentControlSet\Control\Video"
        answer = self.output + ".reg"

        def loaded():
            # Through a file: Wine processes started meanwhile inherit the descriptors and
            # would hold a pipe open.
            with open(answer, "w") as f:
                run_tool(["wine", "reg", "query", video, "/s", "/v", "GraphicsDriver"], env=self.env,
                         stdin=subprocess.DEVNULL, stdout=f, stderr=subprocess.DEVNULL)
            with open(answer) as f:
                return "GraphicsDriver" in f.read()
        if not wait_for("the Wine desktop's display driver", loaded, timeout=timeout):
            raise SystemExit("the Wine desktop did not start")

    def restart(self):
        """Ends every Wine process of the prefix and starts its desktop again. A
        program started while the server is still going down goes down with it,
        and one started before a desktop is back races with the desktop its
        first window starts ("The explorer process failed to start.")."""
        run_tool(["wineserver", "-k"], env=self.env, capture_output=True)
        run_tool(["wineserver", "-w"], env=self.env, capture_output=True)
        self.start_desktop()

    def wine_sound(self, workdir, extra=None):
        """A private prefix whose sound goes into an ALSA file (backend_wine_capture's
        WineSound, entered); this desktop's environment becomes its own."""
        sound_import_path()
        from backend_wine_capture import WineSound
        # Every Wine process of the prefix sees the private display: the first
        # one starts the desktop process that later windows need.
        os.environ["DISPLAY"] = self.display
        ws = WineSound(workdir)
        self.env = ws.env(dict(extra or {}, DISPLAY=self.display))  # close() ends this prefix's processes
        ws.__enter__()
        self.output = os.path.join(ws.workdir, "program-output.txt")
        self.start_desktop()
        return ws

    def windows_path(self, path):
        """The prefix's Windows name (Z:\\...) of a Unix path: the prefixes the
        tests make map Z: to the root. Worked out here rather than by winepath,
        a Wine start that a loaded machine now and then fails ("ShellExecuteEx
        failed"), printing that instead of a path."""
        return "Z:" + os.path.abspath(path).replace("/", "\\")

    def launch(self, program, arguments=(), cwd=None, log=None, env=None):
        """Starts a Windows program; its output and Wine's errors go to the open
        file `log`, or to the prefix's program-output.txt, which main_window
        shows when the program ends before its window."""
        env = env or self.env
        # Wine's winediag errors say why a program could not make a window.
        env = dict(env, WINEDEBUG=env.get("WINEDEBUG", "-all") + ",err+winediag")
        out = log
        if out is None and self.output:
            out = open(self.output, "a")
        elif out is None:
            out = subprocess.DEVNULL
        return subprocess.Popen(["wine", program, *arguments], cwd=cwd, env=env,
                                stdin=subprocess.DEVNULL, stdout=out, stderr=out)

    def xdotool(self, *args):
        return run_tool(["xdotool", *args], env=self.env, capture_output=True, text=True).stdout.split()

    def wait_window(self, pattern, process=None, timeout=60.0, visible=False):
        """The first window whose name matches the regular expression (mapped,
        with `visible`), or None (reported) when none shows within `timeout`
        or `process` ended first."""
        search = ["search"] + (["--onlyvisible"] if visible else []) + ["--name", pattern]
        ended = []

        def look():
            ids = self.xdotool(*search)
            if not ids and process is not None and process.poll() is not None:
                ended.append(process.poll())
                return "the program ended with %s" % process.poll()
            return ids[0] if ids else None
        found = poll("a window named %r" % pattern, look, lambda v: v is not None and not ended, timeout,
                     stop=lambda v: bool(ended))
        return None if ended else found

    def wait_gone(self, window, timeout=20.0):
        """Whether the X window no longer exists within `timeout` (reported when it stays)."""
        return wait_for("window %s to close" % window,
                        lambda: run_tool(["xwininfo", "-id", window], env=self.env, capture_output=True
                                         ).returncode not in (0, -1), timeout=timeout)

    def main_window(self, process=None, pattern="^" + re.escape(CAPTION) + "$", dump=None, timeout=60.0):
        """The program's main window, shown and active: found, mapped, and, when
        the program dumps its frames to `dump`, painted once (before its first
        paint it may not take keys yet). The script ends when it does not appear."""
        window = self.wait_window(pattern, process, timeout)
        if not window:
            said = ""
            if self.output and os.path.exists(self.output):
                with open(self.output, errors="replace") as f:
                    said = "; Wine said:\n" + f.read()[-3000:]
            raise SystemExit("the main window did not appear" +
                             (" (program %s)" % process.poll() if process is not None else "") + said)
        if not wait_for("the main window %s to be mapped" % window,
                        lambda: window in self.xdotool("search", "--onlyvisible", "--name", pattern), timeout=timeout):
            raise SystemExit("the main window was never mapped")
        if dump and not wait_for("the main window's first frame in " + dump, lambda: frame_or_none(dump),
                                 timeout=timeout):
            raise SystemExit("the main window never painted")
        self.xdotool("windowactivate", "--sync", window)
        return window

    def key(self, window, *keys):
        """Keys to the window, focused first; the caller waits for what they do."""
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("key", *keys)

    def press(self, window, key):
        """A key pressed as a person presses it: its release comes a moment after the press (a
        second xdotool start), never with the press's own event time."""
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("keydown", key)
        self.xdotool("keyup", key)

    def screenshot(self, window, path):
        subprocess.run(["import", "-window", window, path], env=self.env, check=True, capture_output=True,
                       timeout=120)
        return path

    def differ(self, a, b, unreadable=0):
        """Pixels that differ between two pictures (`unreadable` when compare says no number)."""
        r = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], env=self.env, capture_output=True, text=True,
                           timeout=120)
        try:
            return int(float(r.stderr.split()[0]))
        except (ValueError, IndexError):
            return unreadable

    def close(self, process=None):
        """Ends `process` when it still runs, every Wine process of the prefix and the X server."""
        if process is not None and process.poll() is None:
            process.kill()
        run_tool(["wineserver", "-k"], env=self.env, capture_output=True)
        self.xvfb.terminate()
        try:
            self.xvfb.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.xvfb.kill()
            self.xvfb.wait()


# ---------------------------------------------------------------- frame dump against the window
def dump_lines(dump):
    """The dump's cells as lines of text (characters outside 32..126 as blanks)."""
    return ["".join(chr(c) if 32 <= c < 127 else " " for c in row["ch"]) for row in dump["cells"]]


def shows(lines, needle):
    """A text anywhere on the screen's lines, (row, column, text) at that cell, or a function
    of the lines."""
    if callable(needle):
        return needle(lines)
    if isinstance(needle, tuple):
        row, col, words = needle
        return row < len(lines) and lines[row][col:col + len(words)] == words
    return any(needle in line for line in lines)


def window_geometry(env, window):
    """(x, y, width, height) of an X window on the screen."""
    out = subprocess.run(["xwininfo", "-id", window], env=env, capture_output=True, text=True, timeout=60).stdout
    values = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
            int(values["Width"]), int(values["Height"]))


def window_pixels(env, window, path):
    """The window's pixels (0x00RRGGBB rows) cut out of an `import -window root`
    screenshot, which is also kept at `path` as raw RGB; None when unreadable."""
    import numpy as np
    x, y, w, h = window_geometry(env, window)
    subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "-depth", "8", "rgb:" + path],
                   env=env, check=True, capture_output=True, timeout=120)
    raw = np.fromfile(path, np.uint8)
    if raw.size != w * h * 3:
        return None
    rgb = raw.reshape(h, w, 3).astype(np.uint32)
    return rgb[:, :, 0] << 16 | rgb[:, :, 1] << 8 | rgb[:, :, 2]


def mismatch_parts(shot, dump):
    """(margin, image): window pixels outside the viewport that are not the
    margin colour, and pixels inside it whose colour is no canvas pixel it
    covers (the first or last canvas row and column under it)."""
    import numpy as np
    h, w = shot.shape
    left, top, vw, vh = dump["viewport"]
    cw, ch = dump["canvas"]
    ys, xs = np.arange(h), np.arange(w)
    inside = ((ys >= top) & (ys < top + vh))[:, None] & ((xs >= left) & (xs < left + vw))[None, :]

    def span(coords, origin, size, count):
        rel = np.clip(coords - origin, 0, size - 1)
        return rel * count // size, np.minimum(((rel + 1) * count - 1) // size, count - 1)
    r0, r1 = span(ys, top, vh, ch)
    c0, c1 = span(xs, left, vw, cw)
    ok = np.zeros(shot.shape, bool)
    for rr in (r0, r1):
        for cc in (c0, c1):
            ok |= shot == dump["pixels"][rr][:, cc]
    return int(np.count_nonzero((shot != dump["margin"]) & ~inside)), int(np.count_nonzero(~ok & inside))


def frame_mismatch(shot, dump):
    """Pixels of the window that are not the dumped frame: with the skin's own
    picture, every pixel against it; otherwise the margins and the viewport as
    `mismatch_parts` counts them."""
    import numpy as np
    if shot.shape != (dump["client"][1], dump["client"][0]):
        return shot.size
    if dump["picture"] is not None:
        return int(np.count_nonzero(shot != dump["picture"]))
    return sum(mismatch_parts(shot, dump))


def status_line(words):
    """A needle of `shows`: the status line begins with `words`: from column 1 of the screen's
    last row, or on the sample pages, whose last row names their folder, from column 1 of row
    10 (the plain skin) or from column 80 of the last row (the hi-res skin)."""
    def found(lines):
        n = len(words)
        return bool(lines) and words in (lines[-1][1:1 + n], lines[-1][80:80 + n],
                                         lines[10][1:1 + n] if len(lines) > 10 else "")
    return found


def still_steps(env, window, dump_path, out, timeout=30.0):
    """The still step of one program window, as `still(what, *needles, timeout=...)`: the screen
    comes to show every needle (see `shows`) and a screenshot of the window is, pixel for pixel,
    the frame the program dumped; both are checked under `what`, and the step returns the
    screen's lines. `window` is the window id or a function giving the current one (a script
    that starts the program again). Each step's screen stays as OUT/screenNN.txt, and a
    screenshot that differs as OUT/shot-NN.rgb."""
    steps = [0]

    def still(what, *needles, timeout=timeout):
        steps[0] += 1
        shot_path = os.path.join(out, "shot.rgb")
        shot, dump = still_frame(env, window() if callable(window) else window, dump_path, shot_path,
                                 lambda d: all(shows(dump_lines(d), n) for n in needles), timeout)
        lines = dump_lines(dump) if dump is not None else []
        with open(os.path.join(out, "screen%02d.txt" % steps[0]), "w") as f:
            f.write("\n".join(lines))
        missing = [n for n in needles if not shows(lines, n)]
        check(shot is not None and not missing, what + (": the screen shows %s" % (missing,) if missing else ""))
        if shot is not None:
            bad = frame_mismatch(shot, dump)
            if bad:
                shutil.copy(shot_path, os.path.join(out, "shot-%02d.rgb" % steps[0]))
            check(bad == 0, what + ": the window's screenshot is the dumped frame (%d pixels differ)" % bad)
        return lines
    return still


def frame_or_none(path):
    """read_dump, or None while the file is missing."""
    try:
        return read_dump(path)
    except OSError:
        return None


def still_frame(env, window, dump_path, shot_path, wanted=None, timeout=8.0):
    """A screenshot of the window with the dump of the frame it shows: the dump
    is read before and after the screenshot, the screenshot must be one of the
    two frames, pixel for pixel (the window shows a frame a moment after the
    program dumped it, and a program that repaints by itself may dump another
    while a slow screenshot is taken), and `wanted` must hold for that frame.
    When no such pair came within `timeout` (reported): the last screenshot
    taken while a wanted frame stayed dumped, with that frame, for the caller
    to count what differs, or (None, the last dump)."""
    end = time.monotonic() + timeout
    dump, last = None, (None, None)
    while True:
        before = frame_or_none(dump_path)
        if before is not None and (wanted is None or wanted(before)):
            shot = window_pixels(env, window, shot_path)
            after = frame_or_none(dump_path)
            if shot is not None:
                for frame in (before, after):
                    if frame is not None and (wanted is None or wanted(frame)) and frame_mismatch(shot, frame) == 0:
                        return shot, frame
                if after is not None and after["raw"] == before["raw"]:
                    last = (shot, after)
            before = after or before
        dump = before or dump
        if time.monotonic() >= end:
            seen = (("a window that differs from it in %d pixels" % frame_mismatch(*last))
                    if last[0] is not None else "no still, wanted frame")
            print("WAITED %.1f s for a still frame the window shows; %s; last dump: %s"
                  % (timeout, seen, screen_report(last[1] or dump)), flush=True)
            return last if last[0] is not None else (None, dump)
        time.sleep(POLL)
