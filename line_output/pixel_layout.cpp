/*
 * Turns probe pixels read back from memory into a depth mode and channel byte positions.
 * ReadProbePixels chooses its path by the depth already in the layout, so the caller sets that
 * first.
 */
#include "line_output/pixel_layout.h"

namespace {

constexpr uint16_t kSixBitGreen = 0x07E0;

uint16_t Word(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// The last set byte of the pixel wins: the probe tests them in ascending order.
void ReadChannelIndex(const uint8_t* pixel, int32_t* index) {
  for (int32_t position = 0; position < 3; ++position) {
    if (pixel[position] != 0) *index = position;
  }
}

}  // namespace

int32_t BytesPerPlacedPixel(int32_t depthMode) {
  if (depthMode == 24) return 3;
  if (depthMode == 32) return 4;
  return 0;
}

void ReadProbePixels(const uint8_t* row, PixelLayout* layout) {
  if (layout->depthMode == 16) {
    // Pure green with five bits reads 0x03E0, which lacks the mask's top bit, so the depth becomes
    // 15.
    if ((Word(row) & kSixBitGreen) != kSixBitGreen) layout->depthMode = 15;
    return;
  }
  const int32_t bytes = BytesPerPlacedPixel(layout->depthMode);
  if (bytes == 0) return;
  ReadChannelIndex(row, &layout->redIndex);
  ReadChannelIndex(row + bytes, &layout->greenIndex);
  ReadChannelIndex(row + 2 * bytes, &layout->blueIndex);
}
