#!/usr/bin/env bash
# wakusen-host options: the settings dialog opens over the host's window; Enter saves the
# settings and Escape leaves them, and the host says which. With no display it says that no
# dialog can be shown, and the settings file stays as it was.
set -euo pipefail
host="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/end_to_end.sh"

# Runs the options command, waits for the dialog "枠線", presses KEY in it, and waits for the end.
options_with_key() {
  local key="$1" folder="$2" id=""
  "$here/../../scripts/wine-run.sh" "$host" options --data-folder "$folder" > "$work/out.txt" 2>&1 &
  local pid=$!
  # Found by name, the window may not be mapped yet, and focusing it would fail.
  local focused=""
  for _ in $(seq 600); do
    id="$(xdotool search --onlyvisible --name '^枠線$' 2>/dev/null | head -1)" || true
    if [ -n "$id" ] && xdotool windowfocus "$id" 2>/dev/null; then focused=yes; break; fi
    sleep 0.1
  done
  [ -n "$focused" ] || { fail "the dialog did not appear"; kill "$pid"; return; }
  sleep 0.2
  xdotool key "$key"
  wait "$pid" || fail "options exited with $? after $key"
}

mkdir "$work/data"
options_with_key Escape "$work/data"
grep -qx "設定は保存されませんでした" "$work/out.txt" || fail "Escape: $(cat "$work/out.txt")"
[ ! -e "$work/data/vk_sarno.dat" ] || fail "Escape created the settings file"

options_with_key Return "$work/data"
grep -q "^設定を .*vk_sarno.dat に保存しました$" "$work/out.txt" || fail "Enter: $(cat "$work/out.txt")"
[ "$(od -An -tx1 "$work/data/vk_sarno.dat" | tr -d ' \n')" = "000000000000000000000000100000001000000002000000" ] ||
  fail "Enter saved $(od -An -tx1 "$work/data/vk_sarno.dat")"

# A double click (no arguments, a console of its own: a pseudo-terminal is one to Wine): the
# dialog of the program's own settings file beside it, saved with Enter, then how to drop files,
# then the wait for a key, which the keys fed in after the dialog end.
mkdir "$work/app"
cp "$host" "$(dirname "$host")/wakusen.dll" "$work/app/"
source "$here/../../scripts/wine-env.sh"
# The keys' writer ends on a broken pipe once the program is gone: only the program's code counts.
(set +o pipefail; cd "$work" && (for i in $(seq 1 360); do sleep 0.5; printf x; done) 2>/dev/null |
  timeout 180 script -qec "$(printf '%q ' "$WINE" app/wakusen-host.exe)" /dev/null > "$work/console.txt") &
clicked=$!
focused=""
for _ in $(seq 600); do
  id="$(xdotool search --onlyvisible --name '^枠線$' 2>/dev/null | head -1)" || true
  if [ -n "$id" ] && xdotool windowfocus "$id" 2>/dev/null; then focused=yes; break; fi
  sleep 0.1
done
[ -n "$focused" ] || fail "double click: the dialog did not appear"
sleep 0.2
xdotool key Return
wait "$clicked" || fail "double click: exit $?"
# The terminal echoes the keys fed in (x) between the lines written.
lines="$(tr -d '\r' <"$work/console.txt" | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g; s/^x*//; s/x*$//' | grep -v '^$')"
[ "$(sed -n 1p <<<"$lines")" = "設定を $("$WINE" winepath -w "$work/app" 2>/dev/null)\vk_sarno.dat に保存しました" ] &&
  [ "$(sed -n 2p <<<"$lines")" = "wakusen-host: 画像に枠線を付けるには、画像か、画像の入ったフォルダを wakusen-host.exe にドロップしてください" ] &&
  [ "$(sed -n 3p <<<"$lines")" = "wakusen-host: 何かキーを押すと、このウィンドウを閉じます" ] || fail "double click: $lines"
[ "$(od -An -tx1 "$work/app/vk_sarno.dat" | tr -d ' \n')" = "000000000000000000000000100000001000000002000000" ] ||
  fail "double click: the program's own settings file was not saved"

# No display: no window can be made, and the plug-in (which saves when its dialog cannot be
# created) is not asked; a file of values outside the dialog's ranges keeps its bytes and time.
no_display() { env -u DISPLAY "$here/../../scripts/wine-run.sh" "$host" options --data-folder "$1"; }
mkdir "$work/empty" "$work/kept"
printf '\x2c\x01\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x10\0\0\0\x21\0\0\0' > "$work/kept/vk_sarno.dat"
touch -d '2001-02-03 04:05:06' "$work/kept/vk_sarno.dat"
for folder in empty kept; do
  if no_display "$work/$folder" > "$work/out.txt" 2>&1; then fail "no display, $folder: exit code 0"; fi
  grep -qx "wakusen-host: ダイアログを表示できません（表示する画面がありません）。設定は変わっていません" "$work/out.txt" ||
    fail "no display, $folder: $(cat "$work/out.txt")"
done
[ -z "$(ls "$work/empty")" ] || fail "no display: a settings file was created"
[ "$(od -An -tx1 "$work/kept/vk_sarno.dat" | tr -d ' \n')" = "2c0100000000000000000000000000001000000021000000" ] &&
  [ "$(stat -c %Y "$work/kept/vk_sarno.dat")" = "$(date -d '2001-02-03 04:05:06' +%s)" ] ||
  fail "no display: the settings file was rewritten"

[ "$failures" -eq 0 ] && echo "options end to end: all checks passed"
exit "$failures"
