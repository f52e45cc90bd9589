#!/usr/bin/env bash
# ./run.sh IN OUT called from another folder: both paths are the caller's, the frame the default.
#   host/tests/run_sh_end_to_end.sh   (test.sh runs it after the Windows tests: run.sh stops
#   the Wine prefix's server when it ends)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/../.."
source "$root/scripts/reference-frame.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/caller"
cd "$work/caller"
/usr/bin/convert -size 60x50 -seed 5 plasma:fractal -depth 8 PNG24:photo.png
"$root/run.sh" photo.png framed/photo.png >log.txt 2>&1 || { cat log.txt; echo "FAIL: run.sh failed" >&2; exit 1; }
[ -f framed/photo.png ] || { echo "FAIL: run.sh did not write framed/photo.png beside the caller" >&2; exit 1; }
draw_reference_frame photo.png 60 50 16 16 2 "rgb(0,0,0)" PNG24:want.png
[ "$(LC_ALL=C /usr/bin/compare -metric AE framed/photo.png want.png null: 2>&1)" = "0" ] ||
  { echo "FAIL: framed/photo.png is not photo.png with the default frame" >&2; exit 1; }
echo "run.sh end to end: relative paths from another folder work"
