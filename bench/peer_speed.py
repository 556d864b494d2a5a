#!/usr/bin/python3
"""Whole-process render speed of the program's WAV export against the module
player xmp, on every corpus module that both open.

Each module is rendered by both, one after the other, alternating which goes
first, `--repeats` times; each process is timed from start to exit (loading,
rendering, writing the WAV). Speed is output seconds per wall second; since a
song that loops forever ends where each player decides, the export is cut at
the length xmp rendered (rounded up) and both speeds count the frames each
wrote. Printed per module and as the median: ratio = ours / xmp (above 1 =
ours faster), from each side's fastest run.

  bench/peer_speed.py [--build build/native] [--core 6] [--repeats 3] [FILTER...]

Needs the Debian package xmp and a native build of the target render_wav.
"""
import argparse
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


def run(cmd, core):
    if core is not None:
        cmd = ["taskset", "-c", str(core)] + cmd
    t0 = time.perf_counter()
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return time.perf_counter() - t0, p


def wav_frames(path):
    with wave.open(str(path), "rb") as w:
        return w.getnframes()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--build", default=str(ROOT / "build" / "native"))
    ap.add_argument("--core", type=int, default=None, help="pin both players to this core")
    ap.add_argument("--repeats", type=int, default=3)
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
        print(f"{'module':52} {'ch':>3} {'seconds':>8} {'xmp x':>8} {'ours x':>8} {'ratio':>6}")
        for n, path in enumerate(files):
            name = f"{path.parent.name}/{path.name}"
            # Does xmp open it, and how long does it render?
            _, p = run(XMP + [str(out_xmp), str(path)], a.core)
            if p.returncode != 0 or not out_xmp.exists() or wav_frames(out_xmp) == 0:
                print(f"{name:52} skipped: xmp does not play it")
                continue
            limit = max(1, math.ceil(wav_frames(out_xmp) / 44100))
            ours_cmd = [str(ours_tool), str(path), str(out_ours), str(min(limit, 3600))]
            _, p = run(ours_cmd, a.core)
            if p.returncode != 0:
                print(f"{name:52} skipped: export refuses it ({p.stderr.strip()})")
                continue
            best = {"xmp": math.inf, "ours": math.inf}
            frames = {}
            for r in range(a.repeats):
                order = ["xmp", "ours"] if (n + r) % 2 == 0 else ["ours", "xmp"]
                for who in order:
                    for f in (out_xmp, out_ours):
                        f.unlink(missing_ok=True)
                    if who == "xmp":
                        t, p = run(XMP + [str(out_xmp), str(path)], a.core)
                        frames["xmp"] = wav_frames(out_xmp)
                    else:
                        t, p = run(ours_cmd, a.core)
                        frames["ours"] = int(p.stdout.split()[0])
                    if p.returncode != 0:
                        sys.exit(f"{name}: {who} failed: {p.stderr}")
                    best[who] = min(best[who], t)
            speed = {w: frames[w] / 44100 / best[w] for w in best}
            ratio = speed["ours"] / speed["xmp"]
            ch = channels(path)
            rows.append((name, ch, ratio))
            print(f"{name:52} {ch:3} {frames['ours'] / 44100:8.1f} {speed['xmp']:8.0f} {speed['ours']:8.0f} {ratio:6.2f}",
                  flush=True)
    if not rows:
        sys.exit("no module rendered by both")
    many = [r for r in rows if r[1] >= 16]
    print(f"\nmodules: {len(rows)}  median ratio: {statistics.median(r[2] for r in rows):.2f}")
    if many:
        worst = min(many, key=lambda r: r[2])
        print(f"16 channels or more: {len(many)}  median {statistics.median(r[2] for r in many):.2f}  "
              f"lowest {worst[2]:.2f} ({worst[0]})")


if __name__ == "__main__":
    main()
