// The picker's current colour, held as both channels and hue/saturation/value. It outlives
// every opening of the picker, so that the next opening starts where the last one ended.
#pragma once
#include <cstdint>

struct PickerColor {
  int32_t red;         // 0..255
  int32_t green;       // 0..255
  int32_t blue;        // 0..255
  int32_t hue;         // degrees 0..360
  int32_t saturation;  // 0..255
  int32_t value;       // 0..255, the largest channel
};

// The process-wide record, zero (black) at load.
extern PickerColor pickerColor;

// Channels are numbered as the bars are: 0 red, 1 green, 2 blue.
constexpr int32_t kRedChannel = 0;
constexpr int32_t kGreenChannel = 1;
constexpr int32_t kBlueChannel = 2;

// The channel's level; 0 for a channel number outside 0..2.
int32_t ChannelLevel(const PickerColor& color, int32_t channel);
