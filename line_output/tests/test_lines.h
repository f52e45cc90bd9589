// Shared by the line output tests: lines to pack and draw, and PixelLayout for GoogleTest.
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

// Beside PixelLayout, in the global namespace, for GoogleTest to find.
inline bool operator==(const PixelLayout& a, const PixelLayout& b) {
  return a.depthMode == b.depthMode && a.redIndex == b.redIndex && a.greenIndex == b.greenIndex &&
         a.blueIndex == b.blueIndex;
}

inline std::ostream& operator<<(std::ostream& out, const PixelLayout& l) {
  return out << "{" << l.depthMode << ", " << l.redIndex << ", " << l.greenIndex << ", " << l.blueIndex << "}";
}
