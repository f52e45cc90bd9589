// The wheel's disc pixels from the vector kernels: hue and saturation a block at a time, then the
// colour of each at full value.
#include "color_picker/wheel_span.h"

#include <algorithm>
#include <cmath>

#include "color_picker/hsv_model.h"

int32_t LibraryWheelHue(double dx, double dy) {
  // Inside the disc the hue lies within 0..360, where a plain conversion truncates.
  return static_cast<int32_t>(std::atan2(dy, dx) / kRadiansPerDegree + 180.0);
}

void FillWheelSpan(uint8_t* pixels, int32_t firstDx, int32_t count, int32_t dy, int32_t radius,
                   VectorSet set) {
  const auto kernel =
      set == VectorSet::kAvx2 ? WheelHueAndSaturationAvx2 : WheelHueAndSaturationSse2;
  alignas(32) int32_t hue[kWheelBlock], saturation[kWheelBlock];
  for (int32_t done = 0; done < count; done += kWheelBlock) {
    const int32_t n = std::min(kWheelBlock, count - done);
    kernel(firstDx + done, n, dy, radius, hue, saturation);
    for (int32_t i = 0; i < n; ++i) {
      int32_t red, green, blue;
      HsvToRgb(hue[i], saturation[i], 255, &red, &green, &blue);
      uint8_t* pixel = pixels + 3 * static_cast<size_t>(done + i);
      pixel[0] = static_cast<uint8_t>(blue);
      pixel[1] = static_cast<uint8_t>(green);
      pixel[2] = static_cast<uint8_t>(red);
    }
  }
}
