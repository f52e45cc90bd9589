#!/usr/bin/env bash
# The JPEG encoder held against ImageMagick: for a table of images x qualities x subsamplings,
# our file decodes without a warning, `identify` reads back the quality and subsampling asked
# for, and its PSNR against the source is within 0.5 dB of ImageMagick's own encoding (or better).
#   jpeg_encoder_oracle_check.sh CODEC_TOOL
set -euo pipefail
export LC_ALL=C
tool="$(realpath "$1")"
IM=/usr/bin  # the real ImageMagick; another convert may come first on PATH
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Columns: name, ImageMagick's arguments for the source (8-bit PPM, or PGM for grey).
while read -r name args; do
  eval "\"\$IM/convert\" $args -depth 8 $name"  # the arguments hold quoted drawings
done <<'EOF'
plasma-61x37.ppm -size 61x37 -seed 3 plasma:fractal
noise-40x24.ppm -size 40x24 xc:gray +noise Random -seed 4
edges-33x19.ppm -size 33x19 pattern:checkerboard -fill red -draw "rectangle 3,2 20,11" -fill blue -draw "line 0,18 32,0"
edges-16x16.ppm -size 16x16 xc:white -fill black -draw "rectangle 5,5 10,10" -fill lime -draw "point 15,15"
plasma-1x1.ppm -size 1x1 "xc:rgb(200,30,90)"
plasma-7x7.ppm -size 7x7 -seed 5 plasma:fractal
plasma-8x8.ppm -size 8x8 -seed 6 plasma:fractal
plasma-9x9.ppm -size 9x9 -seed 7 plasma:fractal
plasma-17x17.ppm -size 17x17 -seed 8 plasma:fractal
plasma-1x23.ppm -size 1x23 -seed 9 plasma:fractal
plasma-23x1.ppm -size 23x1 -seed 10 plasma:fractal
plasma-255x3.ppm -size 255x3 -seed 11 plasma:fractal
grey-45x29.pgm -size 45x29 -seed 12 plasma:fractal -colorspace gray
grey-9x1.pgm -size 9x1 -seed 13 plasma:fractal -colorspace gray
greynoise-17x9.pgm -size 17x9 xc:gray +noise Random -seed 14 -colorspace gray
EOF

psnr() {  # SOURCE JPEG: the figure compare gives, "inf" as 99
  local v
  v="$("$IM/compare" -metric PSNR "$1" "$2" null: 2>&1 || true)"
  [ "$v" = inf ] && v=99
  echo "${v%% *}"
}

cases=0
worst=99
for source in *.ppm *.pgm; do
  samplings="444:1x1 420:2x2 422:2x1 440:1x2"
  expected_factor() { echo "$1,1x1,1x1"; }
  if [ "${source##*.}" = pgm ]; then samplings="444:1x1"; expected_factor() { echo "1x1"; }; fi
  for q in 1 50 75 92 100; do
    for s in $samplings; do
      ours="ours-${source%.*}-$q-${s%:*}.jpg"
      theirs="im-${source%.*}-$q-${s%:*}.jpg"
      cases=$((cases + 1))
      "$tool" jpeg-encode "$source" "$ours" "$q" "${s%:*}" 300 || { fail "$ours not written"; continue; }
      "$IM/convert" "$source" -quality "$q" -sampling-factor "${s#*:}" "$theirs"
      warnings="$("$IM/convert" "$ours" ppm:- 2>&1 >/dev/null)" || fail "$ours does not decode"
      [ -z "$warnings" ] || fail "$ours: decoder says $warnings"
      got="$("$IM/identify" -format '%Q %[jpeg:sampling-factor] %wx%h %x %U' "$ours")"
      size="$("$IM/identify" -format '%wx%h' "$source")"
      want="$q $(expected_factor "${s#*:}") $size 300 PixelsPerInch"
      [ "$got" = "$want" ] || fail "$ours: identify reads '$got', expected '$want'"
      a="$(psnr "$source" "$ours")"
      b="$(psnr "$source" "$theirs")"
      worst="$(awk -v a="$a" -v b="$b" -v w="$worst" 'BEGIN { d = a - b; print (d < w ? d : w) }')"
      awk -v a="$a" -v b="$b" 'BEGIN { exit !(a >= b - 0.5) }' ||
        fail "$ours: PSNR $a dB, ImageMagick's $b dB"
    done
  done
done
echo "$cases encodings; worst PSNR against ImageMagick's: $worst dB"

[ "$failures" -eq 0 ] && echo "the encoder holds against ImageMagick"
exit "$failures"
