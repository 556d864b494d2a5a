#!/usr/bin/python3
"""A catalog server on 127.0.0.1 for the online tests under Wine.

Usage: catalog_server.py PORTFILE DATADIR. Listens on a free port, writes it
to PORTFILE and serves until GET /shutdown or 120 seconds without a request.
DATADIR is the online tests' fixture folder (allmods.zip made by zip(1)).

  /allmods.zip            the zipped index; ETag "v1", 304 for If-None-Match "v1"
  /catalogs/list.json     a manifest without base_url (json module), entries
                          relative to its folder
  /mods/                  the folder page http.server's own handler writes
  /mods/<name>            module bytes (an XM header, then filler)
  /missing                404
  /moved                  302 to /mods/tune.xm on this server
  /big                    Content-Length 70 MiB, sent in full
  /cut/<name>             Content-Length 2000, 1000 bytes, then the connection closes
  /trickle/<name>         Content-Length 1 MiB, sent 4 KiB every 0.2 s
  /sha256/<path>          hashlib's SHA-256 (hex) of what <path> serves

Demozoo-shaped answers (bodies from DATADIR/demozoo, made by make_demozoo.py):
  /api/v1/auth_test/      {"message": "Authenticated OK!"}
  /api/v1/productions/... a list page for ?supertype=music, production 42 for /42/
  /api/v1/limited/        429 with Retry-After: 30
  /api/v1/zero-retry/     429 with Retry-After: 0
  /api/v1/denied/         403
  /release/<file>         the release files of DATADIR/demozoo; pk3 is the 3 bytes "PK\x03",
                          cut.xm sends 1000 of its 9468 bytes, page.html is a web page
"""
import http.server
import hashlib
import json
import os
import sys
import threading
import time
import urllib.parse

data_dir = sys.argv[2]
last_request = time.monotonic()
MODULE = (b"Extended Module: catalog test" + bytes(2000))[:2000]
MANIFEST = json.dumps({
    "format": "vorlune-tracker-catalog", "version": 1,
    "entries": [{"id": "t", "path": "songs/tune.xm", "url": "../mods/tune.xm", "title": "Tune"},
                {"id": "c", "path": "songs/cut.xm", "url": "/cut/cut.xm"}],
}).encode()


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=os.path.join(data_dir, "served_root"), **kwargs)

    def log_message(self, *args):
        pass

    def reply(self, code, body=b"", headers=(), length=None):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        if body:
            self.wfile.write(body)

    def demozoo(self, name):
        try:
            with open(os.path.join(data_dir, "demozoo", os.path.basename(name)), "rb") as f:
                return f.read()
        except OSError:
            return None

    def served(self, path):
        if path.startswith("/mods/"):
            return MODULE
        if path.startswith("/release/"):
            return self.demozoo(path[len("/release/"):])
        return None

    def do_GET(self):
        global last_request
        last_request = time.monotonic()
        split = urllib.parse.urlsplit(self.path)
        path = split.path
        if path.startswith("/sha256/"):
            self.reply(200, hashlib.sha256(self.served(path[len("/sha256"):])).hexdigest().encode())
        elif path == "/api/v1/auth_test/":
            self.reply(200, self.demozoo("auth_ok.json"), [("Content-Type", "application/json")])
        elif path == "/api/v1/productions/" and split.query == "supertype=music":
            self.reply(200, self.demozoo("next_api.json"), [("Content-Type", "application/json")])
        elif path == "/api/v1/productions/42/":
            self.reply(200, self.demozoo("detail_full.json"), [("Content-Type", "application/json")])
        elif path == "/api/v1/limited/":
            self.reply(429, b"{}", [("Retry-After", "30")])
        elif path == "/api/v1/zero-retry/":
            self.reply(429, b"{}", [("Retry-After", "0")])
        elif path == "/api/v1/denied/":
            self.reply(403, b'{"detail": "Invalid token."}')
        elif path == "/release/pk3":
            self.reply(200, b"PK\x03")
        elif path == "/release/cut.xm":
            self.reply(200, self.demozoo("tune.xm")[:1000], length=len(self.demozoo("tune.xm")))
            self.wfile.flush()
            self.close_connection = True
        elif path.startswith("/release/"):
            body = self.served(path)
            if body is None:
                self.reply(404, b"not found")
            else:
                self.reply(200, body)
        elif path.startswith("/trickle/"):
            self.send_response(200)
            self.send_header("Content-Length", str(1024 * 1024))
            self.end_headers()
            try:
                for _ in range(256):
                    self.wfile.write(bytes(4096))
                    self.wfile.flush()
                    time.sleep(0.2)
            except OSError:
                pass
            self.close_connection = True
        elif path == "/shutdown":
            self.reply(200, b"bye")
            threading.Thread(target=self.server.shutdown, daemon=True).start()
        elif path == "/allmods.zip":
            if self.headers.get("If-None-Match") == '"v1"':
                self.send_response(304)
                self.send_header("ETag", '"v1"')
                self.end_headers()
            else:
                with open(os.path.join(data_dir, "allmods.zip"), "rb") as f:
                    self.reply(200, f.read(), [("ETag", '"v1"'), ("Last-Modified", "Tue, 15 Dec 2026 09:00:00 GMT")])
        elif path == "/catalogs/list.json":
            self.reply(200, MANIFEST, [("Content-Type", "application/json")])
        elif path == "/missing":
            self.reply(404, b"not found")
        elif path == "/moved":
            self.reply(302, b"", [("Location", "/mods/tune.xm")])
        elif path == "/big":
            self.reply(200, bytes(70 * 1024 * 1024))
        elif path.startswith("/cut/"):
            self.reply(200, MODULE[:1000], length=2000)
            self.wfile.flush()
            self.close_connection = True
        elif path.startswith("/mods/") and path != "/mods/":
            self.reply(200, MODULE, [("ETag", '"m1"')])
        else:
            super().do_GET()


def main():
    root = os.path.join(data_dir, "served_root", "mods")
    os.makedirs(os.path.join(root, "sub dir"), exist_ok=True)
    for name in ("tune.xm", "other song.mod"):
        with open(os.path.join(root, name), "wb") as f:
            f.write(MODULE)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    port_file = sys.argv[1]
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file + ".tmp", port_file)

    def idle_watch():
        while True:
            time.sleep(2)
            if time.monotonic() - last_request > 120:
                server.shutdown()
                return

    threading.Thread(target=idle_watch, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
