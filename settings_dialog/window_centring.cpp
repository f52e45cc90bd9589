#include "settings_dialog/window_centring.h"

#include "common/int32_math.h"

namespace {

// A rectangle wider than 32 bits cannot come from a real window; saturating its size keeps the
// arithmetic defined and the origin within 32 bits.
int32_t Extent(int32_t first, int32_t last) { return Saturate32(int64_t{last} - first); }

// C++ division truncates toward zero, as the placement wants; |result| < 2^31 always.
int32_t CentredStart(int32_t screenExtent, int32_t windowExtent) {
  return static_cast<int32_t>((int64_t{screenExtent} - windowExtent) / 2);
}

}  // namespace

WindowPlacement CentredOnScreen(const OuterRect& rect, int32_t screenWidth, int32_t screenHeight) {
  int32_t width = Extent(rect.left, rect.right);
  int32_t height = Extent(rect.top, rect.bottom);
  return WindowPlacement{CentredStart(screenWidth, width), CentredStart(screenHeight, height),
                         width, height};
}
