#!/usr/bin/env bash
# Builds libjpeg-turbo, libpng and libtiff as static mingw-w64 x86-64 libraries from Debian's own
# source packages (Debian patches applied), into build/image-libs/mingw; later runs that find them
# built do nothing. The system's apt configuration is left as it is: the sources come through a
# private sources list and state folder under build/image-libs/apt.
#   scripts/image-libs.sh          -> prints the install folder on its last line
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
base="$root/build/image-libs"
prefix="$base/mingw"
packages=(libjpeg-turbo libpng1.6 tiff)

built() {
  [ -f "$prefix/versions" ] && [ -f "$prefix/lib/libjpeg.a" ] && [ -f "$prefix/lib/libpng16.a" ] &&
    [ -f "$prefix/lib/libtiff.a" ]
}
if built; then
  echo "$prefix"
  exit 0
fi

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# The system's own Debian mirrors and suites, as sources.
apt_dir="$base/apt"
rm -rf "$apt_dir" "$base/src" "$base/work"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$base/src"
# The first stanza of the system's own list, its main archive: the security archive's sources are
# not always reachable where its binaries are, and the point releases carry its fixes.
system_sources=/etc/apt/sources.list.d/debian.sources
if [ -f "$system_sources" ]; then
  awk '/^$/ { exit } { print }' "$system_sources" |
    sed -e 's/^Types:.*/Types: deb-src/' -e 's/^Components:.*/Components: main/' > "$apt_dir/sources.sources"
else
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    > "$apt_dir/sources.sources"
fi
apt_options=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache::Archives=$apt_dir/archives"
  -o "Dir::State::Status=/var/lib/dpkg/status" -o "APT::Sandbox::User=root")
mkdir -p "$apt_dir/parts"
mv "$apt_dir/sources.sources" "$apt_dir/parts/debian-src.sources"

echo "image-libs: fetching the sources of ${packages[*]}" >&2
LC_ALL=C apt-get -q "${apt_options[@]}" update >&2
(cd "$base/src" && LC_ALL=C apt-get -q "${apt_options[@]}" source "${packages[@]}" >&2)

source_of() { find "$base/src" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -1; }
jpeg_src="$(source_of libjpeg-turbo)"
png_src="$(source_of libpng1.6)"
tiff_src="$(source_of tiff)"
for s in "$jpeg_src" "$png_src" "$tiff_src"; do [ -d "$s" ] || { echo "image-libs: a source is missing" >&2; exit 1; }; done

toolchain="$root/cmake/mingw-w64-x86_64.cmake"
zlib_lib=/usr/x86_64-w64-mingw32/lib/libz.a
zlib_include=/usr/x86_64-w64-mingw32/include
jobs="$(nproc)"
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_C_FLAGS="-O2" -DCMAKE_POSITION_INDEPENDENT_CODE=OFF)
rm -rf "$prefix"

echo "image-libs: building $(basename "$jpeg_src")" >&2
cmake -S "$jpeg_src" -B "$base/work/jpeg" "${common[@]}" -DENABLE_SHARED=OFF -DREQUIRE_SIMD=ON \
  -DWITH_TURBOJPEG=OFF -DCMAKE_ASM_NASM_COMPILER=nasm >&2
cmake --build "$base/work/jpeg" -j "$jobs" >&2
cmake --install "$base/work/jpeg" >&2

echo "image-libs: building $(basename "$png_src")" >&2
cmake -S "$png_src" -B "$base/work/png" "${common[@]}" -DPNG_SHARED=OFF -DPNG_TESTS=OFF \
  -DPNG_EXECUTABLES=OFF -DZLIB_INCLUDE_DIR="$zlib_include" -DZLIB_LIBRARY="$zlib_lib" >&2
cmake --build "$base/work/png" -j "$jobs" >&2
cmake --install "$base/work/png" >&2

echo "image-libs: building $(basename "$tiff_src")" >&2
cmake -S "$tiff_src" -B "$base/work/tiff" "${common[@]}" -DBUILD_SHARED_LIBS=OFF -Dzlib=ON -Djpeg=ON \
  -Dold-jpeg=ON -Djbig=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dlerc=OFF -Dlibdeflate=OFF -Djpeg12=OFF \
  -Dcxx=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
  -DZLIB_INCLUDE_DIR="$zlib_include" -DZLIB_LIBRARY="$zlib_lib" \
  -DJPEG_INCLUDE_DIR="$prefix/include" -DJPEG_LIBRARY="$prefix/lib/libjpeg.a" >&2
cmake --build "$base/work/tiff" -j "$jobs" >&2
cmake --install "$base/work/tiff" >&2

# The licence texts that travel with the program.
licences="$prefix/licences"
mkdir -p "$licences"
cp "$jpeg_src/LICENSE.md" "$licences/libjpeg-turbo.txt"
cp "$png_src/LICENSE" "$licences/libpng.txt"
cp "$tiff_src/LICENSE.md" "$licences/libtiff.txt"
cp /usr/share/doc/libz-mingw-w64-dev/copyright "$licences/zlib.txt"

for s in "$jpeg_src" "$png_src" "$tiff_src"; do
  echo "$(dpkg-parsechangelog -l "$s/debian/changelog" -S Source) $(dpkg-parsechangelog -l "$s/debian/changelog" -S Version)"
done > "$prefix/versions"
rm -rf "$base/work"
echo "image-libs: built $(paste -sd, "$prefix/versions")" >&2
echo "$prefix"
