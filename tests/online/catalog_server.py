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
"""
import http.server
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

    def do_GET(self):
        global last_request
        last_request = time.monotonic()
        path = urllib.parse.urlsplit(self.path).path
        if path == "/shutdown":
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
