#include "line_output/pixel_packing.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "line_output/pixel_packing_kernels.h"
#include "line_output/vector_set.h"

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

constexpr bool Raises(uint8_t level, DitherCell cell) {
  return (DitherPatterns[level][cell.row] & cell.columnMask) != 0;
}

// Adding 8 lifts the top five bits by one; below 247 the sum stays at most 254.
constexpr uint32_t Dither5(uint8_t channel, DitherCell cell) {
  uint32_t c = channel;  // 0..255
  if (Raises(DitherLevel5[c & 7], cell) && c < 247) c += 8;  // 0..254
  return c >> 3;  // 0..31
}

// Adding 4 lifts the top six bits by one; below 251 the sum stays at most 254.
constexpr uint32_t Dither6(uint8_t channel, DitherCell cell) {
  uint32_t c = channel;  // 0..255
  if (Raises(DitherLevel6[c & 3], cell) && c < 251) c += 4;  // 0..254
  return c >> 2;  // 0..63
}

// Every channel value already dithered and cut, for each of the 64 places of the pattern: a
// pixel then costs three look-ups and no test.
struct DitherTable {
  uint8_t packed[8][8][256];  // [y mod 8][x mod 8][channel]
};

template <uint32_t (*Dither)(uint8_t, DitherCell)>
constexpr DitherTable MakeDitherTable() {
  DitherTable table{};
  for (uint32_t row = 0; row < 8; ++row) {
    for (uint32_t column = 0; column < 8; ++column) {
      for (uint32_t c = 0; c < 256; ++c) {
        table.packed[row][column][c] = static_cast<uint8_t>(
            Dither(static_cast<uint8_t>(c), DitherCell{row, DitherColumnMask[column]}));
      }
    }
  }
  return table;
}

constexpr DitherTable Dither5Table = MakeDitherTable<Dither5>();
constexpr DitherTable Dither6Table = MakeDitherTable<Dither6>();

// The first dropped value whose level raises the place (row, column): each level's pattern
// holds the one below it, so a channel is raised exactly where its dropped bits reach this.
template <size_t kLevels>
constexpr uint8_t Threshold(const uint8_t (&levels)[kLevels], uint32_t row, uint8_t columnMask) {
  for (uint8_t dropped = 0; dropped < kLevels; ++dropped) {
    if ((DitherPatterns[levels[dropped]][row] & columnMask) != 0) return dropped;
  }
  return kLevels;
}

// [y mod 8][x mod 8]: what a channel gains before it is cut, unless it is the limit. Adding
// levels - threshold carries into the kept bits exactly when the dropped bits reach the threshold.
struct AddendTable {
  uint8_t five[8][8];
  uint8_t six[8][8];
};

constexpr AddendTable MakeAddendTable() {
  AddendTable table{};
  for (uint32_t row = 0; row < 8; ++row) {
    for (uint32_t column = 0; column < 8; ++column) {
      table.five[row][column] =
          static_cast<uint8_t>(8 - Threshold(DitherLevel5, row, DitherColumnMask[column]));
      table.six[row][column] =
          static_cast<uint8_t>(4 - Threshold(DitherLevel6, row, DitherColumnMask[column]));
    }
  }
  return table;
}

constexpr AddendTable Addends = MakeAddendTable();

constexpr uint32_t PackedByAddend(uint32_t c, uint32_t addend, uint32_t limit, uint32_t shift) {
  return (c == limit ? c : std::min<uint32_t>(c + addend, 255)) >> shift;
}

// The vector kernels' form of the dither gives the rule's values everywhere.
constexpr bool AddendsMatchTheRule() {
  for (uint32_t row = 0; row < 8; ++row) {
    for (uint32_t column = 0; column < 8; ++column) {
      for (uint32_t c = 0; c < 256; ++c) {
        if (PackedByAddend(c, Addends.five[row][column], 247, 3) !=
                Dither5Table.packed[row][column][c] ||
            PackedByAddend(c, Addends.six[row][column], 251, 2) !=
                Dither6Table.packed[row][column][c]) {
          return false;
        }
      }
    }
  }
  return true;
}
static_assert(AddendsMatchTheRule(), "the nested patterns' thresholds must reproduce the dither");

constexpr LineDither MakeLineDither(uint32_t patternRow, uint32_t firstColumn, bool sixBitGreen) {
  LineDither dither{};
  for (uint32_t p = 0; p < 8; ++p) {
    const uint32_t column = (firstColumn + p) & 7;
    dither.five[p] = Addends.five[patternRow][column];
    dither.green[p] = sixBitGreen ? Addends.six[patternRow][column] : dither.five[p];
  }
  dither.greenLimit = sixBitGreen ? 251 : 247;
  dither.sixBitGreen = sixBitGreen;
  return dither;
}

// [6-bit green][y mod 8][first column mod 8]: a line's dither is a look-up.
struct LineDitherTable {
  LineDither lines[2][8][8];
};

constexpr LineDitherTable MakeLineDitherTable() {
  LineDitherTable table{};
  for (uint32_t six = 0; six < 2; ++six) {
    for (uint32_t row = 0; row < 8; ++row) {
      for (uint32_t column = 0; column < 8; ++column) {
        table.lines[six][row][column] = MakeLineDither(row, column, six == 1);
      }
    }
  }
  return table;
}

constexpr LineDitherTable LineDithers = MakeLineDitherTable();

const LineDither& LineDitherFor(int32_t firstColumn, int32_t y, bool sixBitGreen) {
  return LineDithers.lines[sixBitGreen][static_cast<uint32_t>(y) & 7]
                          [static_cast<uint32_t>(firstColumn) & 7];
}

// AVX2's steps stop short of the line's end, where their reads would run over; SSE2's steps
// take the pixels up to it. Both leave a multiple of 8 pixels, where the pattern starts again.
int32_t PackWordsVectors(uint8_t* row, const uint8_t* line, int32_t count, const LineDither& dither) {
  if (count <= 0) return 0;
  const int32_t wide =
      ActiveVectorSet() == VectorSet::kAvx2 ? PackWordsAvx2(row, line, count, dither) : 0;
  return wide + PackWordsSse2(row + 2 * static_cast<size_t>(wide),
                              line + 3 * static_cast<size_t>(wide), count - wide, dither);
}

int32_t PlaceQuadsVectors(uint8_t* row, const uint8_t* line, int32_t count, bool fourthBytesZero) {
  using Kernel = int32_t (*)(uint8_t*, const uint8_t*, int32_t);
  const Kernel avx2 = fourthBytesZero ? PlaceQuadsOverZerosAvx2 : PlaceQuadsAvx2;
  const Kernel sse2 = fourthBytesZero ? PlaceQuadsOverZerosSse2 : PlaceQuadsSse2;
  const int32_t wide = ActiveVectorSet() == VectorSet::kAvx2 ? avx2(row, line, count) : 0;
  return wide + sse2(row + 4 * static_cast<size_t>(wide), line + 3 * static_cast<size_t>(wide),
                     count - wide);
}

// Whole vectors first, then the rest pixel by pixel. The pattern row is fixed for the whole
// line: only its 8 x 256 entries of each table are read.
void PackWords(uint8_t* row, const uint8_t* line, int32_t count, int32_t firstColumn, int32_t y,
               bool sixBitGreen) {
  const int32_t packed =
      PackWordsVectors(row, line, count, LineDitherFor(firstColumn, y, sixBitGreen));
  const uint32_t patternRow = static_cast<uint32_t>(y) & 7;
  const uint8_t(*five)[256] = Dither5Table.packed[patternRow];
  const uint8_t(*green)[256] = (sixBitGreen ? Dither6Table : Dither5Table).packed[patternRow];
  const uint32_t redShift = sixBitGreen ? 11 : 10;
  for (int32_t i = packed; i < count; ++i) {
    const uint32_t column = (static_cast<uint32_t>(firstColumn) + static_cast<uint32_t>(i)) & 7;
    const uint8_t* bgr = line + 3 * static_cast<size_t>(i);
    const uint32_t word = uint32_t{five[column][bgr[2]]} << redShift |
                          uint32_t{green[column][bgr[1]]} << 5 | five[column][bgr[0]];
    uint8_t* pixel = row + 2 * static_cast<size_t>(i);
    pixel[0] = static_cast<uint8_t>(word);
    pixel[1] = static_cast<uint8_t>(word >> 8);
  }
}

void PlaceBytes(uint8_t* row, const uint8_t* line, int32_t count, const PixelLayout& layout,
                size_t bytesPerPixel, bool fourthBytesZero) {
  // Held apart from the layout: a store through row could alias it and force a reload per pixel.
  const int32_t red = layout.redIndex, green = layout.greenIndex, blue = layout.blueIndex;
  // The usual order, blue, green, red from byte 0, is the line's own: pixels copy as they are.
  if (red == 2 && green == 1 && blue == 0) {
    if (count <= 0) return;
    if (bytesPerPixel == 3) {
      std::memcpy(row, line, 3 * static_cast<size_t>(count));
      return;
    }
    const int32_t placed = PlaceQuadsVectors(row, line, count, fourthBytesZero);
    for (int32_t i = placed; i < count; ++i) {
      const size_t i3 = 3 * static_cast<size_t>(i);
      std::memcpy(row + bytesPerPixel * static_cast<size_t>(i), line + i3, 3);
    }
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* bgr = line + 3 * static_cast<size_t>(i);
    uint8_t* pixel = row + bytesPerPixel * static_cast<size_t>(i);
    pixel[red] = bgr[2];
    pixel[green] = bgr[1];
    pixel[blue] = bgr[0];
  }
}

}  // namespace

void PackLine15(uint8_t* row, const uint8_t* line, int32_t count, int32_t firstColumn, int32_t y) {
  PackWords(row, line, count, firstColumn, y, false);
}

void PackLine16(uint8_t* row, const uint8_t* line, int32_t count, int32_t firstColumn, int32_t y) {
  PackWords(row, line, count, firstColumn, y, true);
}

void PackLine24(uint8_t* row, const uint8_t* line, int32_t count, const PixelLayout& layout) {
  PlaceBytes(row, line, count, layout, 3, false);
}

void PackLine32(uint8_t* row, const uint8_t* line, int32_t count, const PixelLayout& layout) {
  PlaceBytes(row, line, count, layout, 4, false);
}

void PackLine32OverZeros(uint8_t* row, const uint8_t* line, int32_t count, const PixelLayout& layout) {
  PlaceBytes(row, line, count, layout, 4, true);
}

bool FourthBytesZero(const uint8_t* row, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (row[4 * static_cast<size_t>(i) + 3] != 0) return false;
  }
  return true;
}
