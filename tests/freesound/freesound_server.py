#!/usr/bin/python3
"""A Freesound stand-in on 127.0.0.1 for the Freesound tests under Wine.

Usage: freesound_server.py PORTFILE. Listens on a free port, writes it to
PORTFILE and serves until GET /shutdown or 120 seconds without a request.
Answers as the service's API documentation describes (JSON bodies from the
json module; errors carry a "detail" member):

  POST /apiv2/oauth2/access_token/   the form's client_id and client_secret must be the
        test application's; grant_type=authorization_code with code "good code+1" gives
        the first pair, "no refresh" an answer without "refresh_token", "half second" an
        "expires_in" of 3600.5; grant_type=refresh_token turns a live refresh token into
        a new pair and retires it, a retired or unknown one gets 400 invalid_grant
  GET  /apiv2/search/?query=...      one page of two hits, 7 (in pack 77) then 8 (query
        "eight first": 8 then 7; "expired": 401, "throttled": 429 with Retry-After: 3)
  GET  /apiv2/packs/<id>/sounds/     one hit; pack 404 answers 404
  POST /apiv2/sounds/<id>/download/  302 to the download host /originals/<id>.wav
        (id 13: to a plain-HTTP address); the test sends these as POST, see the test
  GET  /dl/originals/7.wav           a WAV file made with the wave module
  GET  /dl/originals/66.wav          Content-Length 64 MiB + 1, sent in full
  GET  /dl/originals/8.wav           Content-Length of the WAV, half of it, then the close
"""
import http.server
import io
import json
import struct
import sys
import threading
import time
import urllib.parse
import wave

CLIENT_ID = "VlTestClientId000001"
CLIENT_SECRET = "VlTestClientSecret0000000000000000000001"
DOWNLOAD_HOST = "https://downloads.freesound.test/"
last_request = time.monotonic()
lock = threading.Lock()
issued = [0]
live_refresh = set()


def make_wav():
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(22050)
        w.writeframes(b"".join(struct.pack("<h", (i * 97) % 20000 - 10000) for i in range(4410)))
    return out.getvalue()


WAV = make_wav()


def sound(i, pack=None):
    return {"id": i, "name": "Sound %d" % i, "username": "maker", "license": "http://creativecommons.org/publicdomain/zero/1.0/",
            "type": "wav", "filesize": len(WAV), "duration": 0.2,
            "previews": {"preview-hq-mp3": "https://cdn.freesound.test/previews/%d-hq.mp3" % i},
            "url": "https://freesound.org/people/maker/sounds/%d/" % i, "pack": pack}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def reply(self, code, body=b"", headers=(), length=None):
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
            headers = list(headers) + [("Content-Type", "application/json")]
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        try:
            self.wfile.write(body)
        except OSError:
            pass

    def pair(self, expires_in=86399, with_refresh=True):
        with lock:
            issued[0] += 1
            n = issued[0]
            body = {"access_token": "access%d" % n, "token_type": "Bearer", "expires_in": expires_in,
                    "scope": "read write"}
            if with_refresh:
                body["refresh_token"] = "refresh%d" % n
                live_refresh.add(body["refresh_token"])
        return body

    def do_POST(self):
        global last_request
        last_request = time.monotonic()
        path = urllib.parse.urlsplit(self.path).path
        form = self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode()
        if path == "/apiv2/oauth2/access_token/":
            f = {k: v[0] for k, v in urllib.parse.parse_qs(form, keep_blank_values=True).items()}
            if f.get("client_id") != CLIENT_ID or f.get("client_secret") != CLIENT_SECRET:
                self.reply(401, {"error": "invalid_client"})
            elif f.get("grant_type") == "authorization_code":
                code = f.get("code")
                if code == "good code+1":
                    self.reply(200, self.pair())
                elif code == "no refresh":
                    self.reply(200, self.pair(3600, with_refresh=False))
                elif code == "half second":
                    self.reply(200, self.pair(3600.5))
                else:
                    self.reply(400, {"error": "invalid_grant"})
            elif f.get("grant_type") == "refresh_token":
                with lock:
                    known = f.get("refresh_token") in live_refresh
                    live_refresh.discard(f.get("refresh_token"))
                if known:
                    self.reply(200, self.pair())
                else:
                    self.reply(400, {"error": "invalid_grant"})
            else:
                self.reply(400, {"error": "unsupported_grant_type"})
        elif path.startswith("/apiv2/sounds/") and path.endswith("/download/"):
            sid = path.split("/")[3]
            scheme_host = "http://downloads.freesound.test/" if sid == "13" else DOWNLOAD_HOST
            self.reply(302, b"", [("Location", scheme_host + "originals/%s.wav" % sid)])
        else:
            self.reply(404, {"detail": "Not found."})

    def do_GET(self):
        global last_request
        last_request = time.monotonic()
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        if url.path == "/shutdown":
            self.reply(200, b"bye")
            threading.Thread(target=self.server.shutdown, daemon=True).start()
        elif url.path == "/apiv2/search/":
            q = query.get("query", [""])[0]
            if q == "expired":
                self.reply(401, {"detail": "Invalid token."})
            elif q == "throttled":
                self.reply(429, {"detail": "Request was throttled. Expected available in 3 seconds."},
                           [("Retry-After", "3")])
            else:
                hits = [sound(7, "https://freesound.org/apiv2/packs/77/"), sound(8)]
                if q == "eight first":
                    hits.reverse()
                self.reply(200, {"count": 31, "next": "https://freesound.org/apiv2/search/?query=x&page=2",
                                 "previous": None, "results": hits})
        elif url.path.startswith("/apiv2/packs/") and url.path.endswith("/sounds/"):
            if url.path.split("/")[3] == "404":
                self.reply(404, {"detail": "Not found."})
            else:
                self.reply(200, {"count": 1, "next": None, "previous": None, "results": [sound(9, 77)]})
        elif url.path == "/dl/originals/7.wav":
            self.reply(200, WAV, [("Content-Type", "audio/wav")])
        elif url.path == "/dl/originals/66.wav":
            self.reply(200, bytes(64 * 1024 * 1024 + 1))
        elif url.path == "/dl/originals/8.wav":
            self.reply(200, WAV[: len(WAV) // 2], length=len(WAV))
            self.close_connection = True
        else:
            self.reply(404, {"detail": "Not found."})


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    port_file = sys.argv[1]
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    import os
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
