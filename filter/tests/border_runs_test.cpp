// The painter's run sequence, recorded through a writer that reads every pixel it is given.
#include <gtest/gtest.h>

#include <vector>

#include "filter/border_runs.h"

namespace {

struct WriterCall {
  int32_t row, first, last;
  bool fromRowBuffer;
  std::vector<uint8_t> pixels;
  int32_t flags;
  bool operator==(const WriterCall& o) const {
    return row == o.row && first == o.first && last == o.last &&
           fromRowBuffer == o.fromRowBuffer && flags == o.flags;
  }
};

std::vector<WriterCall> runs;
const uint8_t* currentRowBuffer;
size_t callLimit;

int32_t RecordRun(int32_t row, int32_t first, int32_t last, const uint8_t* pixels, int32_t flags) {
  WriterCall run{row, first, last, pixels == currentRowBuffer, {}, flags};
  // Read the whole run, so that ASan sees any pixel outside the buffer.
  int64_t count = int64_t{last} - first + 1;
  for (int64_t i = 0; i < count * 3; ++i) run.pixels.push_back(pixels[i]);
  if (runs.size() < callLimit) runs.push_back(run);
  return 0;
}

// Paints as the DLL does, into a buffer of exactly the computed size.
bool Paint(const BorderSettings& s, int32_t width, int32_t height, size_t limit = 1u << 20) {
  runs.clear();
  callLimit = limit;
  size_t bytes = 0;
  if (!RowBufferBytes(width, s.insetX, &bytes)) return false;
  std::vector<uint8_t> buffer(bytes, 0);
  currentRowBuffer = buffer.data();
  FillRowBuffer(buffer.data(), width, s);
  WriteBorderRuns(s, width, height, buffer.data(), RecordRun);
  return true;
}

WriterCall Whole(int32_t row, int32_t first, int32_t last) { return WriterCall{row, first, last, true, {}, -1}; }
WriterCall Pixel(int32_t row, int32_t column) { return WriterCall{row, column, column, false, {}, -1}; }

}  // namespace

TEST(BorderRuns, WorkedExampleGivesItsTwentyEightCallsInOrder) {
  ASSERT_TRUE(Paint(BorderSettings{10, 20, 30, 2, 1, 2}, 10, 8));
  std::vector<WriterCall> expected = {Whole(1, 2, 7), Whole(6, 2, 7), Whole(2, 2, 7), Whole(5, 2, 7)};
  for (int32_t r = 1; r <= 6; ++r) {
    for (WriterCall run : {Pixel(r, 2), Pixel(r, 7), Pixel(r, 3), Pixel(r, 6)}) expected.push_back(run);
  }
  ASSERT_EQ(runs.size(), expected.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i], expected[i]) << "call " << i << ": (" << runs[i].row << ", "
                                    << runs[i].first << ", " << runs[i].last << ")";
    for (size_t p = 0; p < runs[i].pixels.size(); p += 3) {
      EXPECT_EQ(runs[i].pixels[p], 30) << "call " << i;
      EXPECT_EQ(runs[i].pixels[p + 1], 20) << "call " << i;
      EXPECT_EQ(runs[i].pixels[p + 2], 10) << "call " << i;
    }
  }
}

TEST(BorderRuns, RowBufferHoldsTheColouredLineThenZeros) {
  size_t bytes = 0;
  ASSERT_TRUE(RowBufferBytes(10, 2, &bytes));
  EXPECT_EQ(bytes, 130u);
  std::vector<uint8_t> buffer(bytes, 0);
  FillRowBuffer(buffer.data(), 10, BorderSettings{300, 1, 2, 2, 1, 2});
  for (size_t i = 0; i < 30; i += 3) {
    EXPECT_EQ(buffer[i], 2);
    EXPECT_EQ(buffer[i + 1], 1);
    EXPECT_EQ(buffer[i + 2], 0x2C) << "red 300 keeps its low 8 bits";
  }
  for (size_t i = 30; i < bytes; ++i) EXPECT_EQ(buffer[i], 0) << "byte " << i;
}

TEST(BorderRuns, EdgeShapesOfTheFrame) {
  struct Case {
    const char* name;
    BorderSettings settings;
    int32_t width, height;
    std::vector<WriterCall> expected;
  } cases[] = {
      {"thickness 0 makes no call", {0, 0, 0, 2, 1, 0}, 10, 8, {}},
      {"negative thickness makes no call", {0, 0, 0, 2, 1, -5}, 10, 8, {}},
      {"2Y >= H writes only the horizontal runs", {0, 0, 0, 2, 4, 1}, 10, 8,
       {Whole(4, 2, 7), Whole(3, 2, 7)}},
      {"2X >= W passes runs whose last column is before the first", {0, 0, 0, 6, 4, 1}, 10, 8,
       {Whole(4, 6, 3), Whole(3, 6, 3)}},
      {"W = 0 still calls, from X to -X - 1", {0, 0, 0, 1, 1, 1}, 0, 3,
       {Whole(1, 1, -2), Whole(1, 1, -2), Pixel(1, 1), Pixel(1, -2)}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Paint(c.settings, c.width, c.height)) << c.name;
    EXPECT_EQ(runs, c.expected) << c.name;
  }
}

TEST(BorderRuns, SinglePixelRunsCarryOnlyTheirOwnPixel) {
  ASSERT_TRUE(Paint(BorderSettings{300, 7, 9, 3, 2, 3}, 20, 12));
  size_t singles = 0;
  for (const WriterCall& run : runs) {
    EXPECT_EQ(run.flags, -1);
    if (run.fromRowBuffer) continue;
    ++singles;
    ASSERT_EQ(run.first, run.last);
    EXPECT_EQ(run.pixels, (std::vector<uint8_t>{9, 7, 0x2C}));
  }
  EXPECT_EQ(singles, 2u * 3 * (12 - 4));
}

TEST(BorderRuns, RowBufferSizeRefusesWhatDoesNotFitAndCoversEveryRun) {
  struct Case {
    int32_t width, insetX;
    bool fits;
    size_t bytes;
  } cases[] = {
      {0, 16, true, 100},
      {715827849, 16, true, 2147483647u},  // the largest signed 32-bit size
      {715827850, 16, false, 0},
      {100, -50, true, 3 * 200 + 100},       // a run of W - 2X pixels
      {100, -1000000000, false, 0},          // 2 000 000 100 pixels cannot be served
      {-34, 16, false, 0},                   // a negative size
      {-33, 16, true, 1},
  };
  for (const Case& c : cases) {
    size_t bytes = 0;
    bool fits = RowBufferBytes(c.width, c.insetX, &bytes);
    EXPECT_EQ(fits, c.fits) << "width " << c.width << " insetX " << c.insetX;
    if (fits && c.fits) EXPECT_EQ(bytes, c.bytes) << "width " << c.width;
  }
}

TEST(BorderRuns, ForeignSettingsKeepTheWorkBoundedAndEveryRunInsideTheImage) {
  const int32_t W = 40, H = 30;
  BorderSettings foreign[] = {
      {0, 0, 0, 16, -1000000000, 2000000000},
      {0, 0, 0, 2147483647, 2147483647, 2147483647},
      {0, 0, 0, 5, -2147483647 - 1, 3},
      {0, 0, 0, 3, 4, 2147483647},
  };
  for (const BorderSettings& s : foreign) {
    ASSERT_TRUE(Paint(s, W, H, 100000)) << s.insetY;
    EXPECT_LE(runs.size(), size_t{2} * H + size_t{2} * W * H) << s.insetY;
    for (const WriterCall& run : runs) {
      EXPECT_TRUE(run.row >= 0 && run.row < H) << run.row;
      EXPECT_TRUE(run.last >= 0 && run.first < W) << run.first << ".." << run.last;
    }
  }
  // A huge thickness with small insets covers the image inside the insets, as the loops would.
  ASSERT_TRUE(Paint(BorderSettings{0, 0, 0, 3, 4, 2147483647}, W, H));
  EXPECT_FALSE(runs.empty());
}

TEST(BorderRuns, ExtremeImageSizesDoNotOverflow) {
  BorderSettings s{0, 0, 0, 16, 16, 32};
  ASSERT_TRUE(Paint(s, 10, -2147483647 - 1));
  // The bottom rows (H - Y - 1 - i) lie beyond 32 bits and outside every image: left out.
  ASSERT_EQ(runs.size(), 32u);
  for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].row, 16 + int32_t(i));
}
