#!/usr/bin/env python3
"""Checks that every source a build compiles in a unity unit also compiles on its own.

In a unit, a source sees the headers the sources before it included, so one that uses a name
without including its header builds there and breaks the day the units are packed otherwise.
This reads the build's compile_commands.json and, for each source of each unit but the first, runs
the unit's own compile command on the source alone with -fsyntax-only. The precompiled standard
headers stay as the build uses them: they are part of every compile, in units or not. A unit's
first source sees nothing of the others, so the build itself compiles it as it would alone.

Usage:
  sources_alone.py BUILD_DIR [--skip-build OTHER_BUILD_DIR] [--jobs N]
      --skip-build leaves out the sources OTHER_BUILD_DIR already checks (the Windows build
      checks only what the native build does not compile).
Exits 1 listing each source that fails, with the compiler's first lines.
"""
import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

INCLUDE = re.compile(r'^#include "([^"]+)"\s*$')


def unit_sources(unit_path):
    """The sources a unit includes, as absolute paths (the units name them relative to
    themselves)."""
    base = os.path.dirname(unit_path)
    out = []
    with open(unit_path, encoding="utf-8") as f:
        for line in f:
            m = INCLUDE.match(line.strip())
            if m:
                out.append(os.path.normpath(os.path.join(base, m.group(1))))
    return out


def alone_command(entry, source):
    """The unit's command with the unit swapped for one source, checked but not compiled."""
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    kept, skip = [], False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if a in ("-c", "-MD", "-MMD") or a == entry["file"]:
            continue
        kept.append(a)
    return kept + ["-fsyntax-only", source]


def checks(build_dir, with_first=False):
    with open(os.path.join(build_dir, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    out = {}
    for e in entries:
        path = e["file"]
        if "/Unity/" not in path.replace("\\", "/"):
            continue  # compiled alone already
        for s in unit_sources(path)[0 if with_first else 1:]:
            out.setdefault(s, (e["directory"], alone_command(e, s)))
    return out


def run(item):
    source, (directory, cmd) = item
    p = subprocess.run(cmd, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       text=True)
    return source, p.returncode, p.stdout


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build_dir")
    ap.add_argument("--skip-build")
    ap.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    a = ap.parse_args()
    todo = checks(a.build_dir)
    if a.skip_build and os.path.exists(os.path.join(a.skip_build, "compile_commands.json")):
        for s in checks(a.skip_build, with_first=True):
            todo.pop(s, None)
    if not todo and not os.path.isdir(a.build_dir):
        print("no build in", a.build_dir)
        return 1
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, a.jobs)) as pool:
        for source, rc, text in pool.map(run, sorted(todo.items())):
            if rc != 0:
                failed.append(source)
                print(f"{source} does not compile on its own:")
                print("\n".join(text.splitlines()[:15]))
    print(f"{len(todo) - len(failed)} of {len(todo)} sources compile on their own")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
