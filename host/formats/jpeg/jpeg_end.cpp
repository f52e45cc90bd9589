// The segment walk of a JPEG, the one every reading of its segments goes through.
#include "host/formats/jpeg/jpeg_end.h"

#include <algorithm>
#include <cstring>

#include "host/formats/jpeg_markers.h"

namespace {

// Markers with no length: in entropy-coded data a 0xFF followed by 0 is a stuffed byte, and a
// restart marker stays inside the scan.
bool StandsAlone(uint8_t marker) {
  return marker == 0 || marker == kJpegTem || (marker >= kJpegRst0 && marker <= kJpegRst7);
}

// The frame headers (SOF0..SOF15), which are not DHT (C4), JPG (C8) or DAC (CC).
bool IsFrameHeader(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

struct FrameComponent {
  uint8_t id;
  uint64_t blocks;
};

// Each component's blocks as libjpeg counts them: its samples across and down, in blocks of 8,
// rounded up.
std::vector<FrameComponent> FrameComponents(const uint8_t* data, size_t length) {
  std::vector<FrameComponent> components;
  if (length < 6) return components;
  const uint64_t height = uint64_t{data[1]} << 8 | data[2], width = uint64_t{data[3]} << 8 | data[4];
  const size_t count = std::min<size_t>(data[5], (length - 6) / 3);
  int hMax = 1, vMax = 1;
  for (size_t i = 0; i < count; ++i) {
    hMax = std::max(hMax, data[7 + 3 * i] >> 4);
    vMax = std::max(vMax, data[7 + 3 * i] & 15);
  }
  for (size_t i = 0; i < count; ++i) {
    const uint64_t h = data[7 + 3 * i] >> 4, v = data[7 + 3 * i] & 15;
    const uint64_t across = (width * h + 8 * uint64_t(hMax) - 1) / (8 * uint64_t(hMax));
    const uint64_t down = (height * v + 8 * uint64_t(vMax) - 1) / (8 * uint64_t(vMax));
    components.push_back(FrameComponent{data[6 + 3 * i], across * down});
  }
  return components;
}

// The blocks of the components a scan header names, one at least.
uint64_t ScanBlocks(const uint8_t* data, size_t length, const std::vector<FrameComponent>& frame) {
  uint64_t blocks = 0;
  const size_t count = length == 0 ? 0 : std::min<size_t>(data[0], (length - 1) / 2);
  for (size_t i = 0; i < count; ++i) {
    for (const FrameComponent& c : frame) {
      if (c.id == data[1 + 2 * i]) {
        blocks += c.blocks;
        break;
      }
    }
  }
  return std::max<uint64_t>(blocks, 1);
}

}  // namespace

void WalkJpeg(const uint8_t* file, size_t size, unsigned parts, JpegWalk* walk) {
  *walk = JpegWalk{};
  walk->end = size;
  if (file == nullptr || size < 4 || file[0] != 0xFF || file[1] != kJpegSoi) return;
  std::vector<FrameComponent> frame;
  bool framed = false;
  size_t at = 2;
  while (at < size) {
    // Entropy-coded data, and stray bytes between segments as libjpeg skips them, up to the
    // next 0xFF; then any fill bytes.
    const void* ff = std::memchr(file + at, 0xFF, size - at);
    if (ff == nullptr) return;
    at = size_t(static_cast<const uint8_t*>(ff) - file);
    while (at < size && file[at] == 0xFF) ++at;
    if (at >= size) return;
    const uint8_t marker = file[at++];
    if (marker == kJpegEoi) {
      walk->end = at;
      return;
    }
    if (StandsAlone(marker)) continue;
    if (size - at < 2) return;
    const size_t length = size_t{file[at]} << 8 | file[at + 1];
    // libjpeg takes a length below 2 as no data and reads on after it.
    const size_t step = std::max<size_t>(length, 2);
    if (size - at < step) {
      // A scan header cut off by the file's end is still read by libjpeg, which reads on past the
      // end as an end marker: its scan counts, of the components named before the end.
      if (marker == kJpegSos && size - at > 2) {
        ++walk->scans;
        walk->scanBlocks += ScanBlocks(file + at + 2, size - at - 2, frame);
      }
      return;
    }
    const bool scanned = walk->scans > 0;
    if (length >= 2 && IsCarriedMarker(marker) && (parts & (scanned ? kWalkLate : kWalkHeader)) != 0) {
      (scanned ? walk->late : walk->header).emplace_back(file + at - 2, file + at + length);
    }
    if (IsFrameHeader(marker) && !framed) {
      framed = true;
      frame = FrameComponents(file + at + 2, step - 2);
      for (const FrameComponent& c : frame) walk->pictureBlocks += c.blocks;
    }
    if (marker == kJpegSos) {
      ++walk->scans;
      walk->scanBlocks += ScanBlocks(file + at + 2, step - 2, frame);
    }
    at += step;
  }
}

size_t JpegImageEnd(const uint8_t* file, size_t size, std::vector<std::vector<uint8_t>>* late) {
  JpegWalk walk;
  WalkJpeg(file, size, late != nullptr ? unsigned{kWalkLate} : 0u, &walk);
  if (late != nullptr) late->swap(walk.late);
  return walk.end;
}

uint64_t JpegScanPasses(const JpegWalk& walk) {
  const uint64_t picture = std::max<uint64_t>(walk.pictureBlocks, 1);
  return (walk.scanBlocks + picture - 1) / picture;
}
