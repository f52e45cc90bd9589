/*
 * Converts cursor positions into levels, hues and saturations, and writes a pick into a colour
 * record. Levels and saturation are clamped, so a cursor outside its control still gives an end
 * value. Each pick changes one half of the record, RGB or HSV, and recomputes the other from it.
 */
#include "color_picker/picker_tracking.h"

#include <algorithm>
#include <cmath>

#include "color_picker/hsv_model.h"
#include "common/int32_math.h"

namespace {

void SetChannelsFromHsv(PickerColor* c) {
  HsvToRgb(c->hue, c->saturation, c->value, &c->red, &c->green, &c->blue);
}

}  // namespace

int64_t BarSpan(int32_t size) { return std::max(size, 2) - 1; }

int32_t ValueBarValue(int32_t y, int32_t height) {
  const int64_t span = BarSpan(height);
  return ClampToByte((span - y) * 255 / span);
}

int32_t ChannelBarLevel(int32_t x, int32_t width) {
  return ClampToByte(int64_t{x} * 255 / BarSpan(width));
}

WheelPick WheelPickAt(int32_t x, int32_t y, int32_t height) {
  const int32_t radius = height / 2;
  const int64_t dx = int64_t{x} - radius;
  const int64_t dy = int64_t{y} - radius;  // grows downward
  // Dividing by the negated constant flips the angle's sign: straight above the centre atan2 gives
  // -90 degrees, which becomes 90, and the hue is 180 - 90 = 90.
  const double fx = static_cast<double>(dx), fy = static_cast<double>(dy);
  // |angle in degrees| <= 180, so the truncation stays in range.
  const int32_t hue = 180 - Truncate32(std::atan2(fy, fx) / -kRadiansPerDegree);
  // At most about 6.1e9, which a 64-bit integer holds; the cast truncates toward zero.
  const int64_t distance = static_cast<int64_t>(std::sqrt(fx * fx + fy * fy));
  const int64_t saturation = distance * 255 / std::max(radius, 1);
  return WheelPick{hue, ClampToByte(saturation)};
}

void PickValue(PickerColor* color, int32_t value) {
  // Hue and saturation stay, so dragging to 0, which blackens the channels, and back up restores
  // the colour.
  color->value = value;
  SetChannelsFromHsv(color);
}

void PickChannel(PickerColor* color, int32_t channel, int32_t level) {
  if (channel < kRedChannel || channel > kBlueChannel) return;
  int32_t* channels[] = {&color->red, &color->green, &color->blue};
  *channels[channel] = level;
  // Equal channels leave no hue to recover: it becomes 0, as does the saturation.
  RgbToHsv(color->red, color->green, color->blue, &color->hue, &color->saturation, &color->value);
}

void PickOnWheel(PickerColor* color, WheelPick pick) {
  color->hue = pick.hue;
  color->saturation = pick.saturation;
  if (color->value == 0) color->value = 255;
  SetChannelsFromHsv(color);
}
