// The painter's row buffer comes from moveable global memory, as the host's own filters do.
#include "filter/filter.h"

int PaintBorder(const FilterImage* image, SpanWriter const* writer) {
  if (image == nullptr || writer == nullptr || *writer == nullptr) return 0;
  const int32_t width = image->width;
  const int32_t height = image->height;
  size_t bytes = 0;
  if (!RowBufferBytes(width, &bytes)) return 0;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  auto* rowBuffer = static_cast<uint8_t*>(GlobalLock(block));
  if (rowBuffer == nullptr) {
    if (block != nullptr) GlobalFree(block);
    return 0;
  }
  FillRowBuffer(rowBuffer, width, borderSettings);
  WriteBorderRuns(borderSettings, width, height, rowBuffer, *writer);
  GlobalUnlock(GlobalHandle(rowBuffer));
  GlobalFree(GlobalHandle(rowBuffer));
  return 1;
}
