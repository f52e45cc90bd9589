// The picker's integer HSV model: hue in degrees 0..360 (360 converts like 0), saturation,
// value and channels 0..255. The two conversions are not inverses; never convert there and back.
#pragma once
#include <cstdint>

// The double nearest pi / 180, between the wheel's hue degrees and its angles in radians.
constexpr double kRadiansPerDegree = 0.017453292519943295;

// Writes all three channels. value is always the largest channel.
void HsvToRgb(int32_t hue, int32_t saturation, int32_t value, int32_t* red, int32_t* green,
              int32_t* blue);

// Writes all three; hue comes out in 0..359, and a grey gives hue 0 and saturation 0.
void RgbToHsv(int32_t red, int32_t green, int32_t blue, int32_t* hue, int32_t* saturation,
              int32_t* value);
