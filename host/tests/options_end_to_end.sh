#!/usr/bin/env bash
# wakusen-host options: the settings dialog opens over the host's window; Enter saves the
# settings and Escape leaves them, and the host says which.
set -euo pipefail
host="$1"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Runs the options command, waits for the dialog "枠線", presses KEY in it, and waits for the end.
options_with_key() {
  local key="$1" folder="$2" id=""
  "$here/../../scripts/wine-run.sh" "$host" options --data-folder "$folder" > "$work/out.txt" 2>&1 &
  local pid=$!
  # Found by name, the window may not be mapped yet, and focusing it would fail.
  local focused=""
  for _ in $(seq 100); do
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
grep -qx "settings not saved" "$work/out.txt" || fail "Escape: $(cat "$work/out.txt")"
[ ! -e "$work/data/vk_sarno.dat" ] || fail "Escape created the settings file"

options_with_key Return "$work/data"
grep -q "^settings saved to .*vk_sarno.dat$" "$work/out.txt" || fail "Enter: $(cat "$work/out.txt")"
[ "$(od -An -tx1 "$work/data/vk_sarno.dat" | tr -d ' \n')" = "000000000000000000000000100000001000000002000000" ] ||
  fail "Enter saved $(od -An -tx1 "$work/data/vk_sarno.dat")"

[ "$failures" -eq 0 ] && echo "options end to end: all checks passed"
exit "$failures"
