#!/usr/bin/env bash
# ./run.sh IN OUT called from another folder: both paths are the caller's, the frame the default.
#   host/tests/run_sh_end_to_end.sh   (test.sh runs it after the Windows tests: run.sh stops
#   the Wine prefix's server when it ends)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/../.."
source "$here/end_to_end.sh"
mkdir caller
cd caller
"$IM/convert" -size 60x50 -seed 5 plasma:fractal -depth 8 PNG24:photo.png
"$root/run.sh" photo.png framed/photo.png >log.txt 2>&1 || { cat log.txt; echo "FAIL: run.sh failed" >&2; exit 1; }
[ -f framed/photo.png ] || { echo "FAIL: run.sh did not write framed/photo.png beside the caller" >&2; exit 1; }
draw_reference_frame photo.png 60 50 16 16 2 "rgb(0,0,0)" PNG24:want.png
same_pixels framed/photo.png want.png ||
  { echo "FAIL: framed/photo.png is not photo.png with the default frame" >&2; exit 1; }
echo "run.sh end to end: relative paths from another folder work"
