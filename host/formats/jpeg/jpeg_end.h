// A JPEG's segments walked once, as libjpeg walks them: where its first image ends (what follows
// its end-of-image marker, a second picture, a video, an appended archive, is no part of what
// libjpeg decodes, and no encoder writes it again), its application and comment segments before
// and after the first scan, and how much work its scans ask of a decoder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct JpegWalk {
  // Just past the first end-of-image marker; `size` when the file ends first, or is no JPEG.
  size_t end = 0;
  // Whole application and comment segments (marker, length, data), when asked for: those before
  // the first scan, which the header read takes, and those after it, which no reader takes. A
  // length below 2 before the first scan is one of no data, as libjpeg saves it.
  std::vector<std::vector<uint8_t>> header;
  std::vector<std::vector<uint8_t>> late;
  // The blocks of every component, by the first frame header; and of each scan the blocks of the
  // components it names, summed over the scans, each scan counted as one block at least.
  uint64_t pictureBlocks = 0;
  uint64_t scanBlocks = 0;
  uint32_t scans = 0;
};

enum JpegWalkParts : unsigned { kWalkHeader = 1, kWalkLate = 2 };

// Time linear in the file's size whatever its segments: each is stepped over once.
void WalkJpeg(const uint8_t* file, size_t size, unsigned parts, JpegWalk* walk);

// The walk's end; with `late` given, the segments after the first scan into it.
size_t JpegImageEnd(const uint8_t* file, size_t size, std::vector<std::vector<uint8_t>>* late = nullptr);

// How many times over its picture a file's scans go, rounded up: the decoder's work on its
// coefficients is the blocks each scan covers. A baseline file goes over it once, the usual
// progressive scripts 5 to 20 times.
uint64_t JpegScanPasses(const JpegWalk& walk);
