// The TIFF tags read by hand out of an EXIF directory (a JPEG's APP1, a PNG's eXIf, a TIFF's own),
// and the types of their values: shared by the formats that carry EXIF. Portable.
#pragma once
#include <cstdint>

enum TiffTagNumber : uint16_t {
  kTiffOrientation = 274,
  kTiffXResolution = 282,
  kTiffYResolution = 283,
  kTiffResolutionUnit = 296,
};
enum TiffFieldType : uint16_t { kTiffShort = 3, kTiffRational = 5 };
