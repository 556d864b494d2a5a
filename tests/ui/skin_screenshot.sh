#!/bin/sh
# Screenshot check of the skin under Wine: the test program paints a test
# canvas into a window and writes the skin's buffer; an ImageMagick screenshot
# of that window must equal the buffer pixel for pixel.
# Usage (from the source tree, after building test_ui for Windows):
#   xvfb-run -a sh tests/ui/skin_screenshot.sh [build/windows]
set -eu
build=${1:-build/windows}
out=$(mktemp -d)
dump="Z:$(printf '%s' "$out/buffer.ppm" | tr / '\\')"
VL_SKIN_DUMP="$dump" VL_SKIN_HOLD_MS=60000 "$build/wine-run.sh" "$build/tests/ui/test_ui.exe" \
  --gtest_filter=SkinWindow.WindowShowsExactlyTheSkinBuffer >"$out/log" 2>&1 &
pid=$!
i=0
while [ ! -f "$out/buffer.ppm.ready" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
[ -f "$out/buffer.ppm.ready" ] || { echo "the test program wrote no buffer"; cat "$out/log"; exit 1; }
# The window shows the buffer a moment after it was written: screenshots until
# one is the buffer, for 30 s at most; then the program may close the window.
i=0
while :; do
  id=$(xdotool search --name '^vl-skin-shot$' | head -n 1)
  [ -n "$id" ] && import -window "$id" "$out/shot.ppm" 2>/dev/null &&
    diff=$(compare -metric AE "$out/shot.ppm" "$out/buffer.ppm" null: 2>&1 || true) || diff="no screenshot"
  [ "$diff" = 0 ] || [ $i -ge 300 ] && break
  sleep 0.1; i=$((i + 1))
done
touch "$out/buffer.ppm.shot"
wait $pid || { echo "the test program failed"; cat "$out/log"; exit 1; }
echo "screenshot $(identify -format '%wx%h' "$out/shot.ppm"), differing pixels: $diff"
[ "$diff" = 0 ] && rm -rf "$out"
