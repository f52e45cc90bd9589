// Where the picker's markers go, in the client pixels of their controls. The Win32 side draws
// each line with InvertDottedLine, so drawing the same lines again takes the markers away.
#pragma once
#include <cstdint>

// From (x1, y1) to (x2, y2), the end point excluded, as LineTo draws.
struct DottedLine {
  int32_t x1, y1, x2, y2;
};

// A vertical line over the whole client height at column (w - 1) x level / 255.
DottedLine ChannelMarkerLine(int32_t level, int32_t width, int32_t height);

// A horizontal line over the whole client width at row h - value x h / 255: value 0 gives
// row h, just below the bar.
DottedLine ValueMarkerLine(int32_t value, int32_t width, int32_t height);

// Two 16-pixel arms crossing at the wheel's point for hue and saturation, on a wheel of
// client height `height`: saturation 0 at the centre, 255 on the rim.
struct Crosshair {
  DottedLine horizontal;
  DottedLine vertical;
};
Crosshair WheelCrosshair(int32_t hue, int32_t saturation, int32_t height);
