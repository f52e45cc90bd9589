#!/usr/bin/env bash
# wakusen-host apply on real image files, checked against ImageMagick drawing the same frame.
set -euo pipefail
host="$1"
here="$(cd "$(dirname "$0")" && pwd)"
run() { "$here/../../scripts/wine-run.sh" "$host" "$@"; }
IM=/usr/bin
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A noisy picture, so that every untouched pixel is checked too.
"$IM/convert" -size 50x40 -seed 7 plasma:fractal -depth 8 PNG24:in.png
mkdir data

# frame X Y T R G B: the four filled rectangles of the expected border.
expect() {
  local x=$1 y=$2 t=$3 w=50 h=40 colour="rgb($4,$5,$6)"
  "$IM/convert" in.png -fill "$colour" -stroke none +antialias \
    -draw "rectangle $x,$y $((w - x - 1)),$((y + t - 1))" \
    -draw "rectangle $x,$((h - y - t)) $((w - x - 1)),$((h - y - 1))" \
    -draw "rectangle $x,$y $((x + t - 1)),$((h - y - 1))" \
    -draw "rectangle $((w - x - t)),$y $((w - x - 1)),$((h - y - 1))" PNG24:"$7"
}
same() { [ "$("$IM/compare" -metric AE "$1" "$2" null: 2>&1)" = "0" ]; }

# No settings file: the defaults (black, 16 and 16, thickness 2), and no file is created.
run apply in.png out.png --data-folder data || fail "apply with defaults"
expect 16 16 2 0 0 0 want.png
same out.png want.png || fail "default frame differs from the expected one"
[ -z "$(ls data)" ] || fail "applying created a file in the data folder"

# A saved record: white, insets 8 and 4, thickness 3; the folder given without its separator.
printf '\xff\0\0\0\xff\0\0\0\xff\0\0\0\x08\0\0\0\x04\0\0\0\x03\0\0\0' > data/vk_sarno.dat
run apply in.png out.bmp --data-folder data || fail "apply with a settings file"
expect 8 4 3 255 255 255 want.png
same out.bmp want.png || fail "frame from the settings file differs"

# Failures: one message, a non-zero exit, and no output file.
check_failure() {
  local name="$1"; shift
  rm -f out-fail.*
  if run "$@" 2>err.txt; then fail "$name: exit code 0"; fi
  [ "$(wc -l < err.txt)" -ge 1 ] && grep -q '^wakusen-host: ' err.txt || fail "$name: no message on stderr"
  [ -z "$(ls out-fail.* 2>/dev/null)" ] || fail "$name: an output file was left behind"
}
echo "not an image" > text.png
check_failure "missing input" apply missing.png out-fail.png --data-folder data
check_failure "unreadable input" apply text.png out-fail.png --data-folder data
check_failure "unknown output format" apply in.png out-fail.xyz --data-folder data
check_failure "missing data folder" apply in.png out-fail.png --data-folder nowhere
check_failure "output folder missing" apply in.png nowhere/out-fail.png --data-folder data
check_failure "plug-in missing" --plugin missing.dll apply in.png out-fail.png --data-folder data
cp in.png not-a-plugin.dll
check_failure "not a plug-in" --plugin not-a-plugin.dll apply in.png out-fail.png

title="$(run title)"
[ "$title" = "枠線 1 10" ] || fail "title printed as '$title'"

[ "$failures" -eq 0 ] && echo "apply end to end: all checks passed"
exit "$failures"
