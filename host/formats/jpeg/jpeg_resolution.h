// The resolution a JPEG states, read as ImageMagick reads it: EXIF's XResolution, YResolution and
// ResolutionUnit of IFD0 where they are, otherwise the JFIF density.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/formats/jpeg/jpeg_info.h"

struct JpegResolution {
  double x = 0;
  double y = 0;
  bool unitless = false;  // x and y are a pixel aspect ratio; otherwise dots an inch
};

// The resolution of IFD0 of one APP1 EXIF segment (whole: marker, length, "Exif\0\0", TIFF);
// false when it states none (no XResolution or YResolution, a zero or malformed value).
bool ExifResolution(const uint8_t* segment, size_t size, JpegResolution* resolution);

// EXIF's resolution, else the JFIF density with a unit, else a JFIF aspect ratio other than 1:1;
// false when the file states none.
bool StatedJpegResolution(const JpegInfo& info, JpegResolution* resolution);
