#!/usr/bin/env bash
# Builds libjpeg-turbo, libpng, libdeflate and libtiff as static mingw-w64 x86-64 libraries from Debian's own
# source packages (Debian patches applied), into build/image-libs/mingw; later runs that find them
# built do nothing. The system's apt configuration is left as it is (scripts/debian-source.sh).
#   scripts/image-libs.sh          -> prints the install folder on its last line
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
base="$root/build/image-libs"
prefix="$base/mingw"
packages=(libjpeg-turbo libpng1.6 libdeflate tiff)

# The sources stay: release.sh takes the IJG's README from libjpeg-turbo's.
built() {
  [ -f "$prefix/versions" ] && [ -f "$prefix/lib/libjpeg.a" ] && [ -f "$prefix/lib/libpng16.a" ] &&
    [ -f "$prefix/lib/libdeflate.a" ] && [ -f "$prefix/lib/libtiff.a" ] &&
    compgen -G "$base/src/libjpeg-turbo-*/README.ijg" >/dev/null
}
if built; then
  echo "$prefix"
  exit 0
fi

rm -rf "$base/src" "$base/work"
source "$root/scripts/debian-source.sh"
echo "image-libs: fetching the sources of ${packages[*]}" >&2
debian_source "$base/src" "${packages[@]}"

source_of() { find "$base/src" -maxdepth 1 -mindepth 1 -type d -name "$1-*" | head -1; }
jpeg_src="$(source_of libjpeg-turbo)"
png_src="$(source_of libpng1.6)"
deflate_src="$(source_of libdeflate)"
tiff_src="$(source_of tiff)"
for s in "$jpeg_src" "$png_src" "$deflate_src" "$tiff_src"; do [ -d "$s" ] || { echo "image-libs: a source is missing" >&2; exit 1; }; done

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

# libdeflate 1.14 builds with its own Makefile; its archive takes the name other libraries look for.
echo "image-libs: building $(basename "$deflate_src")" >&2
rm -rf "$base/work/deflate"
cp -a "$deflate_src" "$base/work/deflate"
make -C "$base/work/deflate" -j "$jobs" CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar CFLAGS="-O2" \
  libdeflatestatic.lib >&2
install -D -m 644 "$base/work/deflate/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
install -D -m 644 "$base/work/deflate/libdeflate.h" "$prefix/include/libdeflate.h"

echo "image-libs: building $(basename "$tiff_src")" >&2
cmake -S "$tiff_src" -B "$base/work/tiff" "${common[@]}" -DBUILD_SHARED_LIBS=OFF -Dzlib=ON -Djpeg=ON \
  -Dold-jpeg=ON -Djbig=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dlerc=OFF -Dlibdeflate=ON -Djpeg12=OFF \
  -Dcxx=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
  -DZLIB_INCLUDE_DIR="$zlib_include" -DZLIB_LIBRARY="$zlib_lib" \
  -DJPEG_INCLUDE_DIR="$prefix/include" -DJPEG_LIBRARY="$prefix/lib/libjpeg.a" \
  -DDeflate_INCLUDE_DIR="$prefix/include" -DDeflate_LIBRARY_RELEASE="$prefix/lib/libdeflate.a" >&2
cmake --build "$base/work/tiff" -j "$jobs" >&2
cmake --install "$base/work/tiff" >&2

# The licence texts that travel with the program.
licences="$prefix/licences"
mkdir -p "$licences"
cp "$jpeg_src/LICENSE.md" "$licences/libjpeg-turbo.txt"
cp "$png_src/LICENSE" "$licences/libpng.txt"
cp "$deflate_src/COPYING" "$licences/libdeflate.txt"
cp "$tiff_src/LICENSE.md" "$licences/libtiff.txt"
cp /usr/share/doc/libz-mingw-w64-dev/copyright "$licences/zlib.txt"

for s in "$jpeg_src" "$png_src" "$deflate_src" "$tiff_src"; do
  echo "$(dpkg-parsechangelog -l "$s/debian/changelog" -S Source) $(dpkg-parsechangelog -l "$s/debian/changelog" -S Version)"
done > "$prefix/versions"
rm -rf "$base/work"
echo "image-libs: built $(paste -sd, "$prefix/versions")" >&2
echo "$prefix"
