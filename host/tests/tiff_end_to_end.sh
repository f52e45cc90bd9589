#!/usr/bin/env bash
# libtiff's own test images, and tiled, planar and palette files made here, through wakusen-host:
# each file ImageMagick reads is framed into a TIFF and into a PNG and held to ImageMagick's frame
# of it (pixels, pages, depth and channels, and the metadata identify shows), the TIFF laid out as
# the input was (tiles, planes, a palette); a file whose decode ImageMagick gets wrong or that is
# coded lossily is held to it within a bound; the files it refuses are refused, with the reason;
# and a chain cut short is refused, or written with a warning under --allow-loss.
set -euo pipefail
source "$(dirname "$0")/end_to_end_common.sh"
suite="$("$here/../../scripts/test-suites.sh")/tiff-images"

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
# The first page's layout as its tags give it: "tiles WxH, planes P, photometric P, bits B, samples S".
layout() {
  python3 - "$1" <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
e = '<' if d[:2] == b'II' else '>'
big = struct.unpack_from(e + 'H', d, 2)[0] == 43
word, entry, head = ('Q', 20, 8) if big else ('I', 12, 2)
at = struct.unpack_from(e + word, d, 8 if big else 4)[0]
tags = {}
for i in range(struct.unpack_from(e + ('Q' if big else 'H'), d, at)[0]):
    here = at + head + entry * i
    tag, kind = struct.unpack_from(e + 'HH', d, here)
    count = struct.unpack_from(e + word, d, here + 4)[0]
    size = {3: 2, 4: 4}.get(kind, 0)
    if size == 0 or count == 0:
        continue
    value = here + 4 + struct.calcsize(word)
    if size * count > struct.calcsize(word):
        value = struct.unpack_from(e + word, d, value)[0]
    tags[tag] = struct.unpack_from(e + ('H' if kind == 3 else 'I'), d, value)[0]
print('tiles %dx%d, planes %d, photometric %d, bits %d, samples %d' % (
    tags.get(322, 0), tags.get(323, 0), tags.get(284, 1), tags.get(262, -1), tags.get(258, 1), tags.get(277, 1)))
PY
}

# name: how the frame is held to ImageMagick's
#   exact   every pixel; the output's shape as the input's under a black frame
#   palette every pixel; a palette still where ImageMagick's frame has 256 colours or fewer, else
#           RGB (ImageMagick's own TIFF of its frame is RGB with alpha at the palette's depth, which
#           loses the frame's colour at 1 and 4 bits: no type to match)
#   lossy   JPEG coded again: PSNR of at least 30 dB
#   planes  every pixel, held to ImageMagick's frame of the same samples stored together: it reads
#           grey and alpha stored in separate planes as opaque grey, whatever ExtraSamples says
#           (this file's is associated alpha)
#   ours    ImageMagick's decode differs from libtiff's (old-style JPEG read as RGB): written, its
#           pages counted
#   allow   refused for a loss that is real (a tag it cannot carry), then written under --allow-loss
#   refuse  refused: the message names why
# The samples of a page of 8-bit grey and alpha stored in separate planes (PackBits or none),
# written again as one contiguous plane with the same ExtraSamples, for ImageMagick to read.
together() {
  python3 - "$1" "$2" <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
e = '<' if d[:2] == b'II' else '>'
at = struct.unpack_from(e + 'I', d, 4)[0]
tags = {}
for i in range(struct.unpack_from(e + 'H', d, at)[0]):
    tag, kind, count, value = struct.unpack_from(e + 'HHI4s', d, at + 2 + 12 * i)
    size = {3: 2, 4: 4}.get(kind, 1) * count
    raw = value if size <= 4 else d[struct.unpack(e + 'I', value)[0]:][:size]
    tags[tag] = struct.unpack(e + ('H' if kind == 3 else 'I') * count, raw[:size]) if kind in (3, 4) else raw
w, h = tags[256][0], tags[257][0]
assert tags[258] == (8, 8) and tags[277][0] == 2 and tags[284][0] == 2 and tags[259][0] in (1, 32773)
def unpack(b):
    out, i = bytearray(), 0
    while i < len(b):
        n = b[i]; i += 1
        if n < 128: out += b[i:i + n + 1]; i += n + 1
        elif n > 128: out += bytes([b[i]]) * (257 - n); i += 1
    return bytes(out)
planes = []
for p in range(2):
    per = len(tags[273]) // 2
    data = b''.join(d[o:o + c] for o, c in zip(tags[273][p * per:(p + 1) * per], tags[279][p * per:(p + 1) * per]))
    planes.append(unpack(data) if tags[259][0] == 32773 else data)
pixels = bytes(b for pair in zip(planes[0][:w * h], planes[1][:w * h]) for b in pair)
entries = [(256, 4, w), (257, 4, h), (258, 3, 8), (259, 3, 1), (262, 3, tags[262][0]), (273, 4, 8),
           (277, 3, 2), (278, 4, h), (279, 4, len(pixels)), (284, 3, 1), (338, 3, tags[338][0])]
ifd = 8 + len(pixels)
out = b'II*\0' + struct.pack('<I', ifd) + pixels + struct.pack('<H', len(entries))
for tag, kind, value in entries:
    count = 2 if tag == 258 else 1  # a depth for each sample: both held in the entry
    out += struct.pack('<HHI', tag, kind, count) + (struct.pack('<HH', value, value if count == 2 else 0)
                                                    if kind == 3 else struct.pack('<I', value))
open(sys.argv[2], 'wb').write(out + struct.pack('<I', 0))
PY
}

# Made here: tiles, planes and palettes as ImageMagick writes them.
made() { "$IM/convert" -size 200x150 -seed 3 plasma:fractal "${@:2}" "$1"; }
made tiled-lzw.tif -compress lzw -define tiff:tile-geometry=64x48
made planes-deflate-16.tif -depth 16 -compress zip -interlace plane
made tiles-in-planes-alpha.tif -alpha set -channel A -evaluate set 60% +channel -compress rle -interlace plane \
  -define tiff:tile-geometry=32x32
made tiled-grey.tif -colorspace gray -depth 8 -define tiff:tile-geometry=48x32
made palette-200.tif -colors 200 -type Palette -compress lzw
made palette-fine-4b.tif -colors 12 -type Palette -compress zip  # a map of 16-bit colours
# ImageMagick's libtiff turns down the predictor tag it sets for floats, and writes the file all the same.
made float32.tif -define quantum:format=floating-point -depth 32 2>/dev/null || true
[ "$("$IM/identify" -format '%z' float32.tif)" = 32 ] || fail "float32.tif: not made, or not read by ImageMagick"
[ "$(layout palette-fine-4b.tif)" = "tiles 0x0, planes 1, photometric 3, bits 4, samples 1" ] ||
  fail "palette-fine-4b.tif: made as $(layout palette-fine-4b.tif)"

while read -r name how why; do
  [ -n "$name" ] || continue
  in="$suite/$name"
  case $name in ./*) in=$name ;; esac
  ref_in="$in" ref_format=PNG64
  if [ "$how" = planes ]; then
    together "$in" together.tif
    # Associated alpha divided out lands between 8-bit values: held at 8 bits, as ImageMagick writes it.
    ref_in=together.tif ref_format=PNG32
  fi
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
      shown="$out"
      if [ "$how" = planes ] && [ $ext = tif ] && [[ "$(layout "$out")" = *"planes 2,"*"samples 2" ]]; then
        together "$out" out-together.tif  # its grey and alpha still in planes of their own
        shown=out-together.tif
      fi
      for ((p = 0; p < pages; ++p)); do
        read -r w h <<<"$("$IM/identify" -format '%w %h\n' "$in[$p]" 2>/dev/null | head -1)"
        draw_reference_frame "$ref_in[$p]" "$w" "$h" 3 2 2 "$(colour_of "$frame")" "$ref_format:ref.png" 2>/dev/null
        case $how in
          exact | palette | allow | planes)
            ae="$("$IM/compare" -quiet -metric AE "$shown[$p]" ref.png null: 2>&1 || true)"
            [ "$ae" = 0 ] || fail "$name into $ext, $frame frame, page $p: $ae pixels differ from ImageMagick's frame" ;;
          lossy)
            psnr="$("$IM/compare" -quiet -metric PSNR "$out[$p]" ref.png null: 2>&1 || true)"
            awk -v p="$psnr" 'BEGIN { exit !(p + 0 >= 30) }' || fail "$name into $ext: PSNR $psnr dB" ;;
        esac
      done
    done
    # Tiles and planes as the input's; a palette while the frame's colours fit one.
    if [ "$how" != ours ]; then
      [ "$(layout out-$frame.tif | cut -d, -f1-2)" = "$(layout "$in" | cut -d, -f1-2)" ] ||
        fail "$name, $frame frame: laid out as $(layout out-$frame.tif), not as $(layout "$in")"
    fi
    if [ "$how" = palette ]; then
      colours="$("$IM/identify" -format '%k' ref.png)"
      photometric=$([ "$colours" -le 256 ] && echo 3 || echo 2)
      [[ "$(layout out-$frame.tif)" = *"photometric $photometric,"* ]] ||
        fail "$name, $frame frame of $colours colours: written as $(layout out-$frame.tif)"
    fi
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
minisblack-2c-8b-alpha.tiff planes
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
test_ifd_loop_to_self.tif exact
test_ifd_loop_to_first.tif exact
./tiled-lzw.tif exact
./planes-deflate-16.tif exact
./tiles-in-planes-alpha.tif exact
./tiled-grey.tif exact
./palette-200.tif palette
./palette-fine-4b.tif palette
./float32.tif refuse 32 ビットの浮動小数点数の画素値には対応していません
EOF2

# An extra sample of no stated meaning (ExtraSamples 0), which ImageMagick reads as alpha, as
# libtiff's own RGBA reading does: into a TIFF it stays of no stated meaning, its values as they
# were off the frame and opaque on it; into a PNG it is the alpha ImageMagick reads.
"$IM/convert" -size 40x30 -seed 5 plasma:fractal \( -size 40x30 gradient: \) -alpha off -compose CopyOpacity \
  -composite -define tiff:alpha=unspecified -compress lzw unspecified-colour.tif
"$IM/convert" -size 40x30 gradient:white-black \( -size 40x30 -seed 6 plasma:fractal -colorspace gray \) -alpha off \
  -compose CopyOpacity -composite -colorspace gray -depth 16 -define tiff:alpha=unspecified -compress zip unspecified-grey.tif
for name in unspecified-colour unspecified-grey; do
  frame=${name#unspecified-}
  [ "$("$IM/identify" -format '%[tiff:alpha]' $name.tif)" = unspecified ] || fail "$name: not made with ExtraSamples 0"
  draw_reference_frame $name.tif 40 30 3 2 2 "$(colour_of "$frame")" PNG64:ref.png
  for ext in tif png; do
    run apply $name.tif "$name-out.$ext" --data-folder "$frame" 2>err.txt || { fail "$name into $ext: $(cat err.txt)"; continue; }
    ae="$("$IM/compare" -quiet -metric AE "$name-out.$ext" ref.png null: 2>&1 || true)"
    [ "$ae" = 0 ] || fail "$name into $ext: $ae pixels differ from ImageMagick's frame"
  done
  kind="$("$IM/identify" -format '%[tiff:alpha]' $name-out.tif)"
  [ "$kind" = unspecified ] || fail "$name: its extra sample written back as $kind alpha"
  [ "$(shape $name-out.tif)" = "$(shape $name.tif)" ] || fail "$name: written $(shape $name-out.tif), not $(shape $name.tif)"
done

# A chain of pages that loops back: each page written once, the output's chain ending, with a
# warning that says where it looped.
for want in "test_ifd_loop_to_self.tif 1" "test_ifd_loop_to_first.tif 2"; do
  read -r name pages <<<"$want"
  rm -f loop-out.tif
  run apply "$suite/$name" loop-out.tif --data-folder colour 2>err.txt || { fail "$name: $(cat err.txt)"; continue; }
  grep -qF '警告: 入力のページのつながりが 1 ページ目に戻って輪になっています' err.txt || fail "$name: the loop not said: $(cat err.txt)"
  chain="$(python3 - loop-out.tif <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
o = '<' if d[:2] == b'II' else '>'
at, seen = struct.unpack(o + 'I', d[4:8])[0], []
while at != 0 and at not in seen and len(seen) < 100:
    seen.append(at)
    n = struct.unpack(o + 'H', d[at:at + 2])[0]
    at = struct.unpack(o + 'I', d[at + 2 + 12 * n:at + 6 + 12 * n])[0]
print(len(seen), 'ends' if at == 0 else 'loops')
PY
)"
  [ "$chain" = "$pages ends" ] || fail "$name: the output's chain is $chain, not $pages pages that end"
done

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
