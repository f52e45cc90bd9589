// The segment walk to a JPEG's end-of-image marker.
#include "host/formats/jpeg/jpeg_end.h"

#include <cstring>

#include "host/formats/jpeg_markers.h"

namespace {

// Markers with no length: in entropy-coded data a 0xFF followed by 0 is a stuffed byte, and a
// restart marker stays inside the scan.
bool StandsAlone(uint8_t marker) {
  return marker == 0 || marker == kJpegTem || (marker >= kJpegRst0 && marker <= kJpegRst7);
}

}  // namespace

size_t JpegImageEnd(const uint8_t* file, size_t size, std::vector<std::vector<uint8_t>>* late) {
  if (late != nullptr) late->clear();
  bool scanned = false;
  if (file == nullptr || size < 4 || file[0] != 0xFF || file[1] != kJpegSoi) return size;
  size_t at = 2;
  while (at < size) {
    // Entropy-coded data, and stray bytes between segments as libjpeg skips them, up to the
    // next 0xFF; then any fill bytes.
    const void* ff = std::memchr(file + at, 0xFF, size - at);
    if (ff == nullptr) return size;
    at = size_t(static_cast<const uint8_t*>(ff) - file);
    while (at < size && file[at] == 0xFF) ++at;
    if (at >= size) return size;
    const uint8_t marker = file[at++];
    if (marker == kJpegEoi) return at;
    if (StandsAlone(marker)) continue;
    if (size - at < 2) return size;
    const size_t length = size_t{file[at]} << 8 | file[at + 1];
    if (length < 2 || size - at < length) return size;
    if (scanned && late != nullptr && IsCarriedMarker(marker)) late->emplace_back(file + at - 2, file + at + length);
    at += length;
    if (marker == kJpegSos) scanned = true;
  }
  return size;
}
