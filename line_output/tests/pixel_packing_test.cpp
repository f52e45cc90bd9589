// The packing of lines into surface rows: the dithered words against hand-worked rows, each
// channel's share of raised pixels, and the placed bytes of 24 and 32 bits. Rows are filled
// with 0xCC first, so that a byte written outside the line shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "line_output/pixel_packing.h"
#include "line_output/tests/test_lines.h"

namespace {

constexpr uint8_t kMarker = 0xCC;
constexpr int32_t kSpare = 2;  // pixels past the line that must keep the marker

Line Uniform(int32_t count, uint8_t red, uint8_t green, uint8_t blue) {
  Line line;
  for (int32_t i = 0; i < count; ++i) line.insert(line.end(), {blue, green, red});
  return line;
}

int32_t Pixels(const Line& line) { return static_cast<int32_t>(line.size() / 3); }

// The packed words of a whole line at depth 15 or 16; checks that the spare pixels kept the marker.
std::vector<uint16_t> PackWords(int32_t depth, const Line& line, int32_t first, int32_t y) {
  const int32_t count = Pixels(line);
  std::vector<uint8_t> row(2 * (count + kSpare), kMarker);
  if (depth == 15) PackLine15(row.data(), line.data(), count, first, y);
  if (depth == 16) PackLine16(row.data(), line.data(), count, first, y);
  for (size_t b = 2 * count; b < row.size(); ++b) EXPECT_EQ(row[b], kMarker) << "byte " << b;
  std::vector<uint16_t> words;
  for (int32_t i = 0; i < count; ++i) words.push_back(static_cast<uint16_t>(row[2 * i] | row[2 * i + 1] << 8));
  return words;
}

TEST(PixelPacking, DitheredWordsMatchTheWorkedRows) {
  struct Case {
    int32_t depth, red, green, blue, y;
    std::vector<uint16_t> words;  // columns 0..7
  };
  const Case cases[] = {
      {15, 4, 4, 4, 0, {0x0000, 0x0421, 0x0000, 0x0421, 0x0000, 0x0421, 0x0000, 0x0421}},
      {15, 4, 4, 4, 1, {0x0421, 0x0000, 0x0421, 0x0000, 0x0421, 0x0000, 0x0421, 0x0000}},
      {16, 100, 50, 200, 0, {0x6199, 0x69B9, 0x6199, 0x69B9, 0x6199, 0x69B9, 0x6199, 0x69B9}},
      {16, 100, 50, 200, 3, {0x69B9, 0x6199, 0x69B9, 0x61B9, 0x69B9, 0x6199, 0x69B9, 0x61B9}},
      // Rows repeat every 8, and negative rows take their low three bits: -7 is row 1, -5 row 3.
      {15, 4, 4, 4, 8, {0x0000, 0x0421, 0x0000, 0x0421, 0x0000, 0x0421, 0x0000, 0x0421}},
      {15, 4, 4, 4, -7, {0x0421, 0x0000, 0x0421, 0x0000, 0x0421, 0x0000, 0x0421, 0x0000}},
      {16, 100, 50, 200, -5, {0x69B9, 0x6199, 0x69B9, 0x61B9, 0x69B9, 0x6199, 0x69B9, 0x61B9}},
  };
  for (const Case& c : cases) {
    Line line = Uniform(8, c.red, c.green, c.blue);
    EXPECT_EQ(PackWords(c.depth, line, 0, c.y), c.words)
        << "depth " << c.depth << ", rgb " << c.red << "/" << c.green << "/" << c.blue << ", row " << c.y;
  }
}

// One channel's field within the word: where it sits and how wide it is.
struct Field {
  const char* name;
  int32_t depth;
  int32_t byteInPixel;  // 0 blue, 1 green, 2 red
  int32_t shift;
  int32_t bits;
};

const Field kFields[] = {
    {"red 5-5-5", 15, 2, 10, 5}, {"green 5-5-5", 15, 1, 5, 5}, {"blue 5-5-5", 15, 0, 0, 5},
    {"red 5-6-5", 16, 2, 11, 5}, {"green 5-6-5", 16, 1, 5, 6}, {"blue 5-6-5", 16, 0, 0, 5},
};

struct BlockCount {
  int32_t base = -1;  // the level that every pixel packs to or is raised from
  int32_t raised = 0;  // pixels of the 8 x 8 block at base + 1
  bool clean = true;   // no other level, and no bits outside the field
};

// Packs one channel of `value` (the others 0) over an 8 x 8 block of destination pixels.
BlockCount CountBlock(const Field& f, uint8_t value) {
  BlockCount result;
  const int32_t base = value >> (8 - f.bits);
  result.base = base;
  for (int32_t y = 0; y < 8; ++y) {
    Line line(3 * 8, 0);
    for (int32_t i = 0; i < 8; ++i) line[3 * i + f.byteInPixel] = value;
    for (uint16_t word : PackWords(f.depth, line, 0, y)) {
      const int32_t level = word >> f.shift;
      if (level == base + 1) ++result.raised;
      if ((level != base && level != base + 1) || (level << f.shift) != word) result.clean = false;
    }
  }
  return result;
}

TEST(PixelPacking, EdgeValuesPackAsWorkedOut) {
  struct Case {
    int32_t bits;
    uint8_t value;
    int32_t base;    // what the value packs to unraised
    int32_t raised;  // of 64 pixels, how many pack to base + 1
  };
  const Case cases[] = {
      {5, 0, 0, 0},     {5, 7, 0, 64},    {5, 8, 1, 0},     {5, 239, 29, 64}, {5, 246, 30, 48},
      {5, 247, 30, 0},  {5, 248, 31, 0},  {5, 255, 31, 0},
      {6, 0, 0, 0},     {6, 3, 0, 64},    {6, 250, 62, 36}, {6, 251, 62, 0},  {6, 255, 63, 0},
  };
  for (const Field& f : kFields) {
    for (const Case& c : cases) {
      if (c.bits != f.bits) continue;
      BlockCount got = CountBlock(f, c.value);
      EXPECT_TRUE(got.clean) << f.name << " " << int{c.value};
      EXPECT_EQ(got.base, c.base) << f.name << " " << int{c.value};
      EXPECT_EQ(got.raised, c.raised) << f.name << " " << int{c.value};
    }
  }
}

// Every value: its dropped bits choose how many pixels of a block are raised, and the limits
// 247 and 251 keep the raised value at or below 254.
TEST(PixelPacking, EveryValueIsRaisedInItsLevelsShareOfTheBlock) {
  const int32_t raised5[8] = {0, 8, 16, 24, 32, 40, 48, 64};
  const int32_t raised6[4] = {0, 20, 36, 64};
  for (const Field& f : kFields) {
    for (int32_t v = 0; v < 256; ++v) {
      const int32_t expected = f.bits == 5 ? (v < 247 ? raised5[v % 8] : 0) : (v < 251 ? raised6[v % 4] : 0);
      BlockCount got = CountBlock(f, static_cast<uint8_t>(v));
      EXPECT_TRUE(got.clean) << f.name << " " << v;
      EXPECT_EQ(got.raised, expected) << f.name << " " << v;
    }
  }
}

TEST(PixelPacking, PatternFollowsTheDestinationColumn) {
  const Line line = Uniform(8, 100, 50, 4);
  for (int32_t depth : {15, 16}) {
    const std::vector<uint16_t> atZero = PackWords(depth, Uniform(16, 100, 50, 4), 0, 2);
    struct Case {
      int32_t first;
      int32_t column;  // first mod 8, as the pattern sees it
    };
    const Case cases[] = {{0, 0}, {1, 1}, {5, 5}, {-1, 7}, {-8, 0}, {637, 5},
                          {std::numeric_limits<int32_t>::min(), 0}};
    for (const Case& c : cases) {
      const std::vector<uint16_t> got = PackWords(depth, line, c.first, 2);
      const std::vector<uint16_t> expected(atZero.begin() + c.column, atZero.begin() + c.column + 8);
      EXPECT_EQ(got, expected) << "depth " << depth << ", first " << c.first;
    }
    EXPECT_NE(PackWords(depth, line, 0, 2), PackWords(depth, line, 1, 2)) << "depth " << depth;
  }
}

TEST(PixelPacking, LineCutInPiecesPacksAsTheWhole) {
  const Line line = Ramp(21);
  for (int32_t depth : {15, 16}) {
    const std::vector<uint16_t> whole = PackWords(depth, line, 3, 6);
    std::vector<uint16_t> pieces = PackWords(depth, Line(line.begin(), line.begin() + 3 * 5), 3, 6);
    const std::vector<uint16_t> rest = PackWords(depth, Line(line.begin() + 3 * 5, line.end()), 8, 6);
    pieces.insert(pieces.end(), rest.begin(), rest.end());
    EXPECT_EQ(pieces, whole) << "depth " << depth;
  }
}

TEST(PixelPacking, PlacedBytesFollowTheLayout) {
  const Line line = {0x10, 0x20, 0x30, 0x11, 0x21, 0x31};  // two pixels, blue first
  constexpr uint8_t M = kMarker;
  struct Case {
    int32_t depth;
    PixelLayout layout;
    std::vector<uint8_t> row;  // two pixels and one spare
  };
  const Case cases[] = {
      {24, {24, 2, 1, 0}, {0x10, 0x20, 0x30, 0x11, 0x21, 0x31, M, M, M}},
      {24, {24, 0, 1, 2}, {0x30, 0x20, 0x10, 0x31, 0x21, 0x11, M, M, M}},
      // All three at 0: blue is written last and stays; the other bytes keep the marker.
      {24, {24, 0, 0, 0}, {0x10, M, M, 0x11, M, M, M, M, M}},
      {32, {32, 2, 1, 0}, {0x10, 0x20, 0x30, M, 0x11, 0x21, 0x31, M, M, M, M, M}},
      {32, {32, 1, 2, 0}, {0x10, 0x30, 0x20, M, 0x11, 0x31, 0x21, M, M, M, M, M}},
      {32, {32, 0, 0, 0}, {0x10, M, M, M, 0x11, M, M, M, M, M, M, M}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> row(c.row.size(), M);
    if (c.depth == 24) PackLine24(row.data(), line.data(), 2, c.layout);
    if (c.depth == 32) PackLine32(row.data(), line.data(), 2, c.layout);
    EXPECT_EQ(row, c.row) << "depth " << c.depth << ", indices " << c.layout.redIndex << "/"
                          << c.layout.greenIndex << "/" << c.layout.blueIndex;
  }
}

// Only the fourth byte of each of the first `count` pixels counts.
TEST(PixelPacking, FourthBytesZeroLooksAtEachCountedFourthByteOnly) {
  struct Case {
    const char* name;
    int32_t count;
    int32_t setByte;  // the byte set to 1 in a row of zeros, or -1
    bool zero;
  };
  const Case cases[] = {
      {"all zero", 5, -1, true},         {"no pixels", 0, 3, true},
      {"first pixel's", 5, 3, false},    {"last pixel's", 5, 19, false},
      {"past the last pixel", 5, 23, true}, {"a channel byte", 5, 18, true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> row(24, 0);
    if (c.setByte >= 0) row[c.setByte] = 1;
    EXPECT_EQ(FourthBytesZero(row.data(), c.count), c.zero) << c.name;
  }
}

}  // namespace
