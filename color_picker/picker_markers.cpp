#include "color_picker/picker_markers.h"

#include <cmath>

#include "color_picker/hsv_model.h"
#include "common/int32_math.h"

namespace {

constexpr int32_t kArm = 8;

}  // namespace

DottedLine ChannelMarkerLine(int32_t level, int32_t width, int32_t height) {
  const int32_t x = Saturate32((int64_t{width} - 1) * level / 255);
  return DottedLine{x, 0, x, height};
}

DottedLine ValueMarkerLine(int32_t value, int32_t width, int32_t height) {
  const int32_t y = Saturate32(height - int64_t{value} * height / 255);
  return DottedLine{0, y, width, y};
}

Crosshair WheelCrosshair(int32_t hue, int32_t saturation, int32_t height) {
  const int32_t radius = height / 2;
  const double angle = static_cast<double>(int64_t{hue} - 180) * kRadiansPerDegree;
  // In exactly this order: at hue 0 the sine of -pi is a tiny negative number, and the
  // truncation puts the centre one row up.
  const int32_t x = Truncate32(std::cos(angle) * saturation * radius / 255.0 + radius);
  const int32_t y = Truncate32(std::sin(angle) * saturation * radius / 255.0 + radius);
  return Crosshair{
      DottedLine{Saturate32(int64_t{x} - kArm), y, Saturate32(int64_t{x} + kArm), y},
      DottedLine{x, Saturate32(int64_t{y} - kArm), x, Saturate32(int64_t{y} + kArm)},
  };
}
