// Where the markers go: the lines that InvertDottedLine is given.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "color_picker/picker_markers.h"
#include "color_picker/picker_tracking.h"

namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

}  // namespace

// Beside DottedLine itself, where the assertions look for them.
bool operator==(const DottedLine& a, const DottedLine& b) {
  return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

std::ostream& operator<<(std::ostream& out, const DottedLine& l) {
  return out << "(" << l.x1 << ", " << l.y1 << ")-(" << l.x2 << ", " << l.y2 << ")";
}

TEST(PickerMarkers, ChannelMarkerCrossesTheWholeBarAtItsLevel) {
  // level; column on a bar 100 wide and 11 high
  const struct {
    int32_t level, x;
  } rows[] = {{0, 0}, {128, 49}, {254, 98}, {255, 99}};
  for (const auto& row : rows) {
    EXPECT_EQ(ChannelMarkerLine(row.level, 100, 11), (DottedLine{row.x, 0, row.x, 11})) << "level " << row.level;
  }
}

TEST(PickerMarkers, ValueMarkerUsesTheHeightSoValueZeroFallsBelowTheBar) {
  // value; row on a bar 10 wide and 85 high
  const struct {
    int32_t value, y;
  } rows[] = {{255, 0}, {254, 1}, {128, 43}, {1, 85}, {0, 85}};
  for (const auto& row : rows) {
    EXPECT_EQ(ValueMarkerLine(row.value, 10, 85), (DottedLine{0, row.y, 10, row.y})) << "value " << row.value;
  }
}

TEST(PickerMarkers, CrosshairArmsCrossAtTheHueAndSaturationOnTheWheel) {
  // hue, saturation; centre on a wheel 80 high (radius 40)
  const struct {
    int32_t hue, saturation, x, y;
  } rows[] = {
      {90, 255, 40, 0},   {180, 255, 80, 40}, {270, 255, 40, 80},
      {0, 0, 40, 40},     {123, 0, 40, 40},
      {0, 255, 0, 39},    // sin(-pi) is a tiny negative number: one row up
      {360, 255, 0, 40},
  };
  for (const auto& row : rows) {
    Crosshair c = WheelCrosshair(row.hue, row.saturation, 80);
    EXPECT_EQ(c.horizontal, (DottedLine{row.x - 8, row.y, row.x + 8, row.y})) << "hue " << row.hue << " saturation " << row.saturation;
    EXPECT_EQ(c.vertical, (DottedLine{row.x, row.y - 8, row.x, row.y + 8})) << "hue " << row.hue << " saturation " << row.saturation;
  }
}

TEST(PickerMarkers, CrosshairLandsNearTheWheelSampleThatPickedItsColour) {
  // The pick and the crosshair turn the same way round; only truncation separates them.
  for (int32_t y = 2; y < 79; y += 3) {
    for (int32_t x = 2; x < 79; x += 3) {
      if ((x - 40) * (x - 40) + (y - 40) * (y - 40) >= 38 * 38) continue;
      WheelPick pick = WheelPickAt(x, y, 80);
      Crosshair c = WheelCrosshair(pick.hue, pick.saturation, 80);
      EXPECT_LE(std::abs(c.vertical.x1 - x), 2) << "sample (" << x << ", " << y << ")";
      EXPECT_LE(std::abs(c.horizontal.y1 - y), 2) << "sample (" << x << ", " << y << ")";
    }
  }
}

TEST(PickerMarkers, ExtremeInputsSaturateInsteadOfOverflowing) {
  EXPECT_EQ(ChannelMarkerLine(kMax, kMax, 3).x1, kMax);
  EXPECT_EQ(ValueMarkerLine(kMin, 10, kMax).y1, kMax);
  Crosshair far = WheelCrosshair(180, kMax, kMax);
  EXPECT_EQ(far.horizontal.x1, kMax - 8);
  EXPECT_EQ(far.horizontal.x2, kMax) << "the arm's end saturates";
  Crosshair wrapped = WheelCrosshair(kMin, kMin, kMin);
  EXPECT_LE(wrapped.vertical.y1, wrapped.vertical.y2);
}
