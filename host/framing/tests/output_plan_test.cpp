// The PNG writer's effort and size goal as the guides state them: pixel data of a mebibyte or
// less is always written smallest; a PNG stored as its output will be may grow 2 % before the
// smallest file is written instead.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/framing/output_plan.h"
#include "host/tests/png_test_chunks.h"

namespace {

PngLayout Layout(uint32_t width, uint32_t height, int bitDepth, int channels, size_t paletteEntries = 0) {
  PngLayout layout;
  layout.width = width;
  layout.height = height;
  layout.bitDepth = bitDepth;
  layout.channels = channels;
  layout.palette.assign(paletteEntries * 4, 0);
  return layout;
}

}  // namespace

TEST(OutputPlan, PixelDataOfAMebibyteOrLessIsAlwaysWrittenSmallest) {
  const uint32_t kMebibyte = 1u << 20;
  struct Case {
    const char* what;
    PngLayout layout;
    PngCompression asked;
    PngEffort want;
  };
  const Case cases[] = {
      {"RGB of exactly 1 MiB", Layout(1024, kMebibyte / 3072, 8, 3), PngCompression::Standard, PngEffort::Smallest},
      {"grey of exactly 1 MiB", Layout(1024, 1024, 8, 1), PngCompression::Fast, PngEffort::Smallest},
      {"grey of 1 MiB and one row", Layout(1024, 1025, 8, 1), PngCompression::Standard, PngEffort::Standard},
      {"grey of 1 MiB and one row, fast", Layout(1024, 1025, 8, 1), PngCompression::Fast, PngEffort::Fast},
      {"16-bit grey counts two bytes a sample", Layout(1024, 513, 16, 1), PngCompression::Standard, PngEffort::Standard},
      {"16-bit grey of exactly 1 MiB", Layout(1024, 512, 16, 1), PngCompression::Standard, PngEffort::Smallest},
      // A palette of 16 entries is written at 4 bits a pixel: 2 Mi pixels are a mebibyte.
      {"4-bit indices of exactly 1 MiB", Layout(2048, 1024, 8, 3, 16), PngCompression::Standard, PngEffort::Smallest},
      {"4-bit indices of 1 MiB and one row", Layout(2048, 1025, 8, 3, 16), PngCompression::Standard, PngEffort::Standard},
      {"best at any size", Layout(4000, 3000, 8, 4), PngCompression::Best, PngEffort::Smallest},
  };
  for (const Case& c : cases) EXPECT_EQ(EffortFor(c.asked, c.layout), c.want) << c.what;
}

TEST(OutputPlan, APngStoredAsItsOutputMayGrowTwoPercent) {
  using namespace png_test;
  auto png = [](uint8_t depth, uint8_t colourType, const std::vector<uint32_t>& idatLengths) {
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header = Chunk("IHDR", Header(10, 10, depth, colourType));
    file.insert(file.end(), header.begin(), header.end());
    for (uint32_t length : idatLengths) {
      Bytes idat = Chunk("IDAT", Bytes(length, 0));
      file.insert(file.end(), idat.begin(), idat.end());
    }
    Bytes text = Chunk("tEXt", Bytes(5000, 'a'));  // no image data: no part of the goal
    Bytes end = Chunk("IEND", {});
    file.insert(file.end(), text.begin(), text.end());
    file.insert(file.end(), end.begin(), end.end());
    return file;
  };
  // Image data of 5000 bytes in two chunks: 100 more, the 2 %.
  EXPECT_EQ(ImageDataGoal(png(8, 2, {3000, 2000}), 8, 2), 5100u);
  EXPECT_EQ(ImageDataGoal(png(16, 6, {49}), 16, 6), 49u);  // 2 % of 49 rounds down to nothing
  // Stored otherwise than the output will be, the input's size sets no goal.
  EXPECT_EQ(ImageDataGoal(png(8, 2, {5000}), 16, 2), 0u);
  EXPECT_EQ(ImageDataGoal(png(8, 3, {5000}), 8, 2), 0u);
  EXPECT_EQ(ImageDataGoal({}, 8, 2), 0u);
}
