#!/usr/bin/env bash
# Checks a zip that release.sh wrote: its checksum file, its entries, the version resources of
# the DLL and the program (with the copyright LICENSE states), README-ja.txt's encoding and the
# sections a user framing their only copies must find, and the licences as plain text for Notepad
# with the IJG's terms and the acknowledgement they ask for. Non-zero on any failure.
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
entries="$(LC_ALL=C unzip -Z1 "$zip" | tr '\n' ' ')"
[ "$entries" = "LICENSE README-ja.txt licences/libdeflate.txt licences/libjpeg-turbo-README.ijg.txt licences/libjpeg-turbo.txt licences/libpng.txt licences/libtiff.txt licences/zlib.txt wakusen-host.exe wakusen.dll " ] ||
  fail "the zip holds: $entries"
unzip -q "$zip" -d "$work"
# The copyright line of LICENSE, which both version resources carry word for word.
copyright="$(tr -d '\r' < "$work/LICENSE" | grep -m1 '^Copyright ' || true)"
[ -n "$copyright" ] || fail "LICENSE: no copyright line"

# The version resources as windres reads them back; it writes non-ASCII text as UTF-16 escapes.
utf16_escapes() { printf '%s' "$1" | iconv -f UTF-8 -t UTF-16BE | od -An -v -tx1 | tr -d ' \n' | sed 's/\(....\)/\\x\1/g'; }
IFS=. read -r major minor patch <<<"$version"
# check_version FILE FILETYPE DESCRIPTION
check_version() {
  local file="$1" all resource language
  all="$(LC_ALL=C x86_64-w64-mingw32-windres -i "$work/$file" -O rc)" || fail "windres cannot read the resources of $file"
  resource="$(sed -n '/Type: version/,/^END/p' <<<"$all")"
  # windres names a language only where it changes: the version's is the last one before it.
  language="$(sed -n '1,/VERSIONINFO/p' <<<"$all" | grep '^LANGUAGE' | tail -1)"
  [ "$language" = "LANGUAGE 17, 1" ] || fail "version resource of $file: in $language, not Japanese (17, 1)"
  local expected=(
    " FILEVERSION $major, $minor, $patch, 0"
    " PRODUCTVERSION $major, $minor, $patch, 0"
    " FILETYPE $2"
    '    BLOCK "041104B0"'
    "      VALUE \"FileDescription\", L\"$(utf16_escapes "$3")\""
    "      VALUE \"FileVersion\", \"$version\""
    "      VALUE \"LegalCopyright\", \"$copyright\""
    "      VALUE \"OriginalFilename\", \"$file\""
    '      VALUE "ProductName", "wakusen"'
    "      VALUE \"ProductVersion\", \"$version\""
    '    VALUE "Translation", 0x411, 1200'
  )
  for line in "${expected[@]}"; do
    grep -qxF -- "$line" <<<"$resource" || fail "version resource of $file: no line '$line'"
  done
  if grep -q CompanyName <<<"$resource"; then fail "version resource of $file: names a company"; fi
}
check_version wakusen.dll 0x2 枠線フィルタ
check_version wakusen-host.exe 0x1 枠線フィルタのコマンド
LC_ALL=C x86_64-w64-mingw32-objdump -h "$work/wakusen.dll" | grep -q '\.debug' && fail "wakusen.dll carries debug sections"

# The texts a user opens in Notepad: UTF-8 with a byte order mark, and every line ended by CR LF.
check_text() {
  local file="$work/$1"
  [ "$(head -c3 "$file" | od -An -tx1 | tr -d ' ')" = "efbbbf" ] || fail "$1: no UTF-8 byte order mark"
  iconv -f UTF-8 -t UTF-8 "$file" >/dev/null 2>&1 || fail "$1: not valid UTF-8"
  LC_ALL=C grep -qv $'\r$' "$file" && fail "$1: a line end without CR"
  LC_ALL=C grep -q $'\r.' "$file" && fail "$1: a CR inside a line"
  [ "$(tail -c2 "$file" | od -An -tx1 | tr -d ' ')" = "0d0a" ] || fail "$1: the last line has no CR LF"
}
readme="$work/README-ja.txt"
check_text README-ja.txt
# The guide names the version it describes, and its history ends in it.
grep -qxF "バージョン $version"$'\r' "$readme" || fail "README-ja.txt: no line 'バージョン $version'"
grep -qE "^  $version( |$)" "$readme" || fail "README-ja.txt: no entry for $version in its history"
# What a user framing their only copies must find: framing in place, a stopped batch, checking
# the download, where messages go, the disclaimer, the licence and the libraries' licences.
for section in "■ ファイルをドロップして枠線を付ける" "■ 元のファイルに上書きする" "■ まとめ処理が途中で止まったとき" \
  "■ ダウンロードしたファイルの確認" "■ 免責" "■ ライセンス"; do
  grep -qxF "$section"$'\r' "$readme" || fail "README-ja.txt: no section '$section'"
done
grep -qF "certutil -hashfile wakusen-$version-x64.zip SHA256" "$readme" || fail "README-ja.txt: no certutil line for this zip"
for lib in libjpeg-turbo libpng libdeflate libtiff zlib; do
  grep -qF "licences\\$lib.txt" "$readme" || fail "README-ja.txt: the licence of $lib is not named"
done

# The licences are the texts themselves, not empty stand-ins.
grep -q "MIT License" "$work/LICENSE" || fail "LICENSE: not the MIT licence"
for lib in libjpeg-turbo libpng libdeflate libtiff zlib; do
  [ "$(wc -c < "$work/licences/$lib.txt")" -gt 500 ] || fail "licences/$lib.txt: too short to be its licence"
done
grep -q "Independent JPEG Group" "$work/licences/libjpeg-turbo.txt" || fail "licences/libjpeg-turbo.txt: no IJG notice"
grep -q "Jean-loup Gailly" "$work/licences/zlib.txt" || fail "licences/zlib.txt: not zlib's licence"
grep -q "Eric Biggers" "$work/licences/libdeflate.txt" || fail "licences/libdeflate.txt: not libdeflate's licence"
# The IJG's own terms, which libjpeg-turbo's licence points to as README.ijg, with their
# copyright and the condition on a program shipped without its source.
ijg="$work/licences/libjpeg-turbo-README.ijg.txt"
grep -qxF $'LEGAL ISSUES\r' "$ijg" || fail "licences/libjpeg-turbo-README.ijg.txt: no LEGAL ISSUES section"
grep -q "^This software is copyright (C) 1991-.*, Thomas G. Lane, Guido Vollbeding" "$ijg" ||
  fail "licences/libjpeg-turbo-README.ijg.txt: not the IJG's copyright"
tr -d '\r' < "$ijg" | tr '\n' ' ' | grep -qF '"this software is based in part on the work of the Independent JPEG Group"' ||
  fail "licences/libjpeg-turbo-README.ijg.txt: not the IJG's condition on executable code"
# The statement that condition asks of the documentation, in the guide that travels with it.
grep -qxF $'This software is based in part on the work of the Independent JPEG Group.\r' "$readme" ||
  fail "README-ja.txt: no line 'This software is based in part on the work of the Independent JPEG Group.'"
# Plain text: none of Markdown's marks that the upstream files carry.
for licence in "$work"/LICENSE "$work"/licences/*.txt; do
  licence="${licence#"$work"/}"
  check_text "$licence"
  LC_ALL=C grep -qE $'^#+ |\\]\\(|\\*\\*|<br|\\\\\r$' "$work/$licence" && fail "$licence: Markdown left in it"
done

[ "$failures" -eq 0 ] && echo "release $(basename "$zip"): checksum, entries, version resources and README-ja.txt as expected"
exit "$failures"
