// Reading the EXIF orientation out of each container; every offset is checked against the bytes,
// and the directory's entries are bounded by its 16-bit count.
#include "host/framing/orientation.h"

#include <algorithm>
#include <cstring>

#include "host/formats/jpeg_markers.h"
#include "host/formats/exif_tags.h"

namespace {


Orientation Valid(uint32_t value) { return value >= 1 && value <= 8 ? static_cast<Orientation>(value) : 0; }

uint32_t Read16(const uint8_t* p, bool bigEndian) {
  return bigEndian ? uint32_t{p[0]} << 8 | p[1] : uint32_t{p[1]} << 8 | p[0];
}

uint32_t Read32(const uint8_t* p, bool bigEndian) {
  return bigEndian ? Read16(p, true) << 16 | Read16(p + 2, true) : Read16(p + 2, false) << 16 | Read16(p, false);
}

}  // namespace

Orientation OrientationOfExif(const uint8_t* tiff, size_t size) {
  if (tiff == nullptr || size < 8) return 0;
  bool bigEndian = tiff[0] == 'M' && tiff[1] == 'M';
  if (!bigEndian && !(tiff[0] == 'I' && tiff[1] == 'I')) return 0;
  if (Read16(tiff + 2, bigEndian) != 42) return 0;
  uint64_t directory = Read32(tiff + 4, bigEndian);
  if (directory + 2 > size) return 0;
  uint32_t entries = Read16(tiff + directory, bigEndian);
  for (uint32_t i = 0; i < entries; ++i) {
    uint64_t at = directory + 2 + uint64_t{12} * i;
    if (at + 12 > size) return 0;
    const uint8_t* entry = tiff + at;
    if (Read16(entry, bigEndian) != kTiffOrientation) continue;
    bool oneShort = Read16(entry + 2, bigEndian) == kTiffShort && Read32(entry + 4, bigEndian) == 1;
    return oneShort ? Valid(Read16(entry + 8, bigEndian)) : 0;
  }
  return 0;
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

Orientation OrientationOfPngChunks(const std::vector<PngChunk>& chunks) {
  auto exif = std::find_if(chunks.begin(), chunks.end(), [](const PngChunk& c) { return c.type == "eXIf"; });
  return exif == chunks.end() ? 0 : OrientationOfExif(exif->data.data(), exif->data.size());
}

bool SwapsAxes(Orientation orientation) { return orientation >= 5 && orientation <= 8; }
