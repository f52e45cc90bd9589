#!/usr/bin/env bash
# Every message id of wakusen-host's string table used once: of two strings with one id the
# resource compiler keeps one, and the other message silently says something else.
set -euo pipefail
LC_ALL=C awk '$1 == "#define" && $2 ~ /^IDS_/ {
  if ($3 in first) { print "message id " $3 " is both " first[$3] " and " $2; bad = 1 }
  else first[$3] = $2
} END { exit bad }' "$1"
