// Where a JPEG's first image ends: what follows its end-of-image marker (a second picture, a
// video, an appended archive) is no part of what libjpeg decodes, and no encoder writes it again.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The offset just past the first end-of-image marker, found as libjpeg walks the segments
// (stray bytes between them skipped, entropy-coded data scanned to its next marker); `size`
// when the file ends first, or is no JPEG.
// Application and comment segments that stand after the first scan (between scans or before the
// end) go into *late when given, whole (marker, length, data): the header read stops at the first
// scan, so no encoder writes them again.
size_t JpegImageEnd(const uint8_t* file, size_t size, std::vector<std::vector<uint8_t>>* late = nullptr);
