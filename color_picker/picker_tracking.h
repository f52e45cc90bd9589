// What a drag sample picks, in the pressed control's client pixels, and how a pick lands in the
// record. The Win32 drag loops poll the mouse, run the change test against the record, and
// toggle the markers around Pick*; everything they compute is here.
#pragma once
#include <cstdint>

#include "color_picker/picker_color.h"

// h - 1 or w - 1, the divisor of every bar formula. A bar under two pixels long would divide
// by zero or less; it counts as two pixels long, so its first row or column keeps its meaning.
int64_t BarSpan(int32_t size);

// The value bar of client height `height`: 255 at and above the top row, 0 at and below the
// bottom row; x plays no part.
int32_t ValueBarValue(int32_t y, int32_t height);

// A channel bar of client width `width`: 0 at and left of the first column, 255 at and right
// of the last; y plays no part. Also the bar image's level in column x.
int32_t ChannelBarLevel(int32_t x, int32_t width);

struct WheelPick {
  int32_t hue;         // 1..360: 180 to the right of the centre, 270 below, 90 above, 360 left
  int32_t saturation;  // 0..255: 255 at the radius and beyond
};

// The wheel of client height `height`: centre and radius h / 2, from the height alone.
// A wheel under two rows high has radius 0: its centre gives saturation 0, all else 255.
WheelPick WheelPickAt(int32_t x, int32_t y, int32_t height);

// Each stores what was picked and converts it into the record's other half.
void PickValue(PickerColor* color, int32_t value);
void PickChannel(PickerColor* color, int32_t channel, int32_t level);
// A value of 0 becomes 255, so that a first pick on the wheel is not black.
void PickOnWheel(PickerColor* color, WheelPick pick);
