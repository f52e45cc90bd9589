// Reading IFD0 of an EXIF segment for its resolution tags: bounds checked at every offset, since
// the segment comes from any file.
#include "host/formats/jpeg/jpeg_resolution.h"

#include <cstring>

#include "host/formats/jpeg_markers.h"
#include "host/metadata/byte_order.h"
#include "host/metadata/exif.h"

namespace {

const size_t kExifHeader = 4 + 6;  // marker and length, then "Exif\0\0"

// A RATIONAL entry's first value, as a positive number; 0 where there is none.
double RationalOf(const Exif& exif, uint16_t tag) {
  const ExifEntry* e = FindExifEntry(exif.ifd0, tag);
  if (e == nullptr || e->type != kExifRational || e->count < 1) return 0;
  const uint32_t numerator = Read32(e->value.data(), exif.bigEndian), denominator = Read32(e->value.data() + 4, exif.bigEndian);
  return numerator == 0 || denominator == 0 ? 0 : double(numerator) / denominator;
}

}  // namespace

bool ExifResolution(const uint8_t* segment, size_t size, JpegResolution* resolution) {
  if (size < kExifHeader + 8 || segment[1] != kJpegApp1 || std::memcmp(segment + 4, "Exif\0\0", 6) != 0) return false;
  Exif exif;
  std::vector<std::string> lost;
  if (!ParseExif(segment + kExifHeader, size - kExifHeader, &exif, &lost)) return false;
  const double x = RationalOf(exif, kExifTagXResolution), y = RationalOf(exif, kExifTagYResolution);
  uint16_t unit = 2;  // TIFF's default: inches
  if (const ExifEntry* e = FindExifEntry(exif.ifd0, kExifTagResolutionUnit)) {
    if (e->type != kExifShort || e->count < 1) return false;
    unit = Read16(e->value.data(), exif.bigEndian);
  }
  if (x == 0 || y == 0 || unit < 1 || unit > 3) return false;
  const double perInch = unit == 3 ? 2.54 : 1;
  *resolution = JpegResolution{x * perInch, y * perInch, unit == 1};
  return true;
}

bool StatedJpegResolution(const JpegInfo& info, JpegResolution* resolution) {
  for (const std::vector<uint8_t>& s : info.segments) {
    if (ExifResolution(s.data(), s.size(), resolution)) return true;
  }
  if (info.densityX == 0 || info.densityY == 0) return false;
  if (info.densityUnit == 1 || info.densityUnit == 2) {
    const double perInch = info.densityUnit == 2 ? 2.54 : 1;
    *resolution = JpegResolution{info.densityX * perInch, info.densityY * perInch, false};
    return true;
  }
  // An aspect ratio of 1:1 is what every encoder writes when it knows nothing.
  if (info.densityUnit == 0 && info.densityX != info.densityY) {
    *resolution = JpegResolution{double(info.densityX), double(info.densityY), true};
    return true;
  }
  return false;
}
