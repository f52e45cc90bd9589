// Shared by the line output tests: lines to pack and draw, the dither worked by hand from its
// tables (apart from the code's own), and PixelLayout for GoogleTest.
#pragma once
#include <cstdint>
#include <ostream>
#include <vector>

#include "line_output/pixel_layout.h"

using Line = std::vector<uint8_t>;

// Every pixel different, dropping bits that select many dither levels.
inline Line Ramp(int32_t count) {
  Line line;
  for (int32_t i = 0; i < count; ++i) {
    line.insert(line.end(), {static_cast<uint8_t>(i * 7 + 1), static_cast<uint8_t>(i * 13 + 2),
                             static_cast<uint8_t>(250 - i * 5)});
  }
  return line;
}

// The dither's pattern rows 0 to 3 for each level that a channel's dropped bits select; rows 4
// to 7 repeat them. Bit k stands for column k mod 8.
struct DitherLevelRows {
  int32_t level;
  uint8_t rows[4];
};
constexpr DitherLevelRows kDitherLevelRows[] = {
    {0, {0x00, 0x00, 0x00, 0x00}},  {2, {0x88, 0x00, 0x22, 0x00}},  {4, {0xAA, 0x00, 0xAA, 0x00}},
    {5, {0xAA, 0x44, 0xAA, 0x00}},  {6, {0xAA, 0x44, 0xAA, 0x11}},  {8, {0xAA, 0x55, 0xAA, 0x55}},
    {9, {0xAA, 0x55, 0xAA, 0xDD}},  {10, {0xAA, 0x77, 0xAA, 0xDD}}, {12, {0xAA, 0xFF, 0xAA, 0xFF}},
    {15, {0xFF, 0xFF, 0xFF, 0xFF}},
};

inline bool PatternRaises(int32_t level, int32_t x, int32_t y) {
  for (const DitherLevelRows& l : kDitherLevelRows) {
    if (l.level == level) return (l.rows[y & 3] >> (x & 7) & 1) != 0;
  }
  return false;
}

// A channel of a pixel at destination (x, y) cut to `bits` (5, or 6 for a 5-6-5 green): raised
// by one level where its dropped bits' pattern says so, unless that would pass 254.
inline uint32_t DitheredLevel(uint8_t value, int32_t bits, int32_t x, int32_t y) {
  static constexpr int32_t kLevel5[8] = {0, 2, 4, 6, 8, 10, 12, 15};
  static constexpr int32_t kLevel6[4] = {0, 5, 9, 15};
  const int32_t dropped = 8 - bits;
  const int32_t level = bits == 5 ? kLevel5[value & 7] : kLevel6[value & 3];
  const int32_t step = 1 << dropped;
  const bool raised = PatternRaises(level, x, y) && value + step <= 254;
  return static_cast<uint32_t>(value + (raised ? step : 0)) >> dropped;
}

// The word of a pixel at depth 15 (5-5-5) or 16 (5-6-5).
inline uint16_t DitheredWord(int32_t depthMode, uint8_t red, uint8_t green, uint8_t blue, int32_t x,
                             int32_t y) {
  const int32_t greenBits = depthMode == 16 ? 6 : 5;
  return static_cast<uint16_t>(DitheredLevel(red, 5, x, y) << (5 + greenBits) |
                               DitheredLevel(green, greenBits, x, y) << 5 | DitheredLevel(blue, 5, x, y));
}

// Beside PixelLayout, in the global namespace, for GoogleTest to find.
inline bool operator==(const PixelLayout& a, const PixelLayout& b) {
  return a.depthMode == b.depthMode && a.redIndex == b.redIndex && a.greenIndex == b.greenIndex &&
         a.blueIndex == b.blueIndex;
}

inline std::ostream& operator<<(std::ostream& out, const PixelLayout& l) {
  return out << "{" << l.depthMode << ", " << l.redIndex << ", " << l.greenIndex << ", " << l.blueIndex << "}";
}
