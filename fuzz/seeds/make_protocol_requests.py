#!/usr/bin/python3
"""Seeds for the automation_protocol fuzz target: the requests of the
protocol conformance table (tests/automation/fixtures/protocol_table.py),
addressed to the instance and document the target fixes ("pid-1", "7") and
with this machine's folders as C:\\data, one file each, the largest ones
left out.

usage: make_protocol_requests.py TABLE OUTDIR
"""
import hashlib
import os
import re
import sys

LIMIT = 65536


def main():
    table, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    with open(table, encoding="utf-8") as f:
        for line in f:
            if not line.startswith("< "):
                continue
            text = line[2:].rstrip("\n")
            text = text.replace("@INSTANCE@", "pid-1").replace("@DOCUMENT@", "7").replace("@PREVIOUS@", "6")
            # This machine's folders become one plain host folder.
            text = re.sub(r'Z:(?:\\\\[^"\\]+)*?\\\\(?:protocol|wav)(?=\\\\|")', r"C:\\\\data", text)
            data = text.encode("utf-8")
            if len(data) > LIMIT:
                continue
            name = hashlib.sha1(data).hexdigest()[:16] + ".json"
            with open(os.path.join(out, name), "wb") as g:
                g.write(data)


if __name__ == "__main__":
    main()
