#!/usr/bin/env bash
# Runs the real program under a virtual display with the automated-run variables and
# checks what it wrote. usage: run_smoke.sh PROGRAM SOURCE_DIR
set -euo pipefail
program=$1
here=$2/tests/smoke
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Mesa and D-Bus keep memory until exit; leak checks stay on for the headless tests.
export ASAN_OPTIONS=detect_leaks=0
export SDL_AUDIODRIVER=dummy
export QUILLMERE_DATA="$work/data"

run() {  # run NAME VAR=VALUE...
  local name=$1; shift
  rm -f smoke-screenshot.png
  echo "== $name"
  env -u QUILLMERE_SMOKE -u QUILLMERE_SCREENSHOT -u QUILLMERE_FRAMES "$@" \
    timeout 600 xvfb-run -a -s "-screen 0 1280x720x24" "$program"
}

fail() { echo "FAILED: $*"; exit 1; }

run "title page, screenshot at frame 5" QUILLMERE_SCREENSHOT=5 QUILLMERE_FRAMES=10
[ -f smoke-screenshot.png ] || fail "no screenshot written"
python3 "$here/pngcheck.py" smoke-screenshot.png --size 1280 720 --not-flat
files=$(find "$QUILLMERE_DATA" -type f | wc -l)
[ "$files" -eq 0 ] || fail "an automated run wrote $files files into the data folder"

run "test world from the player's eye" QUILLMERE_TEST_WORLD=1 QUILLMERE_SCREENSHOT=3 QUILLMERE_FRAMES=4
[ -f smoke-screenshot.png ] || fail "no screenshot of the test world"
python3 "$here/pngcheck.py" smoke-screenshot.png --size 1280 720 --not-flat --bluish 640 4

run "one frame" QUILLMERE_SMOKE= QUILLMERE_FRAMES=0
[ ! -f smoke-screenshot.png ] || fail "a screenshot was written without being asked for"

run "negative screenshot frame" QUILLMERE_SMOKE=1 QUILLMERE_FRAMES=3 QUILLMERE_SCREENSHOT=-3
[ ! -f smoke-screenshot.png ] || fail "a screenshot value of -3 took a screenshot"

run "screenshot with plus sign" QUILLMERE_SMOKE=1 QUILLMERE_FRAMES=3 QUILLMERE_SCREENSHOT=+7
[ -f smoke-screenshot.png ] || fail "a screenshot value of +7 took no screenshot"

echo "smoke runs passed"
