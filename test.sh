#!/usr/bin/env bash
# Installs what is missing, builds both presets and runs every test; non-zero on any failure.
#   FUZZ_SECONDS=N  how long each fuzz target runs (default 20).
set -euo pipefail
cd "$(dirname "$0")"
root="$PWD"

echo "== installing what is missing"
scripts/install-deps.sh

source scripts/xvfb.sh
cleanup() {
  scripts/wine-down.sh
  WAKUSEN_WINEPREFIX="$root/build/wineprefix16" scripts/wine-down.sh
  stop_xvfbs
}
trap cleanup EXIT

echo "== native: portable code with ASan and UBSan"
cmake --preset native
cmake --build --preset native
ctest --preset native

echo "== native: fuzzing each target for ${FUZZ_SECONDS:-20} s"
scripts/fuzz.sh "${FUZZ_SECONDS:-20}"

echo "== displays: the checks that refuse a display of another depth"
scripts/xvfb-test.sh

echo "== windows: wakusen.dll, wakusen-host.exe and the tests under Wine"
if [ -n "${DISPLAY:-}" ]; then check_display_depth "$DISPLAY" 24; else start_xvfb 24; fi
scripts/wine-up.sh
cmake --preset windows
cmake --build --preset windows
# Wine's X11 driver ends a process on a rare X race (BadWindow while a window closes); a real
# failure fails all three tries.
# The screen tests check that the screen has the depth this pass asked for.
WAKUSEN_SCREEN_DEPTH=24 ctest --preset windows --repeat until-pass:3

# run.sh stops the prefix's wineserver when it ends: after the tests that share it.
echo "== run.sh from another folder, with paths relative to it"
host/tests/run_sh_end_to_end.sh

echo "== windows: the screen tests again on a 16-bit display"
start_xvfb 16
export WAKUSEN_WINEPREFIX="$root/build/wineprefix16"
scripts/wine-up.sh
WAKUSEN_SCREEN_DEPTH=16 ctest --preset windows -L screen --no-tests=ignore --repeat until-pass:3

# Built from HEAD, as a release is. Folders of different names: an embedded path would show.
echo "== release: built twice in two folders, the same bytes; the zip checked"
first=build/release-test/first second=build/release-test/second-folder
./release.sh "$first" "$first/dist"
./release.sh "$second" "$second/dist"
cmp "$first/build/bin/wakusen.dll" "$second/build/bin/wakusen.dll"
cmp "$first"/dist/wakusen-*-x64.zip "$second"/dist/wakusen-*-x64.zip
scripts/check-release.sh "$first"/dist/wakusen-*-x64.zip

echo "== all tests passed"
