#!/usr/bin/env bash
# wakusen-host apply on real image files, checked against ImageMagick drawing the same frame.
set -euo pipefail
host="$1"
here="$(cd "$(dirname "$0")" && pwd)"
run() { "$here/../../scripts/wine-run.sh" "$host" "$@"; }
source "$here/end_to_end.sh"

# A noisy picture, so that every untouched pixel is checked too.
# Stripped: PNG -> BMP below has no chunk to lose.
"$IM/convert" -size 50x40 -seed 7 plasma:fractal -depth 8 -strip PNG24:in.png
mkdir data

# expect IN X Y T R G B OUT: IN with the four filled rectangles of the expected border.
expect() {
  local in=$1; shift
  local x=$1 y=$2 t=$3 w h colour="rgb($4,$5,$6)"
  read -r w h <<<"$(LC_ALL=C "$IM/identify" -format "%w %h" "$in")"
  draw_reference_frame "$in" "$w" "$h" "$x" "$y" "$t" "$colour" PNG24:"$7"
}

# No settings file: the defaults (black, 16 and 16, thickness 2), and no file is created.
run apply in.png out.png --data-folder data || fail "apply with defaults"
expect in.png 16 16 2 0 0 0 want.png
same_pixels out.png want.png || fail "default frame differs from the expected one"
[ -z "$(ls data)" ] || fail "applying created a file in the data folder"

# A saved record: white, insets 8 and 4, thickness 3; the folder given without its separator.
printf '\xff\0\0\0\xff\0\0\0\xff\0\0\0\x08\0\0\0\x04\0\0\0\x03\0\0\0' > data/vk_sarno.dat
run apply in.png out.bmp --data-folder data || fail "apply with a settings file"
expect in.png 8 4 3 255 255 255 want.png
same_pixels out.bmp want.png || fail "frame from the settings file differs"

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

# Batch: each input into the folder under its own name, one progress line each; a damaged image
# fails the run but the others are still written, and a file that is no image is skipped. The
# pattern reaches wakusen-host unexpanded, as from cmd.exe. Different sizes and a grey palette
# image: each file is read and framed on its own.
mkdir batch framed
cp in.png batch/wide.png
"$IM/convert" -size 30x60 -seed 3 plasma:fractal -depth 8 BMP3:batch/tall.bmp
"$IM/convert" -size 24x36 gradient: -colorspace Gray PNG8:batch/grey.png
head -c 300 batch/wide.png > batch/broken.png
echo "not an image" > batch/notes.txt
if run apply 'batch/*' --out-dir framed --data-folder data 2>err.txt; then fail "batch with a bad file: exit code 0"; fi
for name in wide.png tall.bmp grey.png; do
  expect "batch/$name" 8 4 3 255 255 255 want.png
  same_pixels "framed/$name" want.png || fail "batch: framed/$name is not the framed input"
  grep -qF "] batch\\$name -> framed\\$name（" err.txt || fail "batch: no progress line for $name"
done
grep -qE '^wakusen-host: \[[1-4]/4\] batch\\broken.png は壊れていて' err.txt || fail "batch: broken.png not reported"
grep -qx 'wakusen-host: batch\\notes.txt は読める形式の画像ではないので、スキップしました（読めるのは PNG、BMP、JPEG、TIFF です）' err.txt ||
  fail "batch: notes.txt not skipped"
grep -qx 'wakusen-host: 4 個中 3 個のファイルに枠線を付けました（失敗 1 個、スキップ 1 個）' err.txt || fail "batch: no closing count of failures"
[ "$(wc -l < err.txt)" -eq 7 ] || fail "batch: $(wc -l < err.txt) lines on stderr, not the settings, one per file and the count"
[ "$(ls framed | tr '\n' ' ')" = "grey.png tall.bmp wide.png " ] || fail "batch: framed holds $(ls framed)"

# All good, named one by one, written over the inputs themselves (the output folder is theirs);
# framed so a second time with the same settings, as a stopped run begun again does, no pixel
# changes.
mkdir inplace
cp batch/wide.png batch/tall.bmp inplace/
"$IM/convert" batch/wide.png -compress lzw inplace/wide.tif
for round in first second; do
  run apply inplace/wide.png inplace/tall.bmp inplace/wide.tif --out-dir inplace --data-folder data 2>err.txt ||
    fail "batch in place, $round: non-zero exit"
  for name in wide.png tall.bmp wide.tif; do
    expect "batch/${name/%.tif/.png}" 8 4 3 255 255 255 want.png  # the TIFF holds wide.png's pixels
    same_pixels "inplace/$name" want.png || fail "batch in place, $round: $name is not the framed input"
  done
  [ "$(wc -l < err.txt)" -eq 5 ] || fail "batch in place, $round: $(wc -l < err.txt) lines on stderr, not the settings, one per file and the count"
  grep -qx 'wakusen-host: 3 個のファイルに枠線を付けました（既存のファイルの置き換え 3 個）' err.txt || fail "batch in place, $round: $(cat err.txt)"
done
[ "$(ls inplace | tr '\n' ' ')" = "tall.bmp wide.png wide.tif " ] || fail "batch in place: left $(ls inplace)"

# Two inputs of one name (Windows names ignore case): the second must not replace the first.
mkdir other dup
"$IM/convert" -size 20x20 xc:blue PNG24:other/WIDE.png
if run apply batch/wide.png other/WIDE.png --out-dir dup --data-folder data 2>err.txt; then fail "same names: exit code 0"; fi
expect batch/wide.png 8 4 3 255 255 255 want.png
same_pixels dup/wide.png want.png || fail "same names: the first input's result was replaced"
grep -qF '[2/2] other\WIDE.png は前の入力と同じファイル名' err.txt || fail "same names: the second input not reported"

check_failure "no inputs (batch)" apply --out-dir framed --data-folder data

title="$(run title)"
[ "$title" = "枠線 1 10" ] || fail "title printed as '$title'"
# A console (here a terminal) is given text, not UTF-8 bytes that it would read in code page 932.
on_console="$(script -qec "$(printf '%q ' "$here/../../scripts/wine-run.sh" "$host" title)" /dev/null)"
grep -q "枠線 1 10" <<<"$on_console" || fail "title on a console printed as '$on_console'"

[ "$failures" -eq 0 ] && echo "apply end to end: all checks passed"
exit "$failures"
