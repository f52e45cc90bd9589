// The centring arithmetic, with the quotient truncated toward zero.
#include <gtest/gtest.h>

#include <limits>

#include "settings_dialog/window_centring.h"

namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

}  // namespace

// Beside the type, where EXPECT_EQ finds it.
static bool operator==(const WindowPlacement& a, const WindowPlacement& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(CentredOnScreen, PlacesTheOuterRectangle) {
  // name, outer rectangle, screen width and height, placement
  struct Case {
    const char* name;
    OuterRect rect;
    int32_t screenWidth, screenHeight;
    WindowPlacement expected;
  } cases[] = {
      {"odd difference loses its half pixel", {0, 0, 301, 200}, 1024, 768, {361, 284, 301, 200}},
      {"only the size counts, not where it was", {-50, 700, 251, 900}, 1024, 768,
       {361, 284, 301, 200}},
      {"wider than the screen rounds toward zero", {0, 0, 1029, 768}, 1024, 768, {-2, 0, 1029, 768}},
      {"one pixel too wide stays at 0", {0, 0, 1025, 769}, 1024, 768, {0, 0, 1025, 769}},
      {"two pixels too wide", {0, 0, 1026, 770}, 1024, 768, {-1, -1, 1026, 770}},
      {"as large as the screen", {10, 10, 1034, 778}, 1024, 768, {0, 0, 1024, 768}},
      {"an empty window", {5, 5, 5, 5}, 1024, 768, {512, 384, 0, 0}},
      {"right before left", {10, 0, 0, 0}, 1024, 768, {517, 384, -10, 0}},
      {"a size beyond 32 bits saturates", {kMin, kMin, kMax, kMax}, 1024, 768,
       {-1073741311, -1073741439, kMax, kMax}},
      {"extreme screen and size", {0, 0, kMax, 0}, kMin, kMax, {-2147483647, 1073741823, kMax, 0}},
  };
  for (const Case& c : cases) {
    WindowPlacement p = CentredOnScreen(c.rect, c.screenWidth, c.screenHeight);
    EXPECT_EQ(p, c.expected) << c.name << ": gave " << p.x << ", " << p.y << ", " << p.width
                             << " x " << p.height;
  }
}
