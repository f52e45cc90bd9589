#!/usr/bin/env bash
# Checks that the host's portable layers include only what their libraries link: the image model
# nothing of the host, a format the image model and its own folder (never another format), framing
# the formats. A header of another layer can compile without a link error and still tie two
# libraries together.
#   host/tests/layers_check.sh HOST_FOLDER
set -euo pipefail
cd "$1"
# Folder (or file pattern), then the include prefixes its sources may use; the names of JPEG's
# markers are shared by every format that reads them, and the metadata model by every format; what
# counts as padding after an image's end by the framing and JPEG's trailer, the quality JPEG's tables
# stand for by JPEG files and JPEG pages of a TIFF.
rules=(
  "image|host/image/"
  "metadata|host/metadata/"
  "formats/image_signature.*|host/formats/image_signature.h host/metadata/"
  "formats/icc_profile.*|host/formats/icc_profile.h host/metadata/"
  "formats/jpeg_quality.*|host/formats/jpeg_quality.h host/formats/jpeg_markers.h"
  "formats/input_image.*|host/formats/ host/image/"
  "formats/png|host/formats/png/ host/image/ host/metadata/ host/formats/icc_profile.h"
  "formats/jpeg|host/formats/jpeg/ host/image/ host/metadata/ host/formats/jpeg_markers.h host/formats/image_signature.h host/formats/jpeg_quality.h"
  "formats/tiff|host/formats/tiff/ host/image/ host/metadata/ host/formats/jpeg_markers.h host/formats/jpeg_quality.h"
  "formats/bmp|host/formats/bmp/ host/image/ host/metadata/"
  "framing|host/framing/ host/formats/ host/image/ host/metadata/"
)
status=0
for rule in "${rules[@]}"; do
  where="${rule%%|*}"
  read -r -a allowed <<< "${rule#*|}"
  # The layer's own sources: its tests and fuzz targets may reach further.
  while IFS= read -r line; do
    file="${line%%:*}"
    included=$(sed -n 's/^[^:]*:[0-9]*:#include "\(host\/[^"]*\)".*/\1/p' <<< "$line")
    ok=no
    for prefix in "${allowed[@]}"; do
      [[ "$included" == "$prefix"* ]] && ok=yes && break
    done
    if [ "$ok" = no ]; then
      echo "host/$file includes $included, outside its layer ($where: ${allowed[*]})" >&2
      status=1
    fi
  done < <(find $where -maxdepth 1 -name '*.cpp' -o -maxdepth 1 -name '*.h' | sort |
             xargs grep -Hn '^#include "host/' || true)
done
exit "$status"
