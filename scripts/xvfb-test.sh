#!/usr/bin/env bash
# The display checks of xvfb.sh: a display of another depth, a dead or foreign process and a
# depth that Xvfb refuses are turned down; runs started at once get displays of their own.
set -uo pipefail
source "$(dirname "$0")/xvfb.sh"

failures=0
expect() {  # expect ok|refused WHAT COMMAND...
  local want="$1" what="$2"
  shift 2
  local got=ok
  "$@" 2>/dev/null || got=refused
  if [ "$got" != "$want" ]; then
    echo "FAIL: $what: $got, expected $want" >&2
    failures=$((failures + 1))
  fi
}

start_xvfb 16 >/dev/null || { echo "FAIL: no Xvfb at depth 16" >&2; exit 1; }
pid="${XVFB_PIDS[0]}" display="$DISPLAY"
expect ok "the started Xvfb at its depth" check_xvfb "$pid" "$display" 16
expect refused "the started Xvfb asked for depth 24" check_xvfb "$pid" "$display" 24
expect refused "its depth as 24" check_display_depth "$display" 24
expect refused "a process that is not Xvfb" check_xvfb "$$" "$display" 16
expect refused "depth 32, which Xvfb refuses" start_xvfb 32
stop_xvfbs
expect refused "the Xvfb after it ended" check_xvfb "$pid" "$display" 16
expect refused "the display after its Xvfb ended" check_display_depth "$display" 16

# Three at once: each must come up at its own depth on a display no other took.
folder="$(mktemp -d)"
for run in 1 2 3; do
  (start_xvfb 24 >/dev/null && echo "$DISPLAY" > "$folder/$run"; sleep 2; stop_xvfbs) &
done
wait
displays="$(cat "$folder"/* 2>/dev/null | sort -u | wc -l)"
rm -rf "$folder"
if [ "$displays" != 3 ]; then
  echo "FAIL: three Xvfb started at once got $displays distinct displays" >&2
  failures=$((failures + 1))
fi

[ "$failures" = 0 ] && echo "xvfb checks: all passed"
exit "$failures"
