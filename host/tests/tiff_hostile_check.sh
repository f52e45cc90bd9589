#!/usr/bin/env bash
# Hostile TIFFs held to their bounds of processor time and memory through the native reader: a
# bomb by claimed size refused, page chains that loop (each page read once, the loop said) or are
# cut short (the pages before the cut), and 3000 pages sharing one 40 KB profile read within
# 100 MB, which a copy of it a page (120 MB) would pass. The files and the measure are
# hostile_files.py's, which the Wine table uses too.
#   tiff_hostile_check.sh TIFF_TOOL      (HOSTILE_SHOW=1 prints every row's figures)
set -euo pipefail
export LC_ALL=C
tool="$(realpath "$1")"
helpers="$(cd "$(dirname "$0")" && pwd)"
suite="$("$helpers/../../scripts/test-suites.sh")/tiff-images"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

PYTHONPATH="$helpers" python3 - <<'PY'
from hostile_files import SHARED_PROFILE, tiff
open('bomb.tif', 'wb').write(tiff(1, w=60000, h=60000, pixels=b'\x80' * 64)[0])
open('shared.tif', 'wb').write(tiff(3000, shared=SHARED_PROFILE)[0])
three, offsets = tiff(3, pixels=b'\x10')
open('cut.tif', 'wb').write(three[:offsets[2] + 20])
PY
# bound SECONDS MB NAME WANT ARGS...: what the tool says, the processor time it took (user and
# system: a loaded machine stretches the clock's time, hardly this) and its peak memory
bound() {
  local seconds=$1 mb=$2 name=$3 want=$4
  shift 4
  local peak_kb cpu_ms said
  read -r _ peak_kb cpu_ms said < <(python3 "$helpers/hostile_files.py" run "$tool" "$@")
  [ -n "${HOSTILE_SHOW:-}" ] && echo "$name: $((peak_kb / 1024)) MB, $cpu_ms ms; $said"
  [[ "$said" == $want* ]] || fail "$name: '$said', not '$want'"
  [ "$cpu_ms" -le $((seconds * 1000)) ] || fail "$name: $cpu_ms ms of the processor"
  [ "$((peak_kb / 1024))" -le "$mb" ] || fail "$name: $((peak_kb / 1024)) MB"
}
# ASan holds freed memory back for a while; a small quarantine keeps the peak what the code takes.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=1"
bound 2 100 "bomb" "refused beyond-file" read bomb.tif
bound 2 100 "loop to itself" "loops back to page 1" read "$suite/test_ifd_loop_to_self.tif"
bound 2 100 "loop to the first" "loops back to page 1" read "$suite/test_ifd_loop_to_first.tif"
bound 2 100 "cut short" "loss pages: page 3 and any after it" read cut.tif
bound 10 100 "3000 pages sharing a profile" "pages 3000" read shared.tif

[ "$failures" -eq 0 ] && echo "tiff hostile: all checks passed"
exit "$failures"
