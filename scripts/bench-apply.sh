#!/usr/bin/env bash
# Times `wakusen-host apply` on a large generated PNG against two references, in turn, RUNS
# times each (default 5), and prints the medians, their ratios and the file sizes against the
# input's and ImageMagick's; then once each --png-compression fast and best, and the default over
# best's output (a file the host wrote smallest, framed again in place):
#   - ImageMagick drawing the same frame (four filled rectangles, no antialiasing) on the file;
#   - the floor: the same host with a plug-in that paints nothing (decoding and encoding alone).
# Fails unless wakusen-host's outputs and ImageMagick's are pixel-identical.
#   scripts/bench-apply.sh [RUNS]        BENCH_WIDTH, BENCH_HEIGHT: the image (6000 x 4000)
#   BENCH_INPUT=photo.png scripts/bench-apply.sh     a PNG of your own instead
#   BENCH_BIN: the folder of the host and the plug-in to time (a release build), instead of the
#   windows preset's; the no-op plug-in is the preset's
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
runs="${1:-5}"
width="${BENCH_WIDTH:-6000}"
height="${BENCH_HEIGHT:-4000}"

source scripts/bench-wine.sh
source scripts/reference-frame.sh
build_for_bench wakusen wakusen-host wakusen_noop
bin="${BENCH_BIN:-$root/build/windows/bin}"
noop_dll="$root/build/windows/bin/wakusen-noop.dll"

work="$root/build/bench-apply"
write_bench_settings "$work/data"
cd "$work"
in="in-${width}x${height}.png"
if [ -n "${BENCH_INPUT:-}" ]; then
  cp "$BENCH_INPUT" given.png
  in=given.png
  read -r width height <<<"$(LC_ALL=C "$IM/identify" -format '%w %h' "$in")"
elif [ ! -f "$in" ]; then
  echo "== generating $in"
  # A smooth picture, as a photograph is, rather than noise that no encoder can pack.
  "$IM/convert" -size $((width / 8))x$((height / 8)) -seed 7 plasma:fractal -blur 0x1 \
    -resize "${width}x${height}!" -depth 8 "PNG24:$in.tmp" && mv "$in.tmp" "$in"
fi

run_host() { "$root/scripts/wine-run.sh" "$bin/wakusen-host.exe" "$@"; }
wakusen() { run_host apply "$in" wakusen.png --data-folder data; }
best() { run_host apply "$in" best.png --data-folder data --png-compression best; }
fast() { run_host apply "$in" fast.png --data-folder data --png-compression fast; }
again() { cp best.png again.png && run_host apply again.png again.png --data-folder data; }
noop() { run_host --plugin "$noop_dll" apply "$in" noop.png --data-folder data; }
# ImageMagick's output in the input's colour type: a palette where it was one (ImageMagick's own
# choice for few colours), otherwise RGB or RGBA at 8 bits, as the host writes it.
case "$(od -An -tu1 -j25 -N1 "$in" | tr -d ' ')" in
  3) im_out=imagemagick.png ;;
  6) im_out=PNG32:imagemagick.png ;;
  *) im_out=PNG24:imagemagick.png ;;
esac
imagemagick() { draw_reference_frame "$in" "$width" "$height" "$x" "$y" "$t" "rgb(200,30,90)" "$im_out"; }

time_in_rounds "$runs" wakusen imagemagick noop

echo "== --png-compression fast and best, then the default over best's output, once each"
fast_seconds="$(seconds fast)"
best_seconds="$(seconds best)"
again_seconds="$(seconds again)"
echo "== checking the outputs"
ae() { LC_ALL=C "$IM/compare" -metric AE "$1" "$2" null: 2>&1 || true; }
framed="$(ae wakusen.png imagemagick.png)"
framed_best="$(ae best.png imagemagick.png)"
framed_fast="$(ae fast.png imagemagick.png)"
framed_again="$(ae again.png imagemagick.png)"
untouched="$(ae noop.png "$in")"

echo
echo "wakusen-host apply, ${width} x ${height} PNG, frame thickness $t, $runs runs each," \
  "$(nproc) cores (nproc)"
row "wakusen-host apply" wakusen
printf '  %-32s %8s s   (one run)\n' "  --png-compression fast" "$fast_seconds"
printf '  %-32s %8s s   (one run)\n' "  --png-compression best" "$best_seconds"
printf '  %-32s %8s s   (one run)\n' "  default over best's output" "$again_seconds"
row "ImageMagick convert -draw" imagemagick
row "floor: host, no-op plug-in" noop
echo "  ratio of medians, wakusen-host / ImageMagick: $(ratio "${med[wakusen]}" "${med[imagemagick]}")"
echo "  ratio of medians, wakusen-host / floor:       $(ratio "${med[wakusen]}" "${med[noop]}")"
size() { stat -c %s "$1"; }
sized() { printf '  %-32s %10s B   × input %s   × ImageMagick %s\n' "$1" "$(size "$2")" \
  "$(ratio3 "$(size "$2")" "$(size "$in")")" "$(ratio3 "$(size "$2")" "$(size imagemagick.png)")"; }
ratio3() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
echo "  file sizes:"
sized "input" "$in"
sized "wakusen-host apply" wakusen.png
sized "  --png-compression fast" fast.png
sized "  --png-compression best" best.png
sized "  default over best's output" again.png
sized "ImageMagick" imagemagick.png
echo "  pixels differing from ImageMagick's: wakusen-host $framed, fast $framed_fast, best $framed_best," \
  "over best $framed_again; no-op output vs input: $untouched"
if [ "$framed" != "0" ] || [ "$framed_best" != "0" ] || [ "$framed_fast" != "0" ] || [ "$framed_again" != "0" ] ||
  [ "$untouched" != "0" ]; then
  echo "bench-apply: the outputs differ" >&2
  exit 1
fi
