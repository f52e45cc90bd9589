#!/usr/bin/env bash
# The PNG and JPEG helpers held against ImageMagick on files it wrote: the JPEG quality estimate
# equals `identify -format %Q`, subsampling and components match, the decoded pixels are its own,
# and chunks rewritten beside new PNG pixels show the same in `identify -verbose`.
#   codec_oracle_check.sh CODEC_TOOL
set -euo pipefail
export LC_ALL=C
tool="$(realpath "$1")"
here="$(cd "$(dirname "$0")" && pwd)"
IM=/usr/bin  # the real ImageMagick; another convert may come first on PATH
icc=/usr/share/color/icc/sRGB.icc
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$IM/convert" -size 48x40 -seed 3 plasma:fractal base.png

# ---- JPEG quality: every setting, colour at 4:2:0 and 4:4:4, grey; then tables of no encoder.
mkdir q
for n in $(seq 1 100); do
  "$IM/convert" base.png -quality "$n" "q/c420-$n.jpg"
  "$IM/convert" base.png -quality "$n" -sampling-factor 1x1 "q/c444-$n.jpg"
  "$IM/convert" base.png -colorspace gray -quality "$n" "q/grey-$n.jpg"
done
# Standard tables scaled by a random factor with noise, and tables of random entries, in 8 bits.
python3 - q/c420-50.jpg q/grey-50.jpg <<'EOF'
import random, sys
random.seed(11)
def tables_at(data):
    """Offsets of each 8-bit table's 64 entries in the file."""
    offsets, i = [], 2
    while data[i] == 0xFF and data[i + 1] != 0xDA:
        length = data[i + 2] << 8 | data[i + 3]
        if data[i + 1] == 0xDB:
            j = i + 4
            while j < i + 2 + length:
                offsets.append(j + 1)
                j += 65
        i += 2 + length
    return offsets
for source in sys.argv[1:]:
    data = bytearray(open(source, 'rb').read())
    offsets = tables_at(data)
    kind = 'grey' if 'grey' in source else 'c420'
    for case in range(60):
        out = bytearray(data)
        factor = random.uniform(0.05, 4.0)
        for o in offsets:
            for k in range(64):
                if case < 40:
                    v = round(data[o + k] * factor * random.uniform(0.8, 1.25))
                else:
                    v = random.randint(1, 255)
                out[o + k] = max(1, min(255, v))
        open('q/odd-%s-%02d.jpg' % (kind, case), 'wb').write(out)
EOF
"$IM/identify" -format "%f %Q\n" q/*.jpg | sort > identify.txt
"$tool" jpeg-info q/*.jpg | sed 's|^q/||' | awk '{ print $1, ($2 == 0 ? 92 : $2) }' | sort > ours.txt
total=$(wc -l < identify.txt)
agree=$(join identify.txt ours.txt | awk '$2 == $3' | wc -l)
echo "quality: $agree of $total files as identify estimates them"
if [ "$agree" -ne "$total" ]; then
  fail "quality estimates differ (file, identify, ours):"
  join identify.txt ours.txt | awk '$2 != $3' | head -20 >&2
fi

# ---- JPEG subsampling and components, as ImageMagick wrote and reads them.
expect_jpeg() {  # FILE COMPONENTS SUBSAMPLING ADOBE
  local got
  got="$("$tool" jpeg-info "$1" | cut -d' ' -f3-5)"
  [ "$got" = "$2 $3 $4" ] || fail "$1: components, subsampling, Adobe $got, expected $2 $3 $4"
}
for f in 1x1:444 2x1:422 2x2:420 1x2:440 4x1:411; do
  "$IM/convert" base.png -sampling-factor "${f%:*}" "s-${f#*:}.jpg"
  expect_jpeg "s-${f#*:}.jpg" 3 "${f#*:}" 0
  [ "$("$IM/identify" -format '%[jpeg:sampling-factor]' "s-${f#*:}.jpg")" = "${f%:*},1x1,1x1" ] ||
    fail "identify reads s-${f#*:}.jpg otherwise"
done
expect_jpeg q/grey-75.jpg 1 444 0
"$IM/convert" base.png -colorspace CMYK cmyk.jpg
expect_jpeg cmyk.jpg 4 444 1

# ---- JPEG decoding: every pixel as ImageMagick decodes it (both through libjpeg-turbo, the
# same DCT), CMYK as it converts it to sRGB; libjpeg-turbo's own test images among them.
suites="$("$here/../../scripts/test-suites.sh")"
"$IM/convert" base.png -interlace JPEG -quality 85 progressive.jpg
"$IM/convert" base.png -interlace JPEG -colorspace gray grey-progressive.jpg
for f in q/c420-75.jpg q/c444-92.jpg q/grey-50.jpg s-422.jpg s-440.jpg s-411.jpg cmyk.jpg progressive.jpg \
  grey-progressive.jpg "$suites"/jpeg-testimages/test{orig,imgari,imgint}.jpg; do
  "$tool" jpeg-decode "$f" ours.pnm || { fail "$f: not decoded"; continue; }
  "$IM/convert" "$f" -colorspace sRGB theirs.ppm
  [ "$("$IM/compare" -metric AE ours.pnm theirs.ppm null: 2>&1)" = 0 ] || fail "$f: decoded otherwise than by ImageMagick"
done

# ---- PNG: chunks that ImageMagick wrote, rewritten beside the same pixels by WritePng.
# Columns: name, raw format of the samples, output format, ImageMagick's arguments.
verbose() {  # what identify reports, but for the file's own name, size and times
  "$IM/identify" -verbose "$1" |
    grep -vE '^ *(Filename|filename|Filesize|Pixels per second|User time|Elapsed time|Version|date:create|date:modify):'
}
while IFS='|' read -r name raw format args; do
  # shellcheck disable=SC2086  # the arguments are words
  "$IM/convert" -size 40x30 -seed 5 plasma:fractal $args "$format:$name.png"
  "$IM/convert" "$name.png" -endian MSB "$raw:-" > "$name.raw"
  for effort in fast smallest; do
    out="$name-$effort.png"
    dropped="$("$tool" png-rewrite "$name.png" "$out" "$effort" < "$name.raw")" || { fail "$out not written"; continue; }
    [ -z "$dropped" ] || fail "$out: dropped $dropped"
    [ "$("$IM/compare" -metric AE "$name.png" "$out" null: 2>&1)" = "0" ] || fail "$out: other pixels"
    diff <(verbose "$name.png") <(verbose "$out") >&2 || fail "$out: identify -verbose differs"
  done
done <<EOF
rgba16|rgba|PNG64|-profile $icc -set comment a_comment -set Title タイトル -density 300 -units PixelsPerInch -background rgb(10,20,30) -depth 16 -alpha set -channel A -evaluate set 60% +channel
grey8|gray|PNG|-colorspace gray -depth 8 -set comment grey -density 72 -units PixelsPerCentimeter -define png:color-type=0
greyalpha16|graya|PNG|-colorspace gray -depth 16 -alpha set -channel A -fx i/w +channel -set Author someone -define png:color-type=4
rgb8|rgb|PNG24|-depth 8 -set comment after_the_pixels -background rgb(1,2,3)
EOF
grep -q 'IDAT.*tEXt' <(python3 -c "
import struct, sys
b = open('rgb8-fast.png', 'rb').read(); i = 8; names = []
while i < len(b):
    n = struct.unpack('>I', b[i:i + 4])[0]; names.append(b[i + 4:i + 8].decode()); i += 12 + n
print(' '.join(names))") || fail "rgb8-fast.png: the texts no longer follow the image data"

# A palette image: its background colour, an index, comes out as the colour itself.
"$IM/convert" -size 6x4 xc:red xc:blue -append -background blue PNG8:palette.png
"$IM/convert" palette.png -depth 8 rgb:palette.raw
"$tool" png-rewrite palette.png palette-out.png fast < palette.raw
[ "$("$IM/compare" -metric AE palette.png palette-out.png null: 2>&1)" = "0" ] || fail "palette-out.png: other pixels"
bg() { "$IM/identify" -verbose "$1" | grep 'Background color'; }
[ "$(bg palette.png)" = "$(bg palette-out.png)" ] || fail "palette-out.png: $(bg palette-out.png), expected $(bg palette.png)"

[ "$failures" -eq 0 ] && echo "codecs agree with ImageMagick"
exit "$failures"
