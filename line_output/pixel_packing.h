// Packing of one BgrLine (blue, green, red a pixel) into a row of the line surface, in the
// screen's format: dithered 5-5-5 or 5-6-5 words, or bytes at the probed positions.
// Each writes pixels 0..count-1 of `row` and nothing else; `row` is the caller's.
#pragma once
#include <cstdint>

#include "line_output/pixel_layout.h"

// `firstColumn` and `y` are where pixel 0 lands on the destination: the dither pattern follows
// the destination, so a line packs the same wherever it is cut.
void PackLine15(uint8_t* row, const uint8_t* line, int32_t count, int32_t firstColumn, int32_t y);
void PackLine16(uint8_t* row, const uint8_t* line, int32_t count, int32_t firstColumn, int32_t y);

// Red, then green, then blue at their indices within each 3- or 4-byte pixel; a byte that no
// index names (the fourth at depth 32) keeps what the row held.
void PackLine24(uint8_t* row, const uint8_t* line, int32_t count, const PixelLayout& layout);
void PackLine32(uint8_t* row, const uint8_t* line, int32_t count, const PixelLayout& layout);

// PackLine32 over a row whose fourth bytes are all zero (FourthBytesZero): the same result, each
// fourth byte stored as the zero it holds, so that the row need not be read.
void PackLine32OverZeros(uint8_t* row, const uint8_t* line, int32_t count, const PixelLayout& layout);

// Whether the fourth byte of each of the first `count` 4-byte pixels of `row` is zero.
bool FourthBytesZero(const uint8_t* row, int32_t count);
