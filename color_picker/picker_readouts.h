// The picker's six read-out texts, in the order they are set: red, green, blue as percentages,
// hue in degrees, saturation and value as percentages, each "X:%3d".
#pragma once
#include <array>
#include <cstdint>

#include "color_picker/picker_color.h"

struct Readout {
  int32_t controlId;
  char text[256];
};

std::array<Readout, 6> PickerReadouts(const PickerColor& color);
