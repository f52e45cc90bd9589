#!/usr/bin/env bash
# wakusen-host keeps what a file holds: a table of inputs, each framed and compared with
# ImageMagick drawing the same frame (pixels, alpha, depth, pages) and with the input's own
# metadata; what cannot be kept is refused, or written under --allow-loss. Also: in place, two
# batches into one folder at once, a leftover of a killed run, and memory running out in a batch.
set -euo pipefail
host="$(realpath "$1")"
here="$(cd "$(dirname "$0")" && pwd)"
run() { "$here/../../scripts/wine-run.sh" "$host" "$@"; }
source "$here/../../scripts/reference-frame.sh"
IM=/usr/bin
export LC_ALL=C
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Frames: colour 200/30/90 or grey 128, insets 3 and 2, thickness 2.
mkdir colour grey
printf '\xc8\0\0\0\x1e\0\0\0\x5a\0\0\0\x03\0\0\0\x02\0\0\0\x02\0\0\0' > colour/vk_sarno.dat
printf '\x80\0\0\0\x80\0\0\0\x80\0\0\0\x03\0\0\0\x02\0\0\0\x02\0\0\0' > grey/vk_sarno.dat
colour_of() { [ "$1" = grey ] && echo "rgb(128,128,128)" || echo "rgb(200,30,90)"; }

# The inputs: the sRGB profile Wine ships, and EXIF data (orientation 6, maker, time) of our own.
source "$here/../../scripts/wine-env.sh"
cp "$WINEPREFIX/drive_c/windows/system32/spool/drivers/color/srgb color space profile.icm" test.icc
python3 - <<'EOF'
import struct
def entry(tag, typ, count, value):
    return struct.pack('<HHI', tag, typ, count) + value.ljust(4, b'\0')
make, when = b'Wakusen\0', b'2024:05:06 07:08:09\0'
ifd0_at, exif_at = 8, 8 + 2 + 3 * 12 + 4
make_at = exif_at + 2 + 12 + 4
when_at = make_at + len(make)
tiff = b'II*\0' + struct.pack('<I', ifd0_at)
tiff += struct.pack('<H', 3) + entry(0x112, 3, 1, struct.pack('<H', 6)) + \
    entry(0x10F, 2, len(make), struct.pack('<I', make_at)) + \
    entry(0x8769, 4, 1, struct.pack('<I', exif_at)) + struct.pack('<I', 0)
tiff += struct.pack('<H', 1) + entry(0x9003, 2, len(when), struct.pack('<I', when_at)) + struct.pack('<I', 0)
tiff += make + when
open('meta.exif', 'wb').write(b'Exif\0\0' + tiff)
EOF
plasma() { "$IM/convert" -size "$1" -seed "$2" plasma:fractal "${@:3}"; }
plasma 40x30 7 -alpha set -channel A -fx 'i/w' +channel -profile test.icc -density 300 \
  -units PixelsPerInch -set comment "framed by a test" -set Title "alpha" PNG32:rgba.png
plasma 40x30 8 -depth 16 -density 200 -units PixelsPerInch -set comment "sixteen" PNG48:rgb16.png
plasma 40x30 9 -depth 16 -compress none rgb16.tif
plasma 40x30 10 -colorspace Gray -depth 16 -compress none grey16.tif
"$IM/convert" -size 40x30 gradient: -colorspace Gray -depth 8 -set comment "grey" PNG8:grey.png
"$IM/convert" -size 40x30 gradient: -colorspace Gray -alpha set -channel A -fx 'j/h' +channel \
  -depth 8 png:greya.png
"$IM/convert" -size 40x30 xc:red -fill blue -draw 'circle 20,15 25,15' -transparent red PNG8:palette.png
# The PNG kinds the host decodes itself beside those above: grey of 1, 2 and 4 bits, grey with a
# transparent value, 16-bit grey with alpha, and Adam7 interlacing.
for bits in 1 2 4; do plasma 41x29 "1$bits" -colorspace Gray -depth "$bits" "grey$bits.png"; done
plasma 41x29 14 -colorspace Gray -depth 2 -fill black -draw 'rectangle 5,5 20,12' -transparent black \
  -define png:color-type=0 -define png:bit-depth=2 greytrns.png
plasma 41x29 15 -colorspace Gray -alpha set -channel A -fx 'i/w' +channel -depth 16 -type GrayscaleAlpha greya16.png
plasma 41x29 16 -alpha set -channel A -fx 'j/h' +channel -interlace PNG PNG32:interlaced.png
plasma 41x29 17 -colors 16 -define png:bit-depth=4 -define png:color-type=3 -interlace PNG PNG8:interlaced4.png
# Each is the kind its row says (depth, colour type, interlace), or its row proves nothing.
png_kind() { python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); print(d[24], d[25], d[28])' "$1"; }
for want in "grey1 1 0 0" "grey2 2 0 0" "grey4 4 0 0" "greytrns 2 0 0" "greya16 16 4 0" "interlaced 8 6 1" \
  "interlaced4 4 3 1"; do
  read -r file kind <<<"$want"
  [ "$(png_kind "$file.png")" = "$kind" ] || fail "$file.png is $(png_kind "$file.png"), not $kind"
done
grep -q tRNS greytrns.png || fail "greytrns.png has no tRNS"
plasma 48x32 5 -depth 8 -quality 76 -sampling-factor 2x2 -profile test.icc -profile APP1:meta.exif \
  -density 300 -units PixelsPerInch -set comment "a comment" photo.jpg
plasma 48x32 6 -depth 8 -quality 92 -sampling-factor 1x1 -profile APP1:meta.exif photo92.jpg
plasma 40x30 3 -colorspace CMYK -quality 76 cmyk.jpg
plasma 40x30 12 -depth 8 -quality 99 -profile test.icc -profile APP1:meta.exif stray-base.jpg
plasma 40x30 13 -depth 8 -quality 85 exif-base.jpg
plasma 40x30 14 -depth 8 -quality 85 -density 2x3 -units undefined aspect.jpg
plasma 30x20 1 -depth 8 page1.png && plasma 30x20 2 -depth 8 page2.png && plasma 30x20 3 -depth 8 page3.png
"$IM/convert" page1.png page2.png page3.png -compress none pages.tif
plasma 40x30 4 -depth 8 -density 300 -units PixelsPerInch -compress none dpi.tif

# What identify says beside the pixels: profiles, resolution, orientation, texts, EXIF; not the
# container's own bookkeeping (header fields, chunk counts of the palette, file times, hashes).
facts() {
  "$IM/identify" -verbose "$1" | grep -E '^  (Resolution|Units|Orientation):|^    (Profile-|[A-Za-z]+:)' |
    grep -vE '^    (date:|signature|png:(IHDR|PLTE|tRNS|sRGB|bKGD)|jpeg:|tiff:|filename|verbose|Profile-8bim)' |
    grep -vE '^    [A-Za-z]+:( [0-9]+(-bit)?)?$' || true
}
pages_of() { "$IM/identify" "$1" 2>/dev/null | wc -l; }
shape() { "$IM/identify" -format '%z %[channels]\n' "$1" 2>/dev/null | head -1; }
ae() { "$IM/compare" -metric AE "$1" "$2" null: 2>&1 || true; }
reference() {  # IN FRAME OUT: ImageMagick's frame over every page of IN
  local w h
  read -r w h <<<"$("$IM/identify" -format "%w %h\n" "$1" | head -1)"
  draw_reference_frame "$1" "$w" "$h" 3 2 2 "$(colour_of "$2")" "$3"
}

# name input output frame depth-and-channels pages
table="
rgba      rgba.png     png colour 8 srgba    1
rgb16     rgb16.png    png colour 16 srgb    1
tiff16    rgb16.tif    tif colour 16 srgb    1
grey      grey.png     png grey   8 gray     1
greyred   grey.png     png colour 8 srgb     1
greyalpha greya.png    png grey   8 graya    1
palette   palette.png  png colour 8 srgba    1
grey1     grey1.png    png grey   8 gray     1
grey2     grey2.png    png grey   8 gray     1
grey4     grey4.png    png colour 8 srgb     1
greytrns  greytrns.png png grey   8 graya    1
greya16   greya16.png  png grey   16 graya   1
greya16c  greya16.png  png colour 16 srgba   1
grey16t   grey16.tif   tif grey   16 gray     1
interlaced interlaced.png png colour 8 srgba 1
interlaced4 interlaced4.png png colour 8 srgb 1
pages     pages.tif    tif colour 8 srgb     3
dpi       dpi.tif      tif colour 8 srgb     1
photo     photo.jpg    jpg colour 8 srgb     1
"
while read -r name in ext frame depth channels pages; do
  [ -n "$name" ] || continue
  out="out-$name.$ext"
  if ! run apply "$in" "$out" --data-folder "$frame" 2>"err-$name.txt"; then
    fail "$name: not written ($(cat "err-$name.txt"))"
    continue
  fi
  reference "$in" "$frame" "ref-$name.$ext"
  [ "$(pages_of "$out")" = "$pages" ] || fail "$name: $(pages_of "$out") pages, not $pages"
  [ "$(shape "$out")" = "$depth $channels" ] || fail "$name: $(shape "$out"), not $depth $channels"
  if [ "$ext" = jpg ]; then
    # Lossy both ways: the frame must be there as ImageMagick's, within the encoder's error.
    psnr="$("$IM/compare" -metric PSNR "$out" "ref-$name.$ext" null: 2>&1 || true)"
    awk -v p="$psnr" 'BEGIN { exit !(p + 0 >= 25) }' || fail "$name: PSNR $psnr dB against ImageMagick's"
    [ "$("$IM/identify" -format %Q "$out")" = "$("$IM/identify" -format %Q "$in")" ] || fail "$name: quality changed"
  else
    for ((p = 0; p < pages; ++p)); do
      [ "$(ae "$out[$p]" "ref-$name.$ext[$p]")" = 0 ] || fail "$name: page $p differs from ImageMagick's frame"
    done
  fi
  [ "$(facts "$out")" = "$(facts "$in")" ] ||
    fail "$name: metadata changed: $(diff <(facts "$in") <(facts "$out") | tr '\n' ' ')"
done <<<"$table"
# The table's facts must name what they guard, or the comparisons above prove nothing.
grep -q 'Profile-icc' <(facts rgba.png) && grep -q 'Resolution: 300x300' <(facts photo.jpg) &&
  grep -q 'exif:Make: Wakusen' <(facts photo.jpg) && grep -q 'Orientation: RightTop' <(facts photo.jpg) &&
  grep -q 'comment: framed by a test' <(facts rgba.png) || fail "the inputs lack the metadata they should carry"

# Refused without --allow-loss: non-zero exit, no output, the input as it was; written with it,
# with a warning.
refused() {  # name input output what-the-written-output-shows [options...]
  local name=$1 in=$2 out=$3 want=$4
  shift 4
  cp "$in" "before-$name"
  rm -f "$out"
  if run apply "$in" "$out" --data-folder colour "$@" 2>/dev/null; then fail "$name: not refused"; fi
  [ ! -e "$out" ] || fail "$name: refused, but an output was written"
  cmp -s "$in" "before-$name" || fail "$name: the input changed"
  run apply "$in" "$out" --data-folder colour --allow-loss "$@" 2>"err-$name.txt" ||
    fail "$name: not written under --allow-loss: $(cat "err-$name.txt")"
  grep -q '^wakusen-host: 警告: ' "err-$name.txt" || fail "$name: no warning under --allow-loss"
  [ "$(shape "$out") $(pages_of "$out")" = "$want" ] ||
    fail "$name: under --allow-loss $(shape "$out") $(pages_of "$out"), not $want"
}
# Each input holds nothing else that its output would lose (stripped), so that each row is
# refused for its own loss alone.
"$IM/convert" rgba.png -strip PNG32:plain-rgba.png
"$IM/convert" rgb16.png -strip PNG48:plain-rgb16.png
refused cmyk cmyk.jpg lost-cmyk.jpg "8 srgb 1"
refused pages-into-png pages.tif lost-pages.png "8 srgb 1"
refused alpha-into-jpeg plain-rgba.png lost-alpha.jpg "8 srgb 1"
plasma 64x48 2 -quality 80 -sampling-factor 4x1 s411.jpg
refused depth-into-bmp plain-rgb16.png lost-depth.bmp "8 srgb 1"
# A compressed TIFF stays compressed (Deflate, which loses nothing), an uncompressed one does not.
plasma 40x30 22 -depth 8 -compress lzw lzw.tif
run apply lzw.tif out-lzw.tif --data-folder colour 2>err-lzw.txt || fail "lzw.tif: $(cat err-lzw.txt)"
reference lzw.tif colour PNG24:ref-lzw.png
[ "$(ae out-lzw.tif ref-lzw.png)" = 0 ] || fail "lzw.tif: differs from ImageMagick's frame"
[ "$("$IM/identify" -format %C out-lzw.tif)" = Zip ] || fail "lzw.tif: written $("$IM/identify" -format %C out-lzw.tif)"
[ "$("$IM/identify" -format %C out-dpi.tif)" = None ] || fail "dpi.tif: written $("$IM/identify" -format %C out-dpi.tif)"
plasma 40x30 23 -depth 16 -alpha set -channel A -fx 'i/w' +channel -compress zip zip16.tif
run apply zip16.tif out-zip16.tif --data-folder colour 2>err-zip16.txt || fail "zip16.tif: $(cat err-zip16.txt)"
reference zip16.tif colour ref-zip16.tif
[ "$(ae out-zip16.tif ref-zip16.tif)" = 0 ] || fail "zip16.tif: differs from ImageMagick's frame"
[ "$(shape out-zip16.tif)" = "16 srgba" ] || fail "zip16.tif: $(shape out-zip16.tif)"
# Associated alpha: the colours divided out as ImageMagick reads them, into TIFF and PNG alike.
plasma 40x30 24 -depth 8 -alpha set -channel A -fx 'i/w' +channel -define tiff:alpha=associated assoc.tif
plasma 40x30 25 -depth 16 -alpha set -channel A -fx 'i/w' +channel -define tiff:alpha=associated assoc16.tif
reference assoc.tif colour PNG32:ref-assoc.png
reference assoc16.tif colour PNG64:ref-assoc16.png
for pair in assoc:tif assoc:png assoc16:tif assoc16:png; do
  in=${pair%:*} ext=${pair#*:}
  run apply "$in.tif" "out-$in.$ext" --data-folder colour 2>err-assoc.txt || fail "$in.tif into $ext: $(cat err-assoc.txt)"
  [ "$(ae "out-$in.$ext" "ref-$in.png")" = 0 ] || fail "$in.tif into $ext: differs from ImageMagick's frame"
done
# A CMYK TIFF's profile describes colours the RGB output no longer has: named, and not written.
python3 - <<'PY'
import struct
w, h, profile = 16, 12, b'a CMYK profile of sorts'
pixels = bytes((x * 16 + c * 40 + y) % 256 for y in range(h) for x in range(w) for c in range(4))
entries = [(256, 3, 1, w), (257, 3, 1, h), (258, 3, 4, None), (259, 3, 1, 1), (262, 3, 1, 5),
           (273, 4, 1, None), (277, 3, 1, 4), (278, 3, 1, h), (279, 4, 1, len(pixels)), (332, 3, 1, 1),
           (34675, 7, len(profile), None)]
behind = 8 + 2 + 12 * len(entries) + 4
bits_at, profile_at = behind, behind + 8
pixels_at = profile_at + len(profile) + len(profile) % 2
ifd = struct.pack('<H', len(entries))
for tag, kind, count, value in entries:
    value = {258: bits_at, 273: pixels_at, 34675: profile_at}.get(tag, value)
    ifd += struct.pack('<HHI', tag, kind, count) + (struct.pack('<HH', value, 0) if kind == 3 and count == 1 else struct.pack('<I', value))
tail = struct.pack('<4H', 8, 8, 8, 8) + profile + b'\0' * (len(profile) % 2)
open('cmyk.tif', 'wb').write(b'II*\0' + struct.pack('<I', 8) + ifd + struct.pack('<I', 0) + tail + pixels)
PY
run apply cmyk.tif out-cmyk.tif --data-folder colour --allow-loss 2>err-cmyk-tif.txt || fail "cmyk.tif: $(cat err-cmyk-tif.txt)"
grep -qF 'ICC プロファイル は失われます' err-cmyk-tif.txt || fail "cmyk.tif: its profile not named: $(cat err-cmyk-tif.txt)"
if grep -qF 'a CMYK profile of sorts' out-cmyk.tif; then fail "cmyk.tif: its CMYK profile was written into the RGB output"; fi
# A TIFF's own tags go as they are into a TIFF; into a PNG an orientation has no place, and is named.
plasma 40x30 20 -depth 8 -orient RightTop -compress none turned.tif
run apply turned.tif out-turned.tif --data-folder colour 2>err-turned.txt || fail "turned.tif: $(cat err-turned.txt)"
[ "$("$IM/identify" -format %[orientation] out-turned.tif)" = RightTop ] || fail "turned.tif: the orientation was not kept"
refused orientation-into-png turned.tif lost-turned.png "8 srgb 1"
grep -qF '画像の向き は失われます' err-orientation-into-png.txt || fail "orientation: $(cat err-orientation-into-png.txt)"
# An ICC profile carried byte for byte between all four formats; a BMP with alpha stays one,
# every pixel as ImageMagick's frame over it.
plasma 40x30 19 -depth 8 -profile test.icc BMP:icc.bmp
plasma 40x30 19 -depth 8 -profile test.icc -compress none icc.tif
plasma 40x30 19 -depth 8 -profile test.icc PNG24:icc-full.png
# Only the profile beside the pixels: ImageMagick's other chunks have no place in a BMP.
python3 - <<'PY'
import struct
data, out, at = open('icc-full.png', 'rb').read(), b'', 8
while at < len(data):
    length = struct.unpack('>I', data[at:at + 4])[0]
    if data[at + 4:at + 8] in (b'IHDR', b'iCCP', b'IDAT', b'IEND'):
        out += data[at:at + 12 + length]
    at += 12 + length
open('icc.png', 'wb').write(data[:8] + out)
PY
plasma 40x30 19 -depth 8 -profile test.icc icc.jpg
"$IM/convert" icc.bmp icc:in.icc && cmp -s in.icc test.icc || fail "icc.bmp holds no profile to carry"
for pair in icc.bmp:png icc.bmp:jpg icc.bmp:bmp icc.png:bmp icc.jpg:bmp icc.bmp:tif icc.png:tif icc.jpg:tif \
  icc.tif:tif icc.tif:png icc.tif:jpg icc.tif:bmp; do
  in=${pair%:*} ext=${pair#*:}
  out="out-${in%.*}-${in#*.}.$ext"
  run apply "$in" "$out" --data-folder colour 2>"err-$out.txt" || fail "$in into $ext: $(cat "err-$out.txt")"
  "$IM/convert" "$out" icc:out.icc 2>/dev/null && cmp -s out.icc test.icc || fail "$in into $ext: the profile was not carried"
done
# An XMP packet: a JPEG's into a TIFF (tag 700), and that TIFF's into a PNG and a JPEG.
printf '%s' '<?xpacket begin=""?><x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"/></x:xmpmeta><?xpacket end="w"?>' > packet.xmp
python3 - <<'PY'
import struct
packet = open('packet.xmp', 'rb').read()
head = b'http://ns.adobe.com/xap/1.0/\0'
jpeg = open('icc.jpg', 'rb').read()
segment = b'\xff\xe1' + struct.pack('>H', 2 + len(head) + len(packet)) + head + packet
open('xmp.jpg', 'wb').write(jpeg[:2] + segment + jpeg[2:])
PY
run apply xmp.jpg out-xmp.tif --data-folder colour 2>err-xmp.txt || fail "xmp.jpg into tif: $(cat err-xmp.txt)"
for ext in png jpg; do
  run apply out-xmp.tif "out-xmp-again.$ext" --data-folder colour 2>err-xmp.txt || fail "out-xmp.tif into $ext: $(cat err-xmp.txt)"
done
# ImageMagick shows no XMP of a PNG: its iTXt chunk is read here.
png_xmp() {
  python3 -c 'import struct, sys
d, at = open(sys.argv[1], "rb").read(), 8
while at < len(d):
    n = struct.unpack(">I", d[at:at + 4])[0]
    if d[at + 4:at + 8] == b"iTXt" and d[at + 8:at + 26] == b"XML:com.adobe.xmp\0":
        sys.stdout.buffer.write(d[at + 30:at + 8 + n])
    at += 12 + n' "$1"
}
png_xmp out-xmp-again.png > out.xmp && cmp -s out.xmp packet.xmp || fail "out-xmp-again.png: the XMP packet was not carried"
for out in out-xmp.tif out-xmp-again.jpg; do
  "$IM/convert" "$out" xmp:out.xmp 2>/dev/null && cmp -s out.xmp packet.xmp || fail "$out: the XMP packet was not carried"
done
reference icc.bmp colour PNG24:ref-icc-bmp.png
[ "$(ae out-icc-bmp.bmp ref-icc-bmp.png)" = 0 ] || fail "icc.bmp into bmp: differs from ImageMagick's frame"
plasma 40x30 21 -depth 8 -alpha set -channel A -fx 'i/w' +channel -define bmp:format=bmp4 BMP:alpha.bmp
run apply alpha.bmp out-alpha.bmp --data-folder colour 2>err-alpha-bmp.txt || fail "alpha.bmp: $(cat err-alpha-bmp.txt)"
reference alpha.bmp colour PNG32:ref-alpha-bmp.png
[ "$(shape out-alpha.bmp)" = "8 srgba" ] || fail "alpha.bmp: $(shape out-alpha.bmp), not 8 srgba"
[ "$(ae out-alpha.bmp ref-alpha-bmp.png)" = 0 ] || fail "alpha.bmp: differs from ImageMagick's frame"
# A palette TIFF: decoders give its colours at 8 bits, so a colour map that 8 bits hold is kept
# exactly, and one with finer entries (ImageMagick's from 16-bit colours) is refused.
plasma 40x30 18 -colors 16 -depth 8 -compress none palette8.tif
run apply palette8.tif out-palette8.tif --data-folder colour 2>err-palette8.txt || fail "palette8: $(cat err-palette8.txt)"
reference palette8.tif colour PNG24:ref-palette8.png
[ "$(ae out-palette8.tif ref-palette8.png)" = 0 ] || fail "palette8: differs from ImageMagick's frame"
plasma 40x30 18 -colors 16 -compress none fine-palette.tif
refused fine-palette fine-palette.tif lost-fine-palette.tif "8 srgb 1"
grep -qF '16 ビットの色は 8 ビットになります' err-fine-palette.txt || fail "fine-palette: $(cat err-fine-palette.txt)"
refused metadata-into-tiff rgba.png lost-metadata.tif "8 srgba 1"
reference pages.tif colour ref-pages.tif
[ "$(ae lost-pages.png "ref-pages.tif[0]")" = 0 ] || fail "pages-into-png: the first page is not framed as ImageMagick's"

# Across formats what both can hold goes along: JPEG to PNG the profile, EXIF (as eXIf, which
# this ImageMagick does not read: compared by bytes), comment and resolution; PNG to JPEG the
# same back.
exif_of_png() { python3 - "$1" <<'EOF'
import struct, sys
d = open(sys.argv[1], 'rb').read(); i = 8
while i < len(d):
    n, t = struct.unpack('>I', d[i:i + 4])[0], d[i + 4:i + 8]
    if t == b'eXIf': sys.stdout.buffer.write(d[i + 8:i + 8 + n])
    i += 12 + n
EOF
}
across() { facts "$1" | grep -iE 'Profile-icc|Resolution|Units|comment|exif:' | sed 's/^ *//' | sort; }
run apply photo.jpg photo.png --data-folder colour || fail "JPEG to PNG: not written"
exif_of_png photo.png | cmp -s - <(tail -c +7 meta.exif) || fail "JPEG to PNG: EXIF not carried"
grep -q 'Profile-icc: 3024 bytes' <(facts photo.png) && grep -q 'Resolution: 118.11x118.11' <(facts photo.png) &&
  grep -qi 'comment: a comment' <(facts photo.png) || fail "JPEG to PNG: $(across photo.png | tr '\n' ' ')"
run apply photo.png photo-back.jpg --data-folder colour || fail "PNG to JPEG: not written"
[ "$(across photo-back.jpg)" = "$(across photo.jpg)" ] ||
  fail "PNG to JPEG: $(diff <(across photo.jpg) <(across photo-back.jpg) | tr '\n' ' ')"

# libjpeg-turbo's own test images (baseline, arithmetic-coded, with restart markers) and a
# progressive one, framed into PNG (the pixels exactly ImageMagick's frame, both decoding through
# the same library) and into JPEG (quality, subsampling and progression kept, and as close to
# that frame as ImageMagick's own JPEG of it). The 12-bit one is refused, naming what it is.
suites="$("$here/../../scripts/test-suites.sh")/jpeg-testimages"
is_progressive() { python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); sys.exit(b"\xff\xc2" not in d)' "$1"; }
"$IM/convert" "$suites/testorig.jpg" -interlace JPEG -quality 75 testprog.jpg
for name in testorig testimgari testimgint testprog; do
  in="$suites/$name.jpg"
  [ "$name" != testprog ] || in=testprog.jpg
  reference "$in" colour "PNG24:ref-$name.png"
  reference "$in" colour "ref-$name.jpg"
  run apply "$in" "out-$name.png" --data-folder colour 2>"err-$name.txt" || { fail "$name into png: $(cat "err-$name.txt")"; continue; }
  [ "$(ae "out-$name.png" "ref-$name.png")" = 0 ] || fail "$name into png: differs from ImageMagick's frame"
  run apply "$in" "out-$name.jpg" --data-folder colour 2>"err-$name.txt" || { fail "$name into jpg: $(cat "err-$name.txt")"; continue; }
  psnr="$("$IM/compare" -metric PSNR "out-$name.jpg" "ref-$name.png" null: 2>&1 || true)"
  theirs="$("$IM/compare" -metric PSNR "ref-$name.jpg" "ref-$name.png" null: 2>&1 || true)"
  awk -v p="$psnr" -v q="$theirs" 'BEGIN { exit !(p + 0 >= q - 0.5) }' ||
    fail "$name into jpg: PSNR $psnr dB against ImageMagick's frame, ImageMagick's own JPEG $theirs dB"
  [ "$("$IM/identify" -format '%Q %[jpeg:sampling-factor]' "out-$name.jpg")" = "$("$IM/identify" -format '%Q %[jpeg:sampling-factor]' "$in")" ] ||
    fail "$name into jpg: quality or subsampling changed"
  if is_progressive "$in"; then is_progressive "out-$name.jpg" || fail "$name into jpg: no longer progressive"; fi
done
is_progressive testprog.jpg || fail "testprog.jpg is not progressive: the row above proves nothing"
# JPEG to JPEG keeps the picture's coefficients: away from the frame the pixels are the input's
# own, and framing the output again gives its very bytes; another --quality encodes it whole.
interior() { "$IM/convert" "$1" -gravity center -crop "$(($2 - 48))x$(($3 - 48))+0+0" +repage "PNG24:$4"; }
for name in testorig testimgari testprog; do
  in="$suites/$name.jpg"
  [ "$name" != testprog ] || in=testprog.jpg
  read -r w h <<<"$("$IM/identify" -format "%w %h" "$in")"
  interior "$in" "$w" "$h" inner-in.png
  interior "out-$name.jpg" "$w" "$h" inner-out.png
  [ "$(ae inner-in.png inner-out.png)" = 0 ] || fail "$name into jpg: the picture away from the frame changed"
  run apply "out-$name.jpg" "again-$name.jpg" --data-folder colour 2>/dev/null || fail "$name: not framed again"
  cmp -s "out-$name.jpg" "again-$name.jpg" || fail "$name: framing the framed file changed it"
done
# A colour frame over a grey JPEG cannot go into its coefficients: the picture becomes colour,
# encoded whole, as close to ImageMagick's frame as its own JPEG of it.
plasma 48x32 15 -colorspace Gray -quality 85 grey-photo.jpg
reference grey-photo.jpg colour PNG24:ref-grey-photo.png
reference grey-photo.jpg colour ref-grey-photo.jpg
run apply grey-photo.jpg out-grey-photo.jpg --data-folder colour 2>/dev/null || fail "grey-photo.jpg: not written"
[ "$(shape out-grey-photo.jpg)" = "8 srgb" ] || fail "grey-photo.jpg: written $(shape out-grey-photo.jpg)"
psnr="$("$IM/compare" -metric PSNR out-grey-photo.jpg ref-grey-photo.png null: 2>&1 || true)"
theirs="$("$IM/compare" -metric PSNR ref-grey-photo.jpg ref-grey-photo.png null: 2>&1 || true)"
awk -v p="$psnr" -v q="$theirs" 'BEGIN { exit !(p + 0 >= q - 0.5) }' || fail "grey-photo.jpg: PSNR $psnr dB, ImageMagick's own $theirs dB"
run apply testprog.jpg requality.jpg --data-folder colour --quality 60 2>/dev/null || fail "testprog.jpg at quality 60: not written"
interior requality.jpg 227 149 inner-out.png
interior testprog.jpg 227 149 inner-in.png
[ "$(ae inner-in.png inner-out.png)" != 0 ] || fail "testprog.jpg at quality 60: not encoded again"
[ "$("$IM/identify" -format %Q requality.jpg)" = 60 ] && is_progressive requality.jpg || fail "testprog.jpg at quality 60: $("$IM/identify" -format %Q requality.jpg)"
if run apply "$suites/testorig12.jpg" out-12.png --data-folder colour 2>err-12.txt; then fail "testorig12.jpg: framed"; fi
grep -qF '12-bit JPEG の圧縮には対応していません' err-12.txt || fail "testorig12.jpg: $(cat err-12.txt)"
# CMYK, under --allow-loss, as ImageMagick converts it to sRGB.
"$IM/convert" cmyk.jpg -colorspace sRGB cmyk-as-rgb.ppm
reference cmyk-as-rgb.ppm colour PNG24:ref-cmyk.png
run apply cmyk.jpg out-cmyk.png --data-folder colour --allow-loss 2>/dev/null || fail "cmyk.jpg into png: not written"
[ "$(ae out-cmyk.png ref-cmyk.png)" = 0 ] || fail "cmyk.jpg into png: differs from ImageMagick's frame over its sRGB"

# Four stray bytes before a quantisation table: ImageMagick warns and reads the file, and so does
# the host, keeping its quality 99 and every segment.
python3 - <<'PY'
import struct
segment = lambda marker, data: b'\xff' + bytes([marker]) + struct.pack('>H', len(data) + 2) + data
iptc = b'\x1c\x02\x78' + struct.pack('>H', 7) + b'caption'
photoshop = b'Photoshop 3.0\0' + b'8BIM' + struct.pack('>H', 0x0404) + b'\0\0' + struct.pack('>I', len(iptc)) + iptc + b'\0'
xmp = b'http://ns.adobe.com/xap/1.0/\0' + open('packet.xmp', 'rb').read()
d = open('stray-base.jpg', 'rb').read()
d = d[:2] + segment(0xE1, xmp) + segment(0xED, photoshop) + d[2:]
at = d.index(b'\xff\xdb')
open('stray.jpg', 'wb').write(d[:at] + b'\x00\x17\xff\x00' + d[at:])
PY
# (IPTC has no place in a PNG.)
run apply stray.jpg out-stray.jpg --data-folder colour 2>err-stray.txt || fail "stray.jpg: $(cat err-stray.txt)"
run apply stray.jpg out-stray.png --data-folder colour --allow-loss 2>err-stray.txt || fail "stray.jpg into png: $(cat err-stray.txt)"
[ "$("$IM/identify" -format %Q out-stray.jpg)" = 99 ] || fail "stray.jpg: written at $("$IM/identify" -format %Q out-stray.jpg)"
[ "$(facts out-stray.jpg)" = "$(facts stray.jpg)" ] || fail "stray.jpg: $(diff <(facts stray.jpg) <(facts out-stray.jpg) | tr '\n' ' ')"
for profile in icc exif xmp iptc; do
  grep -qi "Profile-$profile" <(facts stray.jpg) || fail "stray.jpg holds no $profile: the row proves nothing"
done
grep -qF 'Profile-icc' <(facts out-stray.png) || fail "stray.jpg into png: the ICC profile was not carried"

# A resolution only in EXIF goes into a PNG as ImageMagick carries it; a JFIF aspect ratio stays one
# (into a PNG as pHYs of no unit, into a JPEG as it is) and is named as lost where the format has
# only units.
python3 - <<'PY'
import struct
def entry(tag, typ, count, value): return struct.pack('<HHI', tag, typ, count) + value.ljust(4, b'\0')
tiff = b'II*\0' + struct.pack('<I', 8) + struct.pack('<H', 3) + entry(0x11A, 5, 1, struct.pack('<I', 50)) + \
    entry(0x11B, 5, 1, struct.pack('<I', 58)) + entry(0x128, 3, 1, struct.pack('<H', 3)) + struct.pack('<I', 0) + \
    struct.pack('<IIII', 72, 1, 144, 1)
exif = b'Exif\0\0' + tiff
d = open('exif-base.jpg', 'rb').read()
assert d[2:4] == b'\xff\xe0'
jfif_end = 4 + struct.unpack('>H', d[4:6])[0]
open('exif-dpi.jpg', 'wb').write(d[:2] + b'\xff\xe1' + struct.pack('>H', len(exif) + 2) + exif + d[jfif_end:])
PY
resolution() { facts "$1" | grep -E '^  (Resolution|Units):' | tr '\n' ' '; }
for in in exif-dpi aspect; do
  reference "$in.jpg" colour "PNG24:ref-$in.png"
  run apply "$in.jpg" "out-$in.png" --data-folder colour 2>err-res.txt || fail "$in.jpg into png: $(cat err-res.txt)"
  [ "$(resolution "out-$in.png")" = "$(resolution "ref-$in.png")" ] ||
    fail "$in.jpg into png: $(resolution "out-$in.png"), ImageMagick's $(resolution "ref-$in.png")"
done
[ "$(resolution ref-exif-dpi.png)" = "  Resolution: 72x144   Units: PixelsPerCentimeter " ] ||
  fail "exif-dpi.jpg: ImageMagick reads $(resolution ref-exif-dpi.png): the row proves nothing"
[ "$(resolution ref-aspect.png)" = "  Resolution: 2x3   Units: Undefined " ] || fail "aspect.jpg: $(resolution ref-aspect.png)"
run apply aspect.jpg out-aspect.jpg --data-folder colour || fail "aspect.jpg into jpg: not written"
[ "$(resolution out-aspect.jpg)" = "$(resolution aspect.jpg)" ] || fail "aspect.jpg into jpg: $(resolution out-aspect.jpg)"
refused aspect-into-tiff aspect.jpg lost-aspect.tif "8 srgb 1"
grep -qF '解像度 は失われます' err-aspect-into-tiff.txt || fail "aspect-into-tiff: $(cat err-aspect-into-tiff.txt)"

# Bombs: 60000 x 60000 pixels claimed by a file of a few kilobytes, Huffman- and arithmetic-coded,
# refused at once.
python3 - "$suites/testorig.jpg" "$suites/testimgari.jpg" <<'PY'
import sys
for source, name, sof in ((sys.argv[1], 'bomb.jpg', b'\xff\xc0'), (sys.argv[2], 'bomb-ari.jpg', b'\xff\xc9')):
    d = bytearray(open(source, 'rb').read())
    at = d.index(sof)
    d[at + 5:at + 9] = (60000).to_bytes(2, 'big') * 2
    open(name, 'wb').write(d)
PY
for bomb in bomb bomb-ari; do
  start=$(date +%s%N)
  if run apply "$bomb.jpg" "out-$bomb.png" --data-folder colour 2>"err-$bomb.txt"; then fail "$bomb.jpg: framed"; fi
  elapsed=$((($(date +%s%N) - start) / 1000000))
  grep -qF 'ファイルの大きさでは収まらない大きさの画像' "err-$bomb.txt" || fail "$bomb.jpg: $(cat "err-$bomb.txt")"
  [ "$elapsed" -lt 5000 ] || fail "$bomb.jpg: refused after $elapsed ms"
done

# Quality 92 at 4:4:4 kept, and 4:2:2, 4:4:0 and 4:1:1, each with its metadata, and the
# subsampling under another --quality too; with no quality asked for, a PNG becomes quality 92
# at 4:4:4 and --quality 80 gives 4:2:0.
plasma 48x32 6 -depth 8 -quality 92 -sampling-factor 2x1 -profile APP1:meta.exif photo422.jpg
plasma 48x32 6 -depth 8 -quality 60 -sampling-factor 1x2 -profile APP1:meta.exif photo440.jpg
while read -r in quality factors options; do
  want="$quality $factors"
  rm -f q.jpg
  # shellcheck disable=SC2086  # the options are words
  run apply "$in" q.jpg --data-folder colour $options 2>"err-q.txt" || { fail "$in: not written ($(cat err-q.txt))"; continue; }
  [ "$("$IM/identify" -format '%Q %[jpeg:sampling-factor]' q.jpg)" = "$want" ] ||
    fail "$in $options: written as $("$IM/identify" -format '%Q %[jpeg:sampling-factor]' q.jpg), not $want"
  [ "${in##*.}" != jpg ] || [ "$(facts "$in")" = "$(facts q.jpg)" ] ||
    fail "$in: metadata changed: $(diff <(facts "$in") <(facts q.jpg) | tr '\n' ' ')"
  # Only the line that says it was framed: no loss named.
  [ -n "$options" ] || [ "$(wc -l < err-q.txt)" = 1 ] || fail "$in: a warning: $(cat err-q.txt)"
done <<'EOF2'
photo92.jpg 92 1x1,1x1,1x1
photo422.jpg 92 2x1,1x1,1x1
photo440.jpg 60 1x2,1x1,1x1
photo.jpg 76 2x2,1x1,1x1
s411.jpg 80 4x1,1x1,1x1
s411.jpg 60 4x1,1x1,1x1 --quality 60
plain-rgba.png 92 1x1,1x1,1x1 --allow-loss
dpi.tif 80 2x2,1x1,1x1 --quality 80
EOF2

# A small drawn picture comes out about as small as ImageMagick writes it, not in the fast
# effort's file many times larger (which is kept for pictures where it saves time).
"$IM/convert" -size 200x150 gradient:red-blue PNG24:drawn.png
run apply drawn.png out-drawn.png --data-folder colour || fail "drawn: non-zero exit"
reference drawn.png colour PNG24:ref-drawn.png
[ "$(ae out-drawn.png ref-drawn.png)" = 0 ] || fail "drawn: differs from ImageMagick's frame"
[ "$(stat -c %s out-drawn.png)" -le $((2 * $(stat -c %s ref-drawn.png))) ] ||
  fail "drawn: $(stat -c %s out-drawn.png) bytes against ImageMagick's $(stat -c %s ref-drawn.png)"

# In place: the file framed over itself keeps everything.
cp rgba.png inplace.png
run apply inplace.png inplace.png --data-folder colour || fail "in place: non-zero exit"
[ "$(ae inplace.png ref-rgba.png)" = 0 ] || fail "in place: not the framed input"
[ "$(facts inplace.png)" = "$(facts rgba.png)" ] || fail "in place: metadata changed"

# Input and output faults: a non-zero exit and nothing written.
nothing_written() {  # name out args...
  local name=$1 out=$2; shift 2
  if run apply "$@" --data-folder colour 2>/dev/null; then fail "$name: exit code 0"; fi
  [ -z "$(ls "$out"* 2>/dev/null)" ] || fail "$name: left $(ls "$out"*)"
}
mkdir folder.png
head -c 300 rgb16.png > damaged.png
nothing_written "input is a folder" f1.png folder.png f1.png
nothing_written "damaged input" f2.png damaged.png f2.png
mkdir -p taken/out.png
if run apply grey.png taken/out.png --data-folder colour 2>/dev/null; then fail "output is a folder: exit code 0"; fi
[ -d taken/out.png ] && [ "$(ls taken)" = out.png ] || fail "output is a folder: left $(ls taken)"

# Two batches into one folder at once, the second in the opposite order, so that they meet on
# some file: no spurious failures, nothing left behind. A killed run's leftover (its process
# gone) is removed; files that only look alike are not.
mkdir many shared
plasma 400x300 11 -depth 8 PNG24:many.png
reference many.png colour ref-many.png
for i in $(seq 10 25); do cp many.png "many/f$i.png"; done
: > shared/old.png.999999-1.wakusen-part
: > shared/mine.wakusen-part.txt
run apply 'many/*' --out-dir shared --data-folder colour 2>batch1.txt &
first=$!
# shellcheck disable=SC2046
run apply $(ls -r many | sed 's|^|many/|') --out-dir shared --data-folder colour 2>batch2.txt ||
  fail "concurrent batch: $(tail -1 batch2.txt)"
wait "$first" || fail "concurrent batch: $(tail -1 batch1.txt)"
for i in $(seq 10 25); do
  [ "$(ae "shared/f$i.png" ref-many.png)" = 0 ] || fail "concurrent batch: f$i.png is not the framed input"
done
[ ! -e shared/old.png.999999-1.wakusen-part ] || fail "a killed run's leftover was not removed"
[ -e shared/mine.wakusen-part.txt ] || fail "a file that only looks like a leftover was removed"
[ -z "$(ls shared | grep -v '^f[0-9]*\.png$' | grep -v mine.wakusen-part.txt)" ] ||
  fail "concurrent batch left $(ls shared | tr '\n' ' ')"

# Memory running out on one file of a batch: that file fails, the others are written. Wine itself
# needs about 1.8 GB of address space to start.
# 32000 x 32000 pixels (3.1 GB decoded, more than the limit even held once) in a file of 13 MB,
# written row by row: ImageMagick's own limits refuse an image this large.
mkdir big bigout
python3 - big/b-big.png <<'EOF'
import struct, sys, zlib
w = h = 32000
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))
z = zlib.compressobj(1)
row = b'\0' + b'\xff' * (3 * w)
data = b''.join(z.compress(row) for _ in range(h)) + z.flush()
with open(sys.argv[1], 'wb') as f:
    f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)))
    f.write(chunk(b'IDAT', data) + chunk(b'IEND', b''))
EOF
cp rgba.png big/a-small.png
cp rgba.png big/c-small.png
if (ulimit -v "${WAKUSEN_MEMORY_LIMIT_KB:-2200000}"; run apply 'big/*' --out-dir bigout --data-folder colour) 2>oom.txt; then
  fail "out of memory: exit code 0"
fi
for name in a-small c-small; do
  [ "$(ae "bigout/$name.png" ref-rgba.png)" = 0 ] || fail "out of memory: $name.png not written"
done
[ ! -e bigout/b-big.png ] || fail "out of memory: the large file was written"

[ "$failures" -eq 0 ] && echo "keeps end to end: all checks passed"
exit "$failures"
