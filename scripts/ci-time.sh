#!/usr/bin/env bash
# Times the whole test command as CI meets it: a fresh clone of this checkout's HEAD, with
# ../shared beside it, on the cores this script is given (e.g. `taskset -c 0,1 scripts/ci-time.sh`),
# with an empty compiler cache unless --warm is given (then the usual cache is used). Prints each
# configuration's build and test time; the full log stays in the work folder it names.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
warm=0
keep=0
for arg in "$@"; do
  case "$arg" in
    --warm) warm=1 ;;
    --keep) keep=1 ;;
    *) echo "usage: $0 [--warm] [--keep]" >&2; exit 2 ;;
  esac
done
work="$(mktemp -d "${TMPDIR:-/tmp}/vl-ci-time.XXXXXX")"
git clone -q "$root" "$work/main"
ln -s "$(cd "$root/../shared" && pwd)" "$work/shared"
if [ $warm -eq 1 ]; then
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vorlune-ccache}"
else
  export CCACHE_DIR="$work/ccache"
fi
log="$work/run.log"
echo "clone of $(git -C "$root" rev-parse --short HEAD) in $work, $(nproc) cores," \
  "$([ $warm -eq 1 ] && echo "warm cache $CCACHE_DIR" || echo "empty cache")"
t0=$SECONDS
rc=0
(cd "$work/main" && bash .ci/run) >"$log" 2>&1 || rc=$?
total=$((SECONDS - t0))
python3 - "$log" "$total" "$rc" <<'PY'
import re, sys
log, total, rc = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rows = {}
overlapped = []
for line in open(log, errors="replace"):
    if re.match(r"==== (\w+) test: started", line):
        overlapped.append(line.split()[1])
    m = re.match(r"==== (\w+) (build|test): (ok|FAILED) \((\d+) s\)", line)
    if m:
        rows.setdefault(m[1], {})[m[2]] = (int(m[4]), m[3])
print(f"{'configuration':<14}{'build s':>9}{'test s':>9}{'total s':>9}")
for name, r in rows.items():
    b, t = r.get("build", (0, "-")), r.get("test", (0, "-"))
    flag = "" if b[1] == "ok" and t[1] in ("ok", "-") and "test" in r else "  FAILED"
    print(f"{name:<14}{b[0]:>9}{t[0]:>9}{b[0] + t[0]:>9}{flag}")
for name in overlapped:
    print(f"({name}'s tests ran while the next configuration built and tested: the rows overlap)")
print(f"{'whole command':<14}{'':>9}{'':>9}{total:>9}  ({total // 60} min {total % 60} s), exit {rc}")
PY
echo "log: $log"
if [ $rc -eq 0 ] && [ $keep -eq 0 ]; then
  # The builds are large; keep only the log of a passing run.
  find "$work" -mindepth 1 -maxdepth 1 ! -name run.log -exec rm -rf {} +
fi
exit $rc
