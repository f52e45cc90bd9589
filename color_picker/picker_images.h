// The picker's four images, one BgrLine (3 bytes a pixel: blue, green, red) at a time, for the
// Win32 painter to hand to PutScanLine row by row. None depends on the current colour.
// Each writes pixels 0..width-1 of `line` (3 x width bytes) and nothing else.
#pragma once
#include <cstdint>

// Row y of the wheel of client size width x height: a disc of radius h / 2 centred at
// (h / 2, h / 2) in hue and saturation at full value, grey 180 outside it.
void FillWheelLine(uint8_t* line, int32_t width, int32_t height, int32_t y);

// Row y of the value bar: a grey from 255 in the top row to 0 in the bottom row.
void FillValueBarLine(uint8_t* line, int32_t width, int32_t height, int32_t y);

// Every row of a channel bar (0 red, 1 green, 2 blue): the pure channel from 0 in column 0 to
// 255 in the last column. Black for a channel number outside 0..2.
void FillChannelBarLine(uint8_t* line, int32_t width, int32_t channel);

// Columns first..first+count-1 of that line into pixels 0..count-1 of `line`, for a bar wider
// than the painter's fixed buffer, which is drawn in pieces.
void FillChannelBarColumns(uint8_t* line, int32_t first, int32_t count, int32_t width, int32_t channel);
