#!/usr/bin/env bash
# The frame where viewers show it: for each of the eight EXIF orientations, in JPEG (APP1), PNG
# (eXIf) and TIFF (tag 274), the output equals ImageMagick turning the picture as the orientation
# says, drawing the frame there and turning it back; the pixels stay in their stored grid and the
# tag is kept. --ignore-orientation frames the stored grid, as does an output that cannot carry
# the orientation; each page of a TIFF is framed by its own.
set -euo pipefail
source "$(dirname "$0")/end_to_end_common.sh"

# Insets 6 across and 2 down, so that a frame turned the wrong way shows; colour 200/30/90.
mkdir data in
printf '\xc8\0\0\0\x1e\0\0\0\x5a\0\0\0\x06\0\0\0\x02\0\0\0\x02\0\0\0' > data/vk_sarno.dat
frame=(6 2 2 "rgb(200,30,90)")
names=(- TopLeft TopRight BottomRight BottomLeft LeftTop RightTop RightBottom LeftBottom)

# EXIF data of each orientation behind a maker's entry; odd ones big-endian.
python3 - <<'EOF'
import struct
for o in range(1, 9):
    e = '>' if o % 2 else '<'
    make = b'Wakusen\0'
    tiff = (b'MM' if e == '>' else b'II') + struct.pack(e + 'HI', 42, 8) + struct.pack(e + 'H', 2)
    tiff += struct.pack(e + 'HHII', 0x10F, 2, len(make), 8 + 2 + 2 * 12 + 4)
    tiff += struct.pack(e + 'HHIHH', 0x112, 3, 1, o, 0) + struct.pack(e + 'I', 0) + make
    open('exif-%d.bin' % o, 'wb').write(tiff)
    open('app1-%d.bin' % o, 'wb').write(b'Exif\0\0' + tiff)
EOF
# An eXIf chunk behind the header of a PNG.
with_exif() {
  python3 - "$@" <<'EOF'
import struct, sys, zlib
png, exif, out = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read(), sys.argv[3]
chunk = struct.pack('>I', len(exif)) + b'eXIf' + exif + struct.pack('>I', zlib.crc32(b'eXIf' + exif))
open(out, 'wb').write(png[:33] + chunk + png[33:])
EOF
}
plasma() { "$IM/convert" -size 48x36 -seed "$1" plasma:fractal "${@:2}"; }
plasma 3 -depth 8 PNG24:base.png
plasma 4 -depth 16 base16.png
for o in 1 2 3 4 5 6 7 8; do
  "$IM/convert" base.png -quality 95 -sampling-factor 1x1 -profile "APP1:app1-$o.bin" "in/j$o.jpg"
  with_exif base.png "exif-$o.bin" "in/p$o.png"
  "$IM/convert" base16.png -orient "${names[$o]}" -compress none "in/t$o.tif"
done
orientation() { "$IM/identify" -format '%[orientation]' "$1"; }
# ImageMagick reads the JPEG's and the TIFF's orientation as written, or these fixtures prove nothing.
for o in 1 2 3 4 5 6 7 8; do
  for f in "in/j$o.jpg" "in/t$o.tif"; do
    [ "$(orientation "$f")" = "${names[$o]}" ] || fail "$f: orientation $(orientation "$f"), not ${names[$o]}"
  done
done

ae() { "$IM/compare" -metric AE "$1" "$2" null: 2>&1 || true; }
# JPEG: pixels off by more than the encoder's error; a frame turned the wrong way makes hundreds.
far_off() { "$IM/compare" -metric AE -fuzz 12% "$1" "$2" null: 2>&1 || true; }
same_frame() {  # name out reference [lossy: from a JPEG]
  if [ "${4:-}" = lossy ]; then
    local off
    off="$(far_off "$2" "$3")"
    [ "$off" -le 12 ] || fail "$1: $off pixels off ImageMagick's frame beyond the JPEG error"
  else
    [ "$(ae "$2" "$3")" = 0 ] || fail "$1: differs from ImageMagick's frame ($(ae "$2" "$3") pixels)"
  fi
}
size_of() { "$IM/identify" -format '%w %h' "$1"; }

run apply 'in/*' --out-dir viewed --data-folder data --quiet || fail "the batch: non-zero exit"
run apply 'in/*' --out-dir stored --data-folder data --quiet --ignore-orientation ||
  fail "the batch with --ignore-orientation: non-zero exit"
run apply 'in/*.jpg' --out-dir requality --data-folder data --quiet --quality 90 || fail "the JPEG batch at quality 90: non-zero exit"
for o in 1 2 3 4 5 6 7 8; do
  for f in "j$o.jpg" "p$o.png" "t$o.tif"; do
    draw_viewed_reference_frame "in/$f" "$o" "${frame[@]}" "ref-viewed-$f.tif"
    draw_reference_frame "in/$f" 48 36 "${frame[@]}" "ref-stored-$f.tif"
    lossy=$([ "${f##*.}" = jpg ] && echo lossy || true)
    same_frame "$f" "viewed/$f" "ref-viewed-$f.tif" "$lossy"
    same_frame "$f --ignore-orientation" "stored/$f" "ref-stored-$f.tif" "$lossy"
    [ "$(size_of "viewed/$f")" = "48 36" ] || fail "$f: written $(size_of "viewed/$f"), not as stored"
    if [ "${f##*.}" = png ]; then
      cmp -s <(png_chunk_bytes "viewed/$f" eXIf) "exif-$o.bin" || fail "$f: the EXIF data changed"
    else
      [ "$(orientation "viewed/$f")" = "${names[$o]}" ] || fail "$f: orientation $(orientation "viewed/$f") written"
    fi
  done
  same_frame "j$o.jpg --quality 90" "requality/j$o.jpg" "ref-viewed-j$o.jpg.tif" lossy
done

# The size a file's line gives is the picture's as seen: turned by its orientation (the last
# that keeps the grid's axes and the first and last that swap them), unless it is ignored.
# file | option | width × height shown
while IFS='|' read -r file option want; do
  run apply "in/$file" "seen-$file" $option --data-folder data 2>err.txt || fail "$file $option: non-zero exit"
  grep -qxF "wakusen-host: 枠線を付けました: in\\$file -> seen-$file（$want）" err.txt || fail "$file $option: $(cat err.txt)"
done <<'TABLE'
j4.jpg||48 × 36
j5.jpg||36 × 48
p6.png||36 × 48
t8.tif||36 × 48
j6.jpg|--ignore-orientation|48 × 36
TABLE

# Into another format: a JPEG's EXIF goes into a PNG as eXIf, which turns the picture there too;
# a TIFF's orientation has no place in a PNG, whose viewers then show the stored grid.
run apply in/j6.jpg j6.png --data-folder data --quiet || fail "JPEG into PNG: non-zero exit"
same_frame "JPEG into PNG" j6.png ref-viewed-j6.jpg.tif lossy
run apply in/t8.tif t8.png --data-folder data --quiet --allow-loss 2>/dev/null || fail "TIFF into PNG: non-zero exit"
same_frame "TIFF into PNG, its orientation lost" t8.png ref-stored-t8.tif.tif

# Each page by its own orientation: 1, 6 and 3.
"$IM/convert" in/t1.tif in/t6.tif in/t3.tif -compress none in-pages.tif
[ "$("$IM/identify" -format '%[orientation] ' in-pages.tif)" = "TopLeft RightTop BottomRight " ] ||
  fail "in-pages.tif: orientations $("$IM/identify" -format '%[orientation] ' in-pages.tif)"
run apply in-pages.tif pages.tif --data-folder data --quiet || fail "pages: non-zero exit"
for p in 0 1 2; do
  o=$(( p == 0 ? 1 : p == 1 ? 6 : 3 ))
  "$IM/convert" "in-pages.tif[$p]" "page$p.tif"
  draw_viewed_reference_frame "page$p.tif" "$o" "${frame[@]}" "ref-page$p.tif"
  same_frame "page $p" "pages.tif[$p]" "ref-page$p.tif"
done

finish orientation_end_to_end
