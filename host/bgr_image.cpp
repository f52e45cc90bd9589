/*
 * Copies clipped runs of pixels into the image that spanTarget points to, which has to be set
 * first: while it is null, WriteSpan returns 0 and writes nothing.
 */
#include "host/bgr_image.h"

#include <algorithm>
#include <cstring>

BgrImage* spanTarget;

bool ClipRunToRow(int32_t first, int32_t last, int32_t width, int32_t* from, int32_t* to) {
  if (last < first || width <= 0) return false;
  int32_t clippedFrom = std::max<int32_t>(first, 0);
  int32_t clippedTo = std::min<int32_t>(last, width - 1);
  if (clippedTo < clippedFrom) return false;
  *from = clippedFrom;
  *to = clippedTo;
  return true;
}

int32_t WriteSpan(int32_t row, int32_t firstColumn, int32_t lastColumn, const uint8_t* pixels,
                  int32_t) {
  BgrImage* image = spanTarget;
  if (image == nullptr || pixels == nullptr || row < 0 || row >= image->height) return 0;
  int32_t from = 0, to = 0;
  if (!ClipRunToRow(firstColumn, lastColumn, image->width, &from, &to)) return 0;
  size_t rowStart = static_cast<size_t>(row) * static_cast<size_t>(image->width) * 3;
  // A run from column -2 is clipped to from = 0, so 2 pixels, 6 bytes, of the source are passed
  // over. The subtraction is 64-bit because a very negative firstColumn would overflow 32 bits.
  size_t skipped = static_cast<size_t>(int64_t{from} - firstColumn) * 3;
  std::memcpy(image->pixels.data() + rowStart + static_cast<size_t>(from) * 3, pixels + skipped,
              static_cast<size_t>(to - from + 1) * 3);
  return 1;
}
