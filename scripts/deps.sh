#!/usr/bin/env bash
# Installs, on a Debian machine, whatever the builds and tests need that is not there yet.
set -euo pipefail
packages=(
  cmake ninja-build g++ ccache pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-dev lld
  g++-mingw-w64-x86-64-posix wine wine64 xvfb xauth
  python3 python3-numpy python3-scipy python3-mido
  sox libsox-fmt-all zip unzip strace openssl
  console-setup-linux xdotool xclip imagemagick ffmpeg x11-utils
  pulseaudio pulseaudio-utils libasound2-plugins
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
