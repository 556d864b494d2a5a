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
VL_SKIN_DUMP="$dump" VL_SKIN_HOLD_MS=3000 "$build/wine-run.sh" "$build/tests/ui/test_ui.exe" \
  --gtest_filter=SkinWindow.WindowShowsExactlyTheSkinBuffer >"$out/log" 2>&1 &
pid=$!
i=0
while [ ! -f "$out/buffer.ppm.ready" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
[ -f "$out/buffer.ppm.ready" ] || { echo "the test program wrote no buffer"; cat "$out/log"; exit 1; }
sleep 0.3
id=$(xdotool search --name '^vl-skin-shot$' | head -n 1)
import -window "$id" "$out/shot.ppm"
wait $pid || { echo "the test program failed"; cat "$out/log"; exit 1; }
diff=$(compare -metric AE "$out/shot.ppm" "$out/buffer.ppm" null: 2>&1 || true)
echo "screenshot $(identify -format '%wx%h' "$out/shot.ppm"), differing pixels: $diff"
[ "$diff" = 0 ] && rm -rf "$out"
