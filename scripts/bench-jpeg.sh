#!/usr/bin/env bash
# Times `wakusen-host apply` JPEG -> JPEG on a large photo-like JPEG (4:2:0) against
# ImageMagick drawing the same frame into a JPEG, in turn, RUNS times each (default 5), and prints
# the medians, their ratio, the file sizes and how close each output is to the exact frame.
#   scripts/bench-jpeg.sh [RUNS]        BENCH_WIDTH, BENCH_HEIGHT: the image (6000 x 4000)
#                                       BENCH_QUALITY: its quality (92)
#                                       BENCH_OPTIONS: more options of apply (--quality 91: the
#                                       whole picture encoded again, not only the frame's blocks)
#                                       BENCH_BIN: the folder of the host and the plug-in to time
#                                       (a release build), instead of the windows preset's
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
runs="${1:-5}"
width="${BENCH_WIDTH:-6000}"
height="${BENCH_HEIGHT:-4000}"
quality="${BENCH_QUALITY:-92}"

source scripts/bench-wine.sh
source scripts/reference-frame.sh
build_for_bench wakusen wakusen-host
bin="${BENCH_BIN:-$root/build/windows/bin}"

work="$root/build/bench-jpeg"
write_bench_settings "$work/data"
cd "$work"
in="in-${width}x${height}-q$quality.jpg"
if [ ! -f "$in" ]; then
  echo "== generating $in"
  # Smooth shapes with a camera's fine grain over them, as a photograph has.
  "$IM/convert" -size $((width / 8))x$((height / 8)) -seed 7 plasma:fractal -blur 0x1 \
    -resize "${width}x${height}!" -attenuate 0.3 +noise Gaussian -depth 8 \
    -quality "$quality" -sampling-factor 2x2 "JPG:$in.tmp" && mv "$in.tmp" "$in"
fi

# shellcheck disable=SC2086  # the options are words
wakusen() { "$root/scripts/wine-run.sh" "$bin/wakusen-host.exe" apply "$in" wakusen.jpg --data-folder data ${BENCH_OPTIONS:-}; }
imagemagick() { draw_reference_frame "$in" "$width" "$height" "$x" "$y" "$t" "rgb(200,30,90)" imagemagick.jpg; }

time_in_rounds "$runs" wakusen imagemagick
draw_reference_frame "$in" "$width" "$height" "$x" "$y" "$t" "rgb(200,30,90)" PNG24:exact.png
psnr() { LC_ALL=C "$IM/compare" -metric PSNR "$1" exact.png null: 2>&1 || true; }
size() { stat -c %s "$1"; }
echo
echo "wakusen-host apply, ${width} x ${height} JPEG (quality $quality, 4:2:0) into JPEG, frame thickness $t," \
  "$runs runs each, $(nproc) cores (nproc)"
row "wakusen-host apply ${BENCH_OPTIONS:-}" wakusen
row "ImageMagick convert -draw" imagemagick
echo "  ratio of medians, wakusen-host / ImageMagick: $(ratio "${med[wakusen]}" "${med[imagemagick]}")"
echo "  file size: input $(size "$in") B, wakusen-host $(size wakusen.jpg) B, ImageMagick $(size imagemagick.jpg) B"
echo "  PSNR against the exact frame over the decoded input: wakusen-host $(psnr wakusen.jpg) dB," \
  "ImageMagick $(psnr imagemagick.jpg) dB"
echo "  quality and sampling: input $(LC_ALL=C "$IM/identify" -format '%Q %[jpeg:sampling-factor]' "$in")," \
  "wakusen-host $(LC_ALL=C "$IM/identify" -format '%Q %[jpeg:sampling-factor]' wakusen.jpg)," \
  "ImageMagick $(LC_ALL=C "$IM/identify" -format '%Q %[jpeg:sampling-factor]' imagemagick.jpg)"
