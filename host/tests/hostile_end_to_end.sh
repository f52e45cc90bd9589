#!/usr/bin/env bash
# Every format's worst cases in one table, each held under Wine to a bound computed from its file:
# memory (the process's peak) no more than the host's own on a tiny BMP (and 16 MB for what Wine
# takes from one run to the next), plus the decoded
# picture, plus c x the file's size; processor time (user and system, which a loaded machine does
# not lengthen as it does the wall clock) no more than three times the host's own on it, plus 4 s
# (Wine's start varies with the machine's load), plus c x (the file's size + its pixels): generous
# bounds, which a square law or a cost by the processor's count still passes far beyond. Each ends as its row says: framed, or refused
# with its words, never called damaged where a limit refuses it.
# The TIFFs and the measure of a run are hostile_files.py's, which the native TIFF table shares.
#   hostile_end_to_end.sh WAKUSEN_HOST      (HOSTILE_SHOW=1 prints every row's figures)
set -euo pipefail
source "$(dirname "$0")/end_to_end_common.sh"
mkdir data
printf '\0\0\0\0\0\0\0\0\0\0\0\0\x10\0\0\0\x10\0\0\0\x02\0\0\0' > data/vk_sarno.dat
wine="$here/../../scripts/wine-run.sh"

PYTHONPATH="$here" python3 - <<'PY'
import struct, zlib
from hostile_files import SHARED_PROFILE, tiff
def seg(m, p): return bytes([0xFF, m]) + struct.pack('>H', len(p) + 2) + p
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
def png(w, h, extra=b'', colour=2, rows=None, plte=b''):
    rows = rows if rows is not None else b''.join(b'\0' + b'\x80' * (3 * w) for _ in range(h))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, colour, 0, 0, 0)) + plte + extra +
            chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b''))

def many_scan_jpeg(side, bands, al):
    # A flat mid-grey progressive picture, valid: every coefficient is 0, so each DC scan codes
    # category 0 ('0') for every block and each AC scan one run of end-of-bands over all of them.
    blocks = (side // 8) ** 2
    r = blocks.bit_length() - 1
    assert blocks == 1 << r and r <= 14
    out = b'\xff\xd8' + seg(0xDB, b'\x00' + b'\x01' * 64)
    out += seg(0xC2, struct.pack('>BHHB', 8, side, side, 1) + b'\x01\x11\x00')
    out += seg(0xC4, b'\x00' + bytes([1] + [0] * 15) + b'\x00')
    out += seg(0xC4, b'\x10' + bytes([1] + [0] * 15) + bytes([r << 4]))
    bits = '0' * (1 + r)
    bits += '1' * (-len(bits) % 8)
    ac = bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
    def scan(ss, se, ah, al_, data): return seg(0xDA, bytes([1, 1, 0, ss, se, ah << 4 | al_])) + data
    out += scan(0, 0, 0, 0, b'\0' * (blocks // 8))
    for b in range(bands):
        lo, hi = 1 + 63 * b // bands, 63 * (b + 1) // bands
        out += scan(lo, hi, 0, al, ac)
        for bit in range(al, 0, -1): out += scan(lo, hi, bit, bit - 1, ac)
    return out + b'\xff\xd9'

small = many_scan_jpeg(64, 4, 1)
bmp_head = struct.pack('<IiiHHIIiiII', 40, 64, 64, 1, 24, 0, 64 * 64 * 3, 0, 0, 0, 0)
open('tiny.bmp', 'wb').write(b'BM' + struct.pack('<IHHI', 54 + 64 * 64 * 3, 0, 0, 54) + bmp_head + b'\x80' * (64 * 64 * 3))
open('comments.jpg', 'wb').write(small[:2] + b'\xff\xfe\x00\x02' * 200000 + small[2:])
open('scans.jpg', 'wb').write(many_scan_jpeg(1024, 63, 10))        # 694 scans, each over the picture
last = small.rindex(b'\xff\xda')
open('repeated.jpg', 'wb').write(small[:-2] + small[last:-2] * 3000 + b'\xff\xd9')
open('private.png', 'wb').write(png(64, 64, chunk(b'prVt', b'') * 1500000))
open('texts.png', 'wb').write(png(64, 64, chunk(b'tEXt', b'a\0') * 1500000))
palette = chunk(b'PLTE', bytes(range(48)))
# 256 x 256 in 16 colours, 510 bytes: the writer's threads and bands are the picture's, not the processors'.
open('palette.png', 'wb').write(png(256, 256, colour=3, plte=palette,
                                    rows=b''.join(b'\0' + bytes((x // 16 + y // 16) % 16 for x in range(256)) for y in range(256))))
open('png-bomb.png', 'wb').write(png(60000, 60000, rows=b'\0' * 1000))
open('tiff-bomb.tif', 'wb').write(tiff(1, w=60000, h=60000, pixels=b'\x80' * 64)[0])
open('pages.tif', 'wb').write(tiff(3000, shared=SHARED_PROFILE)[0])
# An 8-bit RLE BMP claiming 30000 x 30000 from a few bytes: runs of 255 pixels each 2 bytes.
rle = b'\xff\x01' * 64 + b'\x00\x01'
head = struct.pack('<IiiHHIIiiII', 40, 30000, 30000, 1, 8, 1, len(rle), 0, 0, 2, 0) + b'\0\0\0\0\xff\xff\xff\0'
open('bmp-bomb.bmp', 'wb').write(b'BM' + struct.pack('<IHHI', 14 + len(head) + len(rle), 0, 0, 14 + len(head)) + head + rle)
PY

# measure IN OUT ARGS...: "EXIT PEAK_KB CPU_MS" and the host's messages, of one run.
measure() { python3 "$here/hostile_files.py" run "$wine" "$host" apply "$@" --data-folder data; }
read -r _ base_kb base_ms _ < <(measure tiny.bmp tiny-out.bmp)
# name | file | output | options | pixels | bytes a decoded pixel | c of memory | c of time (ns a
# byte or pixel) | words: "framed", or what the refusal holds (English/Japanese; an option's
# name in both). A refusal by a limit never calls the file damaged.
# A JPEG segment of no data is held in lists of a few dozen bytes an entry, which its 4 bytes in
# the file do not pay for: its c is that, not 4. A PNG chunk of no data, 12 bytes in the file,
# takes 16 in the one list the host holds of them: c is 4. 3000 TIFF pages, each read and
# written, took 1.7 s in all here (1.1 s of it the host's start); they share the 40 KB profile of
# the native TIFF table (hostile_files.py).
rows=(
  "200000 comments|comments.jpg|o.jpg||4096|3|64|4000|framed"
  "694 scans, over the default limit|scans.jpg|o.jpg||1048576|1|4|2000|--limit-scans"
  "694 scans at --limit-scans 694|scans.jpg|o.jpg|--limit-scans 694|1048576|1|4|20000|framed"
  "one scan 3000 times|repeated.jpg|o.jpg||4096|1|4|2000|--limit-scans"
  "1.5 million private chunks|private.png|o.png||4096|3|4|8000|framed"
  "1.5 million text chunks|texts.png|o.png||4096|3|4|8000|framed"
  "a palette PNG of 510 bytes, on every processor|palette.png|o.png||65536|4|4|4000|framed"
  "60000 x 60000 in 1 KB of PNG|png-bomb.png|o.png||0|0|4|4000|header/ヘッダー"
  "60000 x 60000 in 200 bytes of TIFF|tiff-bomb.tif|o.tif||0|0|4|4000|header/ヘッダー"
  "3000 pages sharing a profile|pages.tif|o.tif||3000|3|8|8000|framed"
  "30000 x 30000 in 200 bytes of RLE BMP|bmp-bomb.bmp|o.png||0|0|4|4000|header/ヘッダー"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name file out options pixels bpp cmem ctime words <<< "$row"
  rm -f "$out"
  # shellcheck disable=SC2086
  read -r code peak_kb cpu_ms said < <(measure "$file" "$out" $options --allow-loss)
  size=$(stat -c %s "$file")
  most_kb=$((base_kb + 16384 + (pixels * bpp + cmem * size) / 1024))
  most_ms=$((3 * base_ms + 4000 + ctime * (size + pixels) / 1000000))
  [ -n "${HOSTILE_SHOW:-}" ] &&
    echo "$name: exit $code, $((peak_kb / 1024)) MB of at most $((most_kb / 1024)), $cpu_ms ms of at most $most_ms; $said"
  if [ "$words" = framed ]; then
    [ "$code" = 0 ] && [ -s "$out" ] || fail "$name: not framed: $said"
  elif [ "$code" = 0 ] || { [[ "$said" != *"${words%/*}"* ]] && [[ "$said" != *"${words#*/}"* ]]; }; then
    fail "$name: not refused with '$words': $said"
  elif [[ "$words" == --* ]] && { [[ "$said" == *amaged* ]] || [[ "$said" == *壊れ* ]]; }; then
    fail "$name: called damaged: $said"
  fi
  [ "$peak_kb" -le "$most_kb" ] || fail "$name: $((peak_kb / 1024)) MB, more than $((most_kb / 1024))"
  [ "$cpu_ms" -le "$most_ms" ] || fail "$name: $cpu_ms ms of the processors, more than $most_ms"
done
[ -n "${HOSTILE_SHOW:-}" ] && echo "the host on a 64 x 64 BMP: $((base_kb / 1024)) MB, $base_ms ms"
finish "hostile files"
