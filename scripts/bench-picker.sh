#!/usr/bin/env bash
# The colour picker's full repaint under Wine, at the template's size and with every control four
# times as wide and as high, against the floor of one BitBlt per line of the same images; on a
# screen of each depth in BENCH_DEPTHS (default "24 16": packed whole, and dithered). REPAINTS
# (default 30) of each, alternating; the medians are printed with the repaint's parts.
#   scripts/bench-picker.sh [REPAINTS]
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
repaints="${1:-30}"

scripts/install-deps.sh
echo "== building the picker benchmark"
cmake --preset windows >/dev/null
cmake --build --preset windows --target picker_repaint_bench >/dev/null

# A display and a Wine prefix of its own for each depth: stopping them stops nobody else's.
source scripts/xvfb.sh
prefixes=()
cleanup() {
  for prefix in "${prefixes[@]}"; do WAKUSEN_WINEPREFIX="$prefix" "$root/scripts/wine-down.sh"; done
  stop_xvfbs
}
trap cleanup EXIT

echo "$(nproc) cores (nproc)"
for depth in ${BENCH_DEPTHS:-24 16}; do
  start_xvfb "$depth" >/dev/null
  export WAKUSEN_WINEPREFIX="$root/build/wineprefix-bench$depth"
  prefixes+=("$WAKUSEN_WINEPREFIX")
  scripts/wine-up.sh
  scripts/wine-run.sh build/windows/bin/picker_repaint_bench.exe "$repaints"
done
