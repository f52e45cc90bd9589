#include "host/formats/bmp/bmp_writer.h"

#include <cmath>

#include "host/formats/bmp/little_endian.h"

namespace {

uint32_t PerMetre(double dpi) { return dpi > 0 ? static_cast<uint32_t>(std::lround(dpi / 0.0254)) : 0; }

}  // namespace

bool WriteBmp(const BmpLayout& layout, BmpRowSource rows, void* rowContext, ByteSink sink, void* sinkContext) {
  if (layout.width == 0 || layout.height == 0 || layout.width > 0x7FFFFFFF || layout.height > 0x7FFFFFFF) {
    return false;
  }
  const uint64_t pixelBytes = layout.alpha ? 4 : 3;
  const uint64_t stride = (uint64_t{layout.width} * pixelBytes + 3) / 4 * 4;  // rows end on 4 bytes
  // A version 5 header says what the fourth byte is and carries the profile; plain files keep
  // the version 3 header that every reader knows.
  const bool version5 = layout.alpha || !layout.profile.empty();
  const uint32_t headerSize = version5 ? 124 : 40;
  const uint64_t pixelsAt = 14 + uint64_t{headerSize};
  const uint64_t profileAt = pixelsAt + stride * layout.height;
  const uint64_t fileSize = profileAt + layout.profile.size();
  if (fileSize > 0xFFFFFFFFu) return false;

  std::vector<uint8_t> head;
  head.push_back('B');
  head.push_back('M');
  PutLittle32(&head, static_cast<uint32_t>(fileSize));
  PutLittle32(&head, 0);
  PutLittle32(&head, static_cast<uint32_t>(pixelsAt));
  PutLittle32(&head, headerSize);
  PutLittle32(&head, layout.width);
  PutLittle32(&head, layout.height);  // positive: the bottom row first
  PutLittle16(&head, 1);
  PutLittle16(&head, layout.alpha ? 32 : 24);
  PutLittle32(&head, layout.alpha ? 3 : 0);  // BI_BITFIELDS, BI_RGB
  PutLittle32(&head, static_cast<uint32_t>(stride * layout.height));
  PutLittle32(&head, PerMetre(layout.dpiX));
  PutLittle32(&head, PerMetre(layout.dpiY));
  PutLittle32(&head, 0);
  PutLittle32(&head, 0);
  if (version5) {
    const bool masks = layout.alpha;
    for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) PutLittle32(&head, masks ? mask : 0);
    PutLittle32(&head, layout.profile.empty() ? 0x73524742u : 0x4D424544u);  // 'sRGB', 'MBED'
    for (int i = 0; i < 12; ++i) PutLittle32(&head, 0);  // endpoints and gamma, for calibrated RGB only
    PutLittle32(&head, 4);  // LCS_GM_IMAGES
    PutLittle32(&head, layout.profile.empty() ? 0 : static_cast<uint32_t>(profileAt - 14));
    PutLittle32(&head, static_cast<uint32_t>(layout.profile.size()));
    PutLittle32(&head, 0);
  }
  if (!sink(sinkContext, head.data(), head.size())) return false;

  std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
  for (uint32_t y = layout.height; y-- > 0;) {
    rows(rowContext, y, row.data());
    if (!sink(sinkContext, row.data(), row.size())) return false;
  }
  return layout.profile.empty() || sink(sinkContext, layout.profile.data(), layout.profile.size());
}
