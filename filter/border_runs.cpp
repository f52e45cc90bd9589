#include "filter/border_runs.h"

#include <algorithm>
#include <limits>

namespace {

constexpr int32_t kEveryRun = -1;

bool FitsInt32(int64_t value) {
  return value >= std::numeric_limits<int32_t>::min() &&
         value <= std::numeric_limits<int32_t>::max();
}

struct Span {
  int64_t begin;  // first index
  int64_t end;    // one past the last
};

// Where the loop `for (i = 0; i < count; ++i)` over `base + i` (or its mirror) stays in
// [0, size): both a side and its mirror are inside for the same i, as the frame is symmetric.
Span IndicesInside(int64_t count, int64_t base, int64_t size) {
  return Span{std::max<int64_t>(0, -base), std::min<int64_t>(count, size - base)};
}

void Call(SpanWriter writer, int64_t row, int64_t first, int64_t last, const uint8_t* pixels) {
  // A coordinate beyond 32 bits lies outside every image; the 32-bit original would wrap.
  if (!FitsInt32(row) || !FitsInt32(first) || !FitsInt32(last)) return;
  writer(static_cast<int32_t>(row), static_cast<int32_t>(first), static_cast<int32_t>(last),
         pixels, kEveryRun);
}

void ColourPixel(uint8_t pixel[3], const BorderSettings& s) {
  pixel[0] = static_cast<uint8_t>(s.blue);
  pixel[1] = static_cast<uint8_t>(s.green);
  pixel[2] = static_cast<uint8_t>(s.red);
}

}  // namespace

bool RowBufferBytes(int32_t width, int32_t insetX, size_t* bytes) {
  int64_t pixels = std::max<int64_t>(width, int64_t{width} - 2 * int64_t{insetX});
  int64_t total = 3 * pixels + 100;
  if (total < 0 || total > std::numeric_limits<int32_t>::max()) return false;
  *bytes = static_cast<size_t>(total);
  return true;
}

void FillRowBuffer(uint8_t* rowBuffer, int32_t width, const BorderSettings& settings) {
  for (int32_t i = 0; i < width; ++i) ColourPixel(rowBuffer + 3 * static_cast<size_t>(i), settings);
}

void WriteBorderRuns(const BorderSettings& s, int32_t width, int32_t height,
                     const uint8_t* rowBuffer, SpanWriter writer) {
  const int64_t W = width, H = height, X = s.insetX, Y = s.insetY, T = s.thickness;
  const bool prune = !SettingsWithinDialogRanges(s);
  uint8_t pixel[3];

  Span sides = prune ? IndicesInside(T, Y, H) : Span{0, T};
  bool runTouchesImage = X <= W - X - 1 && X < W && W - X - 1 >= 0;
  if (prune && !runTouchesImage) sides.end = sides.begin;
  for (int64_t i = sides.begin; i < sides.end; ++i) {
    Call(writer, Y + i, X, W - X - 1, rowBuffer);
    Call(writer, H - Y - 1 - i, X, W - X - 1, rowBuffer);
  }

  Span rows = prune ? Span{std::max<int64_t>(Y, 0), std::min<int64_t>(H - Y, H)} : Span{Y, H - Y};
  Span columns = prune ? IndicesInside(T, X, W) : Span{0, T};
  for (int64_t r = rows.begin; r < rows.end; ++r) {
    for (int64_t j = columns.begin; j < columns.end; ++j) {
      ColourPixel(pixel, s);
      Call(writer, r, X + j, X + j, pixel);
      ColourPixel(pixel, s);
      Call(writer, r, W - X - 1 - j, W - X - 1 - j, pixel);
    }
  }
}
