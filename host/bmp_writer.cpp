/*
 * Writes an uncompressed BMP through a sink: the headers in one piece, then the rows from the
 * bottom up, then the colour profile if there is one. Sizes and offsets are worked out before the
 * first byte goes out, so a file too large for the format is refused with nothing written. A sink
 * that returns false ends the writing at once.
 */
#include "host/bmp_writer.h"

#include <cmath>

namespace {

// Low byte first, as BMP stores its numbers: 0x1234 becomes 34 12.
void Put16(std::vector<uint8_t>* b, uint32_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>* b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// 96 dpi gives 96 / 0.0254 = 3779.5, rounded to 3780; 0 stands for an unknown resolution.
uint32_t PerMetre(double dpi) { return dpi > 0 ? static_cast<uint32_t>(std::lround(dpi / 0.0254)) : 0; }

}  // namespace

bool WriteBmp(const BmpLayout& layout, BmpRowSource rows, void* rowContext, ByteSink sink, void* sinkContext) {
  // The header's width and height are signed, and a negative height would mean top row first. The
  // limit also keeps stride times height within 64 bits.
  if (layout.width == 0 || layout.height == 0 || layout.width > 0x7FFFFFFF || layout.height > 0x7FFFFFFF) {
    return false;
  }
  const uint64_t pixelBytes = layout.alpha ? 4 : 3;
  // For example, 5 pixels of 3 bytes are 15 bytes, stored as 16.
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
  Put32(&head, static_cast<uint32_t>(fileSize));
  Put32(&head, 0);
  Put32(&head, static_cast<uint32_t>(pixelsAt));
  Put32(&head, headerSize);
  Put32(&head, layout.width);
  Put32(&head, layout.height);  // positive: the bottom row first
  Put16(&head, 1);
  Put16(&head, layout.alpha ? 32 : 24);
  Put32(&head, layout.alpha ? 3 : 0);  // BI_BITFIELDS, BI_RGB
  Put32(&head, static_cast<uint32_t>(stride * layout.height));
  Put32(&head, PerMetre(layout.dpiX));
  Put32(&head, PerMetre(layout.dpiY));
  Put32(&head, 0);
  Put32(&head, 0);
  if (version5) {
    const bool masks = layout.alpha;
    for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) Put32(&head, masks ? mask : 0);
    Put32(&head, layout.profile.empty() ? 0x73524742u : 0x4D424544u);  // 'sRGB', 'MBED'
    for (int i = 0; i < 12; ++i) Put32(&head, 0);  // endpoints and gamma, for calibrated RGB only
    Put32(&head, 4);  // LCS_GM_IMAGES
    // The profile's offset counts from the start of the info header, 14 bytes into the file.
    Put32(&head, layout.profile.empty() ? 0 : static_cast<uint32_t>(profileAt - 14));
    Put32(&head, static_cast<uint32_t>(layout.profile.size()));
    Put32(&head, 0);
  }
  if (!sink(sinkContext, head.data(), head.size())) return false;

  // One buffer serves each row; its padding bytes stay zero as long as the row source writes
  // pixels only.
  std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
  for (uint32_t y = layout.height; y-- > 0;) {
    rows(rowContext, y, row.data());
    if (!sink(sinkContext, row.data(), row.size())) return false;
  }
  return layout.profile.empty() || sink(sinkContext, layout.profile.data(), layout.profile.size());
}
