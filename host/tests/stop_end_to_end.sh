#!/usr/bin/env bash
# A batch stopped by Ctrl+C, a killed run's leftovers, files the user protects (read-only) or
# another program holds open, under Wine. Arguments: wakusen-host.exe, stop_tool.exe.
# The file being written is held mid-way (WAKUSEN_TEST_HOLD) until the stop arrives, so nothing
# here hangs on the machine's speed.
set -euo pipefail
host="$(realpath "$1")"
tool="$(realpath "$2")"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../../scripts/wine-env.sh"
source "$here/end_to_end.sh"

run_en() { LANG=C LC_ALL=C "$WINE" "$host" "$@"; }
windows_path() { echo "Z:${1//\//\\}"; }
host_command="$(windows_path "$host")"
# The tool under English messages; its COMMAND is a Windows command line.
tool_en() { LANG=C LC_ALL=C "$WINE" "$tool" "$@"; }
leftovers() { find . -name '*.wakusen-part' | sort | tr '\n' ' '; }

mkdir data
seed=1
for name in a b c d x; do
  "$IM/convert" -size 300x200 -seed $((seed++)) plasma:fractal -depth 8 "PNG24:$name.png"
done

# The tool's Ctrl+C (HOLD: VARIABLE=FILE, the file held for it; FOLDER PATTERN: what it waits for,
# or "event" and the event's name) to COMMAND [BETWEEN]: exit 3 and the stop's LINE.
stopped_run() {  # WHAT HOLD FOLDER PATTERN LINE COMMAND [BETWEEN]
  local what="$1" hold="$2" folder="$3" pattern="$4" line="$5" code
  shift 5
  set +e
  env "$hold" LANG=C LC_ALL=C "$WINE" "$tool" ctrl-c "$folder" "$pattern" "$@" >out.txt 2>err.txt
  code=$?
  set -e
  [ "$code" = 3 ] || fail "$what: exit $code, expected 3: $(cat err.txt)"
  grep -qxF "wakusen-host: $line" err.txt || fail "$what: no line of the stop in: $(cat err.txt)"
}

# ---- Ctrl+C in a batch framing in place, one file at a time: a is framed, b is held mid-way
# with its temporary file begun, c and d are not begun. Meanwhile another run frames x into the
# same folder: it must leave b's live temporary file alone.
mkdir place
cp a.png b.png c.png d.png place/
cp x.png place-x.png
stopped_run Ctrl+C WAKUSEN_TEST_HOLD=b.png place 'b.png.*.wakusen-part' \
  'stopped: 1 of 4 files framed; the others were not framed, and their outputs are as they were' \
  "$host_command apply place\\a.png place\\b.png place\\c.png place\\d.png --out-dir place --jobs 1 --data-folder data" \
  "$host_command apply place-x.png --out-dir place --data-folder data --quiet"
grep -q 'stop_tool' err.txt && fail "Ctrl+C: $(grep stop_tool err.txt)"
cmp -s place/a.png a.png && fail "Ctrl+C: a.png, finished before the stop, was not framed"
for name in b c d; do cmp -s "place/$name.png" "$name.png" || fail "Ctrl+C: $name.png changed"; done
[ -f place/place-x.png ] || fail "Ctrl+C: the run beside it did not frame x"
[ -z "$(leftovers)" ] || fail "Ctrl+C left $(leftovers)"

# One file of place/ framed in place and stopped while HOLD (VARIABLE=FILE) holds it, the tool
# waiting for PATTERN in FOLDER (or the event PATTERN): exit 3, the one file's line, the file as
# it was, nothing left.
stopped_in_place() {  # WHAT HOLD FOLDER PATTERN NAME
  local what="$1" hold="$2" folder="$3" pattern="$4" name="$5"
  stopped_run "$what" "$hold" "$folder" "$pattern" "stopped: place\\$name was not framed, and place\\$name is as it was" \
    "$host_command apply place\\$name place\\$name --data-folder data"
  cmp -s "place/$name" "$name" || fail "$what: $name changed"
  [ -z "$(leftovers)" ] || fail "$what left $(leftovers)"
}

# ---- One file: the same stop, its own line.
stopped_in_place "Ctrl+C, one file" WAKUSEN_TEST_HOLD=b.png place 'b.png.*.wakusen-part' b.png

# ---- A stop while a file is decoded, before any of it is written: each decoder asks along its
# work and abandons the file there. The file is held at its decoder's first question until the
# stop comes (WAKUSEN_TEST_HOLD_DECODE), which sets the event the tool waits on: a decoder that
# never asks is never held, and the run frames the file.
"$IM/convert" a.png decode.jpg
"$IM/convert" a.png decode.tif
cp a.png decode.png
for name in decode.jpg decode.tif decode.png; do
  cp "$name" "place/$name"
  stopped_in_place "Ctrl+C decoding $name" "WAKUSEN_TEST_HOLD_DECODE=$name" event wakusen-test-held "$name"
done

# ---- A run killed mid-way leaves its temporary file; the next run into that folder removes it,
# whatever process id it names (Wine gives ids again), and keeps what only looks alike.
mkdir killed
cp b.png killed/b.png
# The program itself, not a shell around it, is what is killed.
WAKUSEN_TEST_HOLD=b.png LANG=C LC_ALL=C "$WINE" "$host" apply killed/b.png killed/b.png --data-folder data 2>/dev/null &
pid=$!
while [ -z "$(ls killed | grep wakusen-part || true)" ]; do
  kill -0 "$pid" 2>/dev/null || { fail "killed: the run ended before its temporary file was there"; break; }
  sleep 0.05
done
kill -KILL "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
left="$(ls killed | grep 'wakusen-part$' || true)"
[ -n "$left" ] || fail "killed: no temporary file left, so nothing is tested"
: > killed/notes.wakusen-part.txt
tool_en leftover killed c.png "$host_command apply a.png --out-dir killed --data-folder data --quiet" 2>err.txt ||
  fail "after a kill: $(cat err.txt)"
[ -z "$(ls killed | grep 'wakusen-part$' || true)" ] || fail "a killed run's leftovers stayed: $(ls killed)"
[ -e killed/notes.wakusen-part.txt ] || fail "a file that only looks like a leftover was removed"
cmp -s killed/b.png b.png || fail "killed: the original changed"

# ---- A read-only file is not replaced, in place or as a batch's output, and stays read-only.
mkdir ro
cp a.png ro/in.png
cp a.png ro/out.png
"$WINE" cmd /c attrib +r 'ro\in.png' >/dev/null 2>&1
"$WINE" cmd /c attrib +r 'ro\out.png' >/dev/null 2>&1
mode_before="$(stat -c %a ro/in.png)"
[ "${mode_before: -3:1}" != 6 ] && [ "${mode_before: -3:1}" != 7 ] || fail "read-only: attrib +r took no write bit away"
# arguments | the message (exit code 1)
while IFS='|' read -r args want; do
  read -ra words <<<"$args"
  set +e
  run_en "${words[@]}" --data-folder data 2>err.txt
  code=$?
  set -e
  [ "$code" = 1 ] || fail "read-only '$args': exit $code"
  grep -qxF "wakusen-host: $want" err.txt || fail "read-only '$args': $(cat err.txt)"
done <<'TABLE'
apply ro/in.png ro/in.png|ro\in.png is read-only: not replaced. Clear its read-only attribute to frame it.
apply --overwrite a.png ro/out.png|ro\out.png is read-only: not replaced. Clear its read-only attribute to frame it.
apply ro/in.png --out-dir ro|[1/1] ro\in.png is read-only: not replaced. Clear its read-only attribute to frame it.
TABLE
cmp -s ro/in.png a.png && cmp -s ro/out.png a.png || fail "read-only: a file changed"
[ "$(stat -c %a ro/in.png)" = "$mode_before" ] && [ "$(stat -c %a ro/out.png)" = "$mode_before" ] ||
  fail "read-only: the attribute did not stay ($(stat -c %a ro/in.png ro/out.png | tr '\n' ' '))"
[ -z "$(leftovers)" ] || fail "read-only left $(leftovers)"

# ---- A file another program has open: for reading (shared with nobody) and for writing (shared
# with readers only, as an editor holds it), in both languages.
mkdir held
cp a.png held/in.png
cp a.png held/out.png
# share | the command | the language | the message (exit code 1)
while IFS='|' read -r share args language want; do
  set +e
  LANG="$language" LC_ALL="$language" "$WINE" "$tool" hold "$share" "${args##* }" \
    "$host_command $args --data-folder data" 2>err.txt
  code=$?
  set -e
  [ "$code" = 1 ] || fail "held ($share) '$args': exit $code: $(cat err.txt)"
  grep -qxF "wakusen-host: $want" err.txt || fail "held ($share) '$args' $language: $(cat err.txt)"
done <<'TABLE'
none|apply held\in.png held\in.png|C|cannot read held\in.png: another program has it open. Close it there and try again.
none|apply held\in.png held\in.png|ja_JP.UTF-8|held\in.png を読めません: ほかのプログラムがこのファイルを開いています。そのプログラムで閉じてから、やり直してください。
read|apply --overwrite a.png held\out.png|C|cannot write held\out.png: another program has it open. Close it there and try again.
read|apply --overwrite a.png held\out.png|ja_JP.UTF-8|held\out.png を書き出せません: ほかのプログラムがこのファイルを開いています。そのプログラムで閉じてから、やり直してください。
TABLE
cmp -s held/in.png a.png && cmp -s held/out.png a.png || fail "held: a file changed"
[ -z "$(leftovers)" ] || fail "held left $(leftovers)"

# ---- One memory budget for the batch: three pictures of 75 MB decoded, three jobs, under
# --limit-memory 100: framed one after another, all of them, the run's peak (the Wine process's
# most resident memory) at most the limit above what Wine and the program take for a tiny file.
# Without the budget the three are decoded at once, some 230 MB above it.
mkdir budget budget-out
python3 - <<'PY'
import struct, zlib
w = h = 5000
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))
row = b'\0' + bytes(range(256)) * (3 * w // 256) + b'\x80' * (3 * w % 256)
z = zlib.compressobj(1)
data = b''.join(z.compress(row) for _ in range(h)) + z.flush()
png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +
       chunk(b'IDAT', data) + chunk(b'IEND', b''))
for name in 'abc': open('budget/%s.png' % name, 'wb').write(png)
PY
"$IM/convert" -size 20x20 xc:red PNG24:tiny.png
peak_kb() { /usr/bin/time -f %M -o peak.txt "$WINE" "$host" apply "$@" --data-folder data --quiet 2>err.txt; cat peak.txt; }
base=$(peak_kb tiny.png --out-dir budget-out)
peak=$(peak_kb 'budget/*' --out-dir budget-out --jobs 3 --limit-memory 100) || fail "budget: $(cat err.txt)"
[ $((peak - base)) -le $((100 * 1024)) ] || fail "budget: peak $peak KB, $((peak - base)) KB above a tiny file's, limit 100 MiB"
for name in a b c; do
  [ -f "budget-out/$name.png" ] && ! cmp -s "budget-out/$name.png" "budget/$name.png" || fail "budget: $name.png not framed"
done

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "stop_end_to_end: $failures failures" >&2
    exit 1
  fi
  echo "stop_end_to_end: all passed"
}
finish
