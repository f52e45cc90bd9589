#include "color_picker/picker_images.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "color_picker/hsv_model.h"
#include "common/int32_math.h"
#include "color_picker/picker_color.h"
#include "color_picker/picker_tracking.h"
#include "color_picker/wheel_span.h"

namespace {

constexpr uint8_t kWheelSurround = 180;

void SetPixel(uint8_t* line, int32_t x, int32_t red, int32_t green, int32_t blue) {
  uint8_t* pixel = line + 3 * static_cast<size_t>(x);
  pixel[0] = static_cast<uint8_t>(blue);
  pixel[1] = static_cast<uint8_t>(green);
  pixel[2] = static_cast<uint8_t>(red);
}

// A pixel inside the disc of a radius too large for the vector kernels, (dx, dy) from its
// centre: radius > 0 and d2 < radius x radius, so that the saturation lies within 0..254, where
// a plain conversion truncates.
void SetDiscPixel(uint8_t* line, int64_t x, int64_t dx, int64_t dy, int64_t d2, int32_t radius) {
  const int32_t hue = LibraryWheelHue(static_cast<double>(dx), static_cast<double>(dy));
  const int32_t saturation =
      static_cast<int32_t>(std::sqrt(static_cast<double>(d2)) * 255.0 / radius);
  int32_t red, green, blue;
  HsvToRgb(hue, saturation, 255, &red, &green, &blue);
  SetPixel(line, static_cast<int32_t>(x), red, green, blue);
}

// The disc's columns [begin, end) of the row dy, |dy| < radius.
void FillDiscSpan(uint8_t* line, int64_t begin, int64_t end, int64_t dy, int32_t radius) {
  if (radius <= kWheelSpanMaxRadius) {
    FillWheelSpan(line + 3 * static_cast<size_t>(begin), static_cast<int32_t>(begin - radius),
                  static_cast<int32_t>(end - begin), static_cast<int32_t>(dy), radius,
                  ActiveVectorSet());
    return;
  }
  const int64_t dySquared = dy * dy;  // below 2^60
  for (int64_t x = begin; x < end; ++x) {
    const int64_t dx = x - radius;
    SetDiscPixel(line, x, dx, dy, dx * dx + dySquared, radius);
  }
}

}  // namespace

void FillWheelLine(uint8_t* line, int32_t width, int32_t height, int32_t y) {
  const int32_t radius = height / 2;
  const int64_t dy = int64_t{y} - radius;
  const int64_t columns = std::max(width, 0);
  // The disc's columns on this row, [begin, end), found once: those with dx x dx below
  // r x r - dy x dy, that is |dx| <= k. Without the disc the whole row is surround, and no
  // square is taken: far outside it dy x dy would not fit in 64 bits.
  int64_t begin = 0, end = 0;
  if (std::abs(dy) < radius) {
    const int64_t room = int64_t{radius} * radius - dy * dy;  // 1 .. 2^60
    int64_t k = static_cast<int64_t>(std::sqrt(static_cast<double>(room)));
    // The double's root may be one off at this size; the integer test decides.
    while (k * k >= room) --k;
    while ((k + 1) * (k + 1) < room) ++k;
    begin = std::clamp<int64_t>(radius - k, 0, columns);
    end = std::clamp<int64_t>(radius + k + 1, begin, columns);
  }
  // Grey 180 is one byte value in all three channels.
  if (begin > 0) std::memset(line, kWheelSurround, 3 * static_cast<size_t>(begin));
  if (begin < end) FillDiscSpan(line, begin, end, dy, radius);
  if (end < columns) {
    std::memset(line + 3 * static_cast<size_t>(end), kWheelSurround,
                3 * static_cast<size_t>(columns - end));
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
