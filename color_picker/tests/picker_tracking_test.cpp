// What the drag loops pick from a sample, and how each pick lands in both halves of the record.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "color_picker/picker_tracking.h"

namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

struct Channels {
  int32_t red, green, blue;
};

void ExpectChannels(const PickerColor& c, Channels expected, const char* what) {
  EXPECT_EQ(c.red, expected.red) << what;
  EXPECT_EQ(c.green, expected.green) << what;
  EXPECT_EQ(c.blue, expected.blue) << what;
}

}  // namespace

TEST(PickerTracking, BarsPickFromTheSampleAndClampOutsideTheBar) {
  // sample coordinate, bar size (height of the value bar, width of a channel bar), pick
  const struct {
    int32_t at, size, value, level;
  } rows[] = {
      {0, 85, 255, 0},       // top row / first column
      {84, 85, 0, 255},      // bottom row / last column
      {42, 85, 127, 127},    // (84 - 42) x 255 / 84 and 42 x 255 / 84, 127.5 truncated
      {-5, 85, 255, 0},      // above / left of the bar
      {200, 85, 0, 255},     // below / right of the bar
      {kMin, 85, 255, 0},    // the products need more than 32 bits
      {kMax, 85, 0, 255},
      {kMax - 1, kMax, 0, 255},
      {0, kMax, 255, 0},
      // A bar under two pixels long counts as two: its first pixel keeps its meaning.
      {0, 1, 255, 0},
      {1, 1, 0, 255},
      {0, 0, 255, 0},
      {0, -7, 255, 0},
      {0, kMin, 255, 0},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ValueBarValue(row.at, row.size), row.value) << "value bar: y " << row.at << ", h " << row.size;
    EXPECT_EQ(ChannelBarLevel(row.at, row.size), row.level) << "channel bar: x " << row.at << ", w " << row.size;
  }
  // x 50 of 100 columns: 50 x 255 / 99 is 128.8, truncated.
  EXPECT_EQ(ChannelBarLevel(50, 100), 128);
}

TEST(PickerTracking, WheelPicksHueByDirectionAndSaturationByDistance) {
  // On a wheel of client height 80 the centre is (40, 40) and the radius 40.
  const struct {
    const char* where;
    int32_t x, y, hue, saturation;
  } rows[] = {
      {"centre", 40, 40, 180, 0},
      {"right", 70, 40, 180, 191},
      {"below", 40, 70, 270, 191},
      {"above", 40, 10, 90, 191},
      {"level and left", 10, 40, 360, 191},
      {"under a degree above the right", 140, 39, 180, 255},
      {"under a degree below the right", 140, 41, 180, 255},
      {"at the radius", 0, 40, 360, 255},
      {"just inside the radius", 68, 68, 225, 248},  // distance 39.6 truncated to 39
      {"above the axis: truncated before 180 is added", 52, 9, 112, 210},
      {"far outside the control", 1000, -1000, 133, 255},
      {"beyond 32 bits of dx", kMin, kMax, 315, 255},
  };
  for (const auto& row : rows) {
    WheelPick pick = WheelPickAt(row.x, row.y, 80);
    EXPECT_EQ(pick.hue, row.hue) << row.where;
    EXPECT_EQ(pick.saturation, row.saturation) << row.where;
  }
}

TEST(PickerTracking, WheelHueNeverZeroAndSaturationInRange) {
  for (int32_t y = -60; y <= 140; ++y) {
    for (int32_t x = -60; x <= 140; ++x) {
      WheelPick pick = WheelPickAt(x, y, 80);
      ASSERT_TRUE(pick.hue >= 1 && pick.hue <= 360) << "(" << x << ", " << y << ") hue " << pick.hue;
      ASSERT_TRUE(pick.saturation >= 0 && pick.saturation <= 255) << "(" << x << ", " << y << ")";
    }
  }
}

TEST(PickerTracking, WheelUnderTwoRowsHighHasRadiusZeroInsteadOfDividingByZero) {
  for (int32_t height : {0, 1, -3}) {
    WheelPick centre = WheelPickAt(height / 2, height / 2, height);
    EXPECT_EQ(centre.saturation, 0) << "height " << height;
    EXPECT_EQ(centre.hue, 180) << "height " << height;
    EXPECT_EQ(WheelPickAt(5, 0, height).saturation, 255) << "height " << height;
  }
}

TEST(PickerTracking, FirstWheelPickOnBlackTurnsTheValueUp) {
  PickerColor black{};
  PickOnWheel(&black, WheelPickAt(40, 40, 80));
  EXPECT_EQ(black.value, 255);
  ExpectChannels(black, {255, 255, 255}, "the centre is white");

  PickerColor rim{};
  PickOnWheel(&rim, WheelPickAt(80, 40, 80));
  EXPECT_EQ(rim.hue, 180);
  EXPECT_EQ(rim.saturation, 255);
  ExpectChannels(rim, {0, 255, 250}, "fully saturated and bright");

  PickerColor dim{0, 0, 0, 0, 0, 100};
  PickOnWheel(&dim, WheelPick{240, 255});
  EXPECT_EQ(dim.value, 100) << "a value above 0 stays";
  ExpectChannels(dim, {0, 0, 100}, "blue at value 100");
}

TEST(PickerTracking, ValueBarKeepsHueAndSaturation) {
  PickerColor grey{9, 9, 9, 77, 0, 9};
  PickValue(&grey, 128);
  ExpectChannels(grey, {128, 128, 128}, "saturation 0 drags through greys");
  EXPECT_EQ(grey.hue, 77);
  EXPECT_EQ(grey.saturation, 0);

  PickerColor orange{200, 100, 50, 19, 191, 200};
  PickValue(&orange, 100);
  EXPECT_EQ(orange.value, 100);
  EXPECT_EQ(orange.hue, 19);
  EXPECT_EQ(orange.saturation, 191);
  ExpectChannels(orange, {100, 48, 25}, "HsvToRgb(19, 191, 100)");
}

TEST(PickerTracking, ChannelBarsSetOneChannelAndDeriveHueSaturationValue) {
  PickerColor c{10, 20, 30, 209, 170, 30};
  PickChannel(&c, kRedChannel, 255);
  ExpectChannels(c, {255, 20, 30}, "red moved alone");
  EXPECT_EQ(c.hue, 357);
  EXPECT_EQ(c.saturation, 235);
  EXPECT_EQ(c.value, 255);

  PickChannel(&c, kGreenChannel, 30);
  PickChannel(&c, kRedChannel, 30);
  ExpectChannels(c, {30, 30, 30}, "all three equal");
  EXPECT_EQ(c.hue, 0);
  EXPECT_EQ(c.saturation, 0);
  EXPECT_EQ(c.value, 30);

  PickChannel(&c, kBlueChannel, 200);
  ExpectChannels(c, {30, 30, 200}, "blue moved alone");
  EXPECT_EQ(c.hue, 239);  // h 170 on the 0..255 scale, x 359 / 255
  EXPECT_EQ(c.saturation, 216);  // 170 x 255 / 200, truncated
  EXPECT_EQ(c.value, 200);

  PickerColor before = c;
  PickChannel(&c, 3, 99);
  ExpectChannels(c, {before.red, before.green, before.blue}, "channel 3 is no channel");
  EXPECT_EQ(ChannelLevel(c, kRedChannel), 30);
  EXPECT_EQ(ChannelLevel(c, kGreenChannel), 30);
  EXPECT_EQ(ChannelLevel(c, kBlueChannel), 200);
  EXPECT_EQ(ChannelLevel(c, -1), 0);
}
