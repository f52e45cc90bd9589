// The vector bodies of the line packing, one set per instruction set. Each packs pixels from 0
// while whole vectors fit, reading and writing nothing past `count` pixels, and returns how many
// it packed; the plain loop packs the rest.
#pragma once
#include <cstdint>

// One line's ordered dither, as addends: a channel c at pixel i (counted from the line's first
// column) packs as min(c + addend[i mod 8], 255) >> 3 (green >> 2 when six bits), except that
// the value `limit` is never raised. This is the pattern rule in another form: the patterns
// are nested, so a channel is raised where its dropped bits reach the place's threshold.
struct LineDither {
  uint8_t five[8];   // red and blue, and green in 5-5-5
  uint8_t green[8];  // green: equal to `five` in 5-5-5, of the 6-bit patterns in 5-6-5
  uint8_t greenLimit;  // 247 for five bits, 251 for six
  bool sixBitGreen;  // 5-6-5: red at bit 11 and six bits of green
};

int32_t PackWordsSse2(uint8_t* row, const uint8_t* line, int32_t count, const LineDither& dither);
int32_t PackWordsAvx2(uint8_t* row, const uint8_t* line, int32_t count, const LineDither& dither);

// The usual 32-bit layout (blue, green, red from byte 0): each pixel's three bytes placed, the
// fourth byte read and written back with the value it holds.
int32_t PlaceQuadsSse2(uint8_t* row, const uint8_t* line, int32_t count);
int32_t PlaceQuadsAvx2(uint8_t* row, const uint8_t* line, int32_t count);
// The same over a row whose fourth bytes are all zero: they are stored as that zero, and the
// row is not read.
int32_t PlaceQuadsOverZerosSse2(uint8_t* row, const uint8_t* line, int32_t count);
int32_t PlaceQuadsOverZerosAvx2(uint8_t* row, const uint8_t* line, int32_t count);
