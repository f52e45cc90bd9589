#!/usr/bin/env bash
# Real cameras' EXIF kept: every JPEG of exiftool's own test images (Debian's
# libimage-exiftool-perl, t/images: maker notes of Canon, Nikon, Olympus, Sony, Pentax, ...)
# framed in place, JPEG -> TIFF -> JPEG, and its EXIF copied into a TIFF that is framed in place;
# `exiftool -a -G1 -n` before and after shows every tag equal, maker notes' values included, but
# for what the route must change (listed below with the reason).
#   cameras_end_to_end.sh WAKUSEN_HOST_EXE
set -euo pipefail
source "$(dirname "$0")/end_to_end_common.sh"
images="$("$here/../../scripts/test-suites.sh")/exiftool-images"
# A black frame 1 pixel in from every edge, 1 thick: the pictures are 8 x 8.
mkdir data
printf '\0\0\0\0\0\0\0\0\0\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\0\0' > data/vk_sarno.dat

# What any route changes: the file's own facts (name, size, dates), exiftool's warnings about the
# new file's layout, and where in the file a maker note's preview lies (exiftool gives it from the
# file's start; a note that counts from itself carries the same value wherever it moves; the
# preview's bytes are compared instead).
always='^\[(System|ExifTool)\]|^\[[A-Za-z0-9]+\] +(PreviewImageStart|ThumbnailOffset|JpgFromRawStart|OtherImageStart) '
# Into a TIFF and back only the EXIF is followed (IPTC, XMP and the rest are not this table's):
# the JPEG's own coding (JFIF, its sampling) is the new encoder's; IFD1's thumbnail has no place
# in a TIFF (named lost, hence --allow-loss); the resolution travels as the TIFF's and comes back
# through JFIF; YCbCrPositioning says how the JPEG's pixels were coded.
# IFD0's tags other than its texts and orientation (the picture's size, its colours' coding:
# WhitePoint, ReferenceBlackWhite, ...) are the TIFF's own there: named lost, hence --allow-loss.
through_tiff='^\[(IFD1|File|Composite)\]|^\[IFD0\] +(XResolution|YResolution|ResolutionUnit|YCbCrPositioning|ReferenceBlackWhite|WhitePoint|PrimaryChromaticities|YCbCrCoefficients|ImageWidth|ImageHeight) '
# In a TIFF: the layout of the pixels is the TIFF writer's (strips, compression, planes, how the
# samples are coded: ReferenceBlackWhite); it still writes tags at their defaults its own way
# (FillOrder left out, SampleFormat added): IFD0's tags, not the EXIF directories this table is for.
tiff_layout='^\[IFD0\] +(StripOffsets|StripByteCounts|RowsPerStrip|Compression|PlanarConfiguration|ReferenceBlackWhite|FillOrder|SampleFormat|SubfileType) '
# Data after the image's end (a trailer exiftool's own tests hold) is not carried yet: named lost,
# so these are framed in place with --allow-loss and only their EXIF and maker notes compared.
trailers=' AFCP ExifTool FotoStation PhotoMechanic '
# CasioQVCI's maker note is no EXIF: exiftool reads it from a segment of Casio's own (APP1
# "QVCI", the file has no EXIF), which a TIFF has no place for. Into a TIFF it is refused with the
# segment named; through a TIFF (--allow-loss) it is left out of the comparison.
casio_own='^\[Casio\]'
# ExifTool.jpg holds beside its EXIF a Samsung trailer (after the image's end), Canon's CIFF and
# Qualcomm's data in segments of their own, which exiftool counts among maker notes: not EXIF,
# and not carried into a TIFF or after the end.
not_exif='^\[(Samsung|CIFF|Qualcomm)\]'

tags() {  # FILE SELECTION IGNORED...: exiftool's tags of the selection less the lines the patterns name
  local file=$1 selection=$2 pattern
  shift 2
  pattern="$(IFS='|'; echo "$*")"
  # shellcheck disable=SC2086  # the selection is words
  exiftool -a -G1 -n -s $selection "$file" | grep -Ev "$pattern" | sort || true
  # ExifTool.jpg's JpgFromRaw lies in its CIFF segment, which a TIFF does not carry.
  [ "$previews" = no ] || exiftool -a -b -PreviewImage -JpgFromRaw "$file" | sha1sum
}
same() {  # NAME BEFORE AFTER SELECTION IGNORED...
  local name=$1 before=$2 after=$3 selection=$4
  shift 4
  local d
  d="$(diff <(tags "$before" "$selection" "$@") <(tags "$after" "$selection" "$@") || true)"
  [ -z "$d" ] || fail "$name: $(echo "$d" | head -8 | tr '\n' ' ')"
}

checked=0
previews=yes
makers=0
for image in "$images"/*.jpg; do
  name="$(basename "$image" .jpg)"
  cp "$image" "$name.jpg"
  if exiftool -q -q -MakerNotes:all "$image" | grep -q .; then makers=$((makers + 1)); fi
  # In place.
  cp "$image" "in-$name.jpg"
  allow=() selection="" extra='^$'
  [ "$name" != ExifTool ] || extra="$not_exif"
  if [[ "$trailers" == *" $name "* ]]; then allow=(--allow-loss) selection="-EXIF:all -MakerNotes:all"; fi
  if run apply "in-$name.jpg" --out-dir . --data-folder data --quiet "${allow[@]}" 2>"err-$name.txt"; then
    same "$name in place" "$image" "in-$name.jpg" "$selection" "$always" "$extra"
  else
    fail "$name in place: $(cat "err-$name.txt")"
  fi
  # JPEG -> TIFF -> JPEG.
  previews=yes
  [ "$name" != ExifTool ] || previews=no
  if [ "$name" = CasioQVCI ]; then
    extra="$casio_own"
    if run apply "$name.jpg" "refused-$name.tif" --data-folder data --quiet 2>"err-$name.txt" ||
       ! grep -q 'APP1' "err-$name.txt" || [ -e "refused-$name.tif" ]; then
      fail "$name into a TIFF: not refused with its APP1 segment named: $(cat "err-$name.txt")"
    fi
  fi
  if run apply "$name.jpg" "$name.tif" --data-folder data --quiet --allow-loss 2>"err-$name.txt" &&
     run apply "$name.tif" "back-$name.jpg" --data-folder data --quiet 2>"err-$name.txt"; then
    same "$name through TIFF" "$image" "back-$name.jpg" "-EXIF:all -MakerNotes:all" "$always" "$through_tiff" "$extra"
  else
    fail "$name through TIFF: $(cat "err-$name.txt")"
  fi
  previews=yes
  # Its EXIF copied by exiftool into a TIFF of its pixels, framed in place.
  convert "$image" -strip -compress none "exif-$name.tif" 2>/dev/null
  exiftool -q -q -overwrite_original -tagsfromfile "$image" -exif:all "exif-$name.tif"
  cp "exif-$name.tif" "framed-$name.tif"
  if run apply "framed-$name.tif" --out-dir . --data-folder data --quiet 2>"err-$name.txt"; then
    same "$name EXIF in a TIFF" "exif-$name.tif" "framed-$name.tif" "" "$always" "$tiff_layout"
  else
    fail "$name EXIF in a TIFF: $(cat "err-$name.txt")"
  fi
  checked=$((checked + 1))
done
# The table proves something only with many makers' notes in it.
[ "$checked" -ge 40 ] || fail "only $checked JPEGs in $images"
[ "$makers" -ge 25 ] || fail "only $makers of them with maker notes"
finish cameras_end_to_end
