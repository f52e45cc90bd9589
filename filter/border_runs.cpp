#include "filter/border_runs.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr int32_t kEveryRun = -1;
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// How far in from an image edge the dialog's settings reach: an inset of 256 and 32 rows or
// columns of line, so the innermost is W - 256 - 1 - 31.
constexpr int64_t kDialogReach = 256 + 32;

bool FitsInt32(int64_t value) { return value >= kInt32Min && value <= kInt32Max; }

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
  // A coordinate beyond 32 bits lies outside every image; 32-bit arithmetic would wrap here.
  if (!FitsInt32(row) || !FitsInt32(first) || !FitsInt32(last)) return;
  writer(static_cast<int32_t>(row), static_cast<int32_t>(first), static_cast<int32_t>(last),
         pixels, kEveryRun);
}

void ColourPixel(uint8_t pixel[3], const BorderSettings& s) {
  pixel[0] = static_cast<uint8_t>(s.blue);
  pixel[1] = static_cast<uint8_t>(s.green);
  pixel[2] = static_cast<uint8_t>(s.red);
}

// Settings from the dialog on an image whose every coordinate of the frame fits 32 bits.
bool LoopsFitInt32(const BorderSettings& s, int32_t width, int32_t height) {
  return SettingsWithinDialogRanges(s) && width >= kInt32Min + kDialogReach &&
         height >= kInt32Min + kDialogReach;
}

// The loops as they stand, in 32 bits. The single pixel is rewritten before every call, since
// the host's writer may have changed it; as one 4-byte store.
void WriteRunsInt32(const BorderSettings& s, int32_t W, int32_t H, const uint8_t* rowBuffer,
                    SpanWriter writer) {
  const int32_t X = s.insetX, Y = s.insetY, T = s.thickness;
  for (int32_t i = 0; i < T; ++i) {
    writer(Y + i, X, W - X - 1, rowBuffer, kEveryRun);
    writer(H - Y - 1 - i, X, W - X - 1, rowBuffer, kEveryRun);
  }
  uint8_t colour[4] = {};
  ColourPixel(colour, s);
  uint32_t packed;
  std::memcpy(&packed, colour, sizeof packed);
  alignas(uint32_t) uint8_t pixel[4];
  for (int32_t r = Y; r < H - Y; ++r) {
    for (int32_t j = 0; j < T; ++j) {
      std::memcpy(pixel, &packed, sizeof packed);
      writer(r, X + j, X + j, pixel, kEveryRun);
      std::memcpy(pixel, &packed, sizeof packed);
      writer(r, W - X - 1 - j, W - X - 1 - j, pixel, kEveryRun);
    }
  }
}

// The same loops in 64 bits. For damaged settings they are cut to the image: the rows and
// columns outside it are left out, and a horizontal run reaches no further than the image's
// edges, so that it never reads past the row buffer's coloured pixels.
void WriteRunsInt64(const BorderSettings& s, int32_t width, int32_t height,
                    const uint8_t* rowBuffer, SpanWriter writer) {
  const int64_t W = width, H = height, X = s.insetX, Y = s.insetY, T = s.thickness;
  const bool cut = !SettingsWithinDialogRanges(s);
  uint8_t pixel[3];

  Span sides = cut ? IndicesInside(T, Y, H) : Span{0, T};
  const int64_t first = cut ? std::max<int64_t>(X, 0) : X;
  const int64_t last = cut ? std::min(W - X - 1, W - 1) : W - X - 1;
  if (cut && first > last) sides.end = sides.begin;
  for (int64_t i = sides.begin; i < sides.end; ++i) {
    Call(writer, Y + i, first, last, rowBuffer);
    Call(writer, H - Y - 1 - i, first, last, rowBuffer);
  }

  Span rows = cut ? Span{std::max<int64_t>(Y, 0), std::min<int64_t>(H - Y, H)} : Span{Y, H - Y};
  Span columns = cut ? IndicesInside(T, X, W) : Span{0, T};
  for (int64_t r = rows.begin; r < rows.end; ++r) {
    for (int64_t j = columns.begin; j < columns.end; ++j) {
      ColourPixel(pixel, s);
      Call(writer, r, X + j, X + j, pixel);
      ColourPixel(pixel, s);
      Call(writer, r, W - X - 1 - j, W - X - 1 - j, pixel);
    }
  }
}

}  // namespace

bool RowBufferBytes(int32_t width, size_t* bytes) {
  int64_t total = 3 * int64_t{width} + 100;
  if (total < 0 || total > kInt32Max) return false;
  *bytes = static_cast<size_t>(total);
  return true;
}

void FillRowBuffer(uint8_t* rowBuffer, int32_t width, const BorderSettings& settings) {
  for (int32_t i = 0; i < width; ++i) ColourPixel(rowBuffer + 3 * static_cast<size_t>(i), settings);
}

void WriteBorderRuns(const BorderSettings& s, int32_t width, int32_t height,
                     const uint8_t* rowBuffer, SpanWriter writer) {
  if (LoopsFitInt32(s, width, height)) {
    WriteRunsInt32(s, width, height, rowBuffer, writer);
  } else {
    WriteRunsInt64(s, width, height, rowBuffer, writer);
  }
}
