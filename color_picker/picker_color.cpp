/*
 * Defines the colour record that the drags change, and reads its channels by number.
 */
#include "color_picker/picker_color.h"

PickerColor pickerColor;

int32_t ChannelLevel(const PickerColor& color, int32_t channel) {
  switch (channel) {
    case kRedChannel: return color.red;
    case kGreenChannel: return color.green;
    case kBlueChannel: return color.blue;
    default: return 0;
  }
}
