// Reading the EXIF orientation out of each container; every offset is checked against the bytes,
// and the directory's entries are bounded by its 16-bit count.
#include "host/framing/orientation.h"

#include <algorithm>
#include <cstring>

#include "host/formats/jpeg_markers.h"
#include "host/metadata/byte_order.h"
#include "host/metadata/exif.h"

namespace {

Orientation Valid(uint32_t value) { return value >= 1 && value <= 8 ? static_cast<Orientation>(value) : 0; }

}  // namespace

Orientation OrientationOfExif(const uint8_t* tiff, size_t size) {
  Exif exif;
  std::vector<std::string> lost;
  if (tiff == nullptr || !ParseExif(tiff, size, &exif, &lost)) return 0;
  const ExifEntry* entry = FindExifEntry(exif.ifd0, kExifTagOrientation);
  if (entry == nullptr || entry->type != kExifShort || entry->count != 1) return 0;
  return Valid(Read16(entry->value.data(), exif.bigEndian));
}

Orientation OrientationOfJpegSegments(const std::vector<std::vector<uint8_t>>& segments) {
  static const uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
  const size_t head = 4 + sizeof kExif;  // marker, length, then the EXIF signature
  for (const std::vector<uint8_t>& s : segments) {
    if (s.size() < head || s[0] != 0xFF || s[1] != kJpegApp1 || std::memcmp(s.data() + 4, kExif, sizeof kExif) != 0) {
      continue;
    }
    return OrientationOfExif(s.data() + head, s.size() - head);
  }
  return 0;
}

Orientation OrientationOfPngChunks(const PngChunks& chunks) {
  for (const PngChunkView c : chunks) {
    if (c.type == "eXIf") return OrientationOfExif(c.data, c.length);
  }
  return 0;
}

bool SwapsAxes(Orientation orientation) { return orientation >= 5 && orientation <= 8; }
