#!/usr/bin/python3
"""Whole-process render speed of the program's WAV export against the module
player xmp, on every corpus module that both open.

Each module is rendered by both, one after the other, alternating which goes
first, `--repeats` times; each process is timed from start to exit (loading,
rendering, writing the WAV). Speed is output seconds per wall second; since a
song that loops forever ends where each player decides, the export is cut at
the length xmp rendered (rounded up) and both speeds count the frames each
wrote. Each process is timed twice: by the wall clock and by the processor
time it and its children used (user + system, from wait4), since on a machine
whose other cores are busy the two part. Printed per module and as medians:
ratio = ours / xmp (above 1 = ours faster) by wall and by processor time, each
from that side's fastest run; the header names the processor and xmp's
version, which every figure depends on.

  bench/peer_speed.py [--build build/native] [--core 6] [--repeats 3] [--cheap-calls] [FILTER...]

--cheap-calls runs xmp with bench/peer_cheap_calls.c loaded: its per-tick
system calls, whose answers never change, are answered in the process, and its
small writes gathered (its output is checked to be the same). That is xmp as a
machine with cheap system calls runs it; where they are dear (some virtual
machines), it is the figure that holds elsewhere.

Needs the Debian package xmp and a native build of the target render_wav.
"""
import argparse
import filecmp
import math
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import wave
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CORPUS = ROOT.parent / "shared" / "corpus" / "modules"
XMP = ["xmp", "--norc", "-q", "-f", "44100", "-b", "16", "-i", "linear", "-d", "wav", "-o"]


def channels(path):
    """Channel count from the module's own header (0 when unknown)."""
    b = path.read_bytes()
    if b[:17] == b"Extended Module: " and len(b) >= 70:
        return struct.unpack_from("<H", b, 68)[0]
    if len(b) >= 0x60 and b[0x2C:0x30] == b"SCRM":
        return sum(1 for c in b[0x40:0x60] if c < 16)
    if len(b) >= 1084:
        tag = b[1080:1084]
        if tag in (b"M.K.", b"M!K!", b"FLT4", b"4CHN"):
            return 4
        if tag == b"FLT8":
            return 8
        if tag[1:4] == b"CHN" and tag[:1].isdigit():
            return int(tag[:1])
        if tag[2:4] in (b"CH", b"CN") and tag[:2].isdigit():
            return int(tag[:2])
    return 0


class Done:
    """What a finished process left: its exit status, output and times."""

    def __init__(self, returncode, stdout, stderr, wall, cpu):
        self.returncode, self.stdout, self.stderr, self.wall, self.cpu = returncode, stdout, stderr, wall, cpu


def run(cmd, core):
    """Runs `cmd` (pinned to `core`), timed by the wall clock and by wait4's
    user + system time of the process (taskset execs the command, so the
    process waited for is the player itself)."""
    if core is not None:
        cmd = ["taskset", "-c", str(core)] + cmd
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        t0 = time.perf_counter()
        p = subprocess.Popen(cmd, stdout=out, stderr=err)
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.perf_counter() - t0
        p.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        return Done(p.returncode, out.read().decode(errors="replace"), err.read().decode(errors="replace"), wall,
                    usage.ru_utime + usage.ru_stime)


def cpu_model():
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            return line.split(":", 1)[1].strip()
    return "unknown"


def xmp_version():
    p = subprocess.run(["xmp", "--version"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return p.stdout.strip().splitlines()[0] if p.stdout.strip() else "unknown"


def wav_frames(path):
    with wave.open(str(path), "rb") as w:
        return w.getnframes()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default=str(ROOT / "build" / "native"))
    ap.add_argument("--core", type=int, default=None, help="pin both players to this core")
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--cheap-calls", action="store_true", help="xmp's repeated system calls answered in-process")
    ap.add_argument("filters", nargs="*", help="only modules whose path contains one of these")
    a = ap.parse_args()
    ours_tool = Path(a.build) / "bench" / "render_wav"
    if not ours_tool.exists():
        sys.exit(f"missing {ours_tool}: build the target render_wav")
    if shutil.which("xmp") is None:
        sys.exit("missing xmp: apt-get install xmp")

    files = sorted(p for kind in ("mod", "s3m", "xm") for p in (CORPUS / kind).iterdir() if p.is_file())
    if a.filters:
        files = [p for p in files if any(f in str(p) for f in a.filters)]
    rows = []
    with tempfile.TemporaryDirectory(prefix="peer-speed-") as tmp:
        out_xmp = Path(tmp) / "xmp.wav"
        out_ours = Path(tmp) / "ours.wav"
        out_plain = Path(tmp) / "plain.wav"
        peer = XMP
        if a.cheap_calls:
            shim = Path(tmp) / "peer_cheap_calls.so"
            subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", str(shim), str(ROOT / "bench" / "peer_cheap_calls.c"),
                            "-ldl"], check=True)
            peer = ["env", f"LD_PRELOAD={shim}"] + XMP
        print(f"processor: {cpu_model()}  peer: {xmp_version()}{' (cheap calls)' if a.cheap_calls else ''}  "
              f"core: {a.core}  repeats: {a.repeats}")
        print(f"{'module':52} {'ch':>3} {'seconds':>8} {'xmp x':>8} {'ours x':>8} {'wall':>6} {'cpu':>6}")
        for n, path in enumerate(files):
            name = f"{path.parent.name}/{path.name}"
            # Does xmp open it, and how long does it render?
            p = run(XMP + [str(out_xmp), str(path)], a.core)
            if p.returncode != 0 or not out_xmp.exists() or wav_frames(out_xmp) == 0:
                print(f"{name:52} skipped: xmp does not play it")
                continue
            limit = max(1, math.ceil(wav_frames(out_xmp) / 44100))
            out_xmp.replace(out_plain)
            ours_cmd = [str(ours_tool), str(path), str(out_ours), str(min(limit, 3600))]
            p = run(ours_cmd, a.core)
            if p.returncode != 0:
                print(f"{name:52} skipped: export refuses it ({p.stderr.strip()})")
                continue
            best = {"xmp": math.inf, "ours": math.inf}
            best_cpu = {"xmp": math.inf, "ours": math.inf}
            frames = {}
            for r in range(a.repeats):
                order = ["xmp", "ours"] if (n + r) % 2 == 0 else ["ours", "xmp"]
                for who in order:
                    for f in (out_xmp, out_ours):
                        f.unlink(missing_ok=True)
                    if who == "xmp":
                        p = run(peer + [str(out_xmp), str(path)], a.core)
                        frames["xmp"] = wav_frames(out_xmp)
                        if p.returncode == 0 and not filecmp.cmp(out_xmp, out_plain, shallow=False):
                            sys.exit(f"{name}: xmp wrote another file with its calls answered in-process")
                    else:
                        p = run(ours_cmd, a.core)
                        frames["ours"] = int(p.stdout.split()[0])
                    if p.returncode != 0:
                        sys.exit(f"{name}: {who} failed: {p.stderr}")
                    best[who] = min(best[who], p.wall)
                    best_cpu[who] = min(best_cpu[who], p.cpu)
            speed = {w: frames[w] / 44100 / best[w] for w in best}
            # A process too short for the clock's tick shows no processor time: it counts as one tick.
            tick = 1 / os.sysconf("SC_CLK_TCK")
            speed_cpu = {w: frames[w] / 44100 / max(best_cpu[w], tick) for w in best_cpu}
            ratio = speed["ours"] / speed["xmp"]
            ratio_cpu = speed_cpu["ours"] / speed_cpu["xmp"]
            ch = channels(path)
            rows.append((name, ch, ratio, ratio_cpu))
            print(f"{name:52} {ch:3} {frames['ours'] / 44100:8.1f} {speed['xmp']:8.0f} {speed['ours']:8.0f} "
                  f"{ratio:6.2f} {ratio_cpu:6.2f}", flush=True)
    if not rows:
        sys.exit("no module rendered by both")
    many = [r for r in rows if r[1] >= 16]
    print(f"\nmodules: {len(rows)}  median ratio by wall: {statistics.median(r[2] for r in rows):.2f}  "
          f"by processor time: {statistics.median(r[3] for r in rows):.2f}")
    if many:
        for label, i in (("wall", 2), ("processor time", 3)):
            worst = min(many, key=lambda r: r[i])
            print(f"16 channels or more: {len(many)}  by {label}: median {statistics.median(r[i] for r in many):.2f}  "
                  f"lowest {worst[i]:.2f} ({worst[0]})")


if __name__ == "__main__":
    main()
