// Both conversions work on a hue scale h of 0..255 split into six segments of unequal width:
// 0..43, 44..84, 85..128, 129..169, 170..213, 214..255. Inputs outside the ranges are not
// validated; they get what wrapping 32-bit arithmetic gives, never undefined behaviour.
#include "color_picker/hsv_model.h"

#include "common/int32_math.h"

namespace {

// m + (steps x d + 42) / 43: rounded up for non-negative numerators.
int32_t RisingRamp(int32_t m, int32_t steps, int32_t d) {
  return Wrap32(int64_t{m} + Wrap32(int64_t{steps} * d + 42) / 43);
}

// m + (steps x d + 41) / 42: rounded up for non-negative numerators.
int32_t FallingRamp(int32_t m, int32_t steps, int32_t d) {
  return Wrap32(int64_t{m} + Wrap32(int64_t{steps} * d + 41) / 42);
}

void SetChannels(int32_t r, int32_t g, int32_t b, int32_t* red, int32_t* green, int32_t* blue) {
  *red = r;
  *green = g;
  *blue = b;
}

// base + rise x slope / run, on the h scale. The rows that divide by 42 have a rise of zero or
// below, and their quotient rounds toward zero, that is upward.
int32_t SegmentHue(int32_t base, int64_t rise, int32_t slope, int64_t run) {
  return Wrap32(base + int64_t{Quotient32(Wrap32(rise * slope), Wrap32(run))});
}

// (largest - smallest) x 255 / largest.
int32_t Saturation(int64_t spread, int32_t largest) {
  return Quotient32(Wrap32(spread * 255), largest);
}

}  // namespace

void HsvToRgb(int32_t hue, int32_t saturation, int32_t value, int32_t* red, int32_t* green,
              int32_t* blue) {
  if (saturation == 0) {
    SetChannels(value, value, value, red, green, blue);
    return;
  }
  const int32_t h = Wrap32(int64_t{hue} * 255) / 359;                // 359 and 360 give 255
  const int32_t d = Wrap32(int64_t{saturation} * value + 254) / 255;  // largest - smallest, rounded up
  const int32_t m = Wrap32(int64_t{value} - d);                       // the smallest channel
  // |h| < 2^23, so the steps below cannot overflow.
  if (h <= 43) {
    SetChannels(value, RisingRamp(m, h, d), m, red, green, blue);
  } else if (h < 85) {
    SetChannels(FallingRamp(m, 85 - h, d), value, m, red, green, blue);
  } else if (h <= 128) {
    SetChannels(m, value, RisingRamp(m, h - 85, d), red, green, blue);
  } else if (h < 170) {
    SetChannels(m, FallingRamp(m, 170 - h, d), value, red, green, blue);
  } else if (h <= 213) {
    SetChannels(RisingRamp(m, h - 170, d), m, value, red, green, blue);
  } else {
    SetChannels(value, m, FallingRamp(m, 255 - h, d), red, green, blue);
  }
}

void RgbToHsv(int32_t red, int32_t green, int32_t blue, int32_t* hue, int32_t* saturation,
              int32_t* value) {
  const int64_t r = red, g = green, b = blue;
  const bool greenOverRed = g > r, blueOverGreen = b > g, redOverBlue = r > b;
  int32_t h = 0;
  int32_t s = 0;
  int32_t v = red;  // also for a grey and for the cycle that cannot arise
  // Strict comparisons: two equal channels always land in a row that divides by 43.
  if (!greenOverRed && !blueOverGreen && redOverBlue) {  // R >= G >= B, R > B
    h = SegmentHue(0, g - b, 43, r - b);
    s = Saturation(r - b, red);
  } else if (greenOverRed && !blueOverGreen && redOverBlue) {  // G > R > B
    h = SegmentHue(85, b - r, 42, g - b);
    s = Saturation(g - b, green);
    v = green;
  } else if (greenOverRed && !blueOverGreen && !redOverBlue) {  // G >= B >= R, G > R
    h = SegmentHue(85, b - r, 43, g - r);
    s = Saturation(g - r, green);
    v = green;
  } else if (greenOverRed && blueOverGreen && !redOverBlue) {  // B > G > R
    h = SegmentHue(170, r - g, 42, b - r);
    s = Saturation(b - r, blue);
    v = blue;
  } else if (!greenOverRed && blueOverGreen && !redOverBlue) {  // B >= R >= G, B > G
    h = SegmentHue(170, r - g, 43, b - g);
    s = Saturation(b - g, blue);
    v = blue;
  } else if (!greenOverRed && blueOverGreen && redOverBlue) {  // R > B > G
    h = SegmentHue(255, g - b, 42, r - g);
    s = Saturation(r - g, red);
  }
  *hue = Wrap32(int64_t{h} * 359) / 255;
  *saturation = s;
  *value = v;
}
