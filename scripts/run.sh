#!/usr/bin/env bash
# Builds the Windows program and starts it (under Wine on Linux) from its own
# program folder, build/windows/program (VL_PROGRAM_DIR chooses another):
# the program, portable.mode and a songs folder, where songs go and which F9
# lists. The first run copies one sample song there. VL_JOBS limits the build's
# parallel jobs (default: every core). VL_RUN_EXE names a program already built
# to start instead (the end-to-end tests start it this way): no package check,
# no build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
exe="${VL_RUN_EXE:-}"
if [ -z "$exe" ]; then
  bash scripts/deps.sh
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vorlune-ccache}"
  jobs="${VL_JOBS:-$(nproc)}"
  cmake --preset windows >/dev/null
  cmake --build build/windows -j "$jobs" --target vorlune-tracker
  exe="$root/build/windows/src/app/vorlune-tracker.exe"
fi
prog="${VL_PROGRAM_DIR:-$root/build/windows/program}"
bash scripts/program-folder.sh "$prog" "$exe" "$(cd "$root/.." && pwd)/shared/corpus" >/dev/null
echo "Program folder: $prog (songs go in $prog/songs)"
# The program keeps its configuration files beside itself (portable.mode).
cd "$prog"
# Wine plays through the session's sound server. On a machine where none
# answers (no desktop session started one) Wine finds no audio device and
# every play fails, so one is started for this user's session; it stays for
# the session. Without a sound card it plays into a null sink: nothing is
# heard, but playing, the position and the meters work.
sound_server() {
  command -v pactl >/dev/null && command -v pulseaudio >/dev/null || return 0
  pactl info >/dev/null 2>&1 && return 0
  if pulseaudio --start --exit-idle-time=-1 >/dev/null 2>&1 && pactl info >/dev/null 2>&1; then
    if [ "$(pactl get-default-sink 2>/dev/null)" = auto_null ]; then
      echo "Sound: no sound server was running; started PulseAudio for this session (no sound card: a silent null sink)."
    else
      echo "Sound: no sound server was running; started PulseAudio for this session."
    fi
  else
    echo "Sound: no sound server answers and PulseAudio did not start; playing will be unavailable." >&2
  fi
}
if [ "$(uname -s)" = Linux ]; then
  sound_server
  export WINEPREFIX="${WINEPREFIX:-$root/build/windows/wineprefix}" WINEDEBUG=-all
  if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a wine "$prog/vorlune-tracker.exe" "$@"; fi
  exec wine "$prog/vorlune-tracker.exe" "$@"
fi
exec "$prog/vorlune-tracker.exe" "$@"
