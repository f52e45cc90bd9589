// The IJG scaling rule read backwards: quality q scales the standard table by 5000/q below 50
// and by 200 - 2q from 50 on, in percent.
#include "host/formats/tiff/tiff_quality.h"

#include "host/formats/jpeg_markers.h"

namespace {

// The standard's luminance table in zigzag order, as DQT segments hold it.
const int kLuminance[64] = {16, 11, 12, 14, 12, 10, 16, 14, 13, 14, 18, 17, 16, 19, 24, 40,
                            26, 24, 22, 22, 24, 49, 35, 37, 29, 40, 58, 51, 61, 60, 57, 51,
                            56, 55, 64, 72, 92, 78, 64, 68, 87, 69, 55, 56, 80, 109, 81, 87,
                            95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};

int QualityOfTable(const int* table) {
  double percent = 0;
  for (int i = 0; i < 64; ++i) percent += 100.0 * table[i] / kLuminance[i];
  percent /= 64;
  const double quality = percent <= 100 ? (200 - percent) / 2 : 5000 / percent;
  const int rounded = static_cast<int>(quality + 0.5);
  return rounded < 1 ? 1 : rounded > 100 ? 100 : rounded;
}

}  // namespace

int EstimateJpegQuality(const uint8_t* stream, size_t size) {
  for (size_t at = 0; at + 4 <= size;) {
    if (stream[at] != 0xFF) {
      ++at;
      continue;
    }
    const uint8_t marker = stream[at + 1];
    if (marker == kJpegSoi || marker == 0xFF || (marker >= kJpegRst0 && marker <= kJpegRst7) || marker == kJpegTem) {
      at += marker == 0xFF ? 1 : 2;
      continue;
    }
    const size_t length = size_t{stream[at + 2]} << 8 | stream[at + 3];
    if (length < 2 || length > size - at - 2) return 0;
    if (marker == kJpegDqt) {
      // One or more tables: precision and id, then 64 entries of 8 or 16 bits.
      for (size_t t = at + 4; t < at + 2 + length;) {
        const bool wide = stream[t] >> 4 != 0;
        const size_t entries = wide ? 128 : 64;
        if (entries > at + 2 + length - t - 1) return 0;
        if ((stream[t] & 0x0F) == 0) {
          int table[64];
          for (int i = 0; i < 64; ++i) {
            table[i] = wide ? (stream[t + 1 + 2 * i] << 8 | stream[t + 2 + 2 * i]) : stream[t + 1 + i];
          }
          return QualityOfTable(table);
        }
        t += 1 + entries;
      }
    }
    if (marker == kJpegSos || marker == kJpegEoi) return 0;
    at += 2 + length;
  }
  return 0;
}
