// Where a dialog goes to sit in the middle of the primary screen. Portable arithmetic; the
// Win32 side reads the rectangle and the screen size and makes the move.
#pragma once
#include <cstdint>

struct OuterRect {
  int32_t left, top, right, bottom;
};

struct WindowPlacement {
  int32_t x, y, width, height;
};

// The window keeps its size and goes to ((screen - size) / 2) on each axis, the quotient
// truncated toward zero: a window 5 pixels wider than the screen goes to -2, not -3.
WindowPlacement CentredOnScreen(const OuterRect& rect, int32_t screenWidth, int32_t screenHeight);
