#!/usr/bin/python3
"""The online catalog in the real program under Wine and Xvfb, from a portable
program folder whose Online/online-catalogs.json names a manifest source and a
directory source on a local `python3 -m http.server`: page 9's button opens
page 28, Enter on the manifest's entry downloads it into the cache, makes an
open copy and opens the song; the directory source lists its folder, and
Download saves its module through the save dialog where typed (twice, each
save's report the last message); in the Demozoo
key dialog a typed key is saved and shows as stars on reopening, and Check,
with the prefix's WinHTTP proxy on a local port that answers nothing, reports
the network failure. Every step's screenshot equals its frame dump.

Usage: catalog_wine_e2e.py VORLUNE-TRACKER.EXE OUTDIR CORPUS
"""
import hashlib
import json
import os
import shutil
import socket
import struct
import threading
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_session  # noqa: E402
from wine_session import Desktop, check, finish, fresh_folder, install, status_line, still_steps  # noqa: E402

EXE, OUT, CORPUS = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
MODULE = os.path.join(CORPUS, "modules", "mod", "circuslinux-data__hiscreen.mod")


def mod_title(path):
    with open(path, "rb") as f:
        return f.read(20).split(b"\0")[0].decode("latin-1").strip()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def serve(folder):
    """`python3 -m http.server` over `folder` on 127.0.0.1; (process, port) once it answers."""
    port = free_port()
    server = subprocess.Popen(["/usr/bin/python3", "-m", "http.server", str(port), "--bind", "127.0.0.1",
                               "--directory", folder], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def answers():
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            return False
    wine_session.wait_for("the local server to listen", answers, timeout=30)
    return server, port


# Every button and caption of the catalog page at the cell where it is drawn
# and clicked (row, column, text), on a canvas of 50 rows.
CONTROL_LABELS = [(2, 2, "Online catalog"), (2, 61, "Local files"), (2, 74, "Src"), (4, 2, "Source"),
                  (4, 32, "URL"), (4, 64, "Refresh"), (6, 4, "Back"), (6, 24, "Up"), (8, 2, "Search"),
                  (8, 42, "File name"), (8, 58, "Find"), (8, 65, "Filters"), (12, 2, "Name"), (42, 5, "Open"),
                  (42, 13, "Download"), (42, 27, "Details"), (42, 38, "Website")]


def hi_res_catalog(desktop, program, prog, dump):
    """The catalog page again in the hi-res skin: the same controls at the same
    cells, the window's screenshot the skin's own picture, and a click on the
    Src and Local files labels doing what they say."""
    with open(os.path.join(prog, "VLDESKTOP.CFG"), "w") as f:
        f.write('VLDESKTOP 8\n1 0\n"" "" ""\n"waveout" "" 0\noutput_protection 1\nautomation_enabled 0\n'
                'modern_ui 1\n')
    if os.path.exists(dump):
        os.remove(dump)
    process = desktop.launch(program, cwd=prog)
    try:
        window = desktop.main_window(process, "^Vorlune Dirurez", dump=dump)
        os.makedirs(os.path.join(OUT, "hi-res"), exist_ok=True)
        still = still_steps(desktop.env, window, dump, os.path.join(OUT, "hi-res"))

        def click_cell(col, row):
            d = wine_session.read_dump(dump)
            left, top, vw, vh = d["viewport"]
            cw, ch = d["canvas"]
            desktop.xdotool("mousemove", "--window", window, str(left + (col * 8 + 4) * vw // cw),
                            str(top + (row * 8 + 4) * vh // ch))
            desktop.xdotool("click", "1")

        desktop.key(window, "Escape")
        still("hi-res: Esc leaves the start-up screen", "Pattern Editor (F2)")
        desktop.key(window, "F9")
        lines = still("hi-res: F9 shows page 9", "[Online catalog]")
        at = next(((r, line.index("[Online catalog]")) for r, line in enumerate(lines) if "[Online catalog]" in line),
                  None)
        if check(at is not None, "hi-res: page 9 shows its catalog button"):
            click_cell(at[1] + 3, at[0])
        d = wine_session.frame_or_none(dump)
        check(d is not None and d["skin"] == 1, "hi-res: the skin paints the frames")
        still("hi-res: the catalog page shows every control at its cell", "Local manifest", *CONTROL_LABELS,
              timeout=60)
        desktop.screenshot(window, os.path.join(OUT, "hi-res", "catalog.png"))
        click_cell(75, 2)
        still("hi-res: a click on Src opens the source list", "Online catalog sources")
        desktop.key(window, "Escape")
        still("hi-res: Esc closes the source list", (2, 61, "Local files"))
        click_cell(66, 2)
        still("hi-res: a click on Local files shows the Load Module page", "Load Module (F9)")
    finally:
        if process.poll() is None:
            process.kill()
        subprocess.run(["wineserver", "-k"], env=desktop.env, capture_output=True)


def main():
    wine_session.need_tools("Xvfb", "xdotool", "wine", "xwininfo")
    fresh_folder(OUT)
    site = os.path.join(OUT, "site")
    os.makedirs(os.path.join(site, "mods", "more"))
    shutil.copy(MODULE, os.path.join(site, "mods", "hiscreen.mod"))
    with open(os.path.join(site, "catalog.json"), "w") as f:
        json.dump({"format": "vorlune-tracker-catalog", "version": 1,
                   "entries": [{"id": "hiscreen", "path": "songs/hiscreen.mod", "url": "mods/hiscreen.mod",
                                "title": "Hiscreen"}]}, f)
    served_sha = hashlib.sha256(open(MODULE, "rb").read()).hexdigest()
    server, port = serve(site)
    root = "http://127.0.0.1:%d/" % port
    desktop = Desktop()
    process = None
    try:
        desktop.private_prefix(OUT)
        dump = os.path.join(OUT, "frame.dump")
        desktop.env["VL_FRAME_DUMP"] = dump
        prog = os.path.join(OUT, "prog")
        program = install(EXE, prog)
        open(os.path.join(prog, "portable.mode"), "w").close()
        os.makedirs(os.path.join(prog, "songs"))
        os.makedirs(os.path.join(prog, "Online"))
        with open(os.path.join(prog, "Online", "online-catalogs.json"), "w") as f:
            json.dump({"format": "vl-online-catalog-sources-1", "demozoo_source_initialized": True,
                       "sources": [{"id": "local", "name": "Local manifest", "adapter": "manifest",
                                    "url": root + "catalog.json", "enabled": True},
                                   {"id": "folder", "name": "Local folder", "adapter": "directory",
                                    "url": root + "mods/", "enabled": True}]}, f)
        # The prefix's default WinHTTP proxy (Wine's layout of the setting) at
        # a local port that takes each connection and closes it unanswered,
        # 127.0.0.1 bypassed: a request for any other host ends there instead
        # of leaving the machine, and the count shows it went there.
        trap = socket.socket()
        trap.bind(("127.0.0.1", 0))
        trap.listen(8)
        trapped = []

        def close_each():
            while True:
                try:
                    conn, _ = trap.accept()
                except OSError:
                    return
                trapped.append(conn.recv(200))
                conn.close()
        threading.Thread(target=close_each, daemon=True).start()
        proxy, bypass = ("127.0.0.1:%d" % trap.getsockname()[1]).encode(), b"127.0.0.1"
        blob = (struct.pack("<3I", 0x18, 0, 2) + struct.pack("<I", len(proxy)) + proxy +
                struct.pack("<I", len(bypass)) + bypass)
        subprocess.run(["wine", "reg", "add",
                        "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections",
                        "/v", "WinHttpSettings", "/t", "REG_BINARY", "/d", blob.hex(), "/f"],
                       env=desktop.env, stdin=subprocess.DEVNULL, capture_output=True, check=True)
        process = desktop.launch(program, cwd=prog)
        window = desktop.main_window(process, "^Vorlune Dirurez", dump=dump)
        still = still_steps(desktop.env, window, dump, OUT)

        def key(*keys):
            desktop.key(window, *keys)

        def click_text(text):
            """A click on the middle of `text` where the last frame shows it."""
            d = wine_session.read_dump(dump)
            for row, line in enumerate(wine_session.dump_lines(d)):
                if text in line:
                    click(d, line.index(text) + len(text) // 2, row)
                    return
            check(False, "the screen shows %r to click" % text)

        def click(d, col, row):
            left, top, vw, vh = d["viewport"]
            cw, ch = d["canvas"]
            px = left + (col * 8 + 4) * vw // cw
            py = top + (row * 8 + 4) * vh // ch
            desktop.xdotool("mousemove", "--window", window, str(px), str(py))
            desktop.xdotool("click", "1")

        key("Escape")
        still("Esc leaves the start-up screen", "Pattern Editor (F2)")
        key("F9")
        still("F9 shows page 9", "Load Module (F9)", "[Online catalog]")
        click_text("[Online catalog]")
        still("page 9's catalog button opens page 28 on the manifest, its folder listed", "Local manifest",
              "songs", *CONTROL_LABELS, timeout=60)
        key("Down")
        key("Return")
        still("Enter on the folder lists the entry", "hiscreen.mod", timeout=60)
        key("Down")
        key("Return")
        title = mod_title(MODULE)
        still("Enter on the entry downloads and opens the song", title, timeout=60)
        cache = os.path.join(prog, "Online", "cache")
        downloads = os.path.join(prog, "Downloads")
        cached = [os.path.join(d, n) for d, _, ns in os.walk(cache) for n in ns if n.endswith(".mod")]
        records = [os.path.join(d, n) for d, _, ns in os.walk(cache) for n in ns if not n.endswith(".mod")]
        copies = [os.path.join(d, n) for d, _, ns in os.walk(downloads) for n in ns]
        check(len(cached) == 1, "one cache slot holds the module: %r" % cached)
        check(len(records) >= 1, "the cache slot has its record: %r" % records)
        check(len(copies) == 1 and hashlib.sha256(open(copies[0], "rb").read()).hexdigest() == served_sha,
              "the open copy is the served file byte for byte: %r" % copies)
        key("F9")
        still("F9 shows page 9 again", "[Online catalog]")
        click_text("[Online catalog]")
        still("the catalog again", "Local manifest")
        key("Tab")
        still("Tab makes the directory source current", "Local folder")
        click_text("Refresh")
        still("Refresh lists the directory source's folder", "Local folder", "hiscreen.mod", "more/", timeout=60)
        key("End")
        still("End puts the cursor on the module", "hiscreen.mod")
        os.makedirs(os.path.join(OUT, "saved"))
        # Twice: the second save's report is the last message too, though the line held that text before.
        for name in ("kept.mod", "kept-again.mod"):
            click_text("Download")
            dialog = desktop.wait_window("^Save As$", process, 60.0, visible=True)
            target = os.path.join(OUT, "saved", name)
            if check(dialog is not None, "Download opens the save dialog (%s)" % name):
                desktop.key(dialog, "ctrl+a")
                desktop.xdotool("type", "--delay", "40", "Z:" + target.replace("/", "\\"))
                desktop.key(dialog, "Return")
                desktop.wait_gone(dialog, 60.0)
                still("the status says the module was saved (%s)" % name, status_line("Original module saved."))
                check(os.path.exists(target) and hashlib.sha256(open(target, "rb").read()).hexdigest() == served_sha,
                      "the typed file holds the served module (%s)" % name)

        # The Demozoo key dialog from the source list: a typed key saved, and
        # shown as one "*" per byte when the dialog opens again.
        click(wine_session.read_dump(dump), 75, 2)
        still("the source list opens", "Online catalog sources", "Demozoo key")
        key_dump = dump + ".demozoo"
        typed = "E2E-Saved-Key7"
        for attempt in ("first", "second"):
            key("k")
            box = desktop.wait_window("^Demozoo key$", process, 60.0, visible=True)
            if not check(box is not None, "K opens the key dialog (%s time)" % attempt):
                break
            if attempt == "first":
                check(wine_session.screen_shows(key_dump, "Enter the Vorlune Dirurez Ferrow key.") is not None,
                      "nothing is stored at first")
                desktop.xdotool("windowactivate", "--sync", box)
                desktop.xdotool("type", "--delay", "20", typed)
                desktop.key(box, "Tab", "Tab", "Return")
                check(wine_session.screen_shows(key_dump, "Key saved for this Windows user.") is not None,
                      "Save keeps the typed key")
            else:
                ready = wine_session.screen_shows(key_dump, "Ferrow application key ready.")
                check(ready is not None and wine_session.cells_text(ready, 11)[5:5 + len(typed) + 1] ==
                      "*" * len(typed) + " ", "the stored key shows as one '*' per byte")
                desktop.key(box, "Return")
                check(wine_session.screen_shows(key_dump, "Demozoo network request failed", timeout=60) is not None,
                      "Check through the proxy that answers nothing reports the network failure")
                check(any(b"demozoo.org" in t for t in trapped), "the request went to the local proxy: %r" % trapped)
            desktop.key(box, "Escape")
            desktop.wait_gone(box, 30.0)
        process.kill()
        desktop.restart()
        process.wait()
        hi_res_catalog(desktop, program, prog, dump)
    finally:
        desktop.close(process)
        server.terminate()
        server.wait()
    finish()


if __name__ == "__main__":
    main()
