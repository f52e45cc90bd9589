#!/usr/bin/env bash
# wakusen-host keeps a TIFF as it was written: the header's form (BigTIFF, byte order) and every
# tag the input listed, defaults included, on every page; an overview (a reduced-resolution page)
# is made again from its framed full page, so its frame is the full page's at its scale; layers
# that would show the unframed picture (Photoshop's tag 37724) are refused, and under
# --allow-loss named and not written.
set -euo pipefail
source "$(dirname "$0")/end_to_end_common.sh"

mkdir colour
printf '\xc8\0\0\0\x1e\0\0\0\x5a\0\0\0\x03\0\0\0\x02\0\0\0\x02\0\0\0' > colour/vk_sarno.dat

# The header (byte order, 42 or 43) and each page's tag numbers, a line a page.
tags_of() {
  python3 - "$1" <<'EOF'
import struct, sys
d = open(sys.argv[1], 'rb').read()
o = '<' if d[:2] == b'II' else '>'
version = struct.unpack(o + 'H', d[2:4])[0]
big = version == 43
at = struct.unpack(o + 'Q', d[8:16])[0] if big else struct.unpack(o + 'I', d[4:8])[0]
print(d[:2].decode(), version)
seen = set()
while at and at not in seen:
    seen.add(at)
    n = struct.unpack(o + ('Q' if big else 'H'), d[at:at + (8 if big else 2)])[0]
    size, start = (20, at + 8) if big else (12, at + 2)
    tags = [struct.unpack(o + 'H', d[start + size * i:start + size * i + 2])[0] for i in range(n)]
    print(' '.join(map(str, tags)))
    end = start + size * n
    at = struct.unpack(o + ('Q' if big else 'I'), d[end:end + (8 if big else 4)])[0]
EOF
}

# A classic TIFF of uncompressed RGB pages from PPM files, each with its SubfileType, and extra
# tags (number, type, bytes) on the first page.
make_tiff() {  # OUT SUBFILETYPE:PPM... [--extra TAG TYPE HEX]
  python3 - "$@" <<'EOF'
import struct, sys
args = sys.argv[1:]
out, pages, extra = args[0], [], []
i = 1
while i < len(args):
    if args[i] == '--extra':
        extra.append((int(args[i + 1]), int(args[i + 2]), bytes.fromhex(args[i + 3]))); i += 4
    else:
        kind, path = args[i].split(':', 1); i += 1
        d = open(path, 'rb').read().split(b'\n', 3)
        w, h = map(int, d[1].split())
        pages.append((int(kind), w, h, d[3][:w * h * 3]))
body, dirs = bytearray(b'II*\0\0\0\0\0'), []
for p, (kind, w, h, pixels) in enumerate(pages):
    pixel_at = len(body); body += pixels
    bps_at = len(body); body += struct.pack('<3H', 8, 8, 8)
    entries = [(254, 4, 1, struct.pack('<I', kind)), (256, 4, 1, struct.pack('<I', w)), (257, 4, 1, struct.pack('<I', h)),
               (258, 3, 3, struct.pack('<I', bps_at)), (259, 3, 1, struct.pack('<HH', 1, 0)), (262, 3, 1, struct.pack('<HH', 2, 0)),
               (266, 3, 1, struct.pack('<HH', 1, 0)), (273, 4, 1, struct.pack('<I', pixel_at)), (277, 3, 1, struct.pack('<HH', 3, 0)),
               (278, 4, 1, struct.pack('<I', h)), (279, 4, 1, struct.pack('<I', len(pixels))), (284, 3, 1, struct.pack('<HH', 1, 0))]
    for tag, typ, value in (extra if p == 0 else []):
        if len(value) <= 4:
            entries.append((tag, typ, len(value), value.ljust(4, b'\0')))
        else:
            entries.append((tag, typ, len(value), struct.pack('<I', len(body)))); body += value
    if len(body) % 2: body += b'\0'
    dirs.append((len(body), sorted(entries)))
    body += bytes(2 + 12 * len(entries) + 4)
for p, (at, entries) in enumerate(dirs):
    d = struct.pack('<H', len(entries)) + b''.join(struct.pack('<HHI', t, ty, n) + v for t, ty, n, v in entries)
    d += struct.pack('<I', dirs[p + 1][0] if p + 1 < len(dirs) else 0)
    body[at:at + len(d)] = d
body[4:8] = struct.pack('<I', dirs[0][0])
open(out, 'wb').write(body)
EOF
}

"$IM/convert" -size 40x30 -seed 3 plasma:fractal -depth 8 full.ppm
"$IM/convert" full.ppm -scale 20x15 -depth 8 half.ppm

# An overview after its full page: made again from the framed page.
make_tiff overview.tif 0:full.ppm 1:half.ppm
[ "$("$IM/identify" overview.tif 2>/dev/null | wc -l)" = 2 ] || fail "overview.tif: made wrong"
run apply overview.tif out-overview.tif --data-folder colour 2>err.txt || fail "overview: $(cat err.txt)"
draw_reference_frame overview.tif[0] 40 30 3 2 2 "rgb(200,30,90)" PNG24:ref-full.png 2>/dev/null
[ "$("$IM/compare" -quiet -metric AE out-overview.tif[0] ref-full.png null: 2>&1 || true)" = 0 ] ||
  fail "overview: the full page differs from ImageMagick's frame"
"$IM/convert" out-overview.tif[0] -scale 20x15 PNG24:ref-overview.png
ae="$("$IM/compare" -quiet -metric AE -fuzz 0.5% out-overview.tif[1] ref-overview.png null: 2>&1 || true)"
[ "$ae" = 0 ] || fail "overview: $ae pixels differ from the framed full page at half its size"
# Its frame is the full page's at half: insets 1.5 and 1, thickness 1; not drawn at full insets.
at_full="$("$IM/convert" out-overview.tif[1] -crop 1x1+3+3 -depth 8 txt:- | tail -1 | grep -o '#[0-9A-F]*')"
[ "$at_full" != "#C81E5A" ] || fail "overview: framed at the full page's insets"
[ "$(tags_of out-overview.tif | sed -n 3p)" = "$(tags_of overview.tif | sed -n 3p)" ] ||
  fail "overview: its tags $(tags_of out-overview.tif | sed -n 3p), not $(tags_of overview.tif | sed -n 3p)"

# An overview that cannot be made again from its page (a column wider than it) would be framed at
# a full page's widths: refused with it named, and under --allow-loss named still.
"$IM/convert" full.ppm -scale '41x15!' -depth 8 wide.ppm
make_tiff wide.tif 0:full.ppm 1:wide.ppm
if run apply wide.tif out-wide.tif --data-folder colour 2>err.txt; then fail "wide overview: not refused"; fi
grep -qF 'オーバービュー' err.txt || fail "wide overview: not named: $(cat err.txt)"
run apply wide.tif out-wide.tif --data-folder colour --allow-loss 2>err.txt ||
  fail "wide overview: not written under --allow-loss: $(cat err.txt)"
grep -qF 'オーバービュー' err.txt || fail "wide overview: not named under --allow-loss: $(cat err.txt)"

# Photoshop's layers: refused, and under --allow-loss named and not written.
make_tiff layers.tif 0:full.ppm --extra 37724 7 "$(printf 'Adobe Photoshop Document Data Block\0' | od -An -v -tx1 | tr -d ' \n')"
if run apply layers.tif out-layers.tif --data-folder colour 2>err.txt; then fail "layers: not refused"; fi
grep -qF 'Photoshop のレイヤー' err.txt || fail "layers: not named: $(cat err.txt)"
run apply layers.tif out-layers.tif --data-folder colour --allow-loss 2>err.txt || fail "layers: not written under --allow-loss: $(cat err.txt)"
grep -qF 'Photoshop のレイヤー' err.txt || fail "layers: not named under --allow-loss: $(cat err.txt)"
tags_of out-layers.tif | grep -qw 37724 && fail "layers: the layers written"

# The header's form and every tag listed, defaults (FillOrder, PlanarConfig, ...) included, in
# each of the four forms, as ImageMagick writes them.
make_tiff plain.tif 0:full.ppm
for form in "TIFF lsb" "TIFF msb" "TIFF64 lsb" "TIFF64 msb"; do
  read -r kind order <<<"$form"
  name="form-$kind-$order.tif"
  "$IM/convert" plain.tif -define tiff:endian="$order" -compress lzw "$kind:$name"
  run apply "$name" "out-$name" --data-folder colour 2>err.txt || { fail "$name: $(cat err.txt)"; continue; }
  [ "$(tags_of "out-$name" | head -1)" = "$(tags_of "$name" | head -1)" ] ||
    fail "$name: written as $(tags_of "out-$name" | head -1), not $(tags_of "$name" | head -1)"
  [ "$(tags_of "out-$name" | sed -n 2p)" = "$(tags_of "$name" | sed -n 2p)" ] ||
    fail "$name: its tags $(tags_of "out-$name" | sed -n 2p), not $(tags_of "$name" | sed -n 2p)"
done

finish tiff_pages_end_to_end
