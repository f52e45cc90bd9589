// Reading IFD0 of an EXIF segment for its resolution tags: bounds checked at every offset, since
// the segment comes from any file.
#include "host/formats/jpeg/jpeg_resolution.h"

#include <cstring>

#include "host/formats/jpeg_markers.h"
#include "host/formats/exif_tags.h"

namespace {

const size_t kExifHeader = 4 + 6;  // marker and length, then "Exif\0\0"

struct Tiff {
  const uint8_t* data;
  size_t size;
  bool little;
  bool Read16(size_t at, uint16_t* v) const {
    if (at > size || size - at < 2) return false;
    *v = little ? uint16_t(data[at] | data[at + 1] << 8) : uint16_t(data[at] << 8 | data[at + 1]);
    return true;
  }
  bool Read32(size_t at, uint32_t* v) const {
    uint16_t a, b;
    if (!Read16(at, &a) || !Read16(at + 2, &b)) return false;
    *v = little ? uint32_t(b) << 16 | a : uint32_t(a) << 16 | b;
    return true;
  }
};

// A RATIONAL entry's one value, as a positive number.
bool ReadRational(const Tiff& t, size_t entry, double* value) {
  uint16_t type;
  uint32_t count, offset, numerator, denominator;
  if (!t.Read16(entry + 2, &type) || !t.Read32(entry + 4, &count) || !t.Read32(entry + 8, &offset) ||
      type != kTiffRational || count < 1 || !t.Read32(offset, &numerator) || !t.Read32(size_t{offset} + 4, &denominator) ||
      numerator == 0 || denominator == 0) {
    return false;
  }
  *value = double(numerator) / denominator;
  return true;
}

}  // namespace

bool ExifResolution(const uint8_t* segment, size_t size, JpegResolution* resolution) {
  if (size < kExifHeader + 8 || segment[1] != kJpegApp1 || std::memcmp(segment + 4, "Exif\0\0", 6) != 0) return false;
  Tiff t{segment + kExifHeader, size - kExifHeader, segment[kExifHeader] == 'I'};
  uint16_t magic, entries;
  uint32_t ifd;
  if ((t.data[0] != 'I' && t.data[0] != 'M') || t.data[1] != t.data[0] || !t.Read16(2, &magic) || magic != 42 ||
      !t.Read32(4, &ifd) || !t.Read16(ifd, &entries)) {
    return false;
  }
  double x = 0, y = 0;
  uint16_t unit = 2;  // TIFF's default: inches
  for (uint32_t i = 0; i < entries; ++i) {
    const size_t entry = size_t{ifd} + 2 + size_t{i} * 12;
    uint16_t tag, type;
    if (!t.Read16(entry, &tag) || !t.Read16(entry + 2, &type)) return false;
    if (tag == kTiffXResolution && !ReadRational(t, entry, &x)) return false;
    if (tag == kTiffYResolution && !ReadRational(t, entry, &y)) return false;
    if (tag == kTiffResolutionUnit && (type != kTiffShort || !t.Read16(entry + 8, &unit))) return false;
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
