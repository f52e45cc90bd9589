#!/usr/bin/env bash
# Builds the release from the committed sources: dist/wakusen-VERSION-x64.zip with wakusen.dll,
# wakusen-host.exe, README-ja.txt, LICENSE and the licences of the libraries inside (the IJG's
# README among them), and its SHA-256 checksum beside it. Two runs from the same
# commit give the same bytes, whatever folder they build in.
#   ./release.sh                 -> works in build/release, writes dist/
#   ./release.sh WORK_DIR DIST   -> works in WORK_DIR (emptied first), writes DIST/
set -euo pipefail
work="$(realpath -m "${1:-$(dirname "$0")/build/release}")"
dist="$(realpath -m "${2:-$(dirname "$0")/dist}")"
cd "$(dirname "$0")"
# WORK_DIR is deleted: only a new folder or one that an earlier run made.
if [ -e "$work" ] && [ ! -e "$work/.wakusen-release" ]; then
  echo "release: $work exists and is not a release work folder; not deleting it" >&2
  exit 1
fi

echo "== installing what is missing"
scripts/install-deps.sh

# The commit alone, in a fresh tree: neither uncommitted edits nor an old build can leak in.
commit="$(git rev-parse HEAD)"
[ -z "$(git status --porcelain)" ] || echo "release: uncommitted changes are left out"
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct "$commit")}"
echo "== building $commit in $work"
rm -rf "$work"
mkdir -p "$work/source" "$work/zip"
touch "$work/.wakusen-release"
git archive "$commit" | tar -x -C "$work/source"
# The image libraries that install-deps.sh built in this checkout.
libs="$PWD/build/image-libs/mingw"
(cd "$work/source" && cmake --preset windows -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  -DWAKUSEN_IMAGE_LIBS="$libs" >/dev/null)
cmake --build "$work/build" --target wakusen wakusen-host

version="$(sed -n 's/^project(wakusen VERSION \([0-9.]*\) .*/\1/p' "$work/source/CMakeLists.txt")"
[ -n "$version" ] || { echo "release: no version in project() of CMakeLists.txt" >&2; exit 1; }
name="wakusen-$version-x64.zip"

# A licence as plain text for Notepad: Markdown's marks taken out (headings' #, links, bold, <br>
# and the backslash of a hard line break), CR LF line ends and a UTF-8 byte order mark, as
# README-ja.txt has. The words themselves are the upstream text as it came.
plain_text() {
  { printf '\xef\xbb\xbf'
    LC_ALL=C sed -E -e 's/\r$//' -e 's/^#+ +//' -e 's/\[([^]]*)\]\(\1\)/\1/g' \
      -e 's/\[([^]]*)\]\(([^)]*)\)/\1 (\2)/g' -e 's/\*\*([^*]+)\*\*/\1/g' -e 's/<br ?\/?>//g' \
      -e 's/\\$//' -e 's/$/\r/' "$1"; } > "$2"
}

# The libjpeg-turbo source that built the library (image-libs.sh keeps it): its licence points
# to the IJG's own terms in README.ijg, which a binary distribution carries too.
jpeg_source() {
  local dir built
  built="$(grep '^libjpeg-turbo ' build/image-libs/mingw/versions)"
  for dir in build/image-libs/src/libjpeg-turbo-*/; do
    [ "libjpeg-turbo $(dpkg-parsechangelog -l "$dir/debian/changelog" -S Version)" = "$built" ] &&
      [ -f "$dir/README.ijg" ] && { echo "$dir"; return 0; }
  done
  echo "release: no libjpeg-turbo source of the version built ($built) in build/image-libs/src" >&2
  return 1
}
ijg="$(jpeg_source)README.ijg"

# Fixed times, modes and order, and no extra fields: the zip's bytes depend on the files alone.
cp "$work/build/bin/wakusen.dll" "$work/build/bin/wakusen-host.exe" "$work/source/README-ja.txt" "$work/zip/"
plain_text "$work/source/LICENSE" "$work/zip/LICENSE"
# The licences of the libraries linked into wakusen-host.exe, beside the project's own.
mkdir "$work/zip/licences"
for licence in build/image-libs/mingw/licences/*.txt; do
  plain_text "$licence" "$work/zip/licences/$(basename "$licence")"
done
plain_text "$ijg" "$work/zip/licences/libjpeg-turbo-README.ijg.txt"
find "$work/zip" -type f -exec chmod 644 {} + -exec touch -d "@$SOURCE_DATE_EPOCH" {} +
chmod 755 "$work/zip/licences"
touch -d "@$SOURCE_DATE_EPOCH" "$work/zip/licences"
mkdir -p "$dist"
rm -f "$dist/$name" "$dist/$name.sha256"
(cd "$work/zip" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | TZ=UTC zip -X -D -q -@ "$dist/$name")
(cd "$dist" && sha256sum "$name" > "$name.sha256")
echo "== wrote $dist/$name and $name.sha256"
