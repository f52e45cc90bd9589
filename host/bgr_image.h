// The host stand-in's image: rows of 3-byte pixels (blue, green, red), top row first, no padding,
// and the span writer that the plug-in paints through.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct BgrImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // 3 x width x height bytes
};

// The image that WriteSpan paints into; the plug-in's writer is a plain function.
extern BgrImage* spanTarget;

// Copies a run into spanTarget, clipped to the image; nothing for a run whose last column lies
// before its first or whose row is outside. Pixel 0 belongs to firstColumn.
int32_t WriteSpan(int32_t row, int32_t firstColumn, int32_t lastColumn, const uint8_t* pixels,
                  int32_t flags);

// The columns of [first, last] inside [0, width), as [*from, *to]; false when there are none.
bool ClipRunToRow(int32_t first, int32_t last, int32_t width, int32_t* from, int32_t* to);
