#!/usr/bin/env bash
# Every phrase the TIFF reader names damage with has its message in the user's language: a
# phrase the messages do not know would reach a Japanese user as English.
#   host/tests/damage_words_check.sh HOST_FOLDER
set -euo pipefail
cd "$1"
# Damaged(handle, "...") and Fail(DecodeStatus::Damaged, "...").
phrases=$(grep -oh -e 'Damaged([a-z]*, "[^"]*")' -e 'Fail(DecodeStatus::Damaged, "[^"]*"' formats/tiff/*.cpp |
            sed 's/^[^"]*"\([^"]*\)".*$/\1/' | sort -u)
[ -n "$phrases" ] || { echo "no phrase found: the pattern is stale" >&2; exit 1; }
status=0
while IFS= read -r phrase; do
  grep -qF "L\"$phrase\"" messages/frame_messages.cpp || { echo "no message for the TIFF reader's \"$phrase\"" >&2; status=1; }
done <<< "$phrases"
exit "$status"
