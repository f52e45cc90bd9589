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
# A format the system's own decoders read but this program does not: refused, never framed.
"$IM/convert" -size 8x6 xc:red anim.gif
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
0|/?|exit codes: 0 done; 1 a failure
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
0|apply i?.p* one-match.png --data-folder data|framed in.png -> one-match.png, 50 × 40
1|apply text.png out.png --data-folder data|text.png is named as a PNG but holds no image this program reads: it may be damaged or cut short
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
cp in.png pair-1.png
cp in.png pair-2.png
cp text.png pair-notes.png  # no image, but named one: counted, to be reported
mkdir folder.dll readonly
printf '\x10\0\0\0' > readonly/vk_sarno.dat
chmod 444 readonly/vk_sarno.dat   # Wine refuses to delete a read-only file, also for root
system_dll='C:\windows\system32\version.dll'
"$IM/convert" -size 8x6 xc:red -compress lzma lzma.tif  # a compression the libraries here lack
"$IM/convert" -size 800x500 xc:gray PNG24:mib.png  # 1.2 MB of pixels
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
apply text.png out.png|text.png is named as a PNG but holds no image this program reads: it may be damaged or cut short
apply anim.gif out.png|anim.gif is not an image of a format this program reads (PNG, BMP, JPEG, TIFF)
apply plain-file out.png|plain-file is empty (0 bytes): it holds no image
apply in.png damaged.img|damaged.img exists already and is not the input: not replaced (--overwrite replaces it)
apply missing.png out.png|missing.png does not exist
apply folder.dll out.png|folder.dll is a folder, not an image file
apply damaged.img out.png|damaged.img is damaged: its image cannot be decoded
apply lzma.tif out.png|lzma.tif cannot be decoded: it is compressed as LZMA, which this program does not read
apply mib.png out.png --limit-memory 1|mib.png is not framed: its pixels would take more than the memory limit of 1 MiB (--limit-memory MIB raises it)
apply huge.img out.png|huge.img is damaged: its header claims an image larger than its file could hold
apply nothing*.png out.png|no file matches nothing*.png
apply in.png.4-1.wakusen-part out.png|in.png.4-1.wakusen-part is a temporary file that wakusen-host writes before a result is in place; not taken as an input
apply pair*.png out.png|pair*.png matches 3 files; frame several files with --out-dir
--plugin missing.dll title|the plug-in missing.dll was not found: copy wakusen.dll beside wakusen-host.exe, or name it with --plugin
--plugin folder.dll title|the plug-in folder.dll is a folder, not a DLL
--plugin not-a-dll.dll title|not-a-dll.dll is not a plug-in: it is not a DLL for 64-bit Windows
--plugin SYSTEM_DLL title|C:\windows\system32\version.dll is a DLL, but not a filter plug-in of this kind: it lacks the filter's entry points
settings reset --data-folder readonly|cannot remove readonly\vk_sarno.dat: Access denied
TABLE

# The data folder's path as the plug-in takes it, its separator counted: 243 bytes at most.
long_242=$(printf '%0242d' 0 | tr 0 d)
mkdir "$long_242" "${long_242}d"
run_en settings --data-folder "$long_242" >out.txt 2>err.txt || fail "a data folder of 243 bytes: $(cat err.txt)"
if run_en settings --data-folder "${long_242}d" >out.txt 2>err.txt; then fail "a data folder of 244 bytes was taken"; fi
grep -qxF "wakusen-host: the data folder ${long_242}d has too long a path for the plug-in (243 bytes at most)" err.txt ||
  fail "a data folder of 244 bytes: $(cat err.txt)"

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
  [ "$code" = 0 ] || grep -q "not written: a TIFF cannot keep" err.txt ||
    grep -qxF "wakusen-host: $file cannot be decoded: $reason" err.txt || fail "$file: $(cat err.txt)"
done

# A frame wholly outside a small image: one line, the warning, and the file written all the same.
"$IM/convert" -size 20x20 xc:gray PNG24:small.png
run_en apply small.png small-out.png --data-folder data 2>err.txt || fail "frame outside: non-zero exit"
[ "$(cat err.txt)" = 'wakusen-host: warning: the frame lies wholly outside the 20 × 20 image: small-out.png was written without a frame (smaller insets would show it)' ] ||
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
# A colour by its HTML name, in any case; a name it does not know is refused with the names listed.
cp data/vk_sarno.dat named-before.dat
run_en settings set --color Teal --data-folder data >/dev/null || fail "settings set --color Teal: non-zero exit"
[ "$(settings_bytes | cut -c1-24)" = "000000008000000080000000" ] || fail "settings set --color Teal wrote $(settings_bytes)"
set +e
run_en settings set --color orange --data-folder data 2>err.txt
code=$?
set -e
[ "$code" = 2 ] && grep -qF -- '--color orange: give #RRGGBB, R,G,B (each 0 to 255) or a colour name: white, silver, gray, black, red, maroon, yellow, olive, lime, green, aqua, teal, blue, navy, fuchsia, purple' err.txt ||
  fail "settings set --color orange: exit $code: $(cat err.txt)"
cp named-before.dat data/vk_sarno.dat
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
run_en apply in.png framed.png --overwrite --data-folder data 2>/dev/null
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
[ "$(cat err.txt)" = "wakusen-host: [2/2] text.png is named as a PNG but holds no image this program reads: it may be damaged or cut short
wakusen-host: 1 of 2 files framed, 1 failed" ] || fail "--quiet: $(cat err.txt)"

# --jobs: the same files, the same bytes, the same lines and exit code as one at a time. Many
# small files of different sizes, so that threads finish out of order; temporary names never
# count as inputs.
mkdir many
for i in $(seq 1 24); do "$IM/convert" -size "$((20 + i * 7))x$((90 - i * 2))" -seed "$i" plasma:fractal -depth 8 "PNG24:many/p$i.png"; done
cp damaged.img many/broken.png
cp text.png many/notes.png  # named an image: a failure, not skipped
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
grep -qxF 'wakusen-host: 24 of 26 files framed, 2 failed' err-6.txt || fail "--jobs count: $(tail -1 err-6.txt)"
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

# Batches as a folder of photos holds them: what is no image by its content (not its name) is
# skipped with a line and counted apart, never as a failure; a pattern that matches nothing is one
# line; a wildcard in a folder's name is refused.
mkdir td
"$IM/convert" -size 40x30 -seed 5 plasma:fractal -depth 8 PNG24:td/a.png
"$IM/convert" -size 30x40 -seed 6 plasma:fractal -quality 90 td/b.jpg
printf '\xff\xfe[\0.\0S\0h\0e\0l\0l\0C\0l\0a\0s\0s\0I\0n\0f\0o\0]\0\r\0\n\0' > td/desktop.ini
printf '\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1' > td/Thumbs.db
head -c 4000 /dev/zero >> td/Thumbs.db
echo "photos of the trip" > td/notes.txt
"$IM/convert" -size 16x16 xc:red td/anim.gif
skip_en() { echo "wakusen-host: td\\$1 skipped: not an image of a format this program reads (PNG, BMP, JPEG, TIFF)"; }
skip_ja() { echo "wakusen-host: td\\$1 は読める形式の画像ではないので、スキップしました（読めるのは PNG、BMP、JPEG、TIFF です）"; }
# The line a batch begins with, of the defaults here (data holds no settings file by now).
settings_en='wakusen-host: line #000000, 2 pixels thick, 16 pixels in from the left and right and 16 from the top and bottom (the defaults: data\vk_sarno.dat does not exist)'
settings_ja='wakusen-host: 線の色 #000000、太さ 2 ピクセル、左右端から 16 ピクセル、上下端から 16 ピクセル（初期設定。data\vk_sarno.dat はありません）'
# batch_case NAME LANGUAGE EXIT ARGUMENTS... <<< the whole of stderr; stdout stays empty.
batch_case() {
  local name="$1" language="$2" code="$3" want got
  shift 3
  want="$(cat)"
  set +e
  "run_$language" "$@" --data-folder data >out.txt 2>err.txt
  got=$?
  set -e
  [ "$got" = "$code" ] || fail "$name: exit $got, expected $code"
  [ "$(cat err.txt)" = "$want" ] || fail "$name: stderr was
$(cat err.txt)
instead of
$want"
  [ ! -s out.txt ] || fail "$name: wrote to stdout: $(cat out.txt)"
}
batch_case "folder with desktop.ini and Thumbs.db" en 0 apply 'td\*' --out-dir tdo <<WANT
$settings_en
wakusen-host: [1/2] td\a.png -> tdo\a.png, 40 × 30
$(skip_en anim.gif)
wakusen-host: [2/2] td\b.jpg -> tdo\b.jpg, 30 × 40
$(skip_en desktop.ini)
$(skip_en notes.txt)
$(skip_en Thumbs.db)
wakusen-host: 2 files framed, 4 skipped
WANT
[ "$(ls tdo | tr '\n' ' ')" = "a.png b.jpg " ] || fail "folder with desktop.ini: wrote $(ls tdo)"
batch_case "the same, in Japanese" ja 0 apply 'td\*' --out-dir tdo-ja <<WANT
$settings_ja
wakusen-host: [1/2] td\a.png -> tdo-ja\a.png（40 × 30）
$(skip_ja anim.gif)
wakusen-host: [2/2] td\b.jpg -> tdo-ja\b.jpg（30 × 40）
$(skip_ja desktop.ini)
$(skip_ja notes.txt)
$(skip_ja Thumbs.db)
wakusen-host: 2 個のファイルに枠線を付けました（スキップ 4 個）
WANT
cp damaged.img cut.png
batch_case "skipped and failed, quiet, in Japanese" ja 1 apply 'td\*.???' cut.png --out-dir tdo-mixed --quiet <<WANT
wakusen-host: [3/3] cut.png は壊れていて、画像を読み取れません
wakusen-host: 3 個中 2 個のファイルに枠線を付けました（失敗 1 個、スキップ 3 個）
WANT
# Into the folder the quiet run wrote: its two results are there before, and are replaced.
batch_case "skipped and failed" en 1 apply 'td\*.???' cut.png --out-dir tdo-mixed <<WANT
$settings_en
wakusen-host: [1/3] td\a.png -> tdo-mixed\a.png, 40 × 30
$(skip_en anim.gif)
wakusen-host: [2/3] td\b.jpg -> tdo-mixed\b.jpg, 30 × 40
$(skip_en desktop.ini)
$(skip_en notes.txt)
wakusen-host: [3/3] cut.png is damaged: its image cannot be decoded
wakusen-host: 2 of 3 files framed, 1 failed, 3 skipped, 2 existing files replaced
WANT
# Named on its own, not matched: no image fails, whether its name says image or not.
batch_case "files named on their own that are no images" en 1 apply text.png anim.gif --out-dir tdo-named <<WANT
$settings_en
wakusen-host: [1/2] text.png is named as a PNG but holds no image this program reads: it may be damaged or cut short
wakusen-host: [2/2] anim.gif is not an image of a format this program reads (PNG, BMP, JPEG, TIFF)
wakusen-host: 0 of 2 files framed, 2 failed
WANT
batch_case "a pattern that matches nothing" en 1 apply 'td\*.jpeg' --out-dir tdo-none <<WANT
$settings_en
wakusen-host: no file matches td\*.jpeg
WANT
batch_case "a pattern that matches nothing, in Japanese" ja 1 apply 'td\*.jpeg' --out-dir tdo-none <<WANT
$settings_ja
wakusen-host: td\*.jpeg に当てはまるファイルがありません
WANT
batch_case "a pattern of no images, into one file" en 1 apply 'td\*.txt' out-notes.png <<WANT
$(skip_en notes.txt)
wakusen-host: no image matches td\*.txt: the files it matches are not images of a format this program reads
WANT
batch_case "a small image" en 0 apply small.png --out-dir tdo-small <<WANT
$settings_en
wakusen-host: [1/1] warning: the frame lies wholly outside the 20 × 20 image: tdo-small\small.png was written without a frame (smaller insets would show it)
wakusen-host: 0 of 1 files framed, 1 written without a frame
WANT
batch_case "a wildcard in a folder name" en 2 apply '*\*.png' --out-dir tdo-folders <<WANT
wakusen-host: *\*.png: wildcards (* and ?) are taken in file names only, not in folder names
wakusen-host: wakusen-host --help lists the commands and options
WANT
[ -z "$(ls tdo-none 2>/dev/null)" ] || fail "a pattern that matches nothing wrote $(ls tdo-none)"

# A refusal in both languages, as the user reads it: the output's format, each loss once (the
# issue's own example: ImageMagick writes a colour space beside the background and the text).
"$IM/convert" -size 30x20 xc:'rgba(10,20,30,0.5)' -set comment "a text" -background '#123456' PNG32:lossy.png
set +e
run_en apply lossy.png lossy.jpg --data-folder data 2>err-en.txt
run_ja apply lossy.png lossy.jpg --data-folder data 2>err-ja.txt
set -e
grep -qxF 'wakusen-host: lossy.jpg not written: a JPEG cannot keep its transparency, colour space, background colour (bKGD), text. Use --allow-loss to write it anyway.' err-en.txt ||
  fail "refusal in English: $(cat err-en.txt)"
grep -qxF 'wakusen-host: lossy.jpg は書き出しませんでした。JPEG では次のものが失われます：透明度、色空間の情報、背景色（bKGD）、テキスト。失ってもよければ --allow-loss を付けてください。' err-ja.txt ||
  fail "refusal in Japanese: $(cat err-ja.txt)"
[ ! -e lossy.jpg ] || fail "refusal: lossy.jpg written"

# The progress line: on a console only (a pseudo-terminal, which Wine takes as its console),
# rewritten in place and cleared before the line that follows it; never into a pipe or a file,
# and not with --quiet. Without a wait before it shows, it is drawn at each step of a file,
# however quickly the machine frames it.
export WAKUSEN_PROGRESS_WAIT_MS=0
"$IM/convert" -size 600x400 gradient:red-blue PNG24:big.png
mkdir bigs
for i in 1 2 3; do cp big.png "bigs/big$i.png"; done
# The command's output as a console shows it, with the terminal's escape sequences left out.
console_of() { script -qec "$(printf '%q ' "$@")" /dev/null </dev/null | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g'; }
on_console() { console_of env LANG=C LC_ALL=C "$WINE" "$host" "$@"; }
on_console apply big.png big-out.png --data-folder data >console.txt || fail "progress: non-zero exit"
grep -qE 'big\.png [0-9]+ %, [0-9]:[0-9]{2} elapsed' console.txt || fail "progress: no progress line on a console: $(cat -A console.txt | head -c 2000)"
grep -qF 'framed big.png -> big-out.png, 600 ' console.txt || fail "progress: no line once framed: $(cat -A console.txt | head -c 2000)"
grep -q $'\r' console.txt || fail "progress: not rewritten in place"
on_console apply 'bigs/*' --out-dir bigs-out --jobs 1 --data-folder data >console.txt || fail "progress in a batch: non-zero exit"
grep -qE '[0-2] of 3 files done, big[1-3]\.png [0-9]+ %, [0-9]:[0-9]{2} elapsed' console.txt || fail "progress in a batch: $(cat -A console.txt | head -c 2000)"
grep -qE 'big[1-3]\.png [1-9][0-9]* %' console.txt || fail "progress in a batch: the share of rows never moved: $(cat -A console.txt | head -c 2000)"
grep -qF '3 files framed' console.txt || fail "progress in a batch: no count at the end"
on_console apply 'bigs/*' --out-dir bigs-quiet --quiet --data-folder data >console.txt || fail "progress, quiet: non-zero exit"
if grep -q 'elapsed' console.txt; then fail "progress shown with --quiet: $(cat -A console.txt | head -c 2000)"; fi
run_en apply 'bigs/*' --out-dir bigs-piped --jobs 1 --data-folder data 2>err.txt >out.txt || fail "progress into a pipe: non-zero exit"
if grep -q $'elapsed\|files done\|\r' err.txt out.txt; then fail "progress went into a pipe: $(cat -A err.txt)"; fi
unset WAKUSEN_PROGRESS_WAIT_MS

# Files dropped onto the program: framed with the settings beside the program into a folder
# beside each input (framed, 枠線付き in Japanese), never in place; of a folder, its images.
# Dropped or in a folder, what is no image by its name nor its content is skipped and counted
# apart; what is named an image is reported when it holds none; results are never framed again,
# neither their folder dropped nor a file in it; a name of no known extension keeps its format.
# Lines show paths from the dropped files' folder, after one line of the settings used. The
# console is held at the end only where it is the program's own.
mkdir app drops drops/sub drops/sub/deeper drops/枠線付き
cp "$host" "$(dirname "$host")/wakusen.dll" app/
printf '\xff\0\0\0\0\0\0\0\0\0\0\0\x04\0\0\0\x03\0\0\0\x02\0\0\0' > app/vk_sarno.dat  # red, insets 4 and 3, 2 thick
printf '\0\0\0\0\0\0\0\0\0\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\0\0' > vk_sarno.dat       # the current folder's: not taken
app_settings="$("$WINE" winepath -w app 2>/dev/null)\\vk_sarno.dat"
cp in.png drops/one.png
: > drops/IMG_0001.JPG
cp td/desktop.ini td/notes.txt drops/
cp td/b.jpg drops/photo.jfif
cp td/b.jpg drops/IMG_0002
cp in.png drops/sub/two.png
cp td/notes.txt drops/sub/
cp in.png drops/sub/deeper/three.png  # a dropped folder's subfolders are not taken
cp in.png drops/枠線付き/old.png
cp drops/one.png one-before.png
set +e
timeout 120 "$WINE" app/wakusen-host.exe 'drops\one.png' 'drops\IMG_0001.JPG' 'drops\desktop.ini' 'drops\photo.jfif' \
  'drops\IMG_0002' 'drops\枠線付き' 'drops\枠線付き\old.png' 'drops\sub' </dev/null >out.txt 2>err.txt
code=$?
set -e
[ "$code" = 1 ] || fail "dropped: exit $code: $(cat err.txt)"
[ "$(cat err.txt)" = "wakusen-host: 線の色 #FF0000、太さ 2 ピクセル、左右端から 4 ピクセル、上下端から 3 ピクセル（$app_settings の設定）
wakusen-host: [1/5] one.png -> 枠線付き\\one.png（50 × 40）
wakusen-host: [2/5] IMG_0001.JPG は空（0 バイト）で、画像が入っていません
wakusen-host: desktop.ini は読める形式の画像ではないので、スキップしました（読めるのは PNG、BMP、JPEG、TIFF です）
wakusen-host: [3/5] photo.jfif -> 枠線付き\\photo.jfif（30 × 40）
wakusen-host: [4/5] IMG_0002 -> 枠線付き\\IMG_0002（30 × 40）
wakusen-host: 枠線付き は、ドロップしたファイルの結果を書き出すフォルダと同じ名前なので、スキップしました（結果にもう一度枠線は付けません）
wakusen-host: old.png は、ドロップしたファイルの結果を書き出すフォルダの中にあるので、スキップしました（結果にもう一度枠線は付けません）
wakusen-host: sub\\notes.txt は読める形式の画像ではないので、スキップしました（読めるのは PNG、BMP、JPEG、TIFF です）
wakusen-host: [5/5] sub\\two.png -> sub\\枠線付き\\two.png（50 × 40）
wakusen-host: 5 個中 4 個のファイルに枠線を付けました（失敗 1 個、スキップ 4 個）" ] || fail "dropped: stderr was
$(cat err.txt)"
draw_reference_frame in.png 50 40 4 3 2 "rgb(255,0,0)" PNG24:want-drop.png
same_pixels drops/枠線付き/one.png want-drop.png || fail "dropped: 枠線付き/one.png is not framed with the settings beside the program"
same_pixels drops/sub/枠線付き/two.png want-drop.png || fail "dropped: the folder's image is not framed into its own 枠線付き"
cmp -s drops/one.png one-before.png || fail "dropped: the input changed"
for jpeg in photo.jfif IMG_0002; do
  [ "$(head -c 3 "drops/枠線付き/$jpeg" | od -An -tx1 | tr -d ' ')" = ffd8ff ] || fail "dropped: 枠線付き/$jpeg is no JPEG"
done
[ "$(ls drops/枠線付き | tr '\n' ' ')" = "IMG_0002 old.png one.png photo.jfif " ] || fail "dropped: 枠線付き holds $(ls drops/枠線付き)"
[ ! -e drops/枠線付き/枠線付き ] && [ ! -e drops/sub/枠線付き/notes.txt ] || fail "dropped: a result or a text was framed"
[ ! -e drops/sub/deeper/枠線付き ] && [ ! -e drops/sub/枠線付き/three.png ] || fail "dropped: a subfolder of a dropped folder was framed"
if grep -q 'キーを押す' err.txt; then fail "dropped: held a console it does not own"; fi
# Dropped again: the results of the first drop are replaced, and the last line says so.
set +e
timeout 120 "$WINE" app/wakusen-host.exe 'drops\one.png' 'drops\sub' </dev/null 2>err.txt
set -e
grep -qxF 'wakusen-host: 2 個のファイルに枠線を付けました（スキップ 1 個、既存のファイルの置き換え 2 個）' err.txt || fail "dropped again: $(cat err.txt)"
set +e
LANG=C LC_ALL=C timeout 120 "$WINE" app/wakusen-host.exe 'drops\one.png' </dev/null 2>err.txt
LANG=C LC_ALL=C timeout 120 "$WINE" app/wakusen-host.exe 'drops\one.png' 'drops\framed' </dev/null 2>err-again.txt
set -e
[ -f drops/framed/one.png ] || fail "dropped, in English: no framed\\one.png: $(cat err.txt)"
grep -qxF 'wakusen-host: framed skipped: dropped files'"'"' results are written into folders of this name, and results are not framed again' err-again.txt &&
  [ "$(tail -1 err-again.txt)" = "wakusen-host: 1 file framed, 1 skipped, 1 existing file replaced" ] && [ ! -e drops/framed/framed ] ||
  fail "dropped, in English: the results' folder was framed: $(cat err-again.txt)"
set +e
run_en 'drops\one.png' 'drops\gone.png' 2>err.txt
code=$?
set -e
[ "$code" = 2 ] && grep -qxF 'wakusen-host: drops\gone.png does not exist: without a command, every argument is a file or folder to frame, and each must exist' err.txt ||
  fail "dropped with one missing: exit $code: $(cat err.txt)"
# On a console of its own (a pseudo-terminal is one to Wine) it waits for a key: once its prompt
# shows it is still there, however long it took to come, and a key ends it. The poll for the
# prompt only guards against a hang.
mkfifo keys
script -qec "$(printf '%q ' "$WINE" app/wakusen-host.exe 'drops\one.png')" /dev/null <keys >console.txt &
console=$!
exec 3>keys  # held open: no key, and no end of input, until the prompt has shown
for _ in $(seq 1 600); do grep -qF 'キーを押すと、このウィンドウを閉じます' console.txt && break; sleep 0.2; done
grep -qF 'キーを押すと、このウィンドウを閉じます' console.txt ||
  { fail "dropped, on its own console: no prompt: $(cat -A console.txt | head -c 2000)"; kill "$console"; }
sleep 1
kill -0 "$console" 2>/dev/null || fail "dropped, on its own console: did not wait for a key"
printf x >&3
exec 3>&-
set +e
wait "$console"
code=$?
set -e
[ "$code" = 0 ] || fail "dropped, on its own console: exit $code after a key"
# A console shared with a shell is not the program's own: it ends without waiting.
set +e
timeout 30 script -qec "$(printf '%q ' "$WINE" cmd /c 'app\wakusen-host.exe' 'drops\one.png')" /dev/null </dev/null >console.txt
code=$?
set -e
[ "$code" = 0 ] || fail "dropped, on a shell's console: exit $code (held for a key?)"
if grep -qF 'キーを押すと' console.txt; then fail "dropped, on a shell's console: asked for a key"; fi
# No file replaced by surprise: apply IN OUT refuses another file that is there (as a list after
# apply, which a drop takes, would frame the first over the second), in either language, and
# leaves it as it was; --overwrite replaces it; IN itself as OUT is framed in place, as is a
# folder of them, whose last line counts the files replaced.
cp in.png keep-in.png
"$IM/convert" -size 30x20 xc:blue PNG24:other.png
cp other.png other-before.png
# language | arguments | exit | other.png afterwards | stderr's last line
while IFS='|' read -r language args code other want; do
  read -ra words <<<"$args"
  cp other-before.png other.png
  set +e
  "run_$language" "${words[@]}" --data-folder data 2>err.txt
  got=$?
  set -e
  [ "$got" = "$code" ] && [ "$(tail -1 err.txt)" = "wakusen-host: $want" ] || fail "'$args' ($language): exit $got: $(cat err.txt)"
  if cmp -s other.png other-before.png; then kept=kept; else kept=replaced; fi
  [ "$kept" = "$other" ] || fail "'$args' ($language): other.png $kept"
done <<'TABLE'
en|apply keep-in.png other.png|1|kept|other.png exists already and is not the input: not replaced (--overwrite replaces it)
ja|apply keep-in.png other.png|1|kept|other.png はすでにあり、入力とは別のファイルなので、置き換えませんでした（置き換えるには --overwrite を付けてください）
en|apply keep*.png .\OTHER.png|1|kept|.\OTHER.png exists already and is not the input: not replaced (--overwrite replaces it)
en|apply keep-in.png other.png --overwrite|0|replaced|framed keep-in.png -> other.png, 50 × 40
en|apply keep-in.png KEEP-IN.PNG|0|kept|framed keep-in.png -> KEEP-IN.PNG, 50 × 40
en|apply keep-in.png .\keep-in.png|0|kept|framed keep-in.png -> .\keep-in.png, 50 × 40
TABLE
mkdir in-place
cp in.png in-place/a.png
cp in.png in-place/b.png
run_en apply 'in-place\*' --out-dir in-place --data-folder data 2>err.txt || fail "in place, a folder: $(cat err.txt)"
[ "$(tail -1 err.txt)" = "wakusen-host: 2 files framed, 2 existing files replaced" ] || fail "in place, a folder: $(cat err.txt)"
run_ja apply 'in-place\a.png' --out-dir in-place --data-folder data 2>err.txt || fail "in place, in Japanese: $(cat err.txt)"
[ "$(tail -1 err.txt)" = "wakusen-host: 1 個のファイルに枠線を付けました（既存のファイルの置き換え 1 個）" ] || fail "in place, in Japanese: $(cat err.txt)"

# Names as Windows gives them: each extension of the formats written, in any case, is written in
# its format; a batch's output of no known extension takes its input's format and name, and a
# single OUT of none is refused with the extensions listed, in either language.
mkdir named-in
cp in.png named-in/IMG_0003
cp td/b.jpg named-in/IMG_0004
# OUT | the first bytes of its format
while IFS='|' read -r out magic; do
  rm -f "$out"
  run_en apply in.png "$out" --allow-loss --data-folder data 2>err.txt || fail "apply to $out: $(cat err.txt)"
  [ "$(head -c 2 "$out" | od -An -tx1 | tr -d ' ')" = "$magic" ] || fail "apply to $out: not the format of its name"
done <<'TABLE'
n.jpg|ffd8
n.JPEG|ffd8
n.jpe|ffd8
n.jfif|ffd8
n.JIF|ffd8
n.tif|4949
n.TIFF|4949
n.bmp|424d
n.Dib|424d
n.PNG|8950
TABLE
run_en apply 'named-in\*' --out-dir named-out --data-folder data 2>err.txt || fail "no extension, a batch: $(cat err.txt)"
[ "$(head -c 2 named-out/IMG_0003 | od -An -tx1 | tr -d ' ')" = 8950 ] && [ "$(head -c 2 named-out/IMG_0004 | od -An -tx1 | tr -d ' ')" = ffd8 ] ||
  fail "no extension, a batch: the outputs are not in their inputs' formats: $(cat err.txt)"
set +e
run_en apply in.png n.gif --data-folder data 2>err.txt
run_ja apply in.png n.gif --data-folder data 2>err-ja.txt
set -e
[ "$(cat err.txt)" = "wakusen-host: cannot write n.gif: its extension names no format this program writes (.png; .jpg, .jpeg, .jpe, .jfif, .jif; .tif, .tiff; .bmp, .dib)" ] &&
  [ "$(cat err-ja.txt)" = "wakusen-host: n.gif は書き出せません。拡張子の形式に対応していません（書き出せるのは .png、.jpg・.jpeg・.jpe・.jfif・.jif、.tif・.tiff、.bmp・.dib です）" ] ||
  fail "an OUT of no known extension: $(cat err.txt err-ja.txt)"

# Colours by their Japanese names too, as settings set takes them and the frame is painted.
mkdir colours
# --color | the bytes of red, green and blue
while IFS='|' read -r colour bytes; do
  run_ja settings set --color "$colour" --data-folder colours >/dev/null || fail "--color $colour refused"
  [ "$(od -An -tx1 -N12 colours/vk_sarno.dat | tr -d ' \n')" = "$bytes" ] || fail "--color $colour wrote $(od -An -tx1 colours/vk_sarno.dat)"
done <<'TABLE'
赤|ff0000000000000000000000
灰色|800000008000000080000000
白|ff000000ff000000ff000000
水色|00000000ff000000ff000000
紫|800000000000000080000000
#00FF80|00000000ff00000080000000
TABLE
set +e
run_ja settings set --color 橙 --data-folder colours 2>err.txt
code=$?
set -e
[ "$code" = 2 ] && grep -qF -- '--color 橙: #RRGGBB / R,G,B（それぞれ 0～255）/ 色の名前（白、銀、灰、黒、赤、' err.txt || fail "--color 橙: exit $code: $(cat err.txt)"

# One settings file for every form. apply, settings and options without --data-folder take the
# current folder's file where it has one, and the program's own where it has not (beside the
# program, or in %APPDATA%\wakusen where the program's folder cannot take it); settings set
# writes the one settings shows; a save that cannot be made says why and where, before the dialog.
mkdir own-app own-cwd
cp "$host" "$(dirname "$host")/wakusen.dll" own-app/
own() { (cd "$1" && shift && LANG=C LC_ALL=C "$WINE" "$@"); }
own_app_file="$("$WINE" winepath -w own-app 2>/dev/null)\\vk_sarno.dat"
own own-cwd ../own-app/wakusen-host.exe settings set --inset 5 >out.txt || fail "settings set, the program's own: $(cat out.txt)"
[ -f own-app/vk_sarno.dat ] && [ ! -e own-cwd/vk_sarno.dat ] || fail "settings set did not write beside the program: $(cat out.txt)"
grep -qxF "settings written to $own_app_file" out.txt || fail "settings set did not say where: $(cat out.txt)"
own own-cwd ../own-app/wakusen-host.exe apply ../in.png framed-own.png 2>err.txt || fail "apply, the program's own settings: $(cat err.txt)"
draw_reference_frame in.png 50 40 5 5 2 "rgb(0,0,0)" PNG24:want-own.png
same_pixels own-cwd/framed-own.png want-own.png || fail "apply did not take the program's own settings"
own own-cwd ../own-app/wakusen-host.exe apply ../in.png --out-dir batch-own 2>err.txt || fail "a batch, the program's own settings: $(cat err.txt)"
[ "$(head -1 err.txt)" = "wakusen-host: line #000000, 2 pixels thick, 5 pixels in from the left and right and 5 from the top and bottom (settings in $own_app_file)" ] ||
  fail "a batch's first line: $(cat err.txt)"
printf '\xff\0\0\0\0\0\0\0\0\0\0\0\x07\0\0\0\x07\0\0\0\x01\0\0\0' > own-cwd/vk_sarno.dat
own own-cwd ../own-app/wakusen-host.exe settings >out.txt
[ "$(head -1 out.txt)" = "the settings in $("$WINE" winepath -w own-cwd 2>/dev/null)\\vk_sarno.dat:" ] || fail "settings did not show the current folder's: $(cat out.txt)"
# A program folder the plug-in cannot be handed (a name outside the code page): %APPDATA%\wakusen.
roaming="$WINEPREFIX/drive_c/users/$(whoami)/AppData/Roaming/wakusen"
rm -rf "$roaming"
mkdir "own-😀"
cp "$host" "$(dirname "$host")/wakusen.dll" "own-😀/"
mkdir own-none
# In Japanese: Wine takes a file name beyond ASCII from a UTF-8 locale only.
(cd own-none && "$WINE" "../own-😀/wakusen-host.exe" settings set --thickness 4) >out.txt || fail "settings set, %APPDATA%: $(cat out.txt)"
[ -f "$roaming/vk_sarno.dat" ] && [ ! -e "own-😀/vk_sarno.dat" ] && grep -qxF "設定を C:\\users\\$(whoami)\\AppData\\Roaming\\wakusen\\vk_sarno.dat に書き込みました" out.txt ||
  fail "the program's own settings were not put in %APPDATA%\\wakusen: $(cat out.txt)"
rm -rf "$roaming"
# A program folder no file can be made in, as Program Files is to a user: %APPDATA%\wakusen, and
# options there says why before any dialog. Root writes into a folder whatever its mode, so the
# folder is made immutable where its mode alone does not hold.
mkdir own-locked
cp "$host" "$(dirname "$host")/wakusen.dll" own-locked/
chmod 555 own-locked
if touch own-locked/probe 2>/dev/null; then
  rm own-locked/probe
  trap 'chattr -i "$work/own-locked" 2>/dev/null; rm -rf "$work"' EXIT
  chattr +i own-locked 2>/dev/null || true
fi
if touch own-locked/probe 2>/dev/null; then
  fail "no folder here refuses new files (chmod 555, chattr +i): the unwritable program folder is not tested"
else
  (cd own-none && LANG=C LC_ALL=C "$WINE" ../own-locked/wakusen-host.exe settings set --thickness 3) >out.txt ||
    fail "settings set, a program folder that takes no file: $(cat out.txt)"
  [ -f "$roaming/vk_sarno.dat" ] && grep -qxF "settings written to C:\\users\\$(whoami)\\AppData\\Roaming\\wakusen\\vk_sarno.dat" out.txt ||
    fail "a program folder that takes no file: the settings were not put in %APPDATA%\\wakusen: $(cat out.txt)"
  set +e
  (cd own-none && LANG=C LC_ALL=C timeout 60 "$WINE" ../own-locked/wakusen-host.exe options --data-folder ../own-locked) >out.txt 2>err.txt
  code=$?
  set -e
  [ "$code" = 1 ] && [ "$(cat err.txt)" = "wakusen-host: the settings cannot be saved to ..\\own-locked\\vk_sarno.dat: Access denied; the dialog was not opened (--data-folder names another folder)" ] ||
    fail "options, a folder that takes no file: exit $code: $(cat err.txt out.txt)"
fi
rm -rf "$roaming"
mkdir -p unsaveable/vk_sarno.dat  # a folder of the file's name: no file can be made there
for language in en ja; do
  set +e
  # A dialog opened after all would wait for a key: the time limit ends it as a failure.
  locale=$([ "$language" = en ] && echo C || echo ja_JP.UTF-8)
  LANG=$locale LC_ALL=$locale timeout 60 "$WINE" "$host" options --data-folder unsaveable >out.txt 2>err.txt
  code=$?
  set -e
  want_en='wakusen-host: the settings cannot be saved to unsaveable\vk_sarno.dat: Access denied; the dialog was not opened (--data-folder names another folder)'
  want_ja='wakusen-host: 設定を unsaveable\vk_sarno.dat に保存できません: アクセスが拒否されました。ダイアログは開いていません（--data-folder で別のフォルダを指定できます）'
  want="want_$language"
  [ "$code" = 1 ] && [ "$(cat err.txt)" = "${!want}" ] || fail "options, unsaveable ($language): exit $code: $(cat err.txt out.txt)"
done

# Started with nothing on its own console (a double click): the settings dialog first, here
# refused for want of a display, then how to drop files, then the wait for a key.
set +e
(for i in $(seq 1 100); do sleep 0.5; printf x; done) 2>/dev/null |
  timeout 60 env -u DISPLAY script -qec "$(printf '%q ' "$WINE" app/wakusen-host.exe)" /dev/null >console.txt
code=$?
set -e
[ "$code" = 1 ] || fail "started with nothing, on its own console: exit $code, not the dialog's 1 after a key"
grep -ao 'wakusen-host: [^'$'\r'']*' console.txt | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' >console-lines.txt
[ "$(cat console-lines.txt)" = "wakusen-host: ダイアログを表示できません（表示する画面がありません）。設定は変わっていません
wakusen-host: 画像に枠線を付けるには、画像か、画像の入ったフォルダを wakusen-host.exe にドロップしてください
wakusen-host: 何かキーを押すと、このウィンドウを閉じます" ] ||
  fail "started with nothing, on its own console: $(cat -A console.txt | head -c 2000)"

[ "$failures" -eq 0 ] && echo "wakusen-host end to end: all checks passed"
exit "$failures"
