#!/usr/bin/python3
"""The diagnostics log under Wine, read back with regular expressions written
from the log's line format: child processes of the device test program (a copy
in a folder of its own, so the log lands beside it) write lines from many
threads, crash, or terminate.

    log_wine_check.py TEST_EXE WORKDIR
"""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from backend_wine_capture import WineSound  # noqa: E402

# Tags hold blanks, so the line is read against the known tags.
TAGS = rb"BUILD|AUDIO START|AUDIO OPEN|AUDIO STATS|AUDIO ERROR|PLAY ERROR|CRASH|TERMINATE|STACK|WORKER"
LINE = re.compile(rb"^(\d+) thread=(\d+) (" + TAGS + rb") (.*)$", re.S)
BUILD = re.compile(rb"^Ferrow Vodi \S+ [A-Z][a-z]{2} [ \d]\d \d{4} \d\d:\d\d:\d\d$")

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def lines_of(data):
    """Whole lines (without their CRLF) and the rest after the last line end."""
    parts = data.split(b"\r\n")
    return parts[:-1], parts[-1]


def parse(lines, name):
    out = []
    for line in lines:
        m = LINE.match(line)
        if not check(m is not None, "%s: malformed line %r" % (name, line[:120])):
            continue
        out.append((m.group(3).decode(), m.group(4)))
    return out


def run_child(ws, exe, mode):
    code, r = ws.run_for_exit_code(exe, ["--gtest_filter=LogChild.Run", "--gtest_catch_exceptions=0"],
                                   env={"VL_LOG_CHILD": mode}, timeout=120)
    if code is None:
        failures.append("%s child did not end: %s %s" % (mode, r.stdout[-500:], r.stderr[-500:]))
        return -1
    return code


def main(exe, workdir):
    with WineSound(workdir) as ws:
        run = os.path.join(ws.workdir, "run")
        os.makedirs(run)
        child = os.path.join(run, "test_devices.exe")
        shutil.copy(exe, child)
        log = os.path.join(run, "vorlune-tracker.log")

        # Many threads, a long line, and a second run that keeps the first as ".previous".
        rc = run_child(ws, child, "lines")
        check(rc == 0, "lines child exit code %d" % rc)
        first = open(log, "rb").read()
        rc = run_child(ws, child, "lines")
        check(rc == 0, "second lines child exit code %d" % rc)
        check(open(log + ".previous", "rb").read() == first, "the first run's log was not kept as .previous")
        data = open(log, "rb").read()
        lines, rest = lines_of(data)
        entries = parse(lines, "lines")
        check(sum(1 for t, _ in entries if t == "BUILD") == 1, "not exactly one BUILD line")
        check(entries and entries[0][0] == "BUILD" and BUILD.match(entries[0][1]), "first line is not BUILD")
        check(("AUDIO START", b"device running") in entries, "AUDIO START line missing")
        seen = set()
        for tag, text in entries:
            if tag != "WORKER":
                continue
            m = re.match(rb"^worker=(\d) line=(\d+) ([a-z]+)$", text)
            if check(m is not None, "torn worker line %r" % text[:80]):
                k, n, filler = int(m.group(1)), int(m.group(2)), m.group(3)
                check(filler == bytes([ord("a") + k]) * (40 + 13 * k), "worker %d line %d filler" % (k, n))
                seen.add((k, n))
        check(seen == {(k, n) for k in range(8) for n in range(500)}, "worker lines lost: %d of 4000" % len(seen))
        # The 3,000-byte text: one write of 2,047 bytes, no line end.
        check(len(rest) == 2047, "cut line has %d bytes" % len(rest))
        m = LINE.match(rest)
        check(m is not None and m.group(3) == b"AUDIO ERROR" and set(m.group(4)) == {ord("L")},
              "cut line %r" % rest[:80])

        # An access violation: CRASH with the code, the module and the write target.
        rc = run_child(ws, child, "access-violation")
        check((rc & 0xFFFFFFFF) == 0xC0000005, "access violation exit code 0x%08x" % (rc & 0xFFFFFFFF))
        entries = parse(lines_of(open(log, "rb").read())[0], "crash")
        crash = [t for tag, t in entries if tag == "CRASH"]
        if check(len(crash) == 1, "CRASH lines: %d" % len(crash)):
            m = re.match(rb"^code=0xc0000005 address=(\S+) module=(.*) offset=0x([0-9a-f]+) "
                         rb"access=(\d+) target=0x([0-9a-f]+)$", crash[0])
            if check(m is not None, "CRASH text %r" % crash[0]):
                check(m.group(2).lower().endswith(b"test_devices.exe"), "CRASH module %r" % m.group(2))
                check(m.group(4) == b"1" and int(m.group(5), 16) == 0x10, "CRASH access/target %r" % crash[0])

        # One exception parameter is reported as access with target 0; none as 0 and 0.
        for mode, code, access in (("one-parameter", 0xE0001234, b"77"), ("no-parameter", 0xE0005678, b"0")):
            rc = run_child(ws, child, mode)
            check((rc & 0xFFFFFFFF) == code, "%s exit code 0x%08x" % (mode, rc & 0xFFFFFFFF))
            entries = parse(lines_of(open(log, "rb").read())[0], mode)
            crash = [t for tag, t in entries if tag == "CRASH"]
            pattern = rb"^code=0x%08x .* access=%s target=0x0$" % (code, access)
            check(len(crash) == 1 and re.match(pattern, crash[0]) is not None, "%s CRASH %r" % (mode, crash))

        # std::terminate: TERMINATE with the message, STACK lines, the closing line, exit code 0xE0000001.
        rc = run_child(ws, child, "terminate")
        check((rc & 0xFFFFFFFF) == 0xE0000001, "terminate exit code 0x%08x" % (rc & 0xFFFFFFFF))
        entries = parse(lines_of(open(log, "rb").read())[0], "terminate")
        tags = [t for t, _ in entries]
        check(("TERMINATE", b"child failure in the audio path") in entries, "TERMINATE message missing")
        stack = [t for tag, t in entries if tag == "STACK"]
        check(1 <= len(stack) <= 24, "STACK lines: %d" % len(stack))
        check(all(re.match(rb"^.* \+0x[0-9a-f]+$", s) for s in stack), "STACK format %r" % stack[:3])
        check(any(s.lower().split(b" +0x")[0].endswith(b"test_devices.exe") for s in stack),
              "no STACK line in the program")
        check(entries and entries[-1] == ("TERMINATE", b"unhandled failure; process exiting"),
              "last line %r" % (entries[-1:],))
        check("TERMINATE" in tags and "STACK" in tags and tags.index("TERMINATE") < tags.index("STACK"),
              "TERMINATE reason comes before the stack")
        if failures:
            # What the last child left, so that a failure shows whether it ran at all.
            print("the log after the terminate child:\n%s" % open(log, "rb").read()[-3000:].decode(errors="replace"))

    for f in failures[:40]:
        print("FAIL", f[:300])
    print("log checks: %d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
