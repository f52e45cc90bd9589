#!/usr/bin/env bash
# Installs what is missing, builds the plug-in and applies it with the current settings (the file
# vk_sarno.dat in this folder, or the defaults) to the sample image.
#   ./run.sh            -> out/bordered.png from the sample
#   ./run.sh IN OUT     -> OUT from IN; both relative to the folder run.sh is called from
set -euo pipefail
# The paths as the caller meant them, before the script moves into the repository.
in="$(realpath -m -- "${1:-$(dirname "$0")/host/sample.png}")"
out="$(realpath -m -- "${2:-$(dirname "$0")/out/bordered.png}")"
cd "$(dirname "$0")"

echo "== installing what is missing"
scripts/install-deps.sh

source scripts/xvfb.sh
trap 'scripts/wine-down.sh; stop_xvfbs' EXIT
[ -n "${DISPLAY:-}" ] || start_xvfb 24
scripts/wine-up.sh

echo "== building wakusen.dll and wakusen-host.exe"
cmake --preset windows >/dev/null
cmake --build --preset windows --target wakusen wakusen-host

echo "== applying the filter: $in -> $out"
mkdir -p "$(dirname "$out")"
scripts/wine-run.sh build/windows/bin/wakusen-host.exe apply "$in" "$out"
echo "== wrote $out"
