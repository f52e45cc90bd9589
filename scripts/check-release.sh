#!/usr/bin/env bash
# Checks a zip that release.sh wrote: its checksum file, its entries, the DLL's version resource
# and README-ja.txt's encoding. Non-zero on any failure.
#   scripts/check-release.sh dist/wakusen-1.0.0-x64.zip
set -euo pipefail
zip="$(realpath "$1")"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

version="$(basename "$zip" | sed -n 's/^wakusen-\([0-9]\+\.[0-9]\+\.[0-9]\+\)-x64\.zip$/\1/p')"
[ -n "$version" ] || fail "$(basename "$zip") is not named wakusen-MAJOR.MINOR.PATCH-x64.zip"
(cd "$(dirname "$zip")" && sha256sum --quiet -c "$(basename "$zip").sha256") || fail "the checksum file does not match"
entries="$(unzip -Z1 "$zip" | tr '\n' ' ')"
[ "$entries" = "README-ja.txt wakusen-host.exe wakusen.dll " ] || fail "the zip holds: $entries"
unzip -q "$zip" -d "$work"

# The version resource as windres reads it back; it writes non-ASCII text as UTF-16 escapes.
utf16_escapes() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16BE | od -An -v -tx1 | tr -d ' \n' | sed 's/\(....\)/\\x\1/g'; }
resource="$(x86_64-w64-mingw32-windres -i "$work/wakusen.dll" -O rc | sed -n '/Type: version/,/^END/p')" ||
  fail "windres cannot read the resources of wakusen.dll"
IFS=. read -r major minor patch <<<"$version"
expected=(
  "LANGUAGE 17, 1"  # Japanese (0x0411)
  " FILEVERSION $major, $minor, $patch, 0"
  " PRODUCTVERSION $major, $minor, $patch, 0"
  " FILETYPE 0x2"   # a DLL
  '    BLOCK "041104B0"'
  "      VALUE \"FileDescription\", L\"$(utf16_escapes 枠線フィルタ)\""
  "      VALUE \"FileVersion\", \"$version\""
  '      VALUE "ProductName", "wakusen"'
  "      VALUE \"ProductVersion\", \"$version\""
  '    VALUE "Translation", 0x411, 1200'
)
for line in "${expected[@]}"; do
  grep -qxF -- "$line" <<<"$resource" || fail "version resource: no line '$line'"
done
grep -q CompanyName <<<"$resource" && fail "version resource: names a company"
x86_64-w64-mingw32-objdump -h "$work/wakusen.dll" | grep -q '\.debug' && fail "wakusen.dll carries debug sections"

# README-ja.txt: UTF-8 with a byte order mark, and every line ended by CR LF.
readme="$work/README-ja.txt"
[ "$(head -c3 "$readme" | od -An -tx1 | tr -d ' ')" = "efbbbf" ] || fail "README-ja.txt: no UTF-8 byte order mark"
iconv -f UTF-8 -t UTF-8 "$readme" >/dev/null 2>&1 || fail "README-ja.txt: not valid UTF-8"
LC_ALL=C grep -qv $'\r$' "$readme" && fail "README-ja.txt: a line end without CR"
LC_ALL=C grep -q $'\r.' "$readme" && fail "README-ja.txt: a CR inside a line"
[ "$(tail -c2 "$readme" | od -An -tx1 | tr -d ' ')" = "0d0a" ] || fail "README-ja.txt: the last line has no CR LF"

[ "$failures" -eq 0 ] && echo "release $(basename "$zip"): checksum, entries, version resource and README-ja.txt as expected"
exit "$failures"
