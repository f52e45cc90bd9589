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

# The frame where a viewer shows it: IN turned as its EXIF orientation (1..8) says, framed there,
# and turned back into the stored grid. The orientation is given, since ImageMagick reads none
# from a PNG.
#   draw_viewed_reference_frame IN ORIENTATION INSET_X INSET_Y THICKNESS COLOUR OUT
draw_viewed_reference_frame() {
  local in=$1 o=$2 x=$3 y=$4 t=$5 colour=$6 out=$7
  local names=(- TopLeft TopRight BottomRight BottomLeft LeftTop RightTop RightBottom LeftBottom)
  local back=(- +repage -flop "-rotate 180" -flip -transpose "-rotate 270" -transverse "-rotate 90")
  local viewed framed w h
  viewed="$(mktemp --suffix=.miff)" framed="$(mktemp --suffix=.miff)"
  /usr/bin/convert "$in" -orient "${names[$o]}" -auto-orient "$viewed"
  read -r w h <<<"$(/usr/bin/identify -format '%w %h' "$viewed")"
  draw_reference_frame "$viewed" "$w" "$h" "$x" "$y" "$t" "$colour" "$framed"
  # shellcheck disable=SC2086  # the turn is words
  /usr/bin/convert "$framed" ${back[$o]} "$out"
  rm -f "$viewed" "$framed"
}
