// For the picker's Wine tests: where its controls are, whether it has finished painting, and
// PickerColor compared and printed for GoogleTest.
#pragma once
#include <windows.h>

#include <cstdint>
#include <ostream>

#include "color_picker/picker_color.h"

bool operator==(const PickerColor& a, const PickerColor& b);
std::ostream& operator<<(std::ostream& out, const PickerColor& c);

// The colour as each drag loop stores it: both halves in step.
PickerColor FromHsv(int32_t hue, int32_t saturation, int32_t value);
PickerColor FromRgb(int32_t red, int32_t green, int32_t blue);

struct ClientSize {
  int32_t width, height;
};
ClientSize SizeOf(HWND dialog, int id);

// Client points of a control, on the screen.
POINT InControl(HWND dialog, int id, int32_t x, int32_t y);
POINT MiddleOf(HWND dialog, int id);

// No update region left on the dialog or on any of its controls.
bool PickerPainted(HWND dialog);
