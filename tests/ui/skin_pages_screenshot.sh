#!/bin/sh
# Screenshot check of the skin's page layers under Wine: the test program shows
# each scene (the Info page in every view, an envelope page, the sample page,
# the NFO viewer and the start-up logo) in a window and writes the skin's
# buffer; an ImageMagick screenshot of every window must equal its buffer.
# Usage (from the source tree, after building test_ui for Windows):
#   xvfb-run -a sh tests/ui/skin_pages_screenshot.sh [build/windows]
set -eu
build=${1:-build/windows}
out=$(mktemp -d)
dir="Z:$(printf '%s' "$out" | tr / '\\')"
VL_SKIN_PAGES_DUMP="$dir" "$build/wine-run.sh" "$build/tests/ui/test_ui.exe" \
  --gtest_filter=SkinPagesWindow.EveryPageShowsExactlyTheSkinBuffer >"$out/log" 2>&1 &
pid=$!
failed=0
for scene in info0 info1 info2 info3 info4 info5 envelope sample nfo logo; do
  i=0
  while [ ! -f "$out/$scene.ready" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
  [ -f "$out/$scene.ready" ] || { echo "the test program wrote no buffer for $scene"; cat "$out/log"; exit 1; }
  # The window shows the buffer a moment after it was written: screenshots
  # until one is the buffer, for 30 s at most.
  i=0
  while :; do
    id=$(xdotool search --name '^vl-skin-pages-shot$' | head -n 1)
    [ -n "$id" ] && import -window "$id" "$out/$scene.shot.ppm" 2>/dev/null &&
      diff=$(compare -metric AE "$out/$scene.shot.ppm" "$out/$scene.ppm" null: 2>&1 || true) || diff="no screenshot"
    [ "$diff" = 0 ] || [ $i -ge 300 ] && break
    sleep 0.1; i=$((i + 1))
  done
  echo "$scene: screenshot $(identify -format '%wx%h' "$out/$scene.shot.ppm"), differing pixels: $diff"
  [ "$diff" = 0 ] || failed=1
  touch "$out/$scene.shot"
done
wait $pid || { echo "the test program failed"; cat "$out/log"; exit 1; }
[ $failed = 0 ] && rm -rf "$out"
exit $failed
