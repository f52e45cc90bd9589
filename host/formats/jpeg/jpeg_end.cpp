// The segment walk to a JPEG's end-of-image marker.
#include "host/formats/jpeg/jpeg_end.h"

#include <cstring>

namespace {

constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kApp0 = 0xE0, kApp15 = 0xEF, kComment = 0xFE;
constexpr uint8_t kTemporary = 0x01;  // TEM: a marker with no length
constexpr uint8_t kRestart0 = 0xD0, kRestart7 = 0xD7;

// Markers with no length: in entropy-coded data a 0xFF followed by 0 is a stuffed byte, and a
// restart marker stays inside the scan.
bool StandsAlone(uint8_t marker) {
  return marker == 0 || marker == kTemporary || (marker >= kRestart0 && marker <= kRestart7);
}

}  // namespace

size_t JpegImageEnd(const uint8_t* file, size_t size, std::vector<uint8_t>* late) {
  if (late != nullptr) late->clear();
  bool scanned = false;
  if (file == nullptr || size < 4 || file[0] != 0xFF || file[1] != kStartOfImage) return size;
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
    if (marker == kEndOfImage) return at;
    if (StandsAlone(marker)) continue;
    if (size - at < 2) return size;
    const size_t length = size_t{file[at]} << 8 | file[at + 1];
    if (length < 2 || size - at < length) return size;
    at += length;
    if (marker == kStartOfScan) scanned = true;
    if (scanned && late != nullptr && ((marker >= kApp0 && marker <= kApp15) || marker == kComment)) late->push_back(marker);
  }
  return size;
}
