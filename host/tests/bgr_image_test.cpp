// The stand-in's span writer: what reaches the image of each run the plug-in hands it.
#include <gtest/gtest.h>

#include <string>

#include "host/bgr_image.h"

namespace {

// One letter a pixel: '.' untouched, otherwise the run's pixel index as 'a', 'b', ...
std::string Row(const BgrImage& image, int32_t row) {
  std::string text;
  for (int32_t x = 0; x < image.width; ++x) {
    uint8_t blue = image.pixels[(static_cast<size_t>(row) * image.width + x) * 3];
    text += blue == 0xCC ? '.' : static_cast<char>('a' + blue);
  }
  return text;
}

}  // namespace

TEST(SpanWriter, ClipsEachRunToTheImage) {
  struct Case {
    int32_t row, first, last;
    const char* row0;
    const char* row1;
  } cases[] = {
      // row, first, last: the run's pixel i has blue i, so the letters show which pixel landed.
      {0, 1, 3, ".abc..", "......"},
      {1, -2, 2, "......", "cde..."},
      {0, 4, 9, "....ab", "......"},
      {1, -3, 8, "......", "defghi"},
      {0, 3, 2, "......", "......"},   // last before first: nothing
      {2, 0, 5, "......", "......"},   // row outside
      {-1, 0, 5, "......", "......"},
      {0, 6, 8, "......", "......"},   // wholly right of the image
      {0, -5, -1, "......", "......"}, // wholly left of it
      {0, 2, 2, "..a...", "......"},
  };
  uint8_t pixels[3 * 12];
  for (int i = 0; i < 12; ++i) pixels[3 * i] = pixels[3 * i + 1] = pixels[3 * i + 2] = uint8_t(i);
  for (const Case& c : cases) {
    BgrImage image{6, 2, std::vector<uint8_t>(6 * 2 * 3, 0xCC)};
    spanTarget = &image;
    WriteSpan(c.row, c.first, c.last, pixels, -1);
    spanTarget = nullptr;
    EXPECT_EQ(Row(image, 0), c.row0) << "run (" << c.row << ", " << c.first << ", " << c.last << ")";
    EXPECT_EQ(Row(image, 1), c.row1) << "run (" << c.row << ", " << c.first << ", " << c.last << ")";
  }
}

TEST(SpanWriter, ExtremeColumnsClipWithoutOverflow) {
  int32_t from = 0, to = 0;
  ASSERT_TRUE(ClipRunToRow(INT32_MIN, INT32_MAX, 5, &from, &to));
  EXPECT_EQ(from, 0);
  EXPECT_EQ(to, 4);
  EXPECT_FALSE(ClipRunToRow(INT32_MAX, INT32_MAX, 5, &from, &to));
  EXPECT_FALSE(ClipRunToRow(0, 3, 0, &from, &to));
}
