#!/usr/bin/env bash
# The DLL's PE image: exports at their ordinals, and imports from system DLLs only, so that one
# copied file is all a user needs.
set -euo pipefail
dll="$1"
dump="$(LC_ALL=C x86_64-w64-mingw32-objdump -p "$dll")"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

exports="$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | grep -oE '\[ *[0-9]+\] [A-Za-z_]+' | tr -s ' ')"
for expected in "[ 0] FilterGetTitle" "[ 1] FilterProc" "[ 2] FilterOption" "[ 9] _DllMainCRTStartup"; do
  grep -qF "$expected" <<<"$exports" || fail "export $expected missing (ordinal = index + 1)"
done
for ordinal in 4 5 6 7 8 9; do
  grep -qE "^\s+\[ *$((ordinal - 1))\] \+base\[ *$ordinal\]" <<<"$dump" && fail "ordinal $ordinal is not empty"
done

system='^(KERNEL32|USER32|GDI32|msvcrt|ADVAPI32|COMCTL32|api-ms-win-[a-z0-9-]+)\.dll$'
while read -r name; do
  grep -qiE "$system" <<<"$name" || fail "imports $name, which is not a system DLL"
done < <(grep -oP 'DLL Name: \K\S+' <<<"$dump")

[ "$failures" -eq 0 ] && echo "DLL image: exports and imports as expected"
exit "$failures"
