#!/usr/bin/env bash
# A PNG framed in place grows by at most 2 %, whether ImageMagick wrote it at its defaults or the
# host itself at --png-compression best; every pixel is ImageMagick's frame over the input. The
# pictures hold more than a mebibyte of pixels, which the host writes at its default effort.
set -euo pipefail
source "$(dirname "$0")/end_to_end_common.sh"

# The default frame: black, insets 16, thickness 2.
mkdir data
printf '\0\0\0\0\0\0\0\0\0\0\0\0\x10\0\0\0\x10\0\0\0\x02\0\0\0' > data/vk_sarno.dat
w=1000 h=750
# A smooth photograph, and a drawn picture of a few flat colours with sharp edges. The drawn one
# is 1.5 MB of RGB, beyond which the host writes at its default effort, as a palette 0.4 MB.
"$IM/convert" -size 125x94 -seed 7 plasma:fractal -blur 0x1 -resize "${w}x${h}!" -depth 8 PNG24:photo.png
"$IM/convert" -size "${w}x${h}" xc:'#f4f0e8' +antialias -fill '#2a5599' -draw 'rectangle 60,40 420,300' \
  -fill '#d04030' -draw 'circle 700,380 700,600' -fill '#30a050' -draw 'polygon 80,700 500,420 950,720' \
  -depth 8 PNG24:drawn.png
# The same picture as ImageMagick writes it by default: a palette of 4 bits; with a palette.
"$IM/convert" drawn.png palette.png
[ "$(python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); print(d[24], d[25])' palette.png)" = "4 3" ] ||
  fail "palette.png is not a palette image of 4 bits"
# The forms a user's files come in, each to be written in its own colour type and bit depth: 16-bit
# gradient round a centre, a 1-bit line drawing, greys of 2 and 4 bits, and an RGBA screenshot of antialiased
# shapes over translucency.
# Linear 16-bit gradients are left out: their input costs deflate about 10 bytes a row, and the
# frame breaks what each row predicts from the one above, so that ImageMagick's own frame of them
# is 1.3 times (across the rows) and 1.8 times (down the rows) their size.
"$IM/convert" -size "${w}x${h}" radial-gradient:'#ffeedd-#112233' -depth 16 PNG48:radial16.png
"$IM/convert" -size "${w}x${h}" xc:white +antialias -fill none -stroke black -strokewidth 3 \
  -draw 'circle 500,375 500,650' -draw 'line 40,60 960,700' -draw 'rectangle 100,100 400,300' \
  -type bilevel -define png:bit-depth=1 -define png:color-type=0 PNG:drawing1.png
"$IM/convert" -size "${w}x${h}" gradient:white-black -colorspace gray -posterize 4 \
  -define png:bit-depth=2 -define png:color-type=0 PNG:grey2.png
"$IM/convert" -size "${w}x${h}" radial-gradient:white-black -colorspace gray -posterize 16 \
  -define png:bit-depth=4 -define png:color-type=0 PNG:grey4.png
"$IM/convert" -size "${w}x${h}" xc:'rgba(236,236,240,0.85)' -fill '#3050a0' -draw 'roundrectangle 40,40 960,120 12,12' \
  -fill '#ffffff' -draw 'circle 300,400 300,600' -fill 'rgba(200,40,40,0.6)' -draw 'ellipse 650,420 250,160 0,360' \
  -depth 8 PNG32:screenshot.png
header_of() { python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); print(d[24], d[25])' "$1"; }
forms="radial16:16 2 drawing1:1 0 grey2:2 0 grey4:4 0 screenshot:8 6"
for form in radial16 drawing1 grey2 grey4 screenshot; do
  want="$(echo "$forms" | tr ' ' '\n' | paste -d' ' - - | sed -n "s/^$form://p")"
  [ "$(header_of "$form.png")" = "$want" ] || fail "$form.png: depth and colour type $(header_of "$form.png"), not $want"
done

for name in photo drawn palette; do
  cp "$name.png" "best-$name.png"
  run apply "best-$name.png" "best-$name.png" --data-folder data --png-compression best --quiet ||
    fail "$name: not written at best"
done

size() { stat -c %s "$1"; }

for input in photo.png drawn.png palette.png best-photo.png best-drawn.png best-palette.png \
  radial16.png drawing1.png grey2.png grey4.png screenshot.png; do
  cp "$input" "in-$input"
  run apply "in-$input" "in-$input" --data-folder data --quiet || { fail "$input: not framed in place"; continue; }
  [ "$(size "in-$input")" -le $(($(size "$input") * 102 / 100)) ] ||
    fail "$input: $(size "in-$input") bytes framed in place, from $(size "$input")"
  [ "$(header_of "in-$input")" = "$(header_of "$input")" ] ||
    fail "$input: framed in place as depth and colour type $(header_of "in-$input"), from $(header_of "$input")"
  case "$(header_of "$input")" in 16*) form=PNG48 ;; *) form=PNG32 ;; esac
  draw_reference_frame "$input" "$w" "$h" 16 16 2 black "$form:ref-$input"
  [ "$("$IM/compare" -metric AE "in-$input" "ref-$input" null: 2>&1 || true)" = 0 ] ||
    fail "$input: framed in place, differs from ImageMagick's frame"
done
# The palette kept: the input's entries first, in their order, and its background index as it was.
chunk_of() {  # FILE TYPE: the chunk's data in hexadecimal
  python3 - "$1" "$2" <<'EOF'
import struct, sys
d, i = open(sys.argv[1], 'rb').read(), 8
while i < len(d):
    n, t = struct.unpack('>I', d[i:i + 4])[0], d[i + 4:i + 8].decode()
    if t == sys.argv[2]: print(d[i + 8:i + 8 + n].hex())
    i += 12 + n
EOF
}
[ -n "$(chunk_of palette.png bKGD)" ] || fail "palette.png has no background to keep"
[ "$(chunk_of in-palette.png bKGD)" = "$(chunk_of palette.png bKGD)" ] ||
  fail "palette.png: background $(chunk_of in-palette.png bKGD), not $(chunk_of palette.png bKGD)"
case "$(chunk_of in-palette.png PLTE)" in
  "$(chunk_of palette.png PLTE)"*) ;;
  *) fail "palette.png: the palette $(chunk_of in-palette.png PLTE) does not begin as $(chunk_of palette.png PLTE)" ;;
esac
# The host's best is smaller than ImageMagick's defaults here, or the rows above prove less.
[ "$(size best-photo.png)" -lt $(($(size photo.png) * 97 / 100)) ] ||
  fail "best-photo.png: $(size best-photo.png) bytes, not well below ImageMagick's $(size photo.png)"

finish png_size_end_to_end
