// Where viewers show a picture: its EXIF orientation, read from wherever each format keeps it (a
// JPEG's APP1 segment, a PNG's eXIf chunk, a TIFF's own tag 274), so that the frame is drawn on
// the edges a viewer shows rather than on the stored grid's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/formats/png/png_codec.h"

// EXIF's values: 1 as stored; 2 mirrored left to right; 3 turned half round; 4 mirrored top to
// bottom; 5 transposed; 6 turned a quarter clockwise to view; 7 transversed; 8 turned a quarter
// anticlockwise. 0 where none is stated or the value lies outside 1..8.
using Orientation = int;

// Tag 274 of the first directory of a TIFF structure (byte order, 42, the directory's offset), as
// EXIF data is; a SHORT of count 1.
Orientation OrientationOfExif(const uint8_t* tiff, size_t size);
// The first APP1 segment (marker, length, data) that holds EXIF data, as viewers read it.
Orientation OrientationOfJpegSegments(const std::vector<std::vector<uint8_t>>& segments);
// The eXIf chunk.
Orientation OrientationOfPngChunks(const PngChunks& chunks);
// A TIFF page's own tag 274 is read by libtiff with the page's other tags.

// Whether a viewer shows the picture with its width and height swapped (5..8). The frame is the
// same under either mirror (each inset applies to both opposite edges), so these are the only
// orientations that move it.
bool SwapsAxes(Orientation orientation);
