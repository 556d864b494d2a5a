#!/usr/bin/env bash
# Builds the Windows program and starts it (under Wine on Linux) from its own
# program folder, build/windows/program (VL_PROGRAM_DIR chooses another):
# the program, portable.mode and a songs folder, where songs go and which F9
# lists. The first run copies one sample song there. VL_JOBS limits the build's
# parallel jobs (default: every core).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vorlune-ccache}"
jobs="${VL_JOBS:-$(nproc)}"
cmake --preset windows >/dev/null
cmake --build build/windows -j "$jobs" --target vorlune-tracker
exe="$root/build/windows/src/app/vorlune-tracker.exe"
prog="${VL_PROGRAM_DIR:-$root/build/windows/program}"
bash scripts/program-folder.sh "$prog" "$exe" "$(cd "$root/.." && pwd)/shared/corpus" >/dev/null
echo "Program folder: $prog (songs go in $prog/songs)"
# The program keeps its configuration files beside itself (portable.mode).
cd "$prog"
if [ "$(uname -s)" = Linux ]; then
  export WINEPREFIX="${WINEPREFIX:-$root/build/windows/wineprefix}" WINEDEBUG=-all
  if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a wine "$prog/vorlune-tracker.exe" "$@"; fi
  exec wine "$prog/vorlune-tracker.exe" "$@"
fi
exec "$prog/vorlune-tracker.exe" "$@"
