#include "color_picker/picker_images.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "color_picker/hsv_model.h"
#include "color_picker/int32_math.h"
#include "color_picker/picker_color.h"
#include "color_picker/picker_tracking.h"

namespace {

constexpr uint8_t kWheelSurround = 180;

void SetPixel(uint8_t* line, int32_t x, int32_t red, int32_t green, int32_t blue) {
  uint8_t* pixel = line + 3 * static_cast<size_t>(x);
  pixel[0] = static_cast<uint8_t>(blue);
  pixel[1] = static_cast<uint8_t>(green);
  pixel[2] = static_cast<uint8_t>(red);
}

// A pixel inside the disc, (dx, dy) from its centre: radius > 0 and d2 < radius x radius.
void SetDiscPixel(uint8_t* line, int32_t x, int64_t dx, int64_t dy, int64_t d2, int32_t radius) {
  const int32_t hue = Truncate32(
      std::atan2(static_cast<double>(dy), static_cast<double>(dx)) / kRadiansPerDegree + 180.0);
  const int32_t saturation = Truncate32(std::sqrt(static_cast<double>(d2)) * 255.0 / radius);
  int32_t red, green, blue;
  HsvToRgb(hue, saturation, 255, &red, &green, &blue);
  SetPixel(line, x, red, green, blue);
}

}  // namespace

void FillWheelLine(uint8_t* line, int32_t width, int32_t height, int32_t y) {
  const int32_t radius = height / 2;
  const int64_t dy = int64_t{y} - radius;
  const int64_t radiusSquared = int64_t{radius} * radius;
  for (int32_t x = 0; x < width; ++x) {
    const int64_t dx = int64_t{x} - radius;
    // Outside the disc's square d2 cannot be below r x r either; inside it d2 < 2^61.
    const bool inSquare = std::max(std::abs(dx), std::abs(dy)) < radius;
    const int64_t d2 = inSquare ? dx * dx + dy * dy : radiusSquared;
    if (d2 < radiusSquared) {
      SetDiscPixel(line, x, dx, dy, d2, radius);
    } else {
      SetPixel(line, x, kWheelSurround, kWheelSurround, kWheelSurround);
    }
  }
}

void FillValueBarLine(uint8_t* line, int32_t width, int32_t height, int32_t y) {
  const int32_t grey = ClampToByte(255 - 255 * int64_t{y} / BarSpan(height));
  for (int32_t x = 0; x < width; ++x) SetPixel(line, x, grey, grey, grey);
}

void FillChannelBarLine(uint8_t* line, int32_t width, int32_t channel) {
  FillChannelBarColumns(line, 0, width, width, channel);
}

void FillChannelBarColumns(uint8_t* line, int32_t first, int32_t count, int32_t width, int32_t channel) {
  for (int32_t i = 0; i < count; ++i) {
    const int32_t level = ChannelBarLevel(Saturate32(int64_t{first} + i), width);
    SetPixel(line, i, channel == kRedChannel ? level : 0, channel == kGreenChannel ? level : 0,
             channel == kBlueChannel ? level : 0);
  }
}
