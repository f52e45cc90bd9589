#!/usr/bin/env bash
# wakusen-host as a user meets it: help, version and exit codes, messages that say why in the
# user's language, the settings commands round trip through apply, --out-dir and --jobs.
set -euo pipefail
host="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../scripts/wine-env.sh"
source "$here/end_to_end.sh"

# Japanese as a Japanese Windows user sees it, English as any other; the code page follows.
run_ja() { "$WINE" "$host" "$@"; }
run_en() { LANG=C LC_ALL=C "$WINE" "$host" "$@"; }

"$IM/convert" -size 50x40 -seed 7 plasma:fractal -depth 8 PNG24:in.png
mkdir data
echo "not an image" > text.png
touch plain-file

# exit code | arguments | a text the output must hold. Usage errors name the wrong argument.
while IFS='|' read -r code args want; do
  read -ra words <<<"$args"
  set +e
  run_en "${words[@]}" >out.txt 2>err.txt
  got=$?
  set -e
  [ "$got" = "$code" ] || fail "'$args': exit $got, expected $code"
  grep -qF -- "$want" out.txt err.txt || fail "'$args': no '$want' in: $(cat out.txt err.txt)"
  if [ "$code" = 2 ] && [ -s out.txt ]; then fail "'$args': a usage error wrote to stdout"; fi
  if [ "$code" = 0 ] && [ "${words[0]}" != apply ] && [ -s err.txt ]; then fail "'$args': wrote to stderr: $(cat err.txt)"; fi
done <<'TABLE'
0|--help|apply IN... --out-dir DIR
0|-h|settings set FIELD...
0|/?|Exit codes: 0 done; 1 a failure
0|--version|wakusen-host 1.0.0
0|--version|: version 1.0.0
2||no command given
2|frame in.png out.png|unknown command frame
2|apply in.png out.png --fast|unknown option --fast
2|apply in.png out.png extra.png|unexpected argument extra.png
2|apply in.png --out-dir|--out-dir needs a value
2|apply in.png|apply needs an input and an output file
2|apply in.png out.png --quality 900|--quality 900: give a whole number from 1 to 100
2|apply in.png out.png --jobs 2x --out-dir o|--jobs 2x: give a whole number
2|apply in.png out.png --png-compression max|--png-compression max: give fast or best
2|title --data-folder data|--data-folder does not go with title
2|settings set --thickness 33 --data-folder data|--thickness 33: give a whole number from 1 to 32
0|apply in.png q.jpg --quality 90 --allow-loss --data-folder data|framed in.png -> q.jpg, 50 × 40
1|apply text.png out.png --data-folder data|text.png is not an image of a format this program reads
TABLE

# One failure in both languages: the same cause, each in its own words.
[ "$(run_ja settings --data-folder nowhere 2>&1)" = "wakusen-host: データフォルダ nowhere がありません。先に作っておいてください" ] ||
  fail "Japanese: $(run_ja settings --data-folder nowhere 2>&1)"
[ "$(run_en settings --data-folder nowhere 2>&1)" = "wakusen-host: the data folder nowhere does not exist; create it first" ] ||
  fail "English: $(run_en settings --data-folder nowhere 2>&1)"

# Each cause of a failure, told apart: arguments | the message (exit code 1).
cp in.png not-a-dll.dll
cp in.png in.png.4-1.wakusen-part
head -c 200 in.png > damaged.img
mkdir folder.dll readonly
printf '\x10\0\0\0' > readonly/vk_sarno.dat
chmod 444 readonly/vk_sarno.dat   # Wine refuses to delete a read-only file, also for root
system_dll='C:\windows\system32\version.dll'
# A PNG whose header asks for 2^31 - 1 pixels each way from 64 bytes of image data: refused, as
# larger than its file could hold, before any memory is taken.
python3 - <<'PY'
import struct, zlib
def chunk(kind, data): return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
header = struct.pack('>IIBBBBB', 2**31 - 1, 2**31 - 1, 8, 2, 0, 0, 0)
open('huge.img', 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(bytes(64))) + chunk(b'IEND', b''))
PY
while IFS='|' read -r args want; do
  read -ra words <<<"$args"
  words=("${words[@]//SYSTEM_DLL/$system_dll}")
  if run_en "${words[@]}" >out.txt 2>err.txt; then fail "'$args': exit code 0"; fi
  grep -qxF -- "wakusen-host: $want" err.txt || fail "'$args': expected '$want', got: $(cat err.txt)"
done <<'TABLE'
settings --data-folder nowhere|the data folder nowhere does not exist; create it first
settings --data-folder plain-file|the data folder plain-file is a file, not a folder
apply in.png --out-dir plain-file|the output folder plain-file is a file, not a folder
apply text.png out.png|text.png is not an image of a format this program reads (PNG, BMP, JPEG, TIFF)
apply missing.png out.png|missing.png does not exist
apply folder.dll out.png|folder.dll is a folder, not an image file
apply damaged.img out.png|damaged.img is damaged: its image cannot be decoded
apply huge.img out.png|huge.img is damaged: its header claims an image larger than its file could hold
apply nothing*.png out.png|no file matches nothing*.png
apply in.png.4-1.wakusen-part out.png|in.png.4-1.wakusen-part is a temporary file that wakusen-host writes before a result is in place; not taken as an input
apply *.png out.png|*.png matches 2 files; frame several files with --out-dir
--plugin missing.dll title|the plug-in missing.dll was not found: copy wakusen.dll beside wakusen-host.exe, or name it with --plugin
--plugin folder.dll title|the plug-in folder.dll is a folder, not a DLL
--plugin not-a-dll.dll title|not-a-dll.dll is not a plug-in: it is not a DLL for 64-bit Windows
--plugin SYSTEM_DLL title|C:\windows\system32\version.dll is a DLL, but not a filter plug-in of this kind: it lacks the filter's entry points
settings reset --data-folder readonly|cannot remove readonly\vk_sarno.dat: Access denied
TABLE

# A TIFF compressed in a way the decoder may not read (JPEG), and 16-bit CMYK: framed, refused
# for what framing would lose, or named for what cannot be read; never called damaged.
"$IM/convert" -size 40x30 -seed 4 plasma:fractal -depth 8 -compress jpeg jpeg-compressed.tif
"$IM/convert" -size 40x30 -seed 4 plasma:fractal -depth 16 -colorspace cmyk cmyk16.tif
for unread in "jpeg-compressed.tif|it is compressed as JPEG, which this program does not read" \
  "cmyk16.tif|its pixel format is not one this program reads"; do
  IFS='|' read -r file reason <<<"$unread"
  set +e
  run_en apply "$file" "framed-$file" --data-folder data 2>err.txt
  code=$?
  set -e
  grep -q 'is damaged' err.txt && fail "$file called damaged: $(cat err.txt)"
  [ "$code" = 0 ] || grep -q "was not written, as writing it would change it so" err.txt ||
    grep -qxF "wakusen-host: $file cannot be decoded: $reason" err.txt || fail "$file: $(cat err.txt)"
done

# A frame wholly outside a small image: a warning, and the file written all the same.
"$IM/convert" -size 20x20 xc:gray PNG24:small.png
run_en apply small.png small-out.png --data-folder data 2>err.txt || fail "frame outside: non-zero exit"
grep -qxF 'wakusen-host: warning: the frame lies wholly outside the 20 × 20 image: small-out.png was written without a frame (smaller insets would show it)' err.txt ||
  fail "frame outside: $(cat err.txt)"
[ -f small-out.png ] || fail "frame outside: small-out.png not written"

# Settings: shown from the defaults, changed field by field, refused out of range (file
# untouched), shown with a damaged field flagged, reset; apply paints what settings shows.
settings_bytes() { od -An -tx1 data/vk_sarno.dat | tr -d ' \n'; }
run_en settings --data-folder data >out.txt || fail "settings: non-zero exit"
grep -qF 'data\vk_sarno.dat does not exist; the defaults apply:' out.txt || fail "settings without a file: $(cat out.txt)"
grep -qF '  line colour                      #000000 (red 0, green 0, blue 0)' out.txt || fail "default colour: $(cat out.txt)"
run_en settings set --color '#C81E5A' --inset-x 8 --data-folder data >/dev/null || fail "settings set: non-zero exit"
run_en settings set --inset-y 4 --thickness 3 --data-folder data >/dev/null || fail "settings set, second: non-zero exit"
[ "$(settings_bytes)" = "c80000001e0000005a000000080000000400000003000000" ] || fail "settings set wrote $(settings_bytes)"
for refused in "--inset 0" "--inset-x 257" "--thickness 0" "--color 1,2,300" "--color #12"; do
  read -ra option <<<"$refused"
  set +e
  run_en settings set "${option[@]}" --data-folder data 2>err.txt
  code=$?
  set -e
  [ "$code" = 2 ] || fail "settings set $refused: exit $code, expected 2"
  grep -qF 'the settings file was not changed' err.txt || fail "settings set $refused: $(cat err.txt)"
  [ "$(settings_bytes)" = "c80000001e0000005a000000080000000400000003000000" ] || fail "settings set $refused changed the file"
done
run_en apply in.png framed.png --data-folder data 2>/dev/null || fail "apply after settings set"
draw_reference_frame in.png 50 40 8 4 3 "rgb(200,30,90)" PNG24:want.png
same_pixels framed.png want.png || fail "apply did not paint what settings set wrote"
run_en settings --data-folder data >out.txt
grep -qF '#C81E5A (red 200, green 30, blue 90)' out.txt && grep -qF 'inset from the top and bottom    4 pixels' out.txt ||
  fail "settings after set: $(cat out.txt)"
printf '\x2c\x01\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x10\0\0\0\x21\0\0\0' > data/vk_sarno.dat
run_en settings --data-folder data >out.txt
grep -qF "#2C0000 (red 300, green 0, blue 0)   (a channel outside 0 to 255" out.txt || fail "colour 300 not flagged: $(cat out.txt)"
grep -qF "inset from the left and right    0 pixels   (outside the dialog's range, 1 to 256)" out.txt || fail "inset 0 not flagged"
grep -qF "line thickness                   33 pixels   (outside the dialog's range, 1 to 32)" out.txt || fail "thickness 33 not flagged"
grep -qF "inset from the top and bottom    16 pixels" out.txt && ! grep -q "16 pixels   (outside" out.txt || fail "inset 16 flagged"
run_en settings set --inset-x 5 --data-folder data >/dev/null
[ "$(settings_bytes)" = "2c0100000000000000000000050000001000000021000000" ] ||
  fail "settings set changed fields it was not given: $(settings_bytes)"
run_en settings reset --data-folder data >out.txt || fail "settings reset: non-zero exit"
[ ! -e data/vk_sarno.dat ] || fail "settings reset left the file"
run_en apply in.png framed.png --data-folder data 2>/dev/null
draw_reference_frame in.png 50 40 16 16 2 "rgb(0,0,0)" PNG24:want.png
same_pixels framed.png want.png || fail "apply after reset is not the default frame"

# --out-dir is made with its parents; --quiet leaves only what went wrong.
run_en apply in.png --out-dir made/with/parents --data-folder data 2>err.txt || fail "--out-dir missing: non-zero exit"
[ -f made/with/parents/in.png ] || fail "--out-dir: made/with/parents/in.png not written"
grep -qxF 'wakusen-host: [1/1] in.png -> made\with\parents\in.png, 50 × 40' err.txt || fail "--out-dir progress: $(cat err.txt)"
grep -qxF 'wakusen-host: 1 file framed' err.txt || fail "--out-dir count: $(cat err.txt)"
set +e
run_en apply in.png text.png --out-dir quiet --quiet --data-folder data 2>err.txt
set -e
[ "$(cat err.txt)" = "wakusen-host: [2/2] text.png is not an image of a format this program reads (PNG, BMP, JPEG, TIFF)
wakusen-host: 1 of 2 files framed, 1 failed" ] || fail "--quiet: $(cat err.txt)"

# --jobs: the same files, the same bytes, the same lines and exit code as one at a time. Many
# small files of different sizes, so that threads finish out of order; temporary names never
# count as inputs.
mkdir many
for i in $(seq 1 24); do "$IM/convert" -size "$((20 + i * 7))x$((90 - i * 2))" -seed "$i" plasma:fractal -depth 8 "PNG24:many/p$i.png"; done
cp text.png many/broken.png
cp in.png many/left-over.png.4-1.wakusen-part
for jobs in 1 6; do
  set +e
  run_en apply 'many/*' --out-dir "out-$jobs" --jobs "$jobs" --data-folder data 2>"err-$jobs.txt"
  echo $? >"code-$jobs.txt"
  set -e
done
[ "$(cat code-1.txt)" = 1 ] && [ "$(cat code-6.txt)" = 1 ] || fail "--jobs: exit codes $(cat code-1.txt) and $(cat code-6.txt)"
diff -r out-1 out-6 >/dev/null || fail "--jobs 6 wrote other files than --jobs 1"
sed -i 's/out-[16]/OUT/' err-1.txt err-6.txt
cmp -s err-1.txt err-6.txt || fail "--jobs 6 printed otherwise than --jobs 1: $(diff err-1.txt err-6.txt)"
[ "$(ls out-1 | wc -l)" = 24 ] || fail "--jobs 1 wrote $(ls out-1 | wc -l) files, not 24"
grep -qxF 'wakusen-host: 24 of 25 files framed, 1 failed' err-6.txt || fail "--jobs count: $(tail -1 err-6.txt)"
if grep -q 'wakusen-part' err-1.txt; then fail "a temporary file was taken as an input"; fi
set +e
run_en apply in.png many/left-over.png.4-1.wakusen-part --out-dir named --data-folder data 2>err.txt
set -e
grep -qxF 'wakusen-host: [2/2] many\left-over.png.4-1.wakusen-part is a temporary file that wakusen-host writes before a result is in place; not taken as an input' err.txt ||
  fail "a temporary file named as a batch input: $(cat err.txt)"
[ ! -e named/left-over.png.4-1.wakusen-part ] || fail "a temporary file named as a batch input was framed"

# Writing that fails, with a file size limit standing in for a full disk: the file framed in
# place is untouched and nothing is left behind; in a batch the other file is still written.
"$IM/convert" -size 400x300 -seed 3 plasma:fractal -depth 8 PNG24:large.png
cp large.png large-before.png
set +e
(trap '' XFSZ; ulimit -f 64; run_en apply large.png large.png --data-folder data) 2>err.txt
code=$?
(trap '' XFSZ; ulimit -f 64; run_en apply large.png in.png --out-dir limited --data-folder data) 2>err-batch.txt
batch=$?
set -e
[ "$code" = 1 ] || fail "write failure in place: exit $code"
grep -q '^wakusen-host: cannot write large.png: ' err.txt || fail "write failure in place: $(cat err.txt)"
cmp -s large.png large-before.png || fail "write failure in place: the file changed"
[ "$batch" = 1 ] || fail "write failure in a batch: exit $batch"
[ -f limited/in.png ] && [ ! -e limited/large.png ] || fail "write failure in a batch wrote: $(ls limited)"
grep -qxF 'wakusen-host: 1 of 2 files framed, 1 failed' err-batch.txt || fail "write failure in a batch: $(cat err-batch.txt)"
leftovers=$(ls large.png.*.wakusen-part limited/*.wakusen-part 2>/dev/null || true)
[ -z "$leftovers" ] || fail "write failure left temporary files: $leftovers"

[ "$failures" -eq 0 ] && echo "wakusen-host end to end: all checks passed"
exit "$failures"
