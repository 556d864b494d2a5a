#!/usr/bin/env bash
# Builds the Windows program and starts it (under Wine on Linux).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vorlune-ccache}"
cmake --preset windows >/dev/null
cmake --build build/windows -j "$(nproc)" --target vorlune-tracker
exe="$root/build/windows/src/app/vorlune-tracker.exe"
# The program keeps its configuration files in the folder it starts in: its own.
cd "$(dirname "$exe")"
if [ "$(uname -s)" = Linux ]; then
  export WINEPREFIX="${WINEPREFIX:-$root/build/windows/wineprefix}" WINEDEBUG=-all
  if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a wine "$exe" "$@"; fi
  exec wine "$exe" "$@"
fi
exec "$exe" "$@"
