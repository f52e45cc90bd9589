// Every picker computation on arbitrary 32-bit inputs, where the sanitizers catch any overflow
// or bad cast; and the same numbers brought into the ranges the picker uses, where each result
// must be what the picker's rules give, written here straight from those rules.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "color_picker/hsv_model.h"
#include "color_picker/picker_images.h"
#include "color_picker/picker_markers.h"
#include "color_picker/picker_readouts.h"
#include "color_picker/picker_tracking.h"
#include "resources/control_ids.h"

namespace {

// Aborting makes the fuzzer keep the input as a crash, and unlike assert it also works in a build
// with NDEBUG.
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
  // Bytes past the 24th are ignored. A five-byte input fills n[0] and one byte of n[1], and the
  // rest keeps its zeros.
  std::memcpy(numbers.n, bytes, std::min(size, sizeof numbers.n));
  return numbers;
}

// 0..count-1, whatever the sign.
int32_t Within(int32_t n, int32_t count) {
  // The remainder is taken unsigned, as a signed one could be negative: -1 with a count of 256
  // gives 255. The count must be above zero.
  return static_cast<int32_t>(static_cast<uint32_t>(n) % static_cast<uint32_t>(count));
}

struct Rgb {
  int32_t red, green, blue;
  bool operator==(const Rgb& o) const { return red == o.red && green == o.green && blue == o.blue; }
};

// Hue 0..360 on the scale h = hue x 255 / 359; d the spread rounded up, m the smallest channel;
// rising ramps divide by 43 with 42 added, falling ramps by 42 with 41 added.
Rgb RuleHsvToRgb(int32_t hue, int32_t s, int32_t v) {
  if (s == 0) return Rgb{v, v, v};
  // Hues 359 and 360 both give 255, where the last ramp has fallen to m, so 360 yields the same
  // colour as 0.
  const int32_t h = hue * 255 / 359;
  const int32_t d = (s * v + 254) / 255;
  const int32_t m = v - d;
  // Hue 60 with s and v at 255 has h = 42, d = 255 and m = 0, so green is (42 x 255 + 42) / 43 =
  // 250. At h = 43 green reaches v exactly, where the next row takes over.
  if (h <= 43) return Rgb{v, m + (h * d + 42) / 43, m};
  if (h < 85) return Rgb{m + ((85 - h) * d + 41) / 42, v, m};
  if (h <= 128) return Rgb{m, v, m + ((h - 85) * d + 42) / 43};
  if (h < 170) return Rgb{m, m + ((170 - h) * d + 41) / 42, v};
  if (h <= 213) return Rgb{m + ((h - 170) * d + 42) / 43, m, v};
  return Rgb{v, m, m + ((255 - h) * d + 41) / 42};
}

struct Hsv {
  int32_t hue, saturation, value;
  bool operator==(const Hsv& o) const {
    return hue == o.hue && saturation == o.saturation && value == o.value;
  }
};

// The row chosen by three strict comparisons; h on the 0..255 scale, then hue = h x 359 / 255.
Hsv RuleRgbToHsv(int32_t R, int32_t G, int32_t B) {
  // With all three false the channels are equal, and a grey keeps h = 0, s = 0 and v = R. All
  // three true cannot happen. In each remaining row the divisors are above zero.
  const bool gr = G > R, bg = B > G, rb = R > B;
  int32_t h = 0, s = 0, v = R;
  if (!gr && !bg && rb) {
    h = (G - B) * 43 / (R - B), s = (R - B) * 255 / R, v = R;
  } else if (gr && !bg && rb) {
    // The numerator is negative and the division cuts toward zero: R 200, G 255, B 0 gives 85 - 32
    // = 53, not 52, and then hue 74.
    h = 85 + (B - R) * 42 / (G - B), s = (G - B) * 255 / G, v = G;
  } else if (gr && !bg && !rb) {
    h = 85 + (B - R) * 43 / (G - R), s = (G - R) * 255 / G, v = G;
  } else if (gr && bg && !rb) {
    h = 170 + (R - G) * 42 / (B - R), s = (B - R) * 255 / B, v = B;
  } else if (!gr && bg && !rb) {
    h = 170 + (R - G) * 43 / (B - G), s = (B - G) * 255 / B, v = B;
  } else if (!gr && bg && rb) {
    h = 255 + (G - B) * 42 / (R - G), s = (R - G) * 255 / R, v = R;
  }
  // h is at most 255, so the hue ends at 359 and 360 never comes out.
  return Hsv{h * 359 / 255, s, v};
}

// Must stay the same double as kRadiansPerDegree, since angles are cut to whole degrees and a
// last-bit difference could move a result by one.
constexpr double kDegree = 0.017453292519943295;

// Takes 64 bits so that the clamp comes before the narrowing.
int32_t ClampByte(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 255)); }

void CheckConversions(const int32_t* n) {
  const int32_t r = Within(n[0], 256), g = Within(n[1], 256), b = Within(n[2], 256);
  Hsv hsv;
  RgbToHsv(r, g, b, &hsv.hue, &hsv.saturation, &hsv.value);
  Check(hsv == RuleRgbToHsv(r, g, b), "RgbToHsv differs from its rule");

  const int32_t hue = Within(n[3], 361), s = Within(n[4], 256), v = Within(n[5], 256);
  Rgb rgb;
  HsvToRgb(hue, s, v, &rgb.red, &rgb.green, &rgb.blue);
  Check(rgb == RuleHsvToRgb(hue, s, v), "HsvToRgb differs from its rule");
  // Holds without the rule's ramps, so it would also catch a mistake made alike in both versions.
  Check(std::max({rgb.red, rgb.green, rgb.blue}) == v, "HsvToRgb's largest channel is not the value");
}

void CheckBarsAndPicks(const int32_t* n) {
  // A size of at least 2 keeps the divisor size - 1 above zero, and places from -1000 to 1999 fall
  // before, on and behind the bar.
  const int32_t size = 2 + Within(n[0], 1000);
  const int32_t place = Within(n[1], 3000) - 1000;
  // The top is 255 and the bottom 0: place 25 of 101 gives 75 x 255 / 100 = 191.
  Check(ValueBarValue(place, size) == ClampByte(int64_t{size - 1 - place} * 255 / (size - 1)),
        "the value bar's pick differs from its rule");
  Check(ChannelBarLevel(place, size) == ClampByte(int64_t{place} * 255 / (size - 1)),
        "a channel bar's pick differs from its rule");

  const int32_t x = Within(n[2], 3000) - 1000, y = Within(n[3], 3000) - 1000;
  const int32_t R = size / 2;
  const double dx = x - R, dy = y - R;
  const WheelPick pick = WheelPickAt(x, y, size);
  if (R > 0) {
    // The cut is toward zero on both sides of 180, the direction right of the centre. An angle of
    // -10.5 degrees gives 170 here, while the painted wheel's formula gives 169, so the two cannot
    // be exchanged.
    Check(pick.hue == 180 - static_cast<int32_t>(std::atan2(dy, dx) / -kDegree), "the wheel's hue differs from its rule");
    // The distance is cut to whole pixels before scaling. With R = 100 and dx = dy = 10 it is 14,
    // giving 35, where the painted wheel has 36.
    const int64_t dist = static_cast<int64_t>(std::sqrt(dx * dx + dy * dy));
    Check(pick.saturation == ClampByte(dist * 255 / R), "the wheel's saturation differs from its rule");
  }

  // The channels and the hue, saturation and value are drawn separately and need not describe one
  // colour, so the checks below show which half each pick reads.
  const PickerColor start{Within(n[4], 256), Within(n[5], 256), Within(n[0], 256),
                          Within(n[1], 361), Within(n[2], 256), Within(n[3], 256)};
  PickerColor c = start;
  const int32_t value = Within(n[4], 256);
  PickValue(&c, value);
  // The new channels come from the stored hue and saturation; the old channels play no part.
  const Rgb valued = RuleHsvToRgb(start.hue, start.saturation, value);
  Check(c.value == value && c.hue == start.hue && c.saturation == start.saturation &&
            Rgb{c.red, c.green, c.blue} == valued,
        "a value pick differs from its rule");

  c = start;
  const int32_t channel = Within(n[5], 3), level = Within(n[1], 256);
  PickChannel(&c, channel, level);
  Rgb picked{start.red, start.green, start.blue};
  (channel == 0 ? picked.red : channel == 1 ? picked.green : picked.blue) = level;
  Check(Rgb{c.red, c.green, c.blue} == picked && Hsv{c.hue, c.saturation, c.value} ==
                                                     RuleRgbToHsv(picked.red, picked.green, picked.blue),
        "a channel pick differs from its rule");

  c = start;
  // Hues 1..360 are the range that WheelPickAt returns.
  const WheelPick onWheel{1 + Within(n[2], 360), Within(n[3], 256)};
  PickOnWheel(&c, onWheel);
  // At value 0 every hue and saturation converts to black, so a wheel pick from black raises the
  // value to 255.
  const int32_t wheelValue = start.value == 0 ? 255 : start.value;
  Check(c.hue == onWheel.hue && c.saturation == onWheel.saturation && c.value == wheelValue &&
            Rgb{c.red, c.green, c.blue} == RuleHsvToRgb(onWheel.hue, onWheel.saturation, wheelValue),
        "a wheel pick differs from its rule");

  const std::array<Readout, 6> readouts = PickerReadouts(start);
  // The order counts, as entry i is compared with read-out i. Levels are percentages rounded down,
  // so 254 shows 99 and only 255 shows 100; the hue stays in degrees.
  const struct {
    int32_t id;
    const char* format;
    int32_t number;
  } expected[] = {
      {IDC_RED_READOUT, "R:%3d", start.red * 100 / 255},
      {IDC_GREEN_READOUT, "G:%3d", start.green * 100 / 255},
      {IDC_BLUE_READOUT, "B:%3d", start.blue * 100 / 255},
      {IDC_HUE_READOUT, "H:%3d", start.hue},
      {IDC_SATURATION_READOUT, "S:%3d", start.saturation * 100 / 255},
      {IDC_VALUE_READOUT, "V:%3d", start.value * 100 / 255},
  };
  for (size_t i = 0; i < 6; ++i) {
    char text[32];
    std::snprintf(text, sizeof text, expected[i].format, expected[i].number);
    Check(readouts[i].controlId == expected[i].id && std::strcmp(readouts[i].text, text) == 0,
          "a read-out differs from its rule");
  }
}

// The ends are compared in order, so a line drawn from the other end does not match.
bool SameLine(const DottedLine& a, const DottedLine& b) {
  return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

void CheckMarkers(const int32_t* n) {
  const int32_t w = 1 + Within(n[0], 1000), h = 1 + Within(n[1], 1000);
  const int32_t level = Within(n[2], 256);
  // Level 255 lands on the last column, w - 1.
  const int32_t x = (w - 1) * level / 255;
  Check(SameLine(ChannelMarkerLine(level, w, h), DottedLine{x, 0, x, h}), "a channel marker differs from its rule");
  // The quotient is cut before the subtraction. Level 0 gives y = h, one row below the last, and
  // level 255 gives 0.
  const int32_t y = h - level * h / 255;
  Check(SameLine(ValueMarkerLine(level, w, h), DottedLine{0, y, w, y}), "the value marker differs from its rule");

  const int32_t hue = Within(n[3], 361), s = Within(n[4], 256), r = h / 2;
  const double angle = (hue - 180) * kDegree;
  // The centre is added before the cast: an offset of -0.5 around 100 becomes 99, where casting
  // first would give 100.
  const int32_t cx = static_cast<int32_t>(std::cos(angle) * s * r / 255.0 + r);
  const int32_t cy = static_cast<int32_t>(std::sin(angle) * s * r / 255.0 + r);
  const Crosshair cross = WheelCrosshair(hue, s, h);
  // The arms reach 8 pixels each way and are not clipped, so coordinates may be negative near the
  // edge.
  Check(SameLine(cross.horizontal, DottedLine{cx - 8, cy, cx + 8, cy}) &&
            SameLine(cross.vertical, DottedLine{cx, cy - 8, cx, cy + 8}),
        "the crosshair differs from its rule");
}

void CheckImageLines(const int32_t* n) {
  const int32_t width = Within(n[0], 48), height = 2 + Within(n[1], 1200), y = Within(n[2], height);
  // The three extra bytes hold a pattern that shows a write behind the last pixel.
  std::vector<uint8_t> line(3 * static_cast<size_t>(width) + 3, 0xA5);
  // Pixels are stored blue, green, red.
  auto pixel = [&](int32_t x) { return Rgb{line[3 * x + 2], line[3 * x + 1], line[3 * x]}; };
  auto untouchedBehind = [&] {
    return line[3 * width] == 0xA5 && line[3 * width + 1] == 0xA5 && line[3 * width + 2] == 0xA5;
  };

  // The wheel a window onto wide wheels too: columns from `first` on.
  const int32_t first = Within(n[3], 2) == 0 ? 0 : Within(n[4], height);
  // FillWheelLine starts at column 0, so reaching the middle or right of a tall wheel needs a line
  // of first + width pixels, of which only the last width are compared.
  std::vector<uint8_t> wide(3 * static_cast<size_t>(first + width) + 3, 0xA5);
  FillWheelLine(wide.data(), first + width, height, y);
  std::memcpy(line.data(), wide.data() + 3 * first, 3 * static_cast<size_t>(width));
  const int32_t r = height / 2;
  for (int32_t x = 0; x < width; ++x) {
    const int64_t dx = first + x - r, dy = y - r, d2 = dx * dx + dy * dy;
    Rgb expected{180, 180, 180};
    // Strictly inside: a pixel at distance r is already background, so s stays below 255.
    if (d2 < int64_t{r} * r) {
      const int32_t hue = static_cast<int32_t>(std::atan2(double(dy), double(dx)) / kDegree + 180.0);
      const int32_t s = static_cast<int32_t>(std::sqrt(double(d2)) * 255.0 / r);
      expected = RuleHsvToRgb(hue, s, 255);
    }
    Check(pixel(x) == expected, "a wheel pixel differs from its rule");
  }
  Check(wide[3 * (first + width)] == 0xA5, "the wheel line wrote past its width");

  // Refilled so that nothing left by the previous drawing can pass for this one's output.
  std::fill(line.begin(), line.end(), 0xA5);
  FillValueBarLine(line.data(), width, height, y);
  // Cut before subtracting, unlike the pick: row 25 of 101 is painted 255 - 63 = 192 but picks
  // 191.
  const int32_t grey = 255 - (255 * y) / (height - 1);
  for (int32_t x = 0; x < width; ++x) Check(pixel(x) == Rgb{grey, grey, grey}, "a value bar pixel differs from its rule");
  Check(untouchedBehind(), "the value bar line wrote past its width");

  const int32_t channel = Within(n[5], 3);
  std::fill(line.begin(), line.end(), 0xA5);
  FillChannelBarLine(line.data(), width, channel);
  // A width of 1 would divide by zero in the rule, so there only the bytes behind the line are
  // checked.
  for (int32_t x = 0; x < width && width >= 2; ++x) {
    const int32_t v = 255 * x / (width - 1);
    Check(pixel(x) == Rgb{channel == 0 ? v : 0, channel == 1 ? v : 0, channel == 2 ? v : 0},
          "a channel bar pixel differs from its rule");
  }
  Check(untouchedBehind(), "the channel bar line wrote past its width");
}

}  // namespace

// Feeds the same six numbers through two stages: first raw into each function, then through the
// four rule checks, which narrow them themselves.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const Numbers in = Read(bytes, size);
  const int32_t* n = in.n;

  // Anything at all: only the sanitizers judge.
  int32_t out[3];
  HsvToRgb(n[0], n[1], n[2], &out[0], &out[1], &out[2]);
  RgbToHsv(n[0], n[1], n[2], &out[0], &out[1], &out[2]);
  const int32_t value = ValueBarValue(n[3], n[4]);
  const int32_t level = ChannelBarLevel(n[3], n[4]);
  // The clamp must hold for any size, zero and negative ones included.
  Check(value >= 0 && value <= 255 && level >= 0 && level <= 255, "a bar left 0..255");
  const WheelPick pick = WheelPickAt(n[3], n[4], n[5]);
  Check(pick.hue >= 1 && pick.hue <= 360, "wheel hue outside 1..360");
  Check(pick.saturation >= 0 && pick.saturation <= 255, "wheel saturation outside 0..255");
  // The picks run in turn on one record, so each gets what the previous one left.
  PickerColor color{n[0], n[1], n[2], n[3], n[4], n[5]};
  PickValue(&color, n[0]);
  // The mask lets 3 through as well, a channel number that does not exist.
  PickChannel(&color, n[1] & 3, n[2]);
  PickOnWheel(&color, pick);
  PickerReadouts(color);
  ChannelMarkerLine(n[0], n[1], n[2]);
  ValueMarkerLine(n[3], n[4], n[5]);
  WheelCrosshair(n[0], n[1], n[2]);
  // Short lines: the heights and rows may be anything.
  const int32_t width = n[0] & 31;
  // Sized exactly, so that AddressSanitizer can see a write past the end; this is why the width
  // alone is limited, to 0..31.
  std::vector<uint8_t> line(3 * static_cast<size_t>(width));
  FillWheelLine(line.data(), width, n[1], n[2]);
  FillValueBarLine(line.data(), width, n[3], n[4]);
  FillChannelBarLine(line.data(), width, n[5]);

  // In range: the rules.
  CheckConversions(n);
  CheckBarsAndPicks(n);
  CheckMarkers(n);
  CheckImageLines(n);
  return 0;
}
