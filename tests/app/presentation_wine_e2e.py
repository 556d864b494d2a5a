#!/usr/bin/python3
"""The presentation extras of the real vorlune-tracker.exe under Wine on a
private X server, with the frame dump (VL_FRAME_DUMP):

- CRT: Ctrl+Shift+R switches the filter on. Where Wine's Direct3D 11 starts,
  a screenshot of the window equals numpy's evaluation of the CRT shader on
  the dumped frame within a few levels; where it does not, the plain GDI
  frame shows, the option is saved off in VLDESKTOP.CFG and one warning box
  "CRT unavailable - original display restored" names the reason. With
  d3dcompiler_47 disabled the reason is "CRT requires the Windows
  D3DCompiler 47 component". A d3dcompiler_47.dll built here that writes a
  marker when loaded, put beside the program and in the working folder with
  the native copy preferred, is never loaded. The time of a CRT frame is
  printed.
- Demo: a song plays (its sound into an ALSA file); Ctrl+Shift+D shows the
  hi-res Info page's demo view; screenshots are the dumped skin picture, the
  picture changes while the song plays and settles after F8; Ctrl+Shift+D
  again leaves the demo view.
- NFO: a double click on the header's top right opens the portrait on the
  Help page, from the pattern page and again from the Info page (F5, which
  plays, so this start has a sound device too).

usage: presentation_wine_e2e.py TRACKER_EXE OUTDIR CORPUSDIR"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from wine_session import (Desktop, check, dump_lines, finish, frame_or_none, fresh_folder, install,  # noqa: E402
                          need_tools, poll, still_frame, wait_capture, window_pixels)
import config_formats  # noqa: E402

EXE, OUT, CORPUS = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
need_tools("Xvfb", "xdotool", "xwininfo", "import", "wine", "wineserver", "x86_64-w64-mingw32-gcc")
MODULE = os.path.join(CORPUS, "modules", "mod", "circuslinux-data__hiscreen.mod")
BOX = "CRT unavailable - original display restored"
fresh_folder(OUT)
PARTS = os.environ.get("VL_PRESENTATION_PARTS", "crt,no-compiler,planted,demo,nfo").split(",")


def desktop_settings(prog):
    try:
        with open(os.path.join(prog, "VLDESKTOP.CFG"), encoding="latin-1") as f:
            return config_formats.desktop_read(f.read())
    except OSError:
        return None


# ---------------------------------------------------------------- the CRT shader in numpy
def crt_image(dump, style):
    """What the CRT shader draws for the dumped plain-skin frame: the canvas
    filtered with its own raster into the viewport, margins the canvas's
    top-left colour. 0x00RRGGBB rows of the client's size."""
    cw, ch = dump["canvas"]
    W, H = dump["client"]
    left, top, vw, vh = dump["viewport"]
    px = dump["pixels"].astype(np.uint32)
    rgb = np.stack([(px >> 16) & 255, (px >> 8) & 255, px & 255], axis=-1) / 255.0
    ys, xs = np.mgrid[0:H, 0:W]
    p = np.stack([xs + 0.5, ys + 0.5], axis=-1)
    uv = (p - [left, top]) / [vw, vh]
    raster = np.array([cw, ch], float)
    coords = uv * raster
    center = np.floor(coords) + 0.5
    delta = coords - center
    step = np.where(delta > 0, 1.0, -1.0)
    lerp = lambda a, b, t: a + (b - a) * t  # noqa: E731

    def spot(d, width):
        t = np.minimum(np.abs(d) / width, 1)
        return (1 - t * t) ** 2
    wx, wy = lerp(0.85, 0.95, style), lerp(0.80, 0.90, style)
    w0 = np.stack([spot(delta[..., 0], wx), spot(delta[..., 1], wy)], axis=-1)
    w1 = np.stack([spot(1 - np.abs(delta[..., 0]), wx), spot(1 - np.abs(delta[..., 1]), wy)], axis=-1)

    def light(q):
        i = np.clip(np.floor(q[..., 0]).astype(int), 0, cw - 1)
        j = np.clip(np.floor(q[..., 1]).astype(int), 0, ch - 1)
        return np.maximum(rgb[j, i], 0) ** 2.4
    c = (light(center) * (w0[..., 0] * w0[..., 1])[..., None]
         + light(center + np.stack([step[..., 0], 0 * step[..., 1]], -1)) * (w1[..., 0] * w0[..., 1])[..., None]
         + light(center + np.stack([0 * step[..., 0], step[..., 1]], -1)) * (w0[..., 0] * w1[..., 1])[..., None]
         + light(center + step) * (w1[..., 0] * w1[..., 1])[..., None])
    lum = c @ np.array([0.2126, 0.7152, 0.0722])
    odd = np.floor(p[..., 1]) % 2
    dim = lerp(0.15, 0.20, np.clip(lum, 0, 1))
    scan = np.minimum(odd + dim, 1) * lerp(4.8, 1.4, odd)
    available = np.clip((vh / ch - 1) * 2, 0, 1)
    strength = lerp(0.85, 0.40, style) * available
    c = c * lerp(1, scan, strength)[..., None]
    parity = (np.floor(p[..., 0]) + np.floor(p[..., 1])) % 2
    mask = lerp(0.10, 0.025, style) * available
    even = np.array([1, 1 - mask, 1])
    oddm = np.array([1 - mask, 1, 1 - mask])
    c = c * np.where(parity[..., None] < 0.5, even, oddm)
    out = np.clip(c, 0, 1) ** (1 / lerp(2.62, 2.5, style))
    outside = (uv[..., 0] < 0) | (uv[..., 1] < 0) | (uv[..., 0] > 1) | (uv[..., 1] > 1)
    out[outside] = rgb[0, 0]
    q = np.round(out * 255).astype(np.uint32)
    return q[..., 0] << 16 | q[..., 1] << 8 | q[..., 2]


def plain_image(dump):
    """The dumped canvas stretched into the viewport as GDI draws it (nearest pixel)."""
    cw, ch = dump["canvas"]
    W, H = dump["client"]
    left, top, vw, vh = dump["viewport"]
    ys = np.clip((np.arange(H) - top) * ch // vh, 0, ch - 1)
    xs = np.clip((np.arange(W) - left) * cw // vw, 0, cw - 1)
    return dump["pixels"][ys][:, xs].astype(np.uint32)


def levels_apart(a, b):
    d = [np.abs(((a >> s) & 255).astype(int) - ((b >> s) & 255).astype(int)) for s in (16, 8, 0)]
    return np.maximum(np.maximum(d[0], d[1]), d[2])


# ---------------------------------------------------------------- a planted compiler library
def planted_dll(folder, marker):
    """A d3dcompiler_47.dll of our own that writes `marker` when a process loads it."""
    src = os.path.join(folder, "planted.c")
    with open(src, "w") as f:
        f.write('#include <windows.h>\n'
                'BOOL WINAPI DllMain(HINSTANCE h, DWORD why, LPVOID r) {\n'
                '  if (why == DLL_PROCESS_ATTACH) {\n'
                '    HANDLE f = CreateFileA("%s", GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);\n'
                '    if (f != INVALID_HANDLE_VALUE) { DWORD n; WriteFile(f, "loaded", 6, &n, 0); CloseHandle(f); }\n'
                '  }\n  return TRUE;\n}\n'
                '__declspec(dllexport) HRESULT D3DCompile(void) { return E_FAIL; }\n'
                % ("Z:" + marker.replace("/", "\\\\")))
    dll = os.path.join(folder, "d3dcompiler_47.dll")
    subprocess.run(["x86_64-w64-mingw32-gcc", "-shared", "-o", dll, src], check=True)
    return dll


class Run:
    """One start of the program in its own folder with its own prefix."""

    def __init__(self, name, overrides="", cwd=None, sound=False, module=None):
        self.out = os.path.join(OUT, name)
        os.makedirs(self.out)
        self.prog = tempfile.mkdtemp(prefix="vl-pres-")
        os.symlink(self.prog, os.path.join(self.out, "prog"))
        self.dump = os.path.join(self.out, "frame.bin")
        self.desktop = Desktop("1400x1000")
        self.ws = None
        self.times = os.path.join(self.out, "paint-times.txt")
        extra = {"VL_FRAME_DUMP": self.dump, "VL_PAINT_TIMES": self.times}
        if sound:
            self.ws = self.desktop.wine_sound(os.path.join(self.out, "wine"), extra)
        else:
            self.desktop.private_prefix(self.out, debug="+msgbox")
            self.desktop.env.update(extra)
        self.desktop.env["WINEDEBUG"] = "+msgbox"
        if overrides:
            self.desktop.env["WINEDLLOVERRIDES"] = self.desktop.env.get("WINEDLLOVERRIDES", "") + ";" + overrides
        program = install(EXE, self.prog)
        open(os.path.join(self.prog, "portable.mode"), "w").close()
        if module:
            os.makedirs(os.path.join(self.prog, "songs"))
            shutil.copy(module, os.path.join(self.prog, "songs", "Song.mod"))
        self.log_path = os.path.join(self.out, "program-stderr.txt")
        self.log = open(self.log_path, "w")
        self.process = self.desktop.launch(program, cwd=cwd or self.prog, log=self.log)
        self.window = self.desktop.main_window(self.process, "^Vorlune Dirurez", dump=self.dump)

    def key(self, *keys):
        self.desktop.key(self.window, *keys)

    def still(self, what, wanted=None, timeout=20.0):
        shot, dump = still_frame(self.desktop.env, self.window, self.dump, os.path.join(self.out, "shot.rgb"),
                                 wanted, timeout)
        check(shot is not None, what)
        return shot, dump

    def trace(self):
        self.log.flush()
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def box(self, timeout=30.0):
        return self.desktop.wait_window("^" + re.escape(BOX) + "$", self.process, timeout, visible=True)

    def close(self):
        self.desktop.close(self.process)
        if self.ws is not None:
            self.ws.__exit__(None, None, None)
        self.log.close()
        shutil.rmtree(self.prog, ignore_errors=True)


def screen_lines(run, wanted, what, timeout=20.0):
    found = poll(what, lambda: frame_or_none(run.dump), lambda d: d is not None and wanted(dump_lines(d)), timeout,
                 lambda d: "no frame" if d is None else "\n".join(dump_lines(d)[-3:]))
    return dump_lines(found) if found is not None else None


def paint_times(run):
    """The paint costs logged so far (VL_PAINT_TIMES), in ms."""
    try:
        with open(run.times) as f:
            return [int(l.split()[1]) / 1000 for l in f if l.startswith("paint ")]
    except OSError:
        return []


def paced_paints(run, count):
    """`count` more paints, each asked for by a cursor key on the pattern page."""
    start = len(paint_times(run))
    for k in range(count):
        run.key("Down" if k % 2 == 0 else "Up")
        time.sleep(0.05)
    poll("%d more paints" % count, lambda: len(paint_times(run)) - start, lambda n: n >= count, 20.0)
    return paint_times(run)[start:]


def crt_switch_on(run):
    """Ctrl+Shift+R; the option is saved on at once."""
    run.key("Escape")
    screen_lines(run, lambda ls: any("Pattern Editor (F2)" in l for l in ls), "the pattern page")
    run.key("ctrl+shift+r")


# ---------------------------------------------------------------- CRT: the filter or its fallback
if "crt" in PARTS:
    run = Run("crt")
    try:
        run.key("Escape")
        screen_lines(run, lambda ls: any("Pattern Editor (F2)" in l for l in ls), "the pattern page")
        plain = paced_paints(run, 30)
        run.key("ctrl+shift+r")
        box = run.box(20.0)
        if box is None:
            filtered = paced_paints(run, 30)
            if plain and filtered:
                print("a 640 x 400 client's paint under Wine: median %.2f ms plain, %.2f ms through the CRT "
                      "presenter (worst %.2f ms)" % (np.median(plain), np.median(filtered), max(filtered)))
            # Direct3D 11 started: the window shows the filtered frame.
            settings = desktop_settings(run.prog)
            check(settings is not None and settings["crt_enabled"], "Ctrl+Shift+R saves the CRT option on")
            best = None
            for attempt in range(10):
                dump = frame_or_none(run.dump)
                shot = window_pixels(run.desktop.env, run.window, os.path.join(run.out, "crt.rgb"))
                if dump is None or shot is None or dump["picture"] is not None:
                    time.sleep(0.2)
                    continue
                far = levels_apart(shot, crt_image(dump, 0))
                share = float(np.mean(far > 4))
                best = share if best is None else min(best, share)
                if share < 0.01:
                    # The filter shows: the GDI frame itself is further away.
                    unfiltered = float(np.mean(levels_apart(shot, plain_image(dump)) > 4))
                    print("%.4f of the window's pixels are more than 4 levels from the GDI frame" % unfiltered)
                    check(unfiltered > 10 * share and unfiltered > 0.02, "the filtered window is not the GDI frame")
                    break
                time.sleep(0.3)
            check(best is not None and best < 0.01,
                  "a screenshot is numpy's CRT image of the dumped frame within 4 levels (%s of pixels further)" % best)
        else:
            reasons = re.findall(r'MSGBOX_OnInit L"(.*)"', run.trace())
            print("the CRT presenter did not start under this Wine: %s" % (reasons[:1] or "(no trace)"))
            check(len(reasons) == 1 and reasons[0] != "", "the warning box names the reason (%s)" % (reasons[:1],))
            run.desktop.key(box, "Return")
            run.desktop.wait_gone(box)
            settings = desktop_settings(run.prog)
            check(settings is not None and not settings["crt_enabled"], "the option is saved off in VLDESKTOP.CFG")
            shot, dump = run.still("the GDI frame shows after the failure",
                                   lambda d: any("Pattern Editor (F2)" in l for l in dump_lines(d)))
            check(run.desktop.wait_window("^" + re.escape(BOX) + "$", None, 2.0, visible=True) is None,
                  "one warning box only")
            check(len(re.findall("MSGBOX_OnInit", run.trace())) == 1, "the box was shown once")
    finally:
        run.close()

# ---------------------------------------------------------------- CRT without the compiler library
if "no-compiler" in PARTS:
    run = Run("no-compiler", overrides="d3dcompiler_47=d")
    try:
        crt_switch_on(run)
        box = run.box(30.0)
        check(box is not None, "without d3dcompiler_47 the CRT warning box shows")
        if box is not None:
            trace = run.trace()
            named = "CRT requires the Windows D3DCompiler 47 component" in trace
            device = re.findall(r"CRT Direct3D 11 failed \(\d+\)", trace)
            check(named or bool(device), "the box says \"CRT requires the Windows D3DCompiler 47 component\"" +
                  (" (here Direct3D 11 itself failed first: %s)" % device[0] if device and not named else ""))
            run.desktop.key(box, "Return")
    finally:
        run.close()

# ---------------------------------------------------------------- a planted compiler is never loaded
if "planted" in PARTS:
    work = tempfile.mkdtemp(prefix="vl-work-")
    marker = os.path.join(OUT, "planted-loaded.txt")
    dll = planted_dll(work, marker)
    run = None
    try:
        run = Run("planted", overrides="d3dcompiler_47=n,b", cwd=work)
        shutil.copy(dll, os.path.join(run.prog, "d3dcompiler_47.dll"))
        crt_switch_on(run)
        box = run.box(15.0)
        if box is not None:
            run.desktop.key(box, "Return")
        screen_lines(run, lambda ls: any("Pattern Editor (F2)" in l for l in ls), "a frame after the CRT attempt")
        check(not os.path.exists(marker),
              "a d3dcompiler_47.dll beside the program and in the working folder is never loaded")
    finally:
        if run is not None:
            run.close()
        shutil.rmtree(work, ignore_errors=True)

# ---------------------------------------------------------------- demo view and NFO viewer
if "demo" in PARTS:
    run = Run("demo", sound=True, module=MODULE)
    try:
        run.key("Escape")
        screen_lines(run, lambda ls: any("Pattern Editor (F2)" in l for l in ls), "the pattern page")
        run.key("F9")
        screen_lines(run, lambda ls: any("Song.mod" in l for l in ls), "the songs folder")
        run.key("Return")
        screen_lines(run, lambda ls: any("Loaded Song.mod" in l for l in ls), "the song loaded")
        run.key("Return")
        run.key("F5")
        check(wait_capture(run.ws.capture_path, 44100, timeout=60.0), "the song plays into the sound file")
        run.key("ctrl+shift+d")
        pictures = []
        for k in range(3):
            shot, dump = run.still("Ctrl+Shift+D while the song plays: the window is the dumped skin picture (%d)" % k,
                                   lambda d: d["picture"] is not None)
            if dump is not None and dump["picture"] is not None:
                pictures.append(dump["picture"].copy())
            time.sleep(0.4)
        moving = sum(int(np.count_nonzero(a != b)) for a, b in zip(pictures, pictures[1:]))
        check(len(pictures) == 3 and moving > 1000, "the demo picture changes while the song plays (%d pixels)" % moving)
        run.key("F8")
        # The fade-out runs first: the picture counts as settled once two frames a second apart
        # differ in fewer pixels than the header's small clock covers.
        settled = []
        deadline = time.monotonic() + 20.0
        while time.monotonic() < deadline:
            shot, dump = run.still("after F8 the window is the dumped skin picture",
                                   lambda d: d["picture"] is not None)
            if dump is None or dump["picture"] is None:
                break
            settled = (settled + [dump["picture"].copy()])[-2:]
            if len(settled) == 2 and np.count_nonzero(settled[0] != settled[1]) < 1000:
                break
            time.sleep(1.0)
        for k, pic in enumerate(pictures + settled):
            np.save(os.path.join(run.out, "picture%d.npy" % k), pic)
        if len(settled) == 2:
            ys, xs = np.nonzero(settled[0] != settled[1])
            print("after F8: %d pixels differ%s" % (len(ys), " in %d..%d x %d..%d" % (xs.min(), xs.max(), ys.min(),
                  ys.max()) if len(ys) else ""))
        # Only the small clock of the header may still move.
        check(len(settled) == 2 and np.count_nonzero(settled[0] != settled[1]) < 1000,
              "after F8 the picture settles")
        run.key("ctrl+shift+d")
        # Until the view has left the demo: two still frames half a second apart, unlike the demo's.
        left = []
        deadline = time.monotonic() + 20.0
        while time.monotonic() < deadline:
            shot, dump = run.still("Ctrl+Shift+D again: the window is the dumped picture",
                                   lambda d: d["picture"] is not None)
            if dump is None or dump["picture"] is None:
                break
            left = (left + [dump["picture"].copy()])[-2:]
            if (len(left) == 2 and np.count_nonzero(left[0] != left[1]) < 1000 and settled and
                    np.count_nonzero(left[-1] != settled[-1]) > 10000):
                break
            time.sleep(0.5)
        print("after Ctrl+Shift+D again: %s pixels change, %s differ from the demo view" % (
            int(np.count_nonzero(left[0] != left[1])) if len(left) == 2 else "?",
            int(np.count_nonzero(left[-1] != settled[-1])) if left and settled else "?"))
        check(len(left) == 2 and np.count_nonzero(left[0] != left[1]) < 1000 and
              np.count_nonzero(left[-1] != settled[-1]) > 10000,
              "Ctrl+Shift+D again leaves the demo view for a still picture")
    finally:
        run.close()

# ---------------------------------------------------------------- the NFO viewer
def header_corner(dump):
    """Window coordinates of a cell on the header's row 1 near its right end."""
    left, top, vw, vh = dump["viewport"]
    cw, ch = dump["canvas"]
    col, row = cw // 8 - 3, 1
    return left + (col * 8 + 4) * vw // cw, top + (row * 8 + 4) * vh // ch


if "nfo" in PARTS:
    run = Run("nfo", sound=True)
    try:
        run.key("Escape")
        screen_lines(run, lambda ls: any("Pattern Editor (F2)" in l for l in ls), "the pattern page")
        run.key("ctrl+shift+g")
        hi = poll("the hi-res skin's picture", lambda: frame_or_none(run.dump),
                  lambda d: d is not None and d["picture"] is not None, 30.0)
        if check(hi is not None, "Ctrl+Shift+G switches to the hi-res skin"):
            x, y = header_corner(hi)
            run.desktop.xdotool("mousemove", "--window", run.window, "--sync", str(x), str(y))
            run.desktop.xdotool("click", "--repeat", "2", "--delay", "60", "1")
            lines = screen_lines(run, lambda ls: any("Song notes view - NFO" in l for l in ls), "the NFO viewer")
            check(lines is not None, "a double click on the header's top right opens the portrait's viewer")
            shot, dump = run.still("the window is the dumped picture of the viewer",
                                   lambda d: any("Song notes view - NFO" in l for l in dump_lines(d)))
            # The same corner from the hi-res Info page.
            run.key("Escape")
            closed = screen_lines(run, lambda ls: not any("Song notes view - NFO" in l for l in ls),
                                  "the viewer closed")
            check(closed is not None, "Esc closes the viewer")
            run.key("Escape")
            back = screen_lines(run, lambda ls: any("Pattern Editor (F2)" in l for l in ls), "the pattern page")
            check(back is not None, "Esc leaves the Help page")
            run.key("F5")
            info = poll("the Info page", lambda: frame_or_none(run.dump),
                        lambda d: d is not None and any("Info Page (F5)" in l for l in dump_lines(d)), 30.0,
                        lambda d: "no frame" if d is None else "\n".join(dump_lines(d)[:14]))
            if check(info is not None, "F5 shows the Info page"):
                x, y = header_corner(info)
                run.desktop.xdotool("mousemove", "--window", run.window, "--sync", str(x), str(y))
                run.desktop.xdotool("click", "--repeat", "2", "--delay", "60", "1")
                lines = screen_lines(run, lambda ls: any("Song notes view - NFO" in l for l in ls),
                                     "the NFO viewer from the Info page")
                check(lines is not None, "the double click opens the viewer from the Info page too")
    finally:
        run.close()

finish()
