#!/usr/bin/env python3
"""Checks that every source a build compiles in a unity unit also compiles on its own.

In a unit, a source sees the headers the sources before it included, so one that uses a name
without including its header builds there and breaks the day the units are packed otherwise.
This reads the build's compile_commands.json and, for each source of each unit but the first, runs
the unit's own compile command on the source alone with -fsyntax-only. The precompiled standard
headers stay as the build uses them: they are part of every compile, in units or not. A unit's
first source sees nothing of the others, so the build itself compiles it as it would alone.

A source's result depends only on its own text, the project files it can include, its flags and
the compiler, so a stamp file (STAMPS) keeps, per source, a digest of all of those as they were
when it last compiled on its own: a source whose digest is there is not compiled again. The
digest reads every project file an #include line of the source or of those files names, whether
or not a condition leaves it out, so nothing the compiler could read is left out of it.

Usage:
  sources_alone.py BUILD_DIR [--skip-build OTHER_BUILD_DIR] [--stamps STAMPS [--write]] [--jobs N]
      --skip-build leaves out the sources OTHER_BUILD_DIR already checks (the Windows build
      checks only what the native build does not compile); --write rewrites STAMPS with the
      digests of every source that compiles on its own now (run after a change, and commit it).
Exits 1 listing each source that fails, with the compiler's first lines.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys

INCLUDE = re.compile(r'^#include "([^"]+)"\s*$')
ANY_INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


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


def project_files(source, include_dirs, root):
    """The source and every project file an #include line of it, or of such a file, names."""
    seen, todo = {source}, [source]
    while todo:
        path = todo.pop()
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                names = ANY_INCLUDE.findall(f.read())
        except OSError:
            continue
        for name in names:
            for d in [os.path.dirname(path)] + include_dirs:
                c = os.path.normpath(os.path.join(d, name))
                if os.path.isfile(c):
                    if c.startswith(root) and c not in seen:
                        seen.add(c)
                        todo.append(c)
                    break
    return seen


def digest(source, cmd, build_dir, versions):
    """What a source's compile on its own reads: its flags (with this clone's and build's folders
    left out), the compiler's version and every project file it can include."""
    root, build = ROOT + os.sep, os.path.abspath(build_dir) + os.sep
    h = hashlib.sha256()
    if cmd[0] not in versions:
        versions[cmd[0]] = subprocess.run([cmd[0], "--version"], stdout=subprocess.PIPE,
                                          text=True).stdout.splitlines()[0]
    h.update(versions[cmd[0]].encode())
    for a in cmd[1:-1]:
        h.update(b"\0" + a.replace(build, "@BUILD/").replace(root, "@SRC/").encode())
    include_dirs = [a[2:] for a in cmd if a.startswith("-I")]
    forced = [cmd[i + 1] for i, a in enumerate(cmd[:-1]) if a == "-include"]
    files = set()
    for start in [source] + forced:  # a forced include: the precompiled header's list, in the build folder
        files |= project_files(start, include_dirs, ROOT)
    for f in sorted(files):
        with open(f, "rb") as fh:
            name = f.replace(build, "@BUILD/").replace(root, "@SRC/")
            h.update(b"\0" + name.encode() + b"\0" + hashlib.sha256(fh.read()).digest())
    return h.hexdigest()


def read_stamps(path):
    stamps = {}
    if path and os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                parts = line.split()
                if len(parts) == 2:
                    stamps[parts[1]] = parts[0]
    return stamps


def run(item):
    source, (directory, cmd) = item
    p = subprocess.run(cmd, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       text=True)
    return source, p.returncode, p.stdout


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build_dir")
    ap.add_argument("--skip-build")
    ap.add_argument("--stamps")
    ap.add_argument("--write", action="store_true")
    ap.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    a = ap.parse_args()
    todo = checks(a.build_dir)
    if a.skip_build and os.path.exists(os.path.join(a.skip_build, "compile_commands.json")):
        for s in checks(a.skip_build, with_first=True):
            todo.pop(s, None)
    if not todo and not os.path.isdir(a.build_dir):
        print("no build in", a.build_dir)
        return 1
    stamps = read_stamps(a.stamps)
    versions = {}
    digests = {s: digest(s, cmd, a.build_dir, versions) for s, (_, cmd) in todo.items()}
    rel = {s: os.path.relpath(s, ROOT) for s in todo}
    unchanged = {s for s in todo if stamps.get(rel[s]) == digests[s]}
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, a.jobs)) as pool:
        for source, rc, text in pool.map(run, sorted(i for i in todo.items() if i[0] not in unchanged)):
            if rc != 0:
                failed.append(source)
                print(f"{source} does not compile on its own:")
                print("\n".join(text.splitlines()[:15]))
    print(f"{len(todo) - len(failed)} of {len(todo)} sources compile on their own "
          f"({len(unchanged)} unchanged since they last did)")
    if a.write and a.stamps:
        with open(a.stamps, "w", encoding="utf-8") as f:
            for s in sorted(todo, key=lambda s: rel[s]):
                if s not in failed:
                    f.write(f"{digests[s]} {rel[s]}\n")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
