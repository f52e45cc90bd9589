# Sourced: the frame that the plug-in must paint, drawn by ImageMagick as four filled rectangles
# without antialiasing, to compare outputs with pixel by pixel.
#   draw_reference_frame IN WIDTH HEIGHT INSET_X INSET_Y THICKNESS COLOUR OUT
draw_reference_frame() {
  local in=$1 w=$2 h=$3 x=$4 y=$5 t=$6 colour=$7 out=$8
  /usr/bin/convert "$in" -fill "$colour" -stroke none +antialias \
    -draw "rectangle $x,$y $((w - x - 1)),$((y + t - 1))" \
    -draw "rectangle $x,$((h - y - t)) $((w - x - 1)),$((h - y - 1))" \
    -draw "rectangle $x,$y $((x + t - 1)),$((h - y - 1))" \
    -draw "rectangle $((w - x - t)),$y $((w - x - 1)),$((h - y - 1))" "$out"
}
