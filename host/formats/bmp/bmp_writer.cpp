/*
 * Sends a BMP to the sink front to back: one block of headers, then the rows, then any profile.
 * Sizes and offsets are worked out before the first byte goes out, so nothing has to be patched
 * later and an oversized picture is refused with nothing written. The row source fills one reused
 * buffer, a row at a time. A refusal by the sink stops the writing, and bytes already sent stay
 * sent.
 */
#include "host/formats/bmp/bmp_writer.h"

#include <cmath>

#include "host/metadata/byte_order.h"

namespace {

// 96 dpi gives 96 / 0.0254 = 3779.5, stored as 3780; zero, negative or NaN gives 0.
uint32_t PerMetre(double dpi) { return dpi > 0 ? static_cast<uint32_t>(std::lround(dpi / 0.0254)) : 0; }

}  // namespace

bool WriteBmp(const BmpLayout& layout, BmpRowSource rows, void* rowContext, ByteSink sink, void* sinkContext) {
  if (layout.width == 0 || layout.height == 0 || layout.width > 0x7FFFFFFF || layout.height > 0x7FFFFFFF) {
    return false;
  }
  const uint64_t pixelBytes = layout.alpha ? 4 : 3;
  // Five 24-bit pixels take 15 bytes, padded to 16. The 64-bit product keeps wide rows from
  // wrapping.
  const uint64_t stride = (uint64_t{layout.width} * pixelBytes + 3) / 4 * 4;  // rows end on 4 bytes
  // A version 5 header says what the fourth byte is and carries the profile; plain files keep
  // the version 3 header that every reader knows.
  const bool version5 = layout.alpha || !layout.profile.empty();
  const uint32_t headerSize = version5 ? 124 : 40;
  const uint64_t pixelsAt = 14 + uint64_t{headerSize};
  const uint64_t profileAt = pixelsAt + stride * layout.height;
  const uint64_t fileSize = profileAt + layout.profile.size();
  // The header's size and offset fields hold 32 bits; past this check the casts below lose
  // nothing.
  if (fileSize > 0xFFFFFFFFu) return false;

  std::vector<uint8_t> head;
  head.push_back('B');
  head.push_back('M');
  AppendOrdered(&head, 4, static_cast<uint32_t>(fileSize), kLittleEndian);
  AppendOrdered(&head, 4, 0, kLittleEndian);
  AppendOrdered(&head, 4, static_cast<uint32_t>(pixelsAt), kLittleEndian);
  AppendOrdered(&head, 4, headerSize, kLittleEndian);
  AppendOrdered(&head, 4, layout.width, kLittleEndian);
  AppendOrdered(&head, 4, layout.height, kLittleEndian);  // positive: the bottom row first
  AppendOrdered(&head, 2, 1, kLittleEndian);
  AppendOrdered(&head, 2, layout.alpha ? 32 : 24, kLittleEndian);
  AppendOrdered(&head, 4, layout.alpha ? 3 : 0, kLittleEndian);  // BI_BITFIELDS, BI_RGB
  AppendOrdered(&head, 4, static_cast<uint32_t>(stride * layout.height), kLittleEndian);
  AppendOrdered(&head, 4, PerMetre(layout.dpiX), kLittleEndian);
  AppendOrdered(&head, 4, PerMetre(layout.dpiY), kLittleEndian);
  AppendOrdered(&head, 4, 0, kLittleEndian);
  AppendOrdered(&head, 4, 0, kLittleEndian);
  // These fields bring the header to its stated size: 40 + 16 + 4 + 48 + 16 = 124.
  if (version5) {
    const bool masks = layout.alpha;
    for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) AppendOrdered(&head, 4, masks ? mask : 0, kLittleEndian);
    AppendOrdered(&head, 4, layout.profile.empty() ? 0x73524742u : 0x4D424544u, kLittleEndian);  // 'sRGB', 'MBED'
    for (int i = 0; i < 12; ++i) AppendOrdered(&head, 4, 0, kLittleEndian);  // endpoints and gamma, for calibrated RGB only
    AppendOrdered(&head, 4, 4, kLittleEndian);  // LCS_GM_IMAGES
    // Counted from the info header, hence less 14, as ReadBmpColourSpace expects.
    AppendOrdered(&head, 4, layout.profile.empty() ? 0 : static_cast<uint32_t>(profileAt - 14), kLittleEndian);
    AppendOrdered(&head, 4, static_cast<uint32_t>(layout.profile.size()), kLittleEndian);
    AppendOrdered(&head, 4, 0, kLittleEndian);
  }
  if (!sink(sinkContext, head.data(), head.size())) return false;

  // Zeroed once: the source writes only pixels, so the padding stays zero.
  std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
  for (uint32_t y = layout.height; y-- > 0;) {
    rows(rowContext, y, row.data());
    if (!sink(sinkContext, row.data(), row.size())) return false;
  }
  return layout.profile.empty() || sink(sinkContext, layout.profile.data(), layout.profile.size());
}
