#!/usr/bin/python3
"""The online catalog in the real program under Wine and Xvfb, from a portable
program folder whose Online/online-catalogs.json names a manifest source and a
directory source on a local `python3 -m http.server`: page 9's button opens
page 28, Enter on the manifest's entry downloads it into the cache, makes an
open copy and opens the song; the directory source lists its folder.

Usage: catalog_wine_e2e.py VORLUNE-TRACKER.EXE OUTDIR CORPUS
"""
import hashlib
import json
import os
import shutil
import socket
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
              "songs", timeout=60)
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
    finally:
        desktop.close(process)
        server.terminate()
        server.wait()
    finish()


if __name__ == "__main__":
    main()
