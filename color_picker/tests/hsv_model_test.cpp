// The HSV model: the worked conversions row by row, the segment borders, and rules that must
// hold over the whole input range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "color_picker/hsv_model.h"

namespace {

struct Triple {
  int32_t a, b, c;
  bool operator==(const Triple& o) const { return a == o.a && b == o.b && c == o.c; }
};

std::ostream& operator<<(std::ostream& out, const Triple& t) {
  return out << "(" << t.a << ", " << t.b << ", " << t.c << ")";
}

Triple Hsv(Triple rgb) {
  Triple hsv{-7, -7, -7};
  RgbToHsv(rgb.a, rgb.b, rgb.c, &hsv.a, &hsv.b, &hsv.c);
  return hsv;
}

Triple Rgb(Triple hsv) {
  Triple rgb{-7, -7, -7};
  HsvToRgb(hsv.a, hsv.b, hsv.c, &rgb.a, &rgb.b, &rgb.c);
  return rgb;
}

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

}  // namespace

TEST(HsvModel, WorkedRoundTrips) {
  // red, green, blue; RgbToHsv gives; HsvToRgb of that gives
  const struct {
    Triple rgb, hsv, back;
  } rows[] = {
      {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      {{255, 255, 255}, {0, 0, 255}, {255, 255, 255}},
      {{128, 128, 128}, {0, 0, 128}, {128, 128, 128}},
      {{255, 0, 0}, {0, 255, 255}, {255, 0, 0}},
      {{255, 255, 0}, {60, 255, 255}, {255, 250, 0}},
      {{0, 255, 0}, {119, 255, 255}, {7, 255, 0}},
      {{0, 255, 255}, {180, 255, 255}, {0, 255, 250}},
      {{0, 0, 255}, {239, 255, 255}, {0, 7, 255}},
      {{255, 0, 255}, {299, 255, 255}, {250, 0, 255}},
      {{200, 100, 50}, {19, 191, 200}, {200, 96, 50}},
      {{100, 200, 30}, {95, 216, 200}, {103, 200, 30}},
      {{10, 20, 30}, {209, 170, 30}, {10, 21, 30}},
      {{255, 0, 100}, {336, 255, 255}, {255, 0, 104}},
      {{1, 0, 0}, {0, 255, 1}, {1, 0, 0}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Hsv(row.rgb), row.hsv) << "RgbToHsv" << row.rgb;
    EXPECT_EQ(Rgb(row.hsv), row.back) << "HsvToRgb" << row.hsv;
  }
}

TEST(HsvModel, WorkedHsvToRgb) {
  // hue, saturation, value; red, green, blue
  const struct {
    Triple hsv, rgb;
  } rows[] = {
      {{0, 255, 255}, {255, 0, 0}},      {{61, 255, 255}, {255, 255, 0}},
      {{62, 255, 255}, {249, 255, 0}},   {{120, 255, 255}, {0, 255, 0}},
      {{181, 255, 255}, {0, 255, 255}},  {{240, 255, 255}, {0, 0, 255}},
      {{300, 255, 255}, {255, 0, 255}},  {{302, 255, 255}, {255, 0, 249}},
      {{359, 255, 255}, {255, 0, 0}},    {{360, 255, 255}, {255, 0, 0}},
      {{30, 128, 200}, {200, 149, 99}},  {{45, 1, 255}, {255, 255, 254}},
      {{45, 255, 1}, {1, 1, 0}},         {{270, 64, 0}, {0, 0, 0}},
  };
  for (const auto& row : rows) EXPECT_EQ(Rgb(row.hsv), row.rgb) << "HsvToRgb" << row.hsv;
  // Saturation 0 is a grey of the value whatever the hue, in range or not.
  for (int32_t hue : {0, 77, 359, 360, -1, 361, kMin, kMax}) {
    EXPECT_EQ(Rgb({hue, 0, 77}), (Triple{77, 77, 77})) << "hue " << hue;
  }
}

TEST(HsvModel, SegmentBordersPickTheLargestAndSmallestChannel) {
  // hue chosen so that h is the segment's first or last step, at full saturation and value
  const struct {
    int32_t hue, h;
    Triple rgb;
  } rows[] = {
      {61, 43, {255, 255, 0}},    // h 43: red still largest
      {62, 44, {249, 255, 0}},    // h 44: green largest
      {120, 85, {0, 255, 0}},     // h 85: red smallest, blue equal to it
      {239, 169, {0, 7, 255}},    // h 169: the falling ramp's last step
      {240, 170, {0, 0, 255}},    // h 170: blue largest, red equal to green
      {301, 213, {255, 0, 255}},  // h 213
      {302, 214, {255, 0, 249}},  // h 214: the last segment
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.hue * 255 / 359, row.h) << "hue " << row.hue;
    EXPECT_EQ(Rgb({row.hue, 255, 255}), row.rgb) << "hue " << row.hue;
  }
}

TEST(HsvModel, HsvToRgbKeepsValueLargestAndSpreadRoundedUpOverTheWholeRange) {
  for (int32_t hue = 0; hue <= 360; ++hue) {
    for (int32_t s = 0; s <= 255; s += 3) {
      for (int32_t v = 0; v <= 255; v += 5) {
        Triple rgb = Rgb({hue, s, v});
        int32_t largest = std::max({rgb.a, rgb.b, rgb.c});
        int32_t smallest = std::min({rgb.a, rgb.b, rgb.c});
        ASSERT_EQ(largest, v) << "hsv " << Triple{hue, s, v} << " gave " << rgb;
        ASSERT_EQ(smallest, v - (s * v + 254) / 255) << "hsv " << Triple{hue, s, v} << " gave " << rgb;
      }
    }
  }
}

TEST(HsvModel, Hue359And360ConvertLikeHue0) {
  for (int32_t s = 1; s <= 255; s += 2) {
    for (int32_t v = 0; v <= 255; v += 3) {
      Triple zero = Rgb({0, s, v});
      ASSERT_EQ(Rgb({359, s, v}), zero) << "saturation " << s << " value " << v;
      ASSERT_EQ(Rgb({360, s, v}), zero) << "saturation " << s << " value " << v;
    }
  }
}

TEST(HsvModel, RgbToHsvStaysInRangeWithValueTheLargestChannel) {
  for (int32_t r = 0; r <= 255; r += 3) {
    for (int32_t g = 0; g <= 255; g += 3) {
      for (int32_t b = 0; b <= 255; b += 3) {
        Triple hsv = Hsv({r, g, b});
        int32_t largest = std::max({r, g, b}), smallest = std::min({r, g, b});
        ASSERT_TRUE(hsv.a >= 0 && hsv.a <= 359) << Triple{r, g, b} << " gave " << hsv;
        ASSERT_EQ(hsv.c, largest) << Triple{r, g, b};
        ASSERT_EQ(hsv.b, largest == 0 ? 0 : (largest - smallest) * 255 / largest) << Triple{r, g, b};
        if (largest == smallest) ASSERT_EQ(hsv.a, 0) << Triple{r, g, b};
      }
    }
  }
}

TEST(HsvModel, NegativeQuotientsRoundTowardZero) {
  // (0 - 100) x 42 / 255 is -16.47: toward zero -16 gives h 239, rounding down would give 238.
  EXPECT_EQ(Hsv({255, 0, 100}), (Triple{336, 255, 255}));
  EXPECT_EQ(Hsv({100, 200, 30}), (Triple{95, 216, 200}));   // h 68, not 67
  EXPECT_EQ(Hsv({30, 100, 200}), (Triple{215, 216, 200}));  // B > G > R: 170 + (-70 x 42 / 170)
}

TEST(HsvModel, InputsOutsideTheRangesReturnWithoutUndefinedBehaviour) {
  // Nothing to compare with: the sanitizers judge. Each call must return and write all three.
  const int32_t extremes[] = {kMin, kMin + 1, -256, -1, 0, 1, 256, 359, 360, kMax - 1, kMax};
  for (int32_t a : extremes) {
    for (int32_t b : extremes) {
      for (int32_t c : extremes) {
        Rgb({a, b, c});
        Hsv({a, b, c});
      }
    }
  }
  // A zero largest channel divides by zero in the saturation formula: defined as 0 here.
  EXPECT_EQ(Hsv({0, 0, -5}).b, 0);
  // Wrapping 32-bit arithmetic, as the fields' width implies: at value 2^31 - 1 the spread
  // (s x v + 254) / 255 wraps to -8421503, and the smallest channel wraps past the top.
  const int32_t m = kMin + 8421502;
  EXPECT_EQ(Rgb({0, 1, kMax}), (Triple{kMax, m, m}));
}
