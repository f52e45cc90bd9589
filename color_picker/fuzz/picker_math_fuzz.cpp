// Every picker computation on arbitrary 32-bit inputs: the sanitizers catch any overflow or
// bad cast, and the rules that hold for inputs in range are checked on the same data.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "color_picker/hsv_model.h"
#include "color_picker/picker_images.h"
#include "color_picker/picker_markers.h"
#include "color_picker/picker_readouts.h"
#include "color_picker/picker_tracking.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "picker_math_fuzz: %s\n", what);
    std::abort();
  }
}

// Six 32-bit numbers from the input, zero where it runs out.
struct Numbers {
  int32_t n[6] = {};
};

Numbers Read(const uint8_t* bytes, size_t size) {
  Numbers numbers;
  std::memcpy(numbers.n, bytes, std::min(size, sizeof numbers.n));
  return numbers;
}

void CheckConversionsInRange(int32_t a, int32_t b, int32_t c) {
  const int32_t r = a & 255, g = b & 255, bl = c & 255;
  int32_t h, s, v;
  RgbToHsv(r, g, bl, &h, &s, &v);
  Check(h >= 0 && h <= 359 && s >= 0 && s <= 255, "RgbToHsv left its ranges");
  Check(v == std::max({r, g, bl}), "RgbToHsv value is not the largest channel");

  const int32_t hue = static_cast<int32_t>(static_cast<uint32_t>(a) % 361);
  int32_t red, green, blue;
  HsvToRgb(hue, g, bl, &red, &green, &blue);
  Check(std::min({red, green, blue}) >= 0, "HsvToRgb gave a negative channel");
  Check(std::max({red, green, blue}) == bl, "HsvToRgb largest channel is not the value");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const Numbers in = Read(bytes, size);
  const int32_t* n = in.n;

  int32_t out[3];
  HsvToRgb(n[0], n[1], n[2], &out[0], &out[1], &out[2]);
  RgbToHsv(n[0], n[1], n[2], &out[0], &out[1], &out[2]);
  CheckConversionsInRange(n[0], n[1], n[2]);

  const int32_t value = ValueBarValue(n[3], n[4]);
  const int32_t level = ChannelBarLevel(n[3], n[4]);
  Check(value >= 0 && value <= 255 && level >= 0 && level <= 255, "a bar left 0..255");
  if (n[3] < std::numeric_limits<int32_t>::max()) {
    Check(ValueBarValue(n[3] + 1, n[4]) <= value, "the value bar grew downward");
    Check(ChannelBarLevel(n[3] + 1, n[4]) >= level, "a channel bar fell rightward");
  }

  const WheelPick pick = WheelPickAt(n[3], n[4], n[5]);
  Check(pick.hue >= 1 && pick.hue <= 360, "wheel hue outside 1..360");
  Check(pick.saturation >= 0 && pick.saturation <= 255, "wheel saturation outside 0..255");

  PickerColor color{n[0], n[1], n[2], n[3], n[4], n[5]};
  PickValue(&color, n[0]);
  PickChannel(&color, n[1] & 3, n[2]);
  PickOnWheel(&color, pick);
  PickerReadouts(color);

  ChannelMarkerLine(n[0], n[1], n[2]);
  ValueMarkerLine(n[3], n[4], n[5]);
  WheelCrosshair(n[0], n[1], n[2]);
  WheelCrosshair(n[3] % 361, n[4] & 255, n[5] & 1023);

  // Short lines: the heights and rows may be anything.
  const int32_t width = n[0] & 31;
  std::vector<uint8_t> line(3 * static_cast<size_t>(width));
  FillWheelLine(line.data(), width, n[1], n[2]);
  FillValueBarLine(line.data(), width, n[3], n[4]);
  FillChannelBarLine(line.data(), width, n[5]);
  return 0;
}
