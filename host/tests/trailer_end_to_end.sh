#!/usr/bin/env bash
# wakusen-host carries what follows a JPEG's first picture where it can be placed after the new
# end: an MPF index's preview (the index's offsets moved for the new first picture), a motion
# photo's video found from the end through its XMP, and both at once, and a Samsung trailer
# whose directory at the end finds its blocks; in its coefficients and
# encoded whole, to another file and in place. exiftool (-a -G1 -n) reads every tag as before
# but the offsets and length that had to move, extracts the preview unchanged and warns of
# nothing; the video's bytes end the file unchanged. Data after the end found by nothing is
# refused, and under --allow-loss goes with the index that pointed at it.
set -euo pipefail
source "$(dirname "$0")/end_to_end_common.sh"

mkdir colour
printf '\xc8\0\0\0\x1e\0\0\0\x5a\0\0\0\x03\0\0\0\x02\0\0\0\x02\0\0\0' > colour/vk_sarno.dat
plasma() { "$IM/convert" -size "$1" -seed "$2" plasma:fractal "${@:3}"; }
plasma 64x48 3 -quality 85 main.jpg
plasma 32x24 4 -quality 80 preview.jpg
python3 -c "
import os, struct
box = lambda kind, body: struct.pack('>I', 8 + len(body)) + kind + body
random = bytes((i * 7919 + 13) % 251 for i in range(3000))
open('video.mp4', 'wb').write(box(b'ftyp', b'mp42\0\0\0\0mp42isom') + box(b'mdat', random))"
printf 'PK\3\4an archive counted from the file start' > archive.bin

# The first picture's length, walked as a reader walks its segments to the end-of-image marker.
first_end() {
  python3 - "$1" <<'EOF'
import sys
d, at = open(sys.argv[1], 'rb').read(), 2
while at < len(d):
    at = d.index(b'\xff', at)
    while d[at] == 0xFF: at += 1
    m = d[at]; at += 1
    if m == 0xD9: break
    if m == 0 or 0xD0 <= m <= 0xD7 or m == 1: continue
    at += d[at] << 8 | d[at + 1]
print(at)
EOF
}
# A JPEG with, after its first picture, PREVIEW under an MPF index (empty: none), then TAIL (a
# video under a motion photo's XMP, when VIDEO is yes, or other data).
make_jpeg() {  # OUT PREVIEW TAIL VIDEO
  python3 - "$@" <<'EOF'
import struct, sys
out, preview_path, tail_path, video = sys.argv[1:5]
main = open('main.jpg', 'rb').read()
preview = open(preview_path, 'rb').read() if preview_path else b''
tail = open(tail_path, 'rb').read() if tail_path else b''
segments = b''
if video == 'yes':
    items = '<rdf:li rdf:parseType="Resource"><Container:Item Item:Mime="image/jpeg" Item:Semantic="Primary" Item:Length="0" Item:Padding="0"/></rdf:li>'
    if preview:
        items += '<rdf:li rdf:parseType="Resource"><Container:Item Item:Mime="image/jpeg" Item:Semantic="GainMap" Item:Length="%d"/></rdf:li>' % len(preview)
    items += '<rdf:li rdf:parseType="Resource"><Container:Item Item:Mime="video/mp4" Item:Semantic="MotionPhoto" Item:Length="%d" Item:Padding="0"/></rdf:li>' % len(tail)
    xmp = ('<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
           '<rdf:Description rdf:about="" xmlns:GCamera="http://ns.google.com/photos/1.0/camera/" xmlns:Container="http://ns.google.com/photos/1.0/container/" '
           'xmlns:Item="http://ns.google.com/photos/1.0/container/item/" GCamera:MotionPhoto="1" GCamera:MotionPhotoVersion="1" '
           'GCamera:MicroVideo="1" GCamera:MicroVideoVersion="1" GCamera:MicroVideoOffset="%d">'
           '<Container:Directory><rdf:Seq>%s</rdf:Seq></Container:Directory></rdf:Description></rdf:RDF></x:xmpmeta>'
           '<?xpacket end="w"?>') % (len(tail), items)
    body = b'http://ns.adobe.com/xap/1.0/\0' + xmp.encode()
    segments += b'\xff\xe1' + struct.pack('>H', len(body) + 2) + body
def index(first_size, preview_offset):
    entries_at = 8 + 2 + 3 * 12 + 4
    ifd = struct.pack('>H', 3) + struct.pack('>HHI4s', 0xB000, 7, 4, b'0100') + \
        struct.pack('>HHII', 0xB001, 4, 1, 2) + struct.pack('>HHII', 0xB002, 7, 32, entries_at) + struct.pack('>I', 0)
    entries = struct.pack('>IIIHH', 0x20030000, first_size, 0, 2, 0) + \
        struct.pack('>IIIHH', 0x00010001, len(preview), preview_offset, 0, 0)
    body = b'MPF\0' + b'MM\0*' + struct.pack('>I', 8) + ifd + entries
    return b'\xff\xe2' + struct.pack('>H', len(body) + 2) + body
if preview:
    first = len(main) + len(segments) + len(index(0, 0))
    header = 2 + len(segments) + 4 + 4
    segments += index(first, first - header)
open(out, 'wb').write(main[:2] + segments + main[2:] + preview + tail)
EOF
}
# exiftool's tags, less the file's own and those that move with the first picture's length.
tags() {
  exiftool -a -G1 -n -s "$1" | grep -v -e '^\[System\]' -e '^\[File\]' -e '^\[ExifTool\]' \
    -e '^\[MPImage1\] *MPImageLength' -e '^\[MPImage2\] *MPImageStart' || true
}

make_jpeg mpf.jpg preview.jpg "" no
make_jpeg motion.jpg "" video.mp4 yes
make_jpeg both.jpg preview.jpg video.mp4 yes
# A Samsung trailer: its blocks, then its directory finding each back from the directory's own
# place, then the directory's length and SEFT.
python3 - <<'EOF'
import struct
blocks, out = [(0x0a01, b'Image_UTC_Data', b'1420070400000'), (0x0100, b'SoundShot_Meta_Info', b'a sound\0')], b''
placed = []
for kind, name, data in blocks:
    at = len(out)
    out += struct.pack('<HHI', 0, kind, len(name)) + name + data
    placed.append((at, kind, len(out) - at))
entries = b''.join(struct.pack('<HHII', 0, kind, len(out) - at, size) for at, kind, size in placed)
directory = b'SEFH' + struct.pack('<II', 101, len(blocks)) + entries
open('samsung.jpg', 'wb').write(open('main.jpg', 'rb').read() + out + directory + struct.pack('<I', len(directory)) + b'SEFT')
EOF
[ -n "$(exiftool -s3 -Samsung:TimeStamp samsung.jpg)" ] || fail "samsung.jpg: made wrong, exiftool finds no Samsung trailer"
for f in mpf.jpg motion.jpg both.jpg samsung.jpg; do  # each is what its row says, or the rows prove nothing
  exiftool -validate -warning -a "$f" | grep -q 'Validate *: OK' || fail "$f: made wrong: $(exiftool -validate -warning -a "$f")"
done
exiftool -b -MPImage2:PreviewImage mpf.jpg | cmp -s - preview.jpg || fail "mpf.jpg: made wrong, its preview not found"

# Each input framed in its coefficients and encoded whole (another quality), to another file and
# in place.
for input in mpf motion both samsung; do
  for how in coefficients whole in-place; do
    name="$input-$how"
    options=()
    [ "$how" = whole ] && options=(--quality 60)
    out="out-$name.jpg"
    if [ "$how" = in-place ]; then cp "$input.jpg" "$out"; in="$out"; else in="$input.jpg"; fi
    run apply "$in" "$out" --data-folder colour "${options[@]}" 2>"err-$name.txt" || {
      fail "$name: non-zero exit: $(cat "err-$name.txt")"
      continue
    }
    ! grep -q '警告' "err-$name.txt" || fail "$name: warned: $(cat "err-$name.txt")"
    end_in=$(first_end "$input.jpg")
    end_out=$(first_end "$out")
    cmp -s "$input.jpg" "$out" && fail "$name: not framed, the same bytes"
    # The trailer follows the new end unchanged, and ends the file.
    cmp -s <(tail -c +$((end_in + 1)) "$input.jpg") <(tail -c +$((end_out + 1)) "$out") ||
      fail "$name: the trailer after the first picture changed"
    exiftool -validate -warning -a "$out" | grep -q 'Validate *: OK' ||
      fail "$name: exiftool: $(exiftool -validate -warning -a "$out")"
    diff <(tags "$input.jpg") <(tags "$out") >"diff-$name.txt" || fail "$name: tags changed: $(cat "diff-$name.txt")"
    if [ "$input" = mpf ] || [ "$input" = both ]; then
      exiftool -b -MPImage2:PreviewImage "$out" | cmp -s - preview.jpg || fail "$name: the MPF preview not found again"
      [ "$(exiftool -s3 -n -MPImage1:MPImageLength "$out")" = "$end_out" ] ||
        fail "$name: the first picture's MPF length $(exiftool -s3 -n -MPImage1:MPImageLength "$out"), not $end_out"
      [ "$(exiftool -s3 -n -MPImage2:MPImageStart "$out")" = "$end_out" ] ||
        fail "$name: the preview's MPF start $(exiftool -s3 -n -MPImage2:MPImageStart "$out"), not $end_out"
    fi
    if [ "$input" = motion ] || [ "$input" = both ]; then
      cmp -s <(tail -c "$(stat -c %s video.mp4)" "$out") video.mp4 || fail "$name: the video does not end the file"
    fi
  done
done

# Data after the end that nothing finds (an archive counts from the file's start): refused, and
# under --allow-loss the output ends at its picture, with no MPF index pointing past it.
make_jpeg archive.jpg preview.jpg archive.bin no
cp archive.jpg before-archive.jpg
if run apply archive.jpg out-archive.jpg --data-folder colour 2>err-archive.txt; then fail "archive: not refused"; fi
[ ! -e out-archive.jpg ] || fail "archive: refused, but an output was written"
cmp -s archive.jpg before-archive.jpg || fail "archive: the input changed"
grep -qF '画像の終わりの後ろに付いたデータ' err-archive.txt || fail "archive: the data after the end not named: $(cat err-archive.txt)"
run apply archive.jpg out-archive.jpg --data-folder colour --allow-loss 2>err-archive.txt ||
  fail "archive: not written under --allow-loss: $(cat err-archive.txt)"
grep -qF 'APP2' err-archive.txt || fail "archive: the MPF index not named as lost: $(cat err-archive.txt)"
[ "$(first_end out-archive.jpg)" = "$(stat -c %s out-archive.jpg)" ] || fail "archive: data after the written picture"
[ -z "$(exiftool -s3 -MPF:all -MPImage1:all out-archive.jpg)" ] || fail "archive: an MPF index written: $(exiftool -a -G1 -MPF:all out-archive.jpg)"

finish trailer_end_to_end
