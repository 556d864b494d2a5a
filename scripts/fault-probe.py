#!/usr/bin/python3
"""Plants one fault at a time in a scratch copy of the tree and tells whether a test notices.

A fault list is a text file of entries:

    == id: what a user would get wrong
    test: editor                       (the test folder: test_<folder> is built and run)
    filter: TypingRouting.*            (optional gtest filter; the whole program by default)
    file: src/editor/typing_ops.cpp
    - text that must occur exactly once in the file (\\n for a line break)
    + what it becomes
    (more -/+ pairs, and more file: lines, may follow)

Lines starting with # are comments. Every fault is applied to the scratch copy alone, its test
program is built (only that target) and run, and the file is put back before the next one.
A fault is "caught" when the test program fails, "missed" when it passes, "timed out" when the
run hit --timeout without a failed test, "no build" when the changed code does not compile and
"stale" when its text is no longer in the file.

  scripts/fault-probe.py tests/faults/editor.txt           probe the listed faults
  scripts/fault-probe.py --auto src/player --test player --count 20 --seed 7 --write F
                                                            make a list of simple faults
                                                            (comparisons, logic, constants)
                                                            in a folder, write it to F and probe it

The scratch copy lives in $VL_PROBE_DIR (default /tmp/vl-fault-probe-<hash of the tree's path>) and is refreshed
from the tree on each run; its build folder is kept, so later runs build only what changed.
"""
import argparse
import filecmp
import hashlib
import os
import random
import re
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Fault:
    def __init__(self, ident, title):
        self.ident, self.title = ident, title
        self.test, self.filter = None, None
        self.edits = []  # (file, old, new)


def unescape(text):
    return text.replace("\\n", "\n").replace("\\t", "\t")


def parse(path):
    faults, fault, current_file, pending_old = [], None, None, None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            where = f"{path}:{number}"
            if not line.strip() or line.startswith("#"):
                continue
            if line.startswith("== "):
                ident, _, title = line[3:].partition(": ")
                fault = Fault(ident.strip(), title.strip())
                faults.append(fault)
                current_file, pending_old = None, None
                continue
            if fault is None:
                sys.exit(f"{where}: text before the first '== id: title'")
            if line.startswith("test:"):
                fault.test = line[5:].strip()
            elif line.startswith("filter:"):
                fault.filter = line[7:].strip()
            elif line.startswith("file:"):
                current_file = line[5:].strip()
            elif line.startswith("- "):
                if current_file is None:
                    sys.exit(f"{where}: '-' before any 'file:'")
                pending_old = unescape(line[2:])
            elif line.startswith("+ ") or line == "+":
                if pending_old is None:
                    sys.exit(f"{where}: '+' without a '-' before it")
                fault.edits.append((current_file, pending_old, unescape(line[2:])))
                pending_old = None
            else:
                sys.exit(f"{where}: cannot read '{line}'")
    for fault in faults:
        if not fault.test or not fault.edits:
            sys.exit(f"{path}: fault {fault.ident} needs a test: line and at least one -/+ pair")
    return faults


# ---- simple faults made from the code itself -------------------------------------------------

# Each operator: a pattern for one occurrence and what it becomes. Kept to changes that still
# compile almost always and change behaviour unless the code is redundant there.
OPERATORS = [
    ("<= to <", re.compile(r"(?<=[\w)\] ])<=(?=[ \w(])"), "<"),
    (">= to >", re.compile(r"(?<=[\w)\] ])>=(?=[ \w(])"), ">"),
    ("< to <=", re.compile(r"(?<=[\w)\]] )<(?= [\w(])"), "<="),
    ("> to >=", re.compile(r"(?<=[\w)\]] )>(?= [\w(])"), ">="),
    ("== to !=", re.compile(r"(?<= )==(?= )"), "!="),
    ("!= to ==", re.compile(r"(?<= )!=(?= )"), "=="),
    ("&& to ||", re.compile(r"(?<= )&&(?= )"), "||"),
    ("|| to &&", re.compile(r"(?<= )\|\|(?= )"), "&&"),
    ("constant + 1", re.compile(r"(?<![\w.'\"])([1-9]\d{0,4})(?![\w.'\"xX])"), None),
    ("true to false", re.compile(r"\btrue\b"), "false"),
    ("false to true", re.compile(r"\bfalse\b"), "true"),
]


def code_lines(text):
    """Line numbers (0-based) that hold code: no comments, preprocessor lines or string tables."""
    keep, in_block = [], False
    for n, line in enumerate(text.split("\n")):
        stripped = line.strip()
        if in_block:
            if "*/" in stripped:
                in_block = False
            continue
        if stripped.startswith("/*"):
            in_block = "*/" not in stripped
            continue
        if not stripped or stripped.startswith(("//", "#", "static_assert", "namespace", "}")):
            continue
        if '"' in stripped or "template" in stripped or "operator" in stripped:
            continue
        keep.append(n)
    return keep


def auto_faults(folder, test, count, seed):
    sites = []
    for dirpath, _, files in os.walk(os.path.join(ROOT, folder)):
        for name in sorted(files):
            if not name.endswith(".cpp") or name.endswith("_win.cpp"):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, ROOT)
            text = open(path, encoding="utf-8").read()
            lines = text.split("\n")
            for n in code_lines(text):
                line = lines[n].split("//")[0]
                for label, pattern, replacement in OPERATORS:
                    for m in pattern.finditer(line):
                        new = str(int(m.group(1)) + 1) if replacement is None else replacement
                        changed = line[:m.start()] + new + line[m.end():]
                        # The whole line is the text to find: it must be unique in its file.
                        if text.count(lines[n]) != 1:
                            continue
                        sites.append((rel, n + 1, label, lines[n], changed + lines[n][len(line):]))
    rng = random.Random(seed)
    rng.shuffle(sites)
    faults = []
    for rel, number, label, old, new in sites[:count]:
        fault = Fault(f"{os.path.basename(rel)}:{number}", label)
        fault.test = test
        fault.edits.append((rel, old, new))
        faults.append(fault)
    faults.sort(key=lambda f: f.ident)
    return faults


def write_list(faults, path):
    with open(path, "w", encoding="utf-8") as f:
        for fault in faults:
            f.write(f"== {fault.ident}: {fault.title}\ntest: {fault.test}\n")
            last = None
            for file, old, new in fault.edits:
                if file != last:
                    f.write(f"file: {file}\n")
                    last = file
                f.write(f"- {old.strip()}\n+ {new.strip()}\n")
            f.write("\n")


# ---- the scratch copy --------------------------------------------------------------------------

def run(cmd, cwd, log=None, timeout=None, env=None):
    out = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                         timeout=timeout, env=env, errors="replace")
    if log:
        with open(log, "a", encoding="utf-8") as f:
            f.write(f"$ {' '.join(cmd)}\n{out.stdout}\n")
    return out


def mirror(source, target):
    """Copies the tree's files whose content differs (the rest keep their times, so the build sees them as unchanged)
    and removes the ones the tree no longer has; build/, .git and .probe/ are left alone."""
    skip = {"build", ".git", ".probe"}
    seen = set()
    for dirpath, dirs, files in os.walk(source):
        rel = os.path.relpath(dirpath, source)
        if rel == ".":
            dirs[:] = [d for d in dirs if d not in skip]
        dirs[:] = [d for d in dirs if d != ".git"]
        os.makedirs(os.path.join(target, rel), exist_ok=True)
        for name in files:
            src, dst = os.path.join(dirpath, name), os.path.join(target, rel, name)
            seen.add(os.path.normpath(dst))
            try:
                if os.path.getsize(src) == os.path.getsize(dst) and filecmp.cmp(src, dst, shallow=False):
                    continue
            except FileNotFoundError:
                pass
            # A fresh time: the build must see a file put back after a planted fault as changed.
            shutil.copy(src, dst)
    for dirpath, dirs, files in os.walk(target):
        rel = os.path.relpath(dirpath, target)
        if rel == ".":
            dirs[:] = [d for d in dirs if d not in skip]
        for name in files:
            path = os.path.normpath(os.path.join(dirpath, name))
            if path not in seen:
                os.remove(path)


def prepare(scratch, jobs):
    os.makedirs(scratch, exist_ok=True)
    mirror(ROOT, scratch)
    corpus = os.path.join(os.path.dirname(ROOT), "shared", "corpus")
    env = dict(os.environ)
    env.setdefault("CCACHE_DIR", os.path.expanduser("~/.cache/vorlune-ccache"))
    env["CCACHE_BASEDIR"] = scratch
    env["CCACHE_NOHASHDIR"] = "1"
    out = run(["cmake", "--preset", "native", f"-DVL_CORPUS_DIR={corpus}"], scratch, env=env)
    if out.returncode != 0:
        sys.exit(f"configuring the scratch copy failed:\n{out.stdout[-3000:]}")
    return env


def build(scratch, test, jobs, env, log):
    out = run(["cmake", "--build", "build/native", "-j", str(jobs), "--target", f"test_{test}"], scratch,
              log=log, env=env)
    return out.returncode == 0


def run_tests(scratch, test, gtest_filter, timeout, log, shards=1, fail_fast=False):
    """Runs the test program, split into `shards` processes side by side (gtest's own sharding).
    Returns (passed, names of the failed tests)."""
    exe = os.path.join(scratch, "build", "native", "tests", test, f"test_{test}")
    cmd = [exe, "--gtest_brief=1"]
    if gtest_filter:
        cmd.append(f"--gtest_filter={gtest_filter}")
    if fail_fast:
        cmd.append("--gtest_fail_fast")
    procs = []
    for index in range(shards):
        env = dict(os.environ, GTEST_TOTAL_SHARDS=str(shards), GTEST_SHARD_INDEX=str(index))
        procs.append(subprocess.Popen(cmd, cwd=os.path.dirname(exe), env=env, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, text=True, errors="replace"))
    deadline = time.monotonic() + timeout
    outputs, codes = [], []
    for proc in procs:
        try:
            out, _ = proc.communicate(timeout=max(1.0, deadline - time.monotonic()))
            outputs.append(out)
            codes.append(proc.returncode)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, _ = proc.communicate()
            outputs.append(out)
            codes.append(None)
    with open(log, "a", encoding="utf-8") as f:
        f.write(f"$ {' '.join(cmd)} ({shards} shards)\n" + "\n".join(outputs) + "\n")
    text = "\n".join(outputs)
    failed = re.findall(r"^\[  FAILED  \] (\S+)", text, re.M)
    failed = [f for f in dict.fromkeys(failed) if "." in f]
    if None in codes:
        failed.append("timed out")
    elif any(codes) and not failed:
        failed = [f"exit {next(c for c in codes if c)}"]
    return all(c == 0 for c in codes), failed


def fixtures(scratch, test, log):
    # The folder's fixture scripts write the data its tests read, once.
    run(["ctest", "--test-dir", "build/native", "-R", f"^fixture_{test}_"], scratch, log=log)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("list", nargs="?", help="fault list to probe")
    p.add_argument("--only", nargs="*", help="probe only these ids")
    p.add_argument("--auto", metavar="FOLDER", help="make simple faults in FOLDER (e.g. src/player)")
    p.add_argument("--test", help="with --auto: the test folder whose program should notice")
    p.add_argument("--count", type=int, default=20, help="with --auto: how many faults")
    p.add_argument("--seed", type=int, default=1, help="with --auto: which ones")
    p.add_argument("--write", help="with --auto: where to write the list made")
    p.add_argument("--jobs", type=int, default=int(os.environ.get("VL_JOBS", "4")))
    p.add_argument("--timeout", type=int, default=900, help="seconds for one run of a test program")
    p.add_argument("--shards", type=int, default=int(os.environ.get("VL_JOBS", "4")),
                   help="test processes run side by side, each with its share of the tests")
    args = p.parse_args()

    if args.auto:
        if not args.test:
            sys.exit("--auto needs --test")
        faults = auto_faults(args.auto, args.test, args.count, args.seed)
        if args.write:
            write_list(faults, args.write)
            print(f"wrote {len(faults)} faults to {args.write}")
    elif args.list:
        faults = parse(args.list)
    else:
        sys.exit("give a fault list or --auto FOLDER")
    if args.only:
        faults = [f for f in faults if f.ident in args.only]

    # One scratch copy per tree, so that two clones probing at once do not share one.
    tag = hashlib.sha1(ROOT.encode()).hexdigest()[:8]
    scratch = os.environ.get("VL_PROBE_DIR", f"/tmp/vl-fault-probe-{tag}")
    log = os.path.join(scratch, ".probe", "log.txt")
    env = prepare(scratch, args.jobs)
    os.makedirs(os.path.dirname(log), exist_ok=True)
    open(log, "w").close()
    print(f"scratch copy: {scratch} (log: {log})")

    baseline_ok = {}
    counts = {"caught": 0, "missed": 0, "timed out": 0, "no build": 0, "stale": 0}
    for fault in faults:
        t = fault.test
        if t not in baseline_ok:
            ok = build(scratch, t, args.jobs, env, log)
            if ok:
                fixtures(scratch, t, log)
                ok, failed = run_tests(scratch, t, None, args.timeout, log, args.shards)
                if not ok:
                    print(f"baseline test_{t} fails before any fault: {' '.join(failed[:5])}")
            else:
                print(f"baseline test_{t} does not build")
            baseline_ok[t] = ok
        if not baseline_ok[t]:
            continue
        originals = {}
        verdict, detail = None, ""
        for file, old, new in fault.edits:
            path = os.path.join(scratch, file)
            text = originals.get(path) or open(path, encoding="utf-8").read()
            originals.setdefault(path, text)
            current = open(path, encoding="utf-8").read()
            if current.count(old) != 1:
                verdict, detail = "stale", f"{file}: text found {current.count(old)} times"
                break
            with open(path, "w", encoding="utf-8") as f:
                f.write(current.replace(old, new))
        started = time.monotonic()
        try:
            if verdict is None:
                if not build(scratch, t, args.jobs, env, log):
                    verdict = "no build"
                else:
                    ok, failed = run_tests(scratch, t, fault.filter, args.timeout, log, args.shards, True)
                    # A run cut off by the time limit with no failed test decides nothing: the
                    # fault may hang the program, or the machine may just be slow.
                    verdict = "missed" if ok else "timed out" if failed == ["timed out"] else "caught"
                    detail = ", ".join(failed[:3]) + (" ..." if len(failed) > 3 else "")
        finally:
            for path, text in originals.items():
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
        counts[verdict] += 1
        print(f"{verdict:8} {fault.ident}: {fault.title}  [{time.monotonic() - started:.0f} s]"
              + (f"\n         {detail}" if detail else ""), flush=True)
    print(", ".join(f"{n} {k}" for k, n in counts.items()))
    return 1 if counts["missed"] or counts["stale"] or counts["timed out"] else 0


if __name__ == "__main__":
    sys.exit(main())
