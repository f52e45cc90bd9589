#!/usr/bin/env bash
# Installs every Debian package the build and the tests need, once; later runs are quick no-ops.
set -euo pipefail

# llvm puts llvm-symbolizer on PATH (llvm-14 alone has only llvm-symbolizer-14): libFuzzer names
# the instrumented functions that scripts/fuzz-covers.sh checks only through it.
packages=(
  cmake ninja-build make g++ clang libclang-rt-14-dev llvm googletest libbenchmark-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine64 wine xvfb xauth xdotool x11-utils imagemagick
  time locales fonts-ipafont-gothic fonts-wine zip unzip git
  zlib1g-dev libz-mingw-w64-dev icc-profiles-free python3
  libjpeg62-turbo-dev libpng-dev libtiff-dev libdeflate-dev dpkg-dev nasm debian-archive-keyring
  libimage-exiftool-perl
)

missing=()
for p in "${packages[@]}"; do
  LC_ALL=C dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -q
  as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Wine shows the dialogs' Japanese texts only under a code-page-932 locale.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  echo "install-deps: generating the ja_JP.UTF-8 locale"
  as_root sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  as_root locale-gen
fi

# libjpeg-turbo, libpng, libdeflate and libtiff for mingw-w64, which Debian does not package: built once from
# Debian's own sources into build/image-libs.
"$(dirname "$0")/image-libs.sh" >/dev/null
