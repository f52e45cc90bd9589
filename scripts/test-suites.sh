#!/usr/bin/env bash
# Fetches the public test images that the host's tests run over, from Debian's source packages,
# into build/test-suites (once; later runs find them there) and prints that folder:
#   pngsuite/        libpng's contrib/pngsuite
#   testpngs/        libpng's contrib/testpngs
#   stb-pngsuite/    libstb's tests/pngsuite, with the deliberately broken x*.png
#   tiff-images/     libtiff's test/images
#   jpeg-testimages/ libjpeg-turbo's testimages
#   exiftool-images/ libimage-exiftool-perl's t/images: real cameras' JPEGs and TIFFs
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
suites="$root/build/test-suites"
# The marker names the set fetched, so a cache of an older set is fetched again.
marker="$suites/.complete-exiftool"
if [ -f "$marker" ]; then
  echo "$suites"
  exit 0
fi
source "$root/scripts/debian-source.sh"
rm -rf "$suites"
src="$suites/.src"
debian_source "$src" libpng1.6 libstb tiff libjpeg-turbo libimage-exiftool-perl
take() { # take NAME PACKAGE SUBFOLDER
  local from
  from="$(find "$src" -maxdepth 1 -mindepth 1 -type d -name "$2-*" | head -1)"
  [ -d "$from/$3" ] || { echo "test-suites: $2 has no $3" >&2; exit 1; }
  cp -r "$from/$3" "$suites/$1"
}
take pngsuite libpng1.6 contrib/pngsuite
take testpngs libpng1.6 contrib/testpngs
take stb-pngsuite libstb tests/pngsuite
take tiff-images tiff test/images
take jpeg-testimages libjpeg-turbo testimages
take exiftool-images libimage-exiftool-perl t/images
rm -rf "$src"
touch "$marker"
echo "$suites"
