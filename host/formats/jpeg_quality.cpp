// The IJG scale of quality, read back from tables as ImageMagick reads it.
#include "host/formats/jpeg_quality.h"

#include "host/formats/jpeg_markers.h"

// Position in coding order to natural index (row * 8 + column): the third coefficient coded, k =
// 2, is index 8, the start of the second row.
const int kJpegZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

namespace {

// The example tables of the JPEG standard, which the IJG encoder scales for its quality setting.
const int kLuma[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                       14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                       18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                       49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const int kChroma[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                         24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                         99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                         99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Quality must be 1 to 100, as 0 would divide by zero. A base of 16 gives 32 at quality 25 (scale
// 200) and 8 at 75 (scale 50); at 100 the scale is 0 and the lower clamp makes every entry 1.
int ScaledEntry(int base, int quality) {
  int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  int v = (base * scale + 50) / 100;
  return v < 1 ? 1 : v > 255 ? 255 : v;
}

}  // namespace

int IjgQuantisationEntry(bool chroma, int naturalIndex, int quality) {
  return ScaledEntry(chroma ? kChroma[naturalIndex] : kLuma[naturalIndex], quality);
}

// At 51 and above the first quality not coarser is taken; below, only when the file's tables are
// no coarser than it in either figure.
int EstimateIjgQuality(const uint16_t tables[4][64], const bool present[4]) {
  if (!present[0]) return 0;
  const bool two = present[1];
  long sum = 0;
  for (int id = 0; id < 4; ++id) {
    if (!present[id]) continue;
    for (int k = 0; k < 64; ++k) sum += tables[id][k];
  }
  // A few single entries serve as a second figure beside the sum, at the same natural indices as
  // in refHash below.
  long hash = tables[0][2] + tables[0][53];
  if (two) hash += tables[1][0] + tables[1][63];
  for (int quality = 1; quality <= 100; ++quality) {
    long refSum = 0;
    for (int k = 0; k < 64; ++k) refSum += ScaledEntry(kLuma[k], quality);
    long refHash = ScaledEntry(kLuma[2], quality) + ScaledEntry(kLuma[53], quality);
    if (two) {
      for (int k = 0; k < 64; ++k) refSum += ScaledEntry(kChroma[k], quality);
      refHash += ScaledEntry(kChroma[0], quality) + ScaledEntry(kChroma[63], quality);
    }
    // Reference tables get finer as quality rises, so the search passes those coarser than the
    // file in both figures and settles at the first that is not. Tables equal to the scaled
    // examples at 50 stop there with both figures equal; tables of all ones go on to 100.
    if (hash < refHash && sum < refSum) continue;
    if ((hash <= refHash && sum <= refSum) || quality > 50) return quality;
    return 0;
  }
  // Reached only when both figures are below those of quality 100, which takes entries of 0.
  return 0;
}

// True means the walk met no malformed segment, not that a table was found: `present` tells that.
// After false, tables read earlier stay filled in and marked.
bool ReadQuantisationTables(const uint8_t* stream, size_t size, uint16_t tables[4][64], bool present[4]) {
  for (int id = 0; id < 4; ++id) present[id] = false;
  // Four bytes must remain, so the marker and length can be read and size - at - 2 cannot wrap.
  for (size_t at = 0; at + 4 <= size;) {
    if (stream[at] != 0xFF) {
      ++at;
      continue;
    }
    const uint8_t marker = stream[at + 1];
    if (marker == kJpegSoi || marker == 0xFF || (marker >= kJpegRst0 && marker <= kJpegRst7) || marker == kJpegTem) {
      // A fill byte advances by one, since the 0xFF after it may begin the real marker.
      at += marker == 0xFF ? 1 : 2;
      continue;
    }
    if (marker == kJpegSos || marker == kJpegEoi) return true;
    // The length counts its own two bytes but not the marker, hence the steps of 2 + length.
    const size_t length = size_t{stream[at + 2]} << 8 | stream[at + 3];
    if (length < 2 || length > size - at - 2) return false;
    if (marker == kJpegDqt) {
      // One or more tables: precision and id, then 64 entries of 8 or 16 bits in zigzag order.
      for (size_t t = at + 4; t < at + 2 + length;) {
        const bool wide = stream[t] >> 4 != 0;
        const size_t entries = wide ? 128 : 64;
        // The right side is what the segment holds after the precision and id byte. A length of 67
        // leaves exactly 64, one 8-bit table; 132 holds two.
        if (entries > at + 2 + length - t - 1) return false;
        const int id = stream[t] & 0x0F;
        // A table with an id above 3 is not stored, but its bytes are still stepped over to reach
        // the next one.
        for (int k = 0; id < 4 && k < 64; ++k) {
          const uint16_t v = wide ? uint16_t(stream[t + 1 + 2 * k] << 8 | stream[t + 2 + 2 * k]) : stream[t + 1 + k];
          tables[id][kJpegZigzag[k]] = v;
        }
        if (id < 4) present[id] = true;
        t += 1 + entries;
      }
    }
    at += 2 + length;
  }
  return true;
}
