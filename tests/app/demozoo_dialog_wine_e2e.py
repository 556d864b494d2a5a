#!/usr/bin/python3
"""The Demozoo key dialog under Wine and Xvfb: test_app.exe opens it with a
transport that sends the API's requests to a local server started here; a
key typed with xdotool is checked with Enter, the status says so, the
screenshot equals the dialog's dumped canvas, and the request carried the
key as "Api-Key <key>".

Usage: demozoo_dialog_wine_e2e.py TEST_APP.EXE OUTDIR
"""
import http.server
import json
import os
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_session  # noqa: E402
from wine_session import check  # noqa: E402

KEY = "WineTyped-Key42"


class Api(http.server.BaseHTTPRequestHandler):
    seen = []

    def do_GET(self):
        Api.seen.append((self.path, self.headers.get("Authorization")))
        if self.path == "/api/v1/auth_test/":
            body = json.dumps({"message": "Authenticated OK!"}).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
        else:
            body = b"{}"
            self.send_response(404)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    test_app, out = sys.argv[1], sys.argv[2]
    wine_session.need_tools("Xvfb", "xdotool", "wine", "xwininfo", "import")
    wine_session.fresh_folder(out)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Api)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    desk = wine_session.Desktop()
    try:
        desk.private_prefix(out)
        dump = os.path.join(out, "frame.dump")
        log_path = os.path.join(out, "requests.txt")
        env = dict(desk.env, VL_FRAME_DUMP=dump, VL_DEMOZOO_TEST_PORT=str(server.server_address[1]),
                   VL_DEMOZOO_TEST_LOG="Z:" + log_path)
        with open(os.path.join(out, "test_app.log"), "w") as log:
            process = desk.launch(test_app, ["--gtest_filter=DemozooDialogWine.*"], log=log, env=env)
            dialog_dump = dump + ".demozoo"
            first = wine_session.screen_shows(dialog_dump, "Enter the Vorlune Dirurez Ferrow key.", timeout=60)
            check(first is not None, "the dialog opens with its prompt")
            window = desk.wait_window("^Demozoo key$", process, visible=True)
            check(window is not None, "the dialog's window is found")
            if first is not None and window:
                desk.xdotool("windowactivate", "--sync", window)
                desk.xdotool("type", "--delay", "20", KEY)
                typed = wine_session.wait_screen(
                    dialog_dump, lambda d: wine_session.cells_text(d, 11)[5:5 + len(KEY) + 1] == "*" * len(KEY) + " ",
                    "one star per typed byte")
                check(typed is not None, "the field shows one '*' per typed byte")
                desk.xdotool("key", "Return")
                verified = wine_session.screen_shows(dialog_dump, "Key verified. Choose Save to keep it.", timeout=30)
                check(verified is not None, "Enter in the field checks the key")
                shot = os.path.join(out, "dialog.png")
                pair = wine_session.still_frame(desk.env, window, dialog_dump, shot,
                                                lambda d: "Key verified." in wine_session.cells_text(d, 23))
                differ = wine_session.frame_mismatch(*pair) if pair[0] is not None else None
                check(differ == 0, "the screenshot equals the dialog's canvas (%s pixels differ)" % differ)
                desk.xdotool("key", "Escape")
            code = wine_session.wait_exit(process, timeout=60)
            check(code == 0, "the test program passes (exit %s)" % code)
        with open(log_path) as f:
            lines = f.read().splitlines()
        check(lines[:2] == ["GET https://demozoo.org/api/v1/auth_test/", "Api-Key " + KEY],
              "the check sent the typed key: %r" % lines[:2])
        check(Api.seen == [("/api/v1/auth_test/", None)], "one request reached the server, without the key: %r"
              % Api.seen)
    finally:
        desk.close()
        server.shutdown()
    wine_session.finish()


if __name__ == "__main__":
    main()
