#include "line_output/pixel_packing.h"

#include <cstddef>

namespace {

// The bit of a pattern row that stands for column x mod 8.
constexpr uint8_t DitherColumnMask[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};

// The dither level for the bits that a 5-bit channel drops (value mod 8)...
constexpr uint8_t DitherLevel5[8] = {0, 2, 4, 6, 8, 10, 12, 15};
// ...and for the two that the 6-bit green drops (value mod 4).
constexpr uint8_t DitherLevel6[4] = {0, 5, 9, 15};

// One byte per row y mod 8 for each level. Levels 1, 3, 7, 11, 13 and 14 are never selected.
constexpr uint8_t DitherPatterns[16][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // 0
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00},  // 2
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0xAA, 0x00, 0xAA, 0x00, 0xAA, 0x00, 0xAA, 0x00},  // 4
    {0xAA, 0x44, 0xAA, 0x00, 0xAA, 0x44, 0xAA, 0x00},  // 5
    {0xAA, 0x44, 0xAA, 0x11, 0xAA, 0x44, 0xAA, 0x11},  // 6
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},  // 8
    {0xAA, 0x55, 0xAA, 0xDD, 0xAA, 0x55, 0xAA, 0xDD},  // 9
    {0xAA, 0x77, 0xAA, 0xDD, 0xAA, 0x77, 0xAA, 0xDD},  // 10
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0xAA, 0xFF, 0xAA, 0xFF, 0xAA, 0xFF, 0xAA, 0xFF},  // 12
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // 15
};

// A destination pixel's place in the 8 x 8 pattern. Unsigned, so that negative coordinates
// take their two's-complement low bits, as the pattern wants.
struct DitherCell {
  uint32_t row;        // y mod 8
  uint8_t columnMask;  // DitherColumnMask[x mod 8]
};

DitherCell CellAt(int32_t firstColumn, int32_t i, int32_t y) {
  const uint32_t x = static_cast<uint32_t>(firstColumn) + static_cast<uint32_t>(i);
  return DitherCell{static_cast<uint32_t>(y) & 7, DitherColumnMask[x & 7]};
}

bool Raises(uint8_t level, DitherCell cell) {
  return (DitherPatterns[level][cell.row] & cell.columnMask) != 0;
}

// Adding 8 lifts the top five bits by one; below 247 the sum stays at most 254.
uint32_t Dither5(uint8_t channel, DitherCell cell) {
  uint32_t c = channel;  // 0..255
  if (Raises(DitherLevel5[c & 7], cell) && c < 247) c += 8;  // 0..254
  return c >> 3;  // 0..31
}

// Adding 4 lifts the top six bits by one; below 251 the sum stays at most 254.
uint32_t Dither6(uint8_t channel, DitherCell cell) {
  uint32_t c = channel;  // 0..255
  if (Raises(DitherLevel6[c & 3], cell) && c < 251) c += 4;  // 0..254
  return c >> 2;  // 0..63
}

uint32_t Word555(const uint8_t* bgr, DitherCell cell) {
  return Dither5(bgr[2], cell) << 10 | Dither5(bgr[1], cell) << 5 | Dither5(bgr[0], cell);
}

uint32_t Word565(const uint8_t* bgr, DitherCell cell) {
  return Dither5(bgr[2], cell) << 11 | Dither6(bgr[1], cell) << 5 | Dither5(bgr[0], cell);
}

using WordPacker = uint32_t (*)(const uint8_t* bgr, DitherCell cell);

void PackWords(uint8_t* row, const uint8_t* line, int32_t count, int32_t firstColumn, int32_t y,
               WordPacker pack) {
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t word = pack(line + 3 * static_cast<size_t>(i), CellAt(firstColumn, i, y));
    uint8_t* pixel = row + 2 * static_cast<size_t>(i);
    pixel[0] = static_cast<uint8_t>(word);
    pixel[1] = static_cast<uint8_t>(word >> 8);
  }
}

void PlaceBytes(uint8_t* row, const uint8_t* line, int32_t count, const PixelLayout& layout,
                size_t bytesPerPixel) {
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* bgr = line + 3 * static_cast<size_t>(i);
    uint8_t* pixel = row + bytesPerPixel * static_cast<size_t>(i);
    pixel[layout.redIndex] = bgr[2];
    pixel[layout.greenIndex] = bgr[1];
    pixel[layout.blueIndex] = bgr[0];
  }
}

}  // namespace

void PackLine15(uint8_t* row, const uint8_t* line, int32_t count, int32_t firstColumn, int32_t y) {
  PackWords(row, line, count, firstColumn, y, Word555);
}

void PackLine16(uint8_t* row, const uint8_t* line, int32_t count, int32_t firstColumn, int32_t y) {
  PackWords(row, line, count, firstColumn, y, Word565);
}

void PackLine24(uint8_t* row, const uint8_t* line, int32_t count, const PixelLayout& layout) {
  PlaceBytes(row, line, count, layout, 3);
}

void PackLine32(uint8_t* row, const uint8_t* line, int32_t count, const PixelLayout& layout) {
  PlaceBytes(row, line, count, layout, 4);
}
