// One BgrLine to a window: packed into row 0 of the line surface, then one BitBlt a piece.
#include <algorithm>
#include <cstddef>

#include "line_output/line_surface.h"
#include "line_output/pixel_packing.h"

namespace {

using LineWriter = BOOL (*)(HDC dc, int32_t y, int32_t first, int32_t last, const uint8_t* line);

LineWriter WriterFor(int32_t depthMode) {
  switch (depthMode) {
    case 15: return PutLine15;
    case 16: return PutLine16;
    case 24: return PutLine24;
    case 32: return PutLine32;
    default: return nullptr;
  }
}

BOOL CopyRowZero(HDC dc, int32_t y, int32_t first, int32_t count) {
  return BitBlt(dc, first, y, count, 1, lineSurface.memoryDc, 0, 0, SRCCOPY);
}

}  // namespace

// In the writers last - first + 1 is 1..kLineSurfaceWidth: PutScanLine cuts the line so.
BOOL PutLine15(HDC dc, int32_t y, int32_t first, int32_t last, const uint8_t* line) {
  PackLine15(lineSurface.pixelBits, line, last - first + 1, first, y);
  return CopyRowZero(dc, y, first, last - first + 1);
}

BOOL PutLine16(HDC dc, int32_t y, int32_t first, int32_t last, const uint8_t* line) {
  PackLine16(lineSurface.pixelBits, line, last - first + 1, first, y);
  return CopyRowZero(dc, y, first, last - first + 1);
}

BOOL PutLine24(HDC dc, int32_t y, int32_t first, int32_t last, const uint8_t* line) {
  PackLine24(lineSurface.pixelBits, line, last - first + 1, pixelLayout);
  return CopyRowZero(dc, y, first, last - first + 1);
}

BOOL PutLine32(HDC dc, int32_t y, int32_t first, int32_t last, const uint8_t* line) {
  // Over fourth bytes known to be zero the row need not be read back.
  (lineSurface.fourthBytesZero ? PackLine32OverZeros : PackLine32)(
      lineSurface.pixelBits, line, last - first + 1, pixelLayout);
  return CopyRowZero(dc, y, first, last - first + 1);
}

void PutScanLine(HDC dc, int32_t y, int32_t first, int32_t last, const uint8_t* line) {
  if (last < first || last < 0) return;
  const LineWriter writer = WriterFor(pixelLayout.depthMode);
  // A surface whose DIB section could not be made has no memory to pack into.
  if (writer == nullptr || lineSurface.pixelBits == nullptr) return;
  // Row 0 holds kLineSurfaceWidth pixels; the dither follows the destination column, so a
  // longer line drawn in pieces looks as if drawn whole.
  for (int64_t start = first; start <= last; start += kLineSurfaceWidth) {
    const int64_t end = std::min<int64_t>(last, start + kLineSurfaceWidth - 1);
    // The previous piece's BitBlt may still be batched: it must read row 0 before we overwrite it.
    GdiFlush();
    writer(dc, y, static_cast<int32_t>(start), static_cast<int32_t>(end),
           line + 3 * static_cast<size_t>(start - first));
  }
}
