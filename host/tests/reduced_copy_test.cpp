// A reduced copy's pixels are the means of the areas they cover, for whole and fractional ratios,
// 8 and 16 bits a sample; of another layout or larger, none is made.
#include <gtest/gtest.h>

#include <vector>

#include "host/image/reduced_copy.h"

namespace {

// Without pixels given, the image keeps what AllocatePixels left in it. Given ones replace that
// buffer whole, so their count has to be width times height times the bytes of a pixel, with no
// padding between rows.
HostImage Image(int32_t w, int32_t h, SampleLayout layout, std::vector<uint8_t> pixels = {}) {
  HostImage image;
  EXPECT_TRUE(AllocatePixels(&image, w, h, layout));
  if (!pixels.empty()) image.pixels = pixels;
  return image;
}

TEST(ReducedCopy, EachPixelIsTheMeanOfTheAreaItCovers) {
  // Worked by hand: three grey pixels into two give each result 1.5 of them, (0 + 90 / 2) / 1.5 =
  // 30 and (90 / 2 + 180) / 1.5 = 150. The 16-bit pair gives 32767.5, rounded up to 0x8000 and
  // held low byte first.
  const struct {
    const char* name;
    HostImage full;
    int32_t w, h;
    // Empty where no copy may be made.
    std::vector<uint8_t> want;
  } kCases[] = {
      {"halves, the mean's half rounded up", Image(4, 2, SampleLayout::Grey8, {0, 1, 10, 20, 0, 0, 30, 40}), 2, 1, {0, 25}},
      {"three into two: thirds", Image(3, 1, SampleLayout::Grey8, {0, 90, 180}), 2, 1, {30, 150}},
      {"two into three: the middle takes both halves", Image(2, 1, SampleLayout::Grey8, {0, 90}), 3, 1, {}},
      {"the same size: a copy", Image(2, 2, SampleLayout::Bgr8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), 2, 2,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"16 bits: the extremes' mean", Image(2, 1, SampleLayout::Grey16, {0xFF, 0xFF, 0, 0}), 1, 1, {0x00, 0x80}},
      {"to one pixel, each channel apart", Image(2, 1, SampleLayout::Bgra8, {255, 0, 10, 255, 0, 0, 20, 0}), 1, 1,
       {128, 0, 15, 128}},
      {"a frame of one row into a row of halves", Image(2, 4, SampleLayout::Grey8, {200, 200, 0, 0, 0, 0, 0, 0}), 1, 2,
       {100, 0}},
  };
  for (const auto& c : kCases) {
    HostImage reduced = Image(c.w, c.h, c.full.layout);
    const bool made = MakeReducedCopy(c.full, &reduced);
    EXPECT_EQ(made, !c.want.empty()) << c.name;
    if (made) EXPECT_EQ(reduced.pixels, c.want) << c.name;
  }
}

TEST(ReducedCopy, NoneOfAnotherLayout) {
  const HostImage full = Image(4, 4, SampleLayout::Bgr8);
  HostImage grey = Image(2, 2, SampleLayout::Grey8);
  EXPECT_FALSE(MakeReducedCopy(full, &grey));
  // Narrower than the original but 5 rows to its 4: one larger side is enough to refuse.
  HostImage taller = Image(2, 5, SampleLayout::Bgr8);
  EXPECT_FALSE(MakeReducedCopy(full, &taller));
}

}  // namespace
