#!/usr/bin/env bash
# Lays out the folder the program runs from, as a user's copy would be:
#   FOLDER/vorlune-tracker.exe   the program (replaced by the new build each time)
#   FOLDER/portable.mode         settings files stay beside the program
#   FOLDER/songs/                the folder F9 lists first and F10 saves into
#   FOLDER/samples/              the folder the sample and instrument browsers
#                                open first (without it they open on FOLDER)
# On the first run (no songs folder yet) one sample song from the corpus is
# copied into songs/, writable, so that there is something to load at once.
# Usage: program-folder.sh FOLDER PROGRAM.EXE [CORPUS]
set -euo pipefail
folder="$1" exe="$2" corpus="${3:-}"
sample_from="modules/xm/bomberclone-data__mario_is_a_weenie.xm"
sample_name="mario_is_a_weenie.xm"
mkdir -p "$folder"
first_run=0
[ -d "$folder/songs" ] || first_run=1
mkdir -p "$folder/songs" "$folder/samples"
cp -f "$exe" "$folder/vorlune-tracker.exe"
[ -e "$folder/portable.mode" ] || : >"$folder/portable.mode"
if [ "$first_run" = 1 ]; then
  if [ -n "$corpus" ] && [ -f "$corpus/$sample_from" ]; then
    cp "$corpus/$sample_from" "$folder/songs/$sample_name"
    chmod u+w "$folder/songs/$sample_name"  # the corpus is read-only; the user's copy is not
  else
    echo "no sample song: $corpus/$sample_from is missing" >&2
  fi
fi
echo "$folder"
