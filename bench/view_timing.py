#!/usr/bin/python3
"""What a frame costs in the real program, page by page and view by view, at a
1,920 x 1,080 client under Wine and Xvfb while a 64-channel song plays, in the
plain skin and in the hi-res skin (modern_ui 1).

The song is a corpus MOD widened to 64 channels (wide_song.py); it is loaded
through page 9 and played with F5 into a paced sound sink (a private
PulseAudio null sink, so the song runs at its own speed). The program appends
a line per paint to VL_PAINT_TIMES: what the paint cost, from its start to the
return of EndPaint (the frame dump left out), and what it showed (page, Info view, Info
windows). The script moves through the views with keys and clicks, waits for
each to show in that log, and takes FRAMES paints of it. The views: the
pattern page, the Info page and (hi-res) its four views, the seven pattern
views in an Info window, the expanded Info, the sample page, the instrument
page's volume envelope graph (of an XI instrument loaded through F4's Load
Instrument page, tests/song/fixtures/native_xi.py's full.xi) and, in the
hi-res skin, which alone has it, the NFO viewer (a double click on the
pattern page's header near its right end; it shows the program's portrait).

Per skin the program runs twice. The first run dumps its frames (VL_FRAME_DUMP)
and checks, for every view, that a screenshot of the window is the frame the
program dumped, pixel for pixel; it also finds where the Info view tabs are.
The second run, without the dump (which would cost more than the paint),
takes the times; per view it prints where the slowest 2% of the paints spent
their time against the rest (the phases the program logs: the canvas
rendered, BeginPaint, the skin's drawing, its copy to the window, the end, and
the thread's processor time, which tells a paint that worked from one that
waited for the core) and keeps every paint in OUT/SKIN-time/VIEW.txt.
Prints a table of median and 99th percentile per view and
fails when a screenshot differs or a view's median is above 16.7 ms or its
99th percentile above 33 ms.

Run it pinned to one core to time one core: taskset -c N view_timing.py ...

usage: view_timing.py TRACKER_EXE OUTDIR CORPUS_DIR [FRAMES] [SKINS]
  SKINS: plain,hires (the default) or one of them
"""
import os
import shutil
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "app"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "devices"))
import wine_session  # noqa: E402
from wine_session import Desktop, check, fresh_folder, install, need_tools, poll, still_frame  # noqa: E402
from backend_wine_capture import WineSound  # noqa: E402
from wide_song import widen  # noqa: E402

EXE, OUT, CORPUS = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
FRAMES = int(sys.argv[4]) if len(sys.argv) > 4 else 200
SKINS = (sys.argv[5] if len(sys.argv) > 5 else "plain,hires").split(",")
need_tools("Xvfb", "xdotool", "xwininfo", "import", "wine", "wineserver", "pulseaudio")
SIZE = (1920, 1080)
SOURCE = os.path.join(CORPUS, "modules", "mod", "clanlib-doc__ancient.mod")  # 8 channels, 8 times over
MEDIAN_LIMIT, P99_LIMIT = 16.7, 33.0
XI = None  # the XI file main() makes
PAGE_PATTERN, PAGE_SAMPLES, PAGE_LOAD, PAGE_LOADED, PAGE_INFO = 0, 1, 9, 27, 19
PAGE_INSTRUMENT, PAGE_VOLUME_ENVELOPE, PAGE_HELP, PAGE_LOAD_INSTRUMENT = 2, 3, 8, 22
CFG = {"plain": 'VLDESKTOP 8\n0 0\n"" "" ""\n"waveout" "" 0\noutput_protection 1\nautomation_enabled 0\n',
       "hires": 'VLDESKTOP 8\n0 0\n"" "" ""\n"waveout" "" 0\noutput_protection 1\nautomation_enabled 0\n'
                'modern_ui 1\n'}
VIEW_NAMES = {0: "Channels", 1: "Scopes", 2: "Focus", 3: "Master L/R"}


def percentile(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, int(np.ceil(p / 100.0 * len(v))) - 1)]


class PaintLog:
    """The program's paint lines, read as they come."""

    def __init__(self, path):
        self.path, self.offset, self.rest = path, 0, ""

    def new(self):
        try:
            with open(self.path) as f:
                f.seek(self.offset)
                text = f.read()
                self.offset = f.tell()
        except OSError:
            return []
        text = self.rest + text
        lines = text.split("\n")
        self.rest = lines.pop()
        out = []
        for line in lines:
            w = line.split()
            if len(w) >= 14 and len(w) % 2 == 0 and w[0] == "paint":
                p = dict(us=int(w[1]), page=int(w[3]), view=int(w[5]), expanded=int(w[7]),
                         windows=tuple(int(t) for t in w[9].split(",")) if w[9] != "-" else (),
                         current=int(w[11]), skin=int(w[13]))
                # The phases, where the program logs them: microseconds from
                # the paint's start, and the thread's processor time.
                p.update((w[k], int(w[k + 1])) for k in range(14, len(w), 2))
                out.append(p)
        return out


class Run:
    """One run of the program in one skin; `dump` makes it dump its frames."""

    def __init__(self, skin, dump, out):
        self.skin, self.out = skin, fresh_folder(out)
        self.desktop = Desktop("2048x1200")
        self.process = None
        ws = WineSound(os.path.join(out, "wine"), paced=True)
        os.environ["DISPLAY"] = self.desktop.display
        self.sound = ws
        extra = {"DISPLAY": self.desktop.display, "VL_PAINT_TIMES": os.path.join(out, "paints.txt")}
        self.dump = os.path.join(out, "frame.bin") if dump else None
        if self.dump:
            extra["VL_FRAME_DUMP"] = self.dump
        self.desktop.env = ws.env(extra)
        ws.__enter__()
        self.log = PaintLog(extra["VL_PAINT_TIMES"])
        self.last = None
        prog = os.path.join(out, "prog")
        songs = os.path.join(prog, "songs")
        os.makedirs(songs)
        program = install(EXE, prog)
        open(os.path.join(prog, "portable.mode"), "w").close()
        with open(os.path.join(prog, "VLDESKTOP.CFG"), "w") as f:
            f.write(CFG[skin])
        with open(SOURCE, "rb") as f:
            wide = widen(f.read())
        with open(os.path.join(songs, "wide64.mod"), "wb") as f:
            f.write(wide)
        shutil.copy(XI, os.path.join(prog, "full.xi"))
        self.process = self.desktop.launch(program, cwd=prog, log=open(os.path.join(out, "wine.log"), "w"))
        self.window = self.desktop.main_window(self.process, "^Vorlune Dirurez", dump=self.dump)

    def close(self):
        self.desktop.close(self.process)
        self.sound.__exit__(None, None, None)

    def key(self, *keys):
        self.desktop.key(self.window, *keys)

    def click(self, x, y, count=1):
        # A move Wine sees as one (the relative step), then the press.
        self.desktop.xdotool("mousemove", "--window", self.window, "--sync", str(x - 1), str(y - 1))
        self.desktop.xdotool("mousemove_relative", "--sync", "1", "1")
        self.desktop.xdotool("click", "--repeat", str(count), "--delay", "60", "1")

    def shows(self, what, wanted, timeout=60.0):
        """The first paint from now on for which `wanted(paint)` holds, else None (reported)."""
        def look():
            for p in self.log.new():
                self.last = p
                if wanted(p):
                    return p
            return None
        return poll(what, look, lambda p: p is not None, timeout, lambda _: repr(self.last))

    def frames(self, wanted, count, timeout=60.0):
        """`count` paints that show `wanted`, after a few to settle."""
        paints, skip, end = [], 5, time.monotonic() + timeout
        while len(paints) < count and time.monotonic() < end:
            for p in self.log.new():
                if not wanted(p):
                    continue
                if skip:
                    skip -= 1
                else:
                    paints.append(p)
            time.sleep(0.05)
        return paints[:count]

    def picture(self, wanted, name):
        """Checks that the window shows, pixel for pixel, a frame the program dumped of this view; the dump."""
        shot, dump = still_frame(self.desktop.env, self.window, self.dump, os.path.join(self.out, "shot.rgb"),
                                 lambda d: d["client"] == SIZE, 60.0)
        if shot is None or dump is None:
            # The song repaints the window all the time: on a loaded core no
            # screenshot may fall between two frames within the time limit.
            check(False, "%s, %s: a screenshot of a frame that stayed on screen was taken" % (self.skin, name))
            return dump
        bad = wine_session.frame_mismatch(shot, dump)
        check(bad == 0, "%s, %s: the window's screenshot is the dumped frame (%d pixels differ)" %
              (self.skin, name, bad))
        if shot is not None:  # kept for a look: OUT/SKIN-check/NAME.png
            rgb = np.stack([(shot >> 16) & 255, (shot >> 8) & 255, shot & 255], axis=-1).astype(np.uint8)
            raw = os.path.join(self.out, "shot.rgb")
            rgb.tofile(raw)
            png = os.path.join(self.out, "".join(c if c.isalnum() else "-" for c in name) + ".png")
            subprocess.run(["convert", "-size", "%dx%d" % (shot.shape[1], shot.shape[0]), "-depth", "8",
                            "rgb:" + raw, png], capture_output=True)
        return dump


def load_and_play(run):
    run.desktop.xdotool("windowsize", run.window, str(SIZE[0]), str(SIZE[1]))
    run.shows("a paint of the whole client", lambda p: True)
    run.key("Escape")
    run.shows("the pattern page", lambda p: p["page"] == PAGE_PATTERN)
    run.key("F9")
    run.shows("page 9", lambda p: p["page"] == PAGE_LOAD)
    run.key("w")  # the type-ahead puts the cursor on the song
    run.shows("a paint after the type-ahead", lambda p: p["page"] == PAGE_LOAD)
    run.key("Return")
    if not run.shows("the song loaded (page 27)", lambda p: p["page"] == PAGE_LOADED):
        raise SystemExit("the song did not load")
    run.key("Return")
    run.shows("the pattern page", lambda p: p["page"] == PAGE_PATTERN)
    run.key("F5")
    run.shows("the Info page", lambda p: p["page"] == PAGE_INFO)


def tab_places(picture):
    """The Info panel's five tab centres, found from the Scopes tab's accent
    underline (2 pixels high, the topmost such run over 40 pixels wide)."""
    accent = sum(((c << 2) | (c >> 4)) << s for c, s in ((17, 16), (38, 8), (18, 0)))
    hit = picture == accent
    for y in range(1, picture.shape[0] - 2):
        row = np.concatenate(([False], hit[y], [False])).astype(np.int8)
        edges = np.flatnonzero(np.diff(row))
        for a, b in zip(edges[::2], edges[1::2]):
            if b - a > 40 and hit[y + 1, a:b].all() and not hit[y - 1, a:b].any() and not hit[y + 2, a:b].any():
                w = b - a
                return [(a + (i - 1) * w + w // 2, y - 8) for i in range(5)]
    return None


def window_point(dump, px, py):
    """The window point over canvas pixel (px, py) of a dumped frame."""
    left, top, vw, vh = dump["viewport"]
    cw, ch = dump["canvas"]
    return left + (2 * px + 1) * vw // (2 * cw), top + (2 * py + 1) * vh // (2 * ch)


def place(run, places, name, canvas_point):
    """A window point the walk clicks: found on the checking run's dump of the
    page on screen, kept for the timing run (which dumps nothing)."""
    if name not in places and run.dump:
        d = poll(name, lambda: wine_session.frame_or_none(run.dump),
                 lambda d: d is not None and d["client"] == SIZE, 30.0)
        if d is not None:
            places[name] = window_point(d, *canvas_point(d["canvas"]))
    return places.get(name)


def views(run, places):
    """Walks the views; yields (name, click, keys, predicate of a paint
    showing it). A click is ("tab", Info tab), ("at", window point) or
    ("double", window point). The caller times or checks each before the
    walk goes on."""
    hires = run.skin == "hires"
    yield "pattern page", None, ("F2",), lambda p: p["page"] == PAGE_PATTERN
    yield "Info page (windows 0, 8, %d)" % (2 if hires else 5), None, ("F5",), lambda p: p["page"] == PAGE_INFO
    if hires:
        for mode in (0, 2, 3, 1):
            yield "Info view " + VIEW_NAMES[mode], ("tab", mode), (), \
                lambda p, m=mode: p["page"] == PAGE_INFO and p["view"] == m
    # The third window through the seven pattern views.
    run.key("Tab")
    run.key("Tab")
    run.shows("the third Info window chosen", lambda p: p["current"] == 2)
    start = 2 if hires else 5
    for t in range(1, 8):
        keys = ("Prior",) * (start - t) if t < start else ("Next",) * (t - start)
        start = t
        yield "Info pattern view %d" % t, None, keys, \
            lambda p, t=t: p["page"] == PAGE_INFO and len(p["windows"]) > 2 and p["windows"][2] == t
    # One window left, expanded.
    run.key("Delete")
    run.shows("two Info windows", lambda p: len(p["windows"]) == 2)
    run.key("Delete")
    run.shows("one Info window", lambda p: len(p["windows"]) == 1)
    yield "expanded Info", None, ("ctrl+f",), lambda p: p["page"] == PAGE_INFO and p["expanded"] == 1
    yield "sample page", None, ("F3",), lambda p: p["page"] == PAGE_SAMPLES
    # The instrument page's volume envelope, on the instrument an XI file
    # gives it (the song has no instruments): F4 shows the list, Enter the
    # Load Instrument page on the program's folder, where the file is the
    # last entry.
    run.key("F4")
    run.shows("the instrument list", lambda p: p["page"] == PAGE_INSTRUMENT)
    run.key("Return")
    run.shows("the Load Instrument page", lambda p: p["page"] == PAGE_LOAD_INSTRUMENT)
    run.key("End")
    run.key("Return")
    # The song has no instruments yet: Enter again is OK to "Enable Instrument mode?".
    run.key("Return")
    run.shows("the instrument list after the load", lambda p: p["page"] == PAGE_INSTRUMENT)
    # The " Volume" tab: cells 43..53 of rows 12..14 of the 80 x 50 page.
    tab = place(run, places, "volume tab", lambda canvas: (8 * 48 + 4, 8 * 13 + 4))
    yield "envelope graph", ("at", tab), (), lambda p: p["page"] == PAGE_VOLUME_ENVELOPE
    if hires:
        # The NFO viewer, opened by a double click on the pattern page's
        # header near its right end (the hi-res skin's own viewer; the plain
        # skin has none).
        run.key("F2")
        run.shows("the pattern page", lambda p: p["page"] == PAGE_PATTERN)
        corner = place(run, places, "header corner", lambda canvas: ((canvas[0] // 8 - 3) * 8 + 4, 8 + 4))
        yield "NFO view", ("double", corner), (), lambda p: p["page"] == PAGE_HELP


def walk(run, places, take):
    for name, click, keys, wanted in views(run, places):
        if click:
            kind, where = click
            point = (places.get("tabs") or [None] * 5)[where] if kind == "tab" else where
            if point is None:
                check(False, "%s, %s: where to click was found" % (run.skin, name))
                continue
            run.click(*point, count=2 if kind == "double" else 1)
        if keys:
            run.key(*keys)
        if not run.shows(name, wanted):
            check(False, "%s, %s: the view was reached" % (run.skin, name))
            continue
        take(name, wanted)


def phases(skin, name, paints):
    """Where the slow paints' time went: per phase the mean over the slowest
    2% against the mean over the rest (ms), and the thread's processor time
    in them (a slow paint with little processor time waited for the core)."""
    if not paints or "cpu" not in paints[0]:
        return
    spans = [("render", lambda p: p["render"]), ("begin", lambda p: p["begin"] - p["render"]),
             ("draw", lambda p: (p["copy"] or p["draw"] or p["begin"]) - p["begin"]),
             ("copy", lambda p: p["draw"] - p["copy"] if p["copy"] and p["draw"] else 0),
             ("end", lambda p: p["us"] - (p["draw"] or p["begin"])), ("cpu", lambda p: p["cpu"])]
    ranked = sorted(paints, key=lambda p: p["us"])
    cut = max(1, len(ranked) // 50)
    slow, rest = ranked[-cut:], ranked[:-cut]

    def mean(group, f):
        return sum(f(p) for p in group) / len(group) / 1000.0 if group else 0.0
    print("%-6s %-32s slowest %d: %s | rest: %s" % (
        skin, name, cut, " ".join("%s %.1f" % (n, mean(slow, f)) for n, f in spans),
        " ".join("%s %.1f" % (n, mean(rest, f)) for n, f in spans)), flush=True)


def main():
    global XI
    fresh_folder(OUT)
    # An instrument with volume, panning and pitch envelopes, from corpus
    # samples, for the envelope graph.
    subprocess.run(["/usr/bin/python3", os.path.join(HERE, "..", "tests", "song", "fixtures", "native_xi.py"), OUT,
                    CORPUS], check=True, capture_output=True)
    XI = os.path.join(OUT, "native_xi", "full.xi")
    table = []
    for skin in SKINS:
        places = {}
        run = Run(skin, True, os.path.join(OUT, skin + "-check"))
        try:
            load_and_play(run)

            # The tabs are found on the first Info frame, before the clicks need them.
            def checked(name, wanted):
                d = run.picture(wanted, name)
                if skin == "hires" and "tabs" not in places and name.startswith("Info page") and d is not None \
                        and d["picture"] is not None:
                    places["tabs"] = tab_places(d["picture"])
                    print("Info view tabs at", places["tabs"], flush=True)
            walk(run, places, checked)
        finally:
            run.close()
        if FRAMES == 0:
            continue
        run = Run(skin, False, os.path.join(OUT, skin + "-time"))
        try:
            load_and_play(run)

            def timed(name, wanted):
                paints = run.frames(wanted, FRAMES)
                times = [p["us"] / 1000.0 for p in paints]
                phases(skin, name, paints)
                with open(os.path.join(run.out, "".join(c if c.isalnum() else "-" for c in name) + ".txt"), "w") as f:
                    f.writelines(repr(p) + "\n" for p in paints)
                # A view that repaints only when something in it changes (the
                # envelope graph and the NFO view about once a second, for the
                # clock) gives fewer paints in the time: 50 of them still give
                # a 99th percentile, which is then their slowest.
                enough = min(FRAMES // 2, 50)
                if not check(len(times) >= enough, "%s, %s: %d paints timed" % (skin, name, len(times))) \
                        and len(times) < 10:
                    return
                med, p99 = float(np.median(times)), percentile(times, 99)
                table.append((skin, name, len(times), med, p99))
                print("%-6s %-32s %4d frames  median %6.2f ms  p99 %6.2f ms" % (skin, name, len(times), med, p99),
                      flush=True)
                check(med <= MEDIAN_LIMIT and p99 <= P99_LIMIT,
                      "%s, %s: median %.2f ms <= %.1f, p99 %.2f ms <= %.0f" % (skin, name, med, MEDIAN_LIMIT, p99,
                                                                             P99_LIMIT))
            walk(run, places, timed)
        finally:
            run.close()
    print()
    print("| skin | page or view | frames | median (ms) | 99th percentile (ms) |")
    print("|---|---|---:|---:|---:|")
    for skin, name, n, med, p99 in table:
        print("| %s | %s | %d | %.2f | %.2f |" % ("plain" if skin == "plain" else "hi-res", name, n, med, p99))
    wine_session.finish()


if __name__ == "__main__":
    main()
