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
    """Makes backend_wine_capture (the ALSA-file sound set-up) importable."""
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

    def private_prefix(self, out, debug="-all"):
        """A private WINEPREFIX and HOME under `out`, made ready by a first Wine start."""
        self.env.update(WINEPREFIX=os.path.join(out, "prefix"), HOME=os.path.join(out, "home"), WINEDEBUG=debug,
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        os.makedirs(self.env["HOME"], exist_ok=True)
        subprocess.run(["wine", "cmd.exe", "/c", "exit"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)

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
        return ws

    def launch(self, program, arguments=(), cwd=None, log=None, env=None):
        """Starts a Windows program; its output goes to the open file `log` or nowhere."""
        out = log if log is not None else subprocess.DEVNULL
        return subprocess.Popen(["wine", program, *arguments], cwd=cwd, env=env or self.env,
                                stdin=subprocess.DEVNULL, stdout=out, stderr=out)

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True).stdout.split()

    def wait_window(self, pattern, process=None, timeout=60.0):
        """The first window whose name matches the regular expression, or None
        when none shows within `timeout` or `process` ended first."""
        end = time.time() + timeout
        while time.time() < end:
            ids = self.xdotool("search", "--name", pattern)
            if ids:
                return ids[0]
            if process is not None and process.poll() is not None:
                return None
            time.sleep(0.25)
        return None

    def main_window(self, process=None, pattern="^" + re.escape(CAPTION) + "$", settle=2.0):
        """The program's main window, settled and active; the script ends when it does not appear."""
        window = self.wait_window(pattern, process)
        if not window:
            raise SystemExit("the main window did not appear" +
                             (" (program %s)" % process.poll() if process is not None else ""))
        time.sleep(settle)
        self.xdotool("windowactivate", "--sync", window)
        return window

    def key(self, window, *keys, wait=0.8):
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("key", *keys)
        time.sleep(wait)

    def screenshot(self, window, path):
        subprocess.run(["import", "-window", window, path], env=self.env, check=True, capture_output=True)
        return path

    def differ(self, a, b, unreadable=0):
        """Pixels that differ between two pictures (`unreadable` when compare says no number)."""
        r = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], env=self.env, capture_output=True, text=True)
        try:
            return int(float(r.stderr.split()[0]))
        except (ValueError, IndexError):
            return unreadable

    def close(self, process=None):
        """Ends `process` when it still runs, every Wine process of the prefix and the X server."""
        if process is not None and process.poll() is None:
            process.kill()
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)
        self.xvfb.terminate()
        self.xvfb.wait()


# ---------------------------------------------------------------- frame dump against the window
def dump_lines(dump):
    """The dump's cells as lines of text (characters outside 32..126 as blanks)."""
    return ["".join(chr(c) if 32 <= c < 127 else " " for c in row["ch"]) for row in dump["cells"]]


def window_geometry(env, window):
    """(x, y, width, height) of an X window on the screen."""
    out = subprocess.run(["xwininfo", "-id", window], env=env, capture_output=True, text=True).stdout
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
                   env=env, check=True, capture_output=True)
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


def frame_or_none(path):
    """read_dump, or None while the file is missing."""
    try:
        return read_dump(path)
    except OSError:
        return None


def still_frame(env, window, dump_path, shot_path, wanted=None, timeout=8.0, lag=0.0):
    """A screenshot of the window with the dump of the frame it shows: the dump
    is read before and after the screenshot and must not change in between (and
    `wanted(dump)` must hold). `lag`: seconds the window may show a frame later
    than its dump, waited before the screenshot. (None, last dump) when no such
    frame came in time."""
    end = time.time() + timeout
    dump = None
    while time.time() < end:
        before = frame_or_none(dump_path)
        if before is None or (wanted and not wanted(before)):
            dump = before or dump
            time.sleep(0.2)
            continue
        time.sleep(lag)
        shot = window_pixels(env, window, shot_path)
        after = frame_or_none(dump_path)
        if shot is not None and after is not None and after["raw"] == before["raw"]:
            return shot, after
        dump = after or before
        time.sleep(0.2)
    return None, dump
