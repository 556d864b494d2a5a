#!/usr/bin/python3
"""A small HTTP server on 127.0.0.1 for the transport tests.

Usage: http_server.py PORTFILE. Listens on a free port, writes it to PORTFILE
and serves until GET /shutdown or until nothing has arrived for 120 seconds.

  /status/<code>          that status with a short body (none for 1xx/204/304)
  /validators             ETag and Last-Modified; 304 when If-None-Match or
                          If-Modified-Since matches
  /redirect/<n>           302 chains: n more hops, then 200 "landed"
  /bytes/<n>[?chunked]    n bytes; with Content-Length, or without it
                          (close-delimited) when the query says so
  /slow                   4096 bytes every 0.2 s for 10 s (no Content-Length)
  /retry/<value>          503 with Retry-After: <value> (percent-decoded)
  /retry-date/<seconds>   503 with Retry-After as an HTTP date that far ahead
  /echo                   the request line, headers and body as JSON
"""
import email.utils
import json
import os
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ETAG = '"v1-abc"'
LAST_MODIFIED = "Sun, 06 Nov 1994 08:49:37 GMT"
last_request = time.monotonic()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def reply(self, code, body=b"", headers=(), length=True):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        if length:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)

    def do_POST(self):
        self.handle_any()

    def do_GET(self):
        self.handle_any()

    def handle_any(self):
        global last_request
        last_request = time.monotonic()
        url = urllib.parse.urlsplit(self.path)
        parts = url.path.strip("/").split("/")
        body = self.rfile.read(int(self.headers.get("Content-Length", "0") or 0))
        if parts[0] == "shutdown":
            self.reply(200, b"bye")
            threading.Thread(target=self.server.shutdown).start()
        elif parts[0] == "status":
            code = int(parts[1])
            empty = code < 200 or code in (204, 304)
            self.reply(code, b"" if empty else f"status {code}".encode(), [("Location", "/elsewhere")] if 300 <= code < 400 else [])
        elif parts[0] == "validators":
            fresh = self.headers.get("If-None-Match") == ETAG or self.headers.get("If-Modified-Since") == LAST_MODIFIED
            headers = [("ETag", ETAG), ("Last-Modified", LAST_MODIFIED)]
            if fresh:
                self.reply(304, b"", headers, length=False)
            else:
                self.reply(200, b"fresh content", headers)
        elif parts[0] == "redirect":
            n = int(parts[1])
            if n > 0:
                self.reply(302, b"", [("Location", f"/redirect/{n - 1}")])
            else:
                self.reply(200, f"landed {self.command}".encode())
        elif parts[0] == "bytes":
            n = int(parts[1])
            data = bytes(i % 251 for i in range(n))
            self.reply(200, data, length=url.query != "chunked")
        elif parts[0] == "slow":
            self.send_response(200)
            self.end_headers()
            try:
                for _ in range(50):
                    self.wfile.write(b"x" * 4096)
                    self.wfile.flush()
                    time.sleep(0.2)
            except OSError:
                pass
        elif parts[0] == "retry":
            self.reply(503, b"later", [("Retry-After", urllib.parse.unquote(parts[1]))])
        elif parts[0] == "retry-date":
            when = email.utils.formatdate(time.time() + float(parts[1]), usegmt=True)
            self.reply(503, b"later", [("Retry-After", when)])
        elif parts[0] == "echo":
            info = {"method": self.command, "path": self.path, "headers": dict(self.headers.items()),
                    "body": body.decode("latin-1")}
            self.reply(200, json.dumps(info, sort_keys=True).encode())
        else:
            self.reply(404, b"not found")


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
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
