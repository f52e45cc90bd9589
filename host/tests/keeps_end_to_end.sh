#!/usr/bin/env bash
# wakusen-host keeps what a file holds: a table of inputs, each framed and compared with
# ImageMagick drawing the same frame (pixels, alpha, depth, pages) and with the input's own
# metadata; what cannot be kept is refused, or written under --allow-loss. Also: in place, two
# batches into one folder at once, a leftover of a killed run, and memory running out in a batch.
set -euo pipefail
source "$(dirname "$0")/end_to_end_common.sh"
# The public suites: libjpeg-turbo's test images, the PNG suites.
suites="$("$here/../../scripts/test-suites.sh")"

# Frames: colour 200/30/90 or grey 128, insets 3 and 2, thickness 2.
mkdir colour grey
printf '\xc8\0\0\0\x1e\0\0\0\x5a\0\0\0\x03\0\0\0\x02\0\0\0\x02\0\0\0' > colour/vk_sarno.dat
printf '\x80\0\0\0\x80\0\0\0\x80\0\0\0\x03\0\0\0\x02\0\0\0\x02\0\0\0' > grey/vk_sarno.dat
colour_of() { [ "$1" = grey ] && echo "rgb(128,128,128)" || echo "rgb(200,30,90)"; }

# The inputs: the sRGB profile Wine ships, and EXIF data (orientation 6, maker, time) of our own.
# Only the prefix is taken from Wine's environment: its Japanese locale would make grep call
# identify's reports binary at the first byte outside UTF-8 and drop the lines after it.
prefix="$(source "$here/../../scripts/wine-env.sh" && echo "$WINEPREFIX")"
cp "$prefix/drive_c/windows/system32/spool/drivers/color/srgb color space profile.icm" test.icc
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
# A palette of greys, which stays one (ImageMagick says srgb of it, as of the input).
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
reference() {  # IN FRAME OUT: ImageMagick's frame over every page of IN, where viewers show it
  local w h names=(TopLeft TopRight BottomRight BottomLeft LeftTop RightTop RightBottom LeftBottom) o
  read -r w h <<<"$("$IM/identify" -format "%w %h\n" "$1" | head -1)"
  for o in 8 7 6 5 4 3 2 1; do [ "$("$IM/identify" -format '%[orientation]' "$1[0]")" = "${names[o - 1]}" ] && break; done
  if [ "$o" -gt 1 ]; then
    draw_viewed_reference_frame "$1" "$o" 3 2 2 "$(colour_of "$2")" "$3"
  else
    draw_reference_frame "$1" "$w" "$h" 3 2 2 "$(colour_of "$2")" "$3"
  fi
}

# name input output frame depth-and-channels pages
table="
rgba      rgba.png     png colour 8 srgba    1
rgb16     rgb16.png    png colour 16 srgb    1
tiff16    rgb16.tif    tif colour 16 srgb    1
grey      grey.png     png grey   8 srgb     1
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
# What no reader takes from a file: a second picture after a JPEG's end (as phones append a
# preview or a video), a PNG chunk whose CRC is wrong (read past, as ImageMagick reads it).
plasma 64x48 3 -strip -quality 85 lone.jpg
cat lone.jpg lone.jpg > appended.jpg
refused data-after-jpeg appended.jpg lost-appended.jpg "8 srgb 1"
grep -qF '画像の終わりの後ろに付いたデータ' err-data-after-jpeg.txt ||
  fail "data-after-jpeg: the appended picture not named: $(cat err-data-after-jpeg.txt)"
plasma 64x48 4 -set comment 'framed by a test' PNG24:texted.png
python3 - texted.png <<'PY'
import struct, sys
d = bytearray(open(sys.argv[1], 'rb').read())
at = 8
while d[at + 4:at + 8] != b'tEXt':
    at += 12 + struct.unpack('>I', d[at:at + 4])[0]
d[at + 8 + struct.unpack('>I', d[at:at + 4])[0]] ^= 1  # its CRC
open(sys.argv[1], 'wb').write(d)
PY
"$IM/identify" -verbose texted.png 2>&1 | grep -q "CRC error" || fail "texted.png: its tEXt chunk's CRC is not wrong"
refused damaged-chunk texted.png lost-texted.png "8 srgb 1"
grep -qF '壊れている PNG の付加情報（tEXt' err-damaged-chunk.txt ||
  fail "damaged-chunk: the damaged chunk not named: $(cat err-damaged-chunk.txt)"
if "$IM/identify" -verbose lost-texted.png 2>&1 | grep -q "CRC error"; then fail "damaged-chunk: its damage written out"; fi
# A TIFF keeps its compression (LZW stays LZW), an uncompressed one stays uncompressed.
plasma 40x30 22 -depth 8 -compress lzw lzw.tif
run apply lzw.tif out-lzw.tif --data-folder colour 2>err-lzw.txt || fail "lzw.tif: $(cat err-lzw.txt)"
reference lzw.tif colour PNG24:ref-lzw.png
[ "$(ae out-lzw.tif ref-lzw.png)" = 0 ] || fail "lzw.tif: differs from ImageMagick's frame"
[ "$("$IM/identify" -format %C out-lzw.tif)" = LZW ] || fail "lzw.tif: written $("$IM/identify" -format %C out-lzw.tif)"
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
grep -qF 'カラープロファイル（ICC）' err-cmyk-tif.txt || fail "cmyk.tif: its profile not named: $(cat err-cmyk-tif.txt)"
if grep -qF 'a CMYK profile of sorts' out-cmyk.tif; then fail "cmyk.tif: its CMYK profile was written into the RGB output"; fi
# A TIFF's own tags go as they are into a TIFF; into a PNG the orientation goes as EXIF (eXIf),
# as viewers read it there.
plasma 40x30 20 -depth 8 -orient RightTop -compress none turned.tif
run apply turned.tif out-turned.tif --data-folder colour 2>err-turned.txt || fail "turned.tif: $(cat err-turned.txt)"
[ "$("$IM/identify" -format %[orientation] out-turned.tif)" = RightTop ] || fail "turned.tif: the orientation was not kept"
run apply turned.tif turned.png --data-folder colour 2>err-turned-png.txt || fail "turned.tif into PNG: $(cat err-turned-png.txt)"
[ "$(exiftool -s3 -n -EXIF:Orientation turned.png)" = 6 ] || fail "turned.tif into PNG: the orientation was not carried"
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
# A palette TIFF: a colour map that 8 bits hold is kept exactly, and one with finer entries
# (ImageMagick's from 16-bit colours) is kept a palette of those colours.
plasma 40x30 18 -colors 16 -depth 8 -compress none palette8.tif
run apply palette8.tif out-palette8.tif --data-folder colour 2>err-palette8.txt || fail "palette8: $(cat err-palette8.txt)"
reference palette8.tif colour PNG24:ref-palette8.png
[ "$(ae out-palette8.tif ref-palette8.png)" = 0 ] || fail "palette8: differs from ImageMagick's frame"
plasma 40x30 18 -colors 16 -compress none fine-palette.tif
run apply fine-palette.tif out-fine-palette.tif --data-folder colour 2>err-fine-palette.txt || fail "fine-palette: $(cat err-fine-palette.txt)"
reference fine-palette.tif colour PNG48:ref-fine-palette.png
kind="$("$IM/identify" -format '%[tiff:photometric] %[channels]' out-fine-palette.tif)"
[ "$kind" = "palette srgb" ] || fail "fine-palette: written as $kind"
[ "$(ae out-fine-palette.tif ref-fine-palette.png)" = 0 ] || fail "fine-palette: differs from ImageMagick's frame"
refused metadata-into-tiff rgba.png lost-metadata.tif "8 srgba 1"
reference pages.tif colour ref-pages.tif
[ "$(ae lost-pages.png "ref-pages.tif[0]")" = 0 ] || fail "pages-into-png: the first page is not framed as ImageMagick's"

# Across formats what both can hold goes along: JPEG to PNG the profile, EXIF (as eXIf, which
# this ImageMagick does not read: compared by bytes), comment and resolution; PNG to JPEG the
# same back.
across() { facts "$1" | grep -iE 'Profile-icc|Resolution|Units|comment|exif:' | sed 's/^ *//' | sort; }
run apply photo.jpg photo.png --data-folder colour || fail "JPEG to PNG: not written"
png_chunk_bytes photo.png eXIf | cmp -s - <(tail -c +7 meta.exif) || fail "JPEG to PNG: EXIF not carried"
grep -q 'Profile-icc: 3024 bytes' <(facts photo.png) && grep -q 'Resolution: 118.11x118.11' <(facts photo.png) &&
  grep -qi 'comment: a comment' <(facts photo.png) || fail "JPEG to PNG: $(across photo.png | tr '\n' ' ')"
run apply photo.png photo-back.jpg --data-folder colour || fail "PNG to JPEG: not written"
[ "$(across photo-back.jpg)" = "$(across photo.jpg)" ] ||
  fail "PNG to JPEG: $(diff <(across photo.jpg) <(across photo-back.jpg) | tr '\n' ' ')"

# libjpeg-turbo's own test images (baseline, arithmetic-coded, with restart markers) and a
# progressive one, framed into PNG (the pixels exactly ImageMagick's frame, both decoding through
# the same library) and into JPEG (quality, subsampling and progression kept, and as close to
# that frame as ImageMagick's own JPEG of it). The 12-bit one is refused, naming what it is.
jpegs="$suites/jpeg-testimages"
is_progressive() { python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); sys.exit(b"\xff\xc2" not in d)' "$1"; }
"$IM/convert" "$jpegs/testorig.jpg" -interlace JPEG -quality 75 testprog.jpg
for name in testorig testimgari testimgint testprog; do
  in="$jpegs/$name.jpg"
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
  in="$jpegs/$name.jpg"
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
if run apply "$jpegs/testorig12.jpg" out-12.png --data-folder colour 2>err-12.txt; then fail "testorig12.jpg: framed"; fi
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
grep -qF '入力のデータには壊れているところがあります。' err-stray.txt || fail "stray.jpg: not said to be damaged in places: $(cat err-stray.txt)"
run apply stray-base.jpg out-stray-base.jpg --data-folder colour 2>err-stray.txt || fail "stray-base.jpg: $(cat err-stray.txt)"
! grep -qF '壊れている' err-stray.txt || fail "stray-base.jpg: said to be damaged: $(cat err-stray.txt)"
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
grep -qF '失われました：解像度' err-aspect-into-tiff.txt || fail "aspect-into-tiff: $(cat err-aspect-into-tiff.txt)"

# A bomb refused at once: named as larger than its file, within a few seconds of the Wine
# process's processor time (its start-up included), where decoding its 60000 x 60000 pixels would
# take minutes. Processor time, which the machine's load does not stretch as it does the clock.
refused_at_once() {  # FILE
  local code
  set +e
  /usr/bin/time -f '%U %S' -o cpu.txt "$here/../../scripts/wine-run.sh" "$host" apply "$1" "out-$1.png" \
    --data-folder colour 2>"err-$1.txt"
  code=$?
  set -e
  [ "$code" != 0 ] || fail "$1: framed"
  grep -qF 'ファイルの大きさでは収まらない大きさの画像' "err-$1.txt" || fail "$1: $(cat "err-$1.txt")"
  tail -1 cpu.txt | awk '{ exit !($1 + $2 < 5) }' || fail "$1: refused after $(tail -1 cpu.txt) s of processor time"
}

# Bombs: 60000 x 60000 pixels claimed by a file of a few kilobytes, Huffman- and arithmetic-coded.
python3 - "$jpegs/testorig.jpg" "$jpegs/testimgari.jpg" <<'PY'
import sys
for source, name, sof in ((sys.argv[1], 'bomb.jpg', b'\xff\xc0'), (sys.argv[2], 'bomb-ari.jpg', b'\xff\xc9')):
    d = bytearray(open(source, 'rb').read())
    at = d.index(sof)
    d[at + 5:at + 9] = (60000).to_bytes(2, 'big') * 2
    open(name, 'wb').write(d)
PY
for bomb in bomb.jpg bomb-ari.jpg; do refused_at_once "$bomb"; done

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
# Damaged deep in the image data, found after the writer has taken many rows (the data cut short,
# or its checksum wrong, every chunk's CRC right): refused as damaged, the input framed in place
# left as it was.
python3 - <<'EOF'
import struct, zlib
w, h = 600, 2000
line = bytes(range(256)) * (w * 3 // 256 + 2)
rows = b''.join(b'\0' + line[y % 256:y % 256 + w * 3] for y in range(h))
data = zlib.compress(rows, 6)
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))
def png(idat):
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', idat) + chunk(b'IEND', b''))
open('deep-cut.png', 'wb').write(png(data[:len(data) * 4 // 5]))
open('deep-check.png', 'wb').write(png(data[:-4] + bytes(b ^ 0xFF for b in data[-4:])))
EOF
for name in deep-cut deep-check; do
  cp "$name.png" "in-$name.png"
  if run apply "in-$name.png" "in-$name.png" --data-folder colour 2>"err-$name.txt"; then fail "$name: exit code 0"; fi
  grep -q '壊れてい' "err-$name.txt" || fail "$name: not refused as damaged: $(cat "err-$name.txt")"
  cmp -s "in-$name.png" "$name.png" || fail "$name: the input framed in place changed"
  [ "$(ls "in-$name.png"*)" = "in-$name.png" ] || fail "$name: left $(ls "in-$name.png"*)"
done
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
# interlaced, so that the picture must be held whole (a PNG of rows in order is framed a row at a
# time, in a few megabytes): ImageMagick's own limits refuse an image this large.
mkdir big bigout
python3 - big/b-big.png <<'EOF'
import struct, sys, zlib
w = h = 32000
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))
z = zlib.compressobj(1)
data = b''
for x0, y0, dx, dy in ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)):
    row = b'\0' + b'\xff' * (3 * -(-(w - x0) // dx))
    data += b''.join(z.compress(row) for _ in range(-(-(h - y0) // dy)))
data += z.flush()
with open(sys.argv[1], 'wb') as f:
    f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 1)))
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


# ---- The public suites' PNGs, each framed into a PNG in one batch and held to ImageMagick's frame
# of it: pixels, depth (16 bits where the file has 16), alpha, and what identify shows beside them;
# sBIT given for the output's channels. What ImageMagick does not read is refused, every
# deliberately broken x*.png as damaged; what is refused beside those names a loss.
# The frame as four rectangles, each left out where it is empty (a picture smaller than the frame).
frame_of() {  # IN FRAME OUT
  local in=$1 colour x=3 y=2 t=2 w h args=() r x1 y1 x2 y2
  colour="$(colour_of "$2")"
  read -r w h <<<"$("$IM/identify" -format "%w %h\n" "$in" | head -1)"
  for r in "$x $y $((w - x - 1)) $((y + t - 1))" "$x $((h - y - t)) $((w - x - 1)) $((h - y - 1))" \
    "$x $y $((x + t - 1)) $((h - y - 1))" "$((w - x - t)) $y $((w - x - 1)) $((h - y - 1))"; do
    read -r x1 y1 x2 y2 <<<"$r"
    if [ "$x1" -le "$x2" ] && [ "$y1" -le "$y2" ]; then args+=(-draw "rectangle $x1,$y1 $x2,$y2"); fi
  done
  "$IM/convert" "$in" -fill "$colour" -stroke none +antialias "${args[@]}" "$3"
}
# A PNG's bit depth, 16 or 8.
png_depth() { [ "$(od -An -tu1 -j24 -N1 "$1" | tr -d ' ')" = 16 ] && echo 16 || echo 8; }
mkdir suite-in suite-out suite-ref
for folder in pngsuite pngsuite/interlaced testpngs testpngs/crashers stb-pngsuite/primary stb-pngsuite/primary_check \
  stb-pngsuite/unused stb-pngsuite/16bit stb-pngsuite/corrupt stb-pngsuite/iphone; do
  for f in "$suites/$folder"/*.png; do cp "$f" "suite-in/${folder//\//-}-$(basename "$f")"; done
done
[ "$(ls suite-in | wc -l)" -gt 400 ] || fail "the suites hold $(ls suite-in | wc -l) PNGs"
run apply 'suite-in/*' --out-dir suite-out --data-folder grey --quiet 2>suite.txt || true
framed=0
for in in suite-in/*.png; do
  name="$(basename "$in")"
  out="suite-out/$name"
  said="$(grep -aF "suite-in\\$name " suite.txt || true)$(grep -aF "suite-out\\$name " suite.txt | grep -av '枠線なし' || true)"
  if ! "$IM/convert" "$in" rgba:/dev/null 2>/dev/null; then
    [ ! -e "$out" ] || fail "$name: ImageMagick does not read it, but it was framed"
    case "$name" in
      *-x*.png) grep -q '壊れてい' <<<"$said" || fail "$name: not refused as damaged: $said" ;;
      *-iphone_*) grep -qF 'CgBI の圧縮には対応していません' <<<"$said" || fail "$name: not named as a CgBI PNG: $said" ;;
    esac
    continue
  fi
  if [ ! -e "$out" ]; then
    grep -q '次のものが失われます' <<<"$said" || fail "$name: ImageMagick reads it, but it was refused: $said"
    continue
  fi
  framed=$((framed + 1))
  frame_of "$in" grey "suite-ref/$name"
  [ "$(ae "$out" "suite-ref/$name")" = 0 ] || fail "$name: differs from ImageMagick's frame"
  got="$("$IM/identify" -format '%z %A' "$out")" want="$(png_depth "$in") $("$IM/identify" -format '%A' "$in")"
  [ "$got" = "$want" ] || fail "$name: depth and alpha $got, not $want"
  [ "$(facts "$out")" = "$(facts "$in")" ] || fail "$name: metadata changed: $(diff <(facts "$in") <(facts "$out") | tr '\n' ' ')"
  if [ -n "$(png_chunk "$in" sBIT)" ]; then
    # One byte for each of the output's channels: grey 1, grey and alpha 2, colour 3, with alpha 4;
    # a palette's three colours.
    type=$(( $(od -An -tu1 -j25 -N1 "$out" | tr -d ' ') ))
    sbit="$(png_chunk "$out" sBIT)"
    [ "${#sbit}" = $(( type == 0 ? 2 : type == 4 ? 4 : type == 2 || type == 3 ? 6 : 8 )) ] ||
      fail "$name: sBIT '$sbit' beside colour type $type"
  fi
done
[ "$framed" -gt 380 ] || fail "only $framed suite PNGs framed"
grep -aq 'ヒストグラム（hIST）' suite.txt || fail "a histogram beside a true-colour output is not named as lost"

# ---- BMP in every common form ImageMagick writes, and the forms crafted in the reader's tests
# that it reads, each framed into a BMP and a PNG and held to ImageMagick's frame of it.
bmp_forms="
rgb24     BMP3:
palette8  BMP3: -type palette -compress none
palette4  BMP3: -colors 16 -type palette -compress none
bilevel   BMP3: -monochrome
rle8      BMP3: -type palette -compress RLE
os2       BMP2:
os2-pal   BMP2: -type palette
v4        BMP:  -define bmp:format=bmp4
v5-alpha  BMP:  -alpha set -channel A -fx i/w +channel
v4-alpha  BMP:  -alpha set -channel A -fx j/h +channel -define bmp:format=bmp4
rgb565    BMP:  -define bmp:subtype=RGB565
rgb555    BMP:  -define bmp:subtype=RGB555
argb4444  BMP:  -alpha set -channel A -fx i/w +channel -define bmp:subtype=ARGB4444
"
while read -r name prefix options; do
  [ -n "$name" ] || continue
  # shellcheck disable=SC2086  # the options are words
  plasma 41x29 30 $options "$prefix$name.bmp"
  for ext in bmp png; do
    out="out-form-$name.$ext"
    run apply "$name.bmp" "$out" --data-folder colour 2>"err-$name.txt" || { fail "$name.bmp into $ext: $(cat "err-$name.txt")"; continue; }
    frame_of "$name.bmp" colour "PNG32:ref-form-$name.png"
    [ "$(ae "$out" "ref-form-$name.png")" = 0 ] || fail "$name.bmp into $ext: differs from ImageMagick's frame"
    [ "$("$IM/identify" -format '%A' "$out")" = "$("$IM/identify" -format '%A' "$name.bmp")" ] ||
      fail "$name.bmp into $ext: alpha $("$IM/identify" -format '%A' "$out")"
  done
done <<<"$bmp_forms"
# The ordinary 32-bit BMP (BI_RGB under a version 3 header), its fourth bytes alpha as
# ImageMagick reads them, and all zero: no alpha.
python3 - <<'PY'
import struct
def bmp(name, pixels, w, h):
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 32, 0, len(pixels), 2835, 2835, 0, 0)
    open(name, 'wb').write(b'BM' + struct.pack('<IHHI', 54 + len(pixels), 0, 0, 54) + info + pixels)
w, h = 23, 17
bmp('rgb32a.bmp', bytes((x * 11 + c * 60 + y * 3 + (c == 3) * 90) % 256 for y in range(h) for x in range(w) for c in range(4)), w, h)
bmp('rgb32x.bmp', bytes(0 if c == 3 else (x * 11 + c * 60 + y * 3) % 256 for y in range(h) for x in range(w) for c in range(4)), w, h)
PY
for name in rgb32a rgb32x; do
  run apply "$name.bmp" "out-$name.bmp" --data-folder colour 2>"err-$name.txt" || { fail "$name.bmp: $(cat "err-$name.txt")"; continue; }
  frame_of "$name.bmp" colour "PNG32:ref-$name.png"
  [ "$(ae "out-$name.bmp" "ref-$name.png")" = 0 ] || fail "$name.bmp: differs from ImageMagick's frame"
  [ "$("$IM/identify" -format '%A' "out-$name.bmp")" = "$("$IM/identify" -format '%A' "$name.bmp")" ] || fail "$name.bmp: alpha"
done
# A profile that is not one (14 bytes, in a version 5 BMP) is named as lost, and written nowhere.
python3 - <<'PY'
import struct
w, h, profile = 8, 6, b'not a profile!'
pixels = bytes((x * 30 + c * 70 + y * 20) % 256 for y in range(h) for x in range(w) for c in range(3))
info = struct.pack('<IiiHHIIiiII', 124, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0) + bytes(16) + b'DEBM' + bytes(48)
info += struct.pack('<IIII', 4, 124 + len(pixels), len(profile), 0)
open('badicc.bmp', 'wb').write(b'BM' + struct.pack('<IHHI', 14 + 124 + len(pixels) + len(profile), 0, 0, 138) + info + pixels + profile)
PY
refused bad-profile-into-png badicc.bmp lost-badicc.png "8 srgb 1"
grep -qF 'カラープロファイル（ICC）' err-bad-profile-into-png.txt || fail "badicc.bmp: $(cat err-bad-profile-into-png.txt)"
[ -z "$(png_chunk lost-badicc.png iCCP)" ] || fail "badicc.bmp: the 14-byte profile was written into the PNG"
refused bad-profile-into-bmp badicc.bmp lost-badicc.bmp "8 srgb 1"
if grep -qF 'not a profile!' lost-badicc.bmp; then fail "badicc.bmp: the 14-byte profile was written into the BMP"; fi
# A resolution of unit none (pHYs unit 0) stays an aspect in a PNG, and writes no resolution into
# a BMP where it is square; one that is not square has no place there and is named.
plasma 40x30 31 -depth 8 -strip PNG24:plain.png
python3 - <<'PY'
import struct, zlib
d = open('plain.png', 'rb').read()
def chunk(t, b): return struct.pack('>I', len(b)) + t + b + struct.pack('>I', zlib.crc32(t + b))
for name, x, y, unit in (('aspect1.png', 1, 1, 0), ('aspect2.png', 2, 3, 0), ('metres.png', 11811, 3937, 1)):
    open(name, 'wb').write(d[:33] + chunk(b'pHYs', struct.pack('>IIB', x, y, unit)) + d[33:])
PY
run apply metres.png out-metres.bmp --data-folder colour || fail "metres.png into bmp: not written"
[ "$(od -An -tu4 -j38 -N8 out-metres.bmp | tr -s ' ')" = " 11811 3937" ] || fail "metres.png into bmp: $(od -An -tu4 -j38 -N8 out-metres.bmp)"
run apply aspect1.png out-aspect1.png --data-folder colour || fail "aspect1.png into png: not written"
[ "$(png_chunk out-aspect1.png pHYs)" = 000000010000000100 ] || fail "aspect1.png into png: pHYs $(png_chunk out-aspect1.png pHYs)"
run apply aspect1.png out-aspect1.bmp --data-folder colour || fail "aspect1.png into bmp: not written"
[ "$(od -An -tu4 -j38 -N8 out-aspect1.bmp | tr -s ' ')" = " 0 0" ] || fail "aspect1.png into bmp: a resolution was written"
refused aspect-into-bmp aspect2.png lost-aspect2.bmp "8 srgb 1"
grep -qF '失われました：解像度' err-aspect-into-bmp.txt || fail "aspect2.png into bmp: $(cat err-aspect-into-bmp.txt)"
# Bombs, each refused at once as larger than its file: 60000 x 60000 in a 74-byte PNG, in a 20 kB
# BMP, and in an RLE8 BMP that ends its picture at once.
python3 - <<'PY'
import struct, zlib
def chunk(t, b): return struct.pack('>I', len(b)) + t + b + struct.pack('>I', zlib.crc32(t + b))
open('bomb.png', 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 60000, 60000, 8, 0, 0, 0, 0)) +
                             chunk(b'IDAT', zlib.compress(b'\0')) + chunk(b'IEND', b''))
def bmp(name, bits, compression, palette, pixels):
    info = struct.pack('<IiiHHIIiiII', 40, 60000, 60000, 1, bits, compression, len(pixels), 0, 0, len(palette) // 4, 0)
    at = 54 + len(palette)
    open(name, 'wb').write(b'BM' + struct.pack('<IHHI', at + len(pixels), 0, 0, at) + info + palette + pixels)
bmp('bomb.bmp', 24, 0, b'', bytes(20000))
bmp('bomb-rle.bmp', 8, 1, bytes(4), b'\0\1')
PY
[ "$(stat -c %s bomb.png)" -le 80 ] || fail "bomb.png is $(stat -c %s bomb.png) bytes"
for bomb in bomb.png bomb.bmp bomb-rle.bmp; do refused_at_once "$bomb"; done

[ "$failures" -eq 0 ] && echo "keeps end to end: all checks passed"
exit "$failures"
