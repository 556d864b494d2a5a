#!/usr/bin/env bash
# Builds every configuration (native, sanitizers, Windows under Wine, fuzz) and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/deps.sh

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vorlune-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
jobs="${VL_JOBS:-$(nproc)}"
corpus="$(cd "$root/.." && pwd)/shared/corpus"
[ -d "$corpus" ] || { echo "missing ../shared/corpus beside the clone" >&2; exit 1; }

build() {  # preset
  cmake --preset "$1" -DVL_CORPUS_DIR="$corpus" >/dev/null
  cmake --build "build/$1" -j "$jobs"
}

status=0
step() {  # name command...
  local name="$1"; shift
  echo "==== $name"
  local t0=$SECONDS
  if "$@"; then echo "==== $name: ok ($((SECONDS - t0)) s)"; else echo "==== $name: FAILED ($((SECONDS - t0)) s)"; status=1; fi
}

native() { build native && ctest --test-dir build/native -j "$jobs" --output-on-failure; }
asan() {
  build asan &&
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/asan -j "$jobs" --output-on-failure
}
# ThreadSanitizer over the folders whose tests start threads (the playback host and its devices),
# and the shell's tests whose MIDI-input and WAV-export threads meet the UI thread.
tsan() {
  cmake --preset tsan -DVL_CORPUS_DIR="$corpus" >/dev/null &&
  cmake --build build/tsan -j "$jobs" --target test_devices test_app &&
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build/tsan -L devices -j "$jobs" --output-on-failure &&
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    build/tsan/tests/app/test_app --gtest_filter='LiveMidi*:ShellMidi*:WavExport*'
}
windows() {
  build windows || return 1
  export WINEPREFIX="$root/build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  wineserver -k </dev/null >/dev/null 2>&1 || true  # a server left over from an earlier run
  # One wineserver kept alive for the whole run: each wine start then costs a fraction of a
  # second. Its output goes nowhere, so that no pipe of ours stays open behind it.
  xvfb-run -a bash -c '
    wineserver -p </dev/null >/dev/null 2>&1
    wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true  # creates the prefix on first use
    rc=0
    ctest --test-dir build/windows -j "$0" --output-on-failure || rc=$?
    wineserver -k </dev/null >/dev/null 2>&1 || true
    exit $rc' "$jobs"
}
fuzz() {
  [ -n "$(ls fuzz/*.cpp 2>/dev/null)" ] || { echo "no fuzz targets"; return 0; }
  build fuzz && ctest --test-dir build/fuzz -j "$jobs" --output-on-failure
}

step native native
step asan asan
step tsan tsan
step windows windows
step fuzz fuzz
if [ $status -eq 0 ]; then echo "All configurations built and passed."; else echo "Some configurations FAILED."; fi
exit $status
