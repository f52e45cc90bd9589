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
for name in photo drawn palette; do
  cp "$name.png" "best-$name.png"
  run apply "best-$name.png" "best-$name.png" --data-folder data --png-compression best --quiet ||
    fail "$name: not written at best"
done

size() { stat -c %s "$1"; }

for input in photo.png drawn.png palette.png best-photo.png best-drawn.png best-palette.png; do
  cp "$input" "in-$input"
  run apply "in-$input" "in-$input" --data-folder data --quiet || { fail "$input: not framed in place"; continue; }
  [ "$(size "in-$input")" -le $(($(size "$input") * 102 / 100)) ] ||
    fail "$input: $(size "in-$input") bytes framed in place, from $(size "$input")"
  draw_reference_frame "$input" "$w" "$h" 16 16 2 black PNG24:"ref-$input"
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
