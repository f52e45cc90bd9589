// The wheel's disc pixels from the vector kernels, a block at a time, into the line's bytes.
#include "color_picker/wheel_span.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "color_picker/hsv_model.h"  // kRadiansPerDegree

int32_t LibraryWheelHue(double dx, double dy) {
  // Inside the disc the hue lies within 0..360, where a plain conversion truncates.
  return static_cast<int32_t>(std::atan2(dy, dx) / kRadiansPerDegree + 180.0);
}

void FillWheelSpan(uint8_t* pixels, int32_t firstDx, int32_t count, int32_t dy, int32_t radius,
                   VectorSet set) {
  const auto kernel = set == VectorSet::kAvx2 ? WheelPixelsAvx2 : WheelPixelsSse2;
  alignas(32) uint32_t bgr[kWheelBlock];
  for (int32_t done = 0; done < count; done += kWheelBlock) {
    const int32_t n = std::min(kWheelBlock, count - done);
    kernel(firstDx + done, n, dy, radius, bgr);
    uint8_t* pixel = pixels + 3 * static_cast<size_t>(done);
    // Four bytes a pixel, the fourth overwritten by the next pixel; three for the last.
    for (int32_t i = 0; i + 1 < n; ++i) std::memcpy(pixel + 3 * i, &bgr[i], 4);
    std::memcpy(pixel + 3 * (n - 1), &bgr[n - 1], 3);
  }
}
