// The screen's pixel format as the line surface's probe finds it, and the reading of the probe
// pixels from the surface's row 0. The Win32 side sets the pixels; this file only reads bytes.
#pragma once
#include <cstdint>

struct PixelLayout {
  int32_t depthMode;   // planes x bits per pixel, 15 for a 16-bit surface with 5 bits of green
  int32_t redIndex;    // byte position (0..2) of each channel in a 24- or 32-bit pixel
  int32_t greenIndex;
  int32_t blueIndex;
};

// 3 at depth 24, 4 at depth 32, 0 at every other depth.
int32_t BytesPerPlacedPixel(int32_t depthMode);

// Settles `layout` from the probe pixels in `row`: at depth 16, pure green in pixel 0 decides
// between 16 and 15; at 24 and 32, pure red, green and blue in pixels 0, 1, 2 give the indices.
// An index whose pixel shows no set byte keeps its value. Other depths are left alone.
void ReadProbePixels(const uint8_t* row, PixelLayout* layout);
