#!/usr/bin/env bash
# Builds every configuration (native, sanitizers, Windows under Wine, fuzz) and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/deps.sh

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vorlune-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Paths relative to the clone, and no build folder in the hash: a new clone in another folder
# finds what an earlier clone compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
jobs="${VL_JOBS:-$(nproc)}"
corpus="$(cd "$root/.." && pwd)/shared/corpus"
[ -d "$corpus" ] || { echo "missing ../shared/corpus beside the clone" >&2; exit 1; }

build() {  # preset
  cmake --preset "$1" -DVL_CORPUS_DIR="$corpus" >/dev/null && cmake --build "build/$1" -j "$jobs"
}

status=0
# Each configuration's build and test are timed apart ("==== NAME build: ok (N s)"), which
# scripts/ci-time.sh gathers into its table.
phase() {  # name phase command...
  local name="$1" what="$2"; shift 2
  local t0=$SECONDS rc=0
  "$@" || rc=$?
  if [ $rc -eq 0 ]; then echo "==== $name $what: ok ($((SECONDS - t0)) s)"
  else echo "==== $name $what: FAILED ($((SECONDS - t0)) s)"; fi
  return $rc
}
step() {  # name
  echo "==== $1"
  local t0=$SECONDS
  if phase "$1" build "build_$1" && phase "$1" test "test_$1"; then
    echo "==== $1: ok ($((SECONDS - t0)) s)"
  else
    echo "==== $1: FAILED ($((SECONDS - t0)) s)"; status=1
  fi
}
# Two test phases do not need the processors they are given: the Windows tests wait most of
# their time (for windows, timers and sound under Wine), and the fuzz targets run for a fixed time
# whatever share they get (niced). Each goes to the background when more configurations follow,
# which build and test meanwhile; their output follows at the end. Under that load the Windows
# tests must still pass: they wait for states, not for time.
background=()  # "pid name log start" of each phase in the background
step_in_background() {  # name
  echo "==== $1"
  local t0=$SECONDS log
  if phase "$1" build "build_$1"; then
    log="$(mktemp)"
    phase "$1" test "test_$1" >"$log" 2>&1 &
    background+=("$! $1 $log $t0")
    echo "==== $1 test: started, its output follows the other configurations'"
  else
    echo "==== $1: FAILED ($((SECONDS - t0)) s)"; status=1
  fi
}
finish_background() {
  local job pid name log t0 rc
  for job in "${background[@]}"; do
    read -r pid name log t0 <<<"$job"
    rc=0
    wait "$pid" || rc=$?
    cat "$log"; rm -f "$log"
    if [ $rc -eq 0 ]; then echo "==== $name: ok ($((SECONDS - t0)) s)"
    else echo "==== $name: FAILED ($((SECONDS - t0)) s)"; status=1; fi
  done
  background=()
}

build_native() { build native; }
test_native() { ctest --test-dir build/native -j "$jobs" -LE alone --output-on-failure; }
build_asan() { build asan; }
test_asan() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/asan -j "$jobs" --output-on-failure
}
# ThreadSanitizer over the folders whose tests start threads (the playback host and its devices,
# the automation command queue and pipe server, the catalog worker and Demozoo gate), the module
# browser's background import, and the shell's tests whose MIDI-input, WAV-export, automation
# render, catalog worker and background-import threads meet the UI thread.
build_tsan() {
  cmake --preset tsan -DVL_CORPUS_DIR="$corpus" >/dev/null &&
  cmake --build build/tsan -j "$jobs" --target test_devices test_automation test_app_threads test_browsers test_online test_freesound
}
test_tsan() {
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build/tsan -L 'devices|automation|online|freesound' -j "$jobs" --output-on-failure &&
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build/tsan -R '^(Import|RealImport|RealImportProtocol)\.' -j "$jobs" --output-on-failure &&
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    build/tsan/tests/app/test_app_threads --gtest_filter='LiveMidi*:ShellMidi*:WavExport*:AutomationRender*:AutomationHost*:DemoWorker*:CatalogRoutes*:ShellDocuments*'
}
build_windows() { build windows; }
test_windows() {
  export WINEPREFIX="$root/build/windows/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  # The end-to-end scripts copy one prefix made in this run instead of each making its own.
  export VL_WINE_TEMPLATE="$root/build/windows/wine-template"
  rm -rf "$VL_WINE_TEMPLATE" "$VL_WINE_TEMPLATE.lock"
  wineserver -k </dev/null >/dev/null 2>&1 || true  # a server left over from an earlier run
  # One wineserver kept alive for the whole run: each wine start then costs a fraction of a
  # second. Its output goes nowhere, so that no pipe of ours stays open behind it.
  xvfb-run -a bash -c '
    wineserver -p </dev/null >/dev/null 2>&1
    wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true  # creates the prefix on first use
    rc=0
    ctest --test-dir build/windows -j "$0" -LE alone --output-on-failure || rc=$?
    wineserver -k </dev/null >/dev/null 2>&1 || true
    exit $rc' "$jobs"
}
have_fuzz() { [ -n "$(ls fuzz/*.cpp 2>/dev/null)" ]; }
build_fuzz() { if have_fuzz; then build fuzz; else echo "no fuzz targets"; fi; }
# The targets run for a fixed time and take what processor time is left: the Windows tests and
# the configuration beside them come first, then the check that each source of the native and
# Windows builds' unity units compiles on its own (those changed since they last did: processor
# time the fuzz targets would otherwise take).
test_alone() {  # build
  [ -d "build/$1" ] || return 0
  ctest --test-dir "build/$1" -L alone --output-on-failure
}
test_fuzz() {
  local rc=0 alone_pid
  ( nice -n 5 bash -c "$(declare -f test_alone); test_alone native && test_alone windows" ) &
  alone_pid=$!
  if have_fuzz; then nice -n 10 ctest --test-dir build/fuzz -j "$jobs" --output-on-failure || rc=$?; fi
  wait "$alone_pid" || rc=1
  return $rc
}

# The Windows tests start once the Windows build is done and wait beside the fuzz build; the
# fuzz targets then run beside the ThreadSanitizer configuration, whose build and tests take
# the processors that the fixed-time runs would only spend on more inputs.
configs=(${VL_CONFIGS:-native asan windows fuzz tsan})
for i in "${!configs[@]}"; do
  config="${configs[$i]}"
  if { [ "$config" = windows ] || [ "$config" = fuzz ]; } && [ $((i + 1)) -lt ${#configs[@]} ]; then
    step_in_background "$config"
  else
    step "$config"
  fi
done
finish_background
if [ $status -eq 0 ]; then echo "All configurations built and passed."; else echo "Some configurations FAILED."; fi
exit $status
