#!/usr/bin/env bash
# libtiff's own test images through wakusen-host: each file ImageMagick reads is framed into a
# TIFF and into a PNG and held to ImageMagick's frame of it (pixels, pages, depth and channels,
# and the metadata identify shows); a file whose decode ImageMagick gets wrong or that is coded
# lossily is held to it within a bound; the files it refuses are refused, with the reason; and
# a chain cut short is refused, or written with a warning under --allow-loss.
set -euo pipefail
host="$(realpath "$1")"
here="$(cd "$(dirname "$0")" && pwd)"
run() { "$here/../../scripts/wine-run.sh" "$host" "$@"; }
source "$here/../../scripts/reference-frame.sh"
suite="$("$here/../../scripts/test-suites.sh")/tiff-images"
IM=/usr/bin
export LC_ALL=C
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

mkdir colour grey black
printf '\xc8\0\0\0\x1e\0\0\0\x5a\0\0\0\x03\0\0\0\x02\0\0\0\x02\0\0\0' > colour/vk_sarno.dat
printf '\x80\0\0\0\x80\0\0\0\x80\0\0\0\x03\0\0\0\x02\0\0\0\x02\0\0\0' > grey/vk_sarno.dat
printf '\0\0\0\0\0\0\0\0\0\0\0\0\x03\0\0\0\x02\0\0\0\x02\0\0\0' > black/vk_sarno.dat
colour_of() { case $1 in grey) echo "rgb(128,128,128)" ;; black) echo black ;; *) echo "rgb(200,30,90)" ;; esac; }
pages_of() { "$IM/identify" "$1" 2>/dev/null | wc -l; }
shape() { "$IM/identify" -format '%z %[channels]\n' "$1" 2>/dev/null | head -1; }
facts() {
  "$IM/identify" -verbose "$1" 2>/dev/null | grep -E '^  (Resolution|Units|Orientation):|^    (Profile-|[A-Za-z]+:)' |
    grep -vE '^    (date:|signature|tiff:(rows-per-strip|alpha|endian|photometric)|filename|verbose)' |
    grep -vE '^    [A-Za-z]+:( [0-9]+(-bit)?)?$' || true
}

# name: how the frame is held to ImageMagick's
#   exact   every pixel; the output's shape as the input's under a black frame
#   palette every pixel; written as RGB of the colour map's depth, not as a palette
#   lossy   JPEG coded again: PSNR of at least 30 dB
#   ours    ImageMagick's decode differs from libtiff's (old-style JPEG read as RGB; an extra
#           sample of unspecified meaning read as opaque): written, its pages counted
#   allow   refused for a loss that is real (a tag it cannot carry), then written under --allow-loss
#   refuse  refused: the message names why
while read -r name how why; do
  [ -n "$name" ] || continue
  in="$suite/$name"
  if [ "$how" = refuse ]; then
    if run apply "$in" out.tif --data-folder colour 2>err.txt; then fail "$name: not refused"; fi
    grep -qF "$why" err.txt || fail "$name: refused as $(cat err.txt), not for $why"
    continue
  fi
  options=()
  if [ "$how" = allow ]; then
    if run apply "$in" out.tif --data-folder colour 2>/dev/null; then fail "$name: written without --allow-loss"; fi
    options=(--allow-loss)
  fi
  for frame in colour grey black; do
    for ext in tif png; do
      out="out-$frame.$ext"
      rm -f "$out"
      # A PNG has no place for a TIFF's texts and tags: what it loses is named, and let go here.
      more=("${options[@]}")
      [ $ext = tif ] || more=(--allow-loss)
      run apply "$in" "$out" --data-folder "$frame" "${more[@]}" 2>err.txt || { fail "$name into $ext: $(cat err.txt)"; continue; }
      pages=$([ $ext = tif ] && pages_of "$in" || echo 1)
      [ "$(pages_of "$out")" = "$pages" ] || fail "$name into $ext: $(pages_of "$out") pages, not $pages"
      for ((p = 0; p < pages; ++p)); do
        read -r w h <<<"$("$IM/identify" -format '%w %h\n' "$in[$p]" 2>/dev/null | head -1)"
        draw_reference_frame "$in[$p]" "$w" "$h" 3 2 2 "$(colour_of "$frame")" PNG64:ref.png 2>/dev/null
        case $how in
          exact | palette | allow)
            ae="$("$IM/compare" -quiet -metric AE "$out[$p]" ref.png null: 2>&1 || true)"
            [ "$ae" = 0 ] || fail "$name into $ext, $frame frame, page $p: $ae pixels differ from ImageMagick's frame" ;;
          lossy)
            psnr="$("$IM/compare" -quiet -metric PSNR "$out[$p]" ref.png null: 2>&1 || true)"
            awk -v p="$psnr" 'BEGIN { exit !(p + 0 >= 30) }' || fail "$name into $ext: PSNR $psnr dB" ;;
        esac
      done
    done
    # A black frame leaves grey grey and a fax page at its own depth.
    if [ "$frame" = black ] && [ "$how" != ours ] && [ "$how" != palette ]; then
      [ "$(shape out-black.tif)" = "$(shape "$in")" ] || fail "$name: written $(shape out-black.tif), not $(shape "$in")"
    fi
  done
  [ "$how" = ours ] || [ "$(facts out-colour.tif)" = "$(facts "$in")" ] ||
    fail "$name: metadata changed: $(diff <(facts "$in") <(facts out-colour.tif) | tr '\n' ' ')"
done <<'EOF2'
custom_dir_EXIF_GPS.tiff exact
deflate-last-strip-extra-data.tiff exact
logluv-3c-16b.tiff refuse 16 ビットの色（8 ビットになります）
lzw-single-strip.tiff exact
minisblack-1c-16b.tiff exact
minisblack-1c-8b.tiff exact
minisblack-2c-8b-alpha.tiff ours
miniswhite-1c-1b.tiff exact
ojpeg_chewey_subsamp21_multi_strip.tiff ours
ojpeg_zackthecat_subsamp22_single_strip.tiff ours
ojpeg_single_strip_no_rowsperstrip.tiff refuse タグ 0
palette-1c-1b.tiff palette
palette-1c-4b.tiff palette
palette-1c-8b.tiff palette
quad-lzw-compat.tiff exact
quad-tile.jpg.tiff lossy
rgb-3c-16b.tiff exact
rgb-3c-8b.tiff exact
testfax4.tiff exact
test_two_ifds.tif exact
tiff_with_subifd_chain.tif allow
test_float64_predictor2_be_lzw.tif refuse 64 ビットの浮動小数点数の画素値には対応していません
test_float64_predictor2_le_lzw.tif refuse 64 ビットの浮動小数点数の画素値には対応していません
test_ifd_loop_to_self.tif refuse 壊れて
test_ifd_loop_to_first.tif refuse 壊れて
EOF2

# Big-endian 16-bit samples come back as they were, not byte-swapped.
run apply "$suite/rgb-3c-16b.tiff" be.tif --data-folder colour 2>/dev/null || fail "rgb-3c-16b: not written"
"$IM/convert" "$suite/rgb-3c-16b.tiff" -crop 1x1+80+70 txt:- | tail -1 > want.txt
"$IM/convert" be.tif -crop 1x1+80+70 txt:- | tail -1 > got.txt
cmp -s want.txt got.txt || fail "rgb-3c-16b: $(cat got.txt), not $(cat want.txt)"

# A chain cut short: three pages of which the third's directory lies outside the file.
"$IM/convert" -size 20x10 xc:red xc:green xc:blue -compress none three.tif
python3 - <<'PY'
import struct
d = bytearray(open('three.tif', 'rb').read())
at = struct.unpack_from('<I', d, 4)[0]
for _ in range(2):
    link = at + 2 + 12 * struct.unpack_from('<H', d, at)[0]
    at = struct.unpack_from('<I', d, link)[0]
struct.pack_into('<I', d, link, len(d) + 4096)
open('cut.tif', 'wb').write(d)
PY
cp cut.tif before.tif
cut_loss='3 ページ目以降（ファイルのページのつながりがそこで途切れていて、読み取れません）'
if run apply cut.tif cut.tif --data-folder colour 2>err.txt; then fail "cut short: framed in place"; fi
grep -qF "$cut_loss" err.txt || fail "cut short: refused as $(cat err.txt)"
cmp -s cut.tif before.tif || fail "cut short: the input changed"
run apply cut.tif cut-out.tif --data-folder colour --allow-loss 2>err.txt || fail "cut short: $(cat err.txt)"
grep -qF "警告: cut-out.tif では次のものが失われました：$cut_loss" err.txt || fail "cut short: no warning: $(cat err.txt)"
[ "$(pages_of cut-out.tif)" = 2 ] || fail "cut short: $(pages_of cut-out.tif) pages written, not 2"

[ "$failures" -eq 0 ] && echo "tiff end to end: all checks passed"
exit "$failures"
