// The span writer in every pixel layout, growth of a grey image into colour, the rows that
// encoders are given, and the threads a piece of work takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/image/host_image.h"
#include "host/image/threads.h"

namespace {

HostImage Filled(int32_t width, int32_t height, SampleLayout layout, uint8_t byte) {
  HostImage image;
  AllocatePixels(&image, width, height, layout);
  std::fill(image.pixels.begin(), image.pixels.end(), byte);
  return image;
}

// Paints the run into the image through WriteSpan, as the plug-in does; returns the count.
int64_t Paint(HostImage* image, int32_t row, int32_t first, int32_t last, const uint8_t* pixels,
              bool transposed = false) {
  SpanTarget target;
  target.image = image;
  target.transposed = transposed;
  spanTarget = &target;
  WriteSpan(row, first, last, pixels, -1);
  spanTarget = nullptr;
  return target.paintedInside;
}

// One letter a pixel of a Bgr8 image: '.' untouched, otherwise the run's pixel index as 'a', 'b'...
std::string Letters(const HostImage& image, int32_t row) {
  std::string text;
  for (int32_t x = 0; x < image.width; ++x) {
    uint8_t blue = image.Row(row)[x * 3];
    text += blue == 0xCC ? '.' : static_cast<char>('a' + blue);
  }
  return text;
}

std::vector<uint8_t> Bytes(const HostImage& image) { return image.pixels; }

// The image with its rows as columns, every pixel's bytes as they are.
HostImage Transposed(const HostImage& image) {
  HostImage out;
  AllocatePixels(&out, image.height, image.width, image.layout);
  size_t size = BytesPerPixelOf(image.layout);
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) std::memcpy(out.Row(x) + y * size, image.Row(y) + x * size, size);
  }
  return out;
}

}  // namespace

TEST(SpanWriter, ClipsEachRunToTheImageAndCountsWhatLands) {
  struct Case {
    int32_t row, first, last;
    const char* row0;
    const char* row1;
    int64_t painted;
  } cases[] = {
      // row, first, last: the run's pixel i has blue i, so the letters show which pixel landed.
      {0, 1, 3, ".abc..", "......", 3},
      {1, -2, 2, "......", "cde...", 3},
      {0, 4, 9, "....ab", "......", 2},
      {1, -3, 8, "......", "defghi", 6},
      {0, 3, 2, "......", "......", 0},   // last before first: nothing
      {2, 0, 5, "......", "......", 0},   // row outside
      {-1, 0, 5, "......", "......", 0},
      {0, 6, 8, "......", "......", 0},   // wholly right of the image
      {0, -5, -1, "......", "......", 0}, // wholly left of it
      {0, 2, 2, "..a...", "......", 1},
  };
  uint8_t pixels[3 * 12];
  for (int i = 0; i < 12; ++i) pixels[3 * i] = pixels[3 * i + 1] = pixels[3 * i + 2] = uint8_t(i);
  for (const Case& c : cases) {
    HostImage image = Filled(6, 2, SampleLayout::Bgr8, 0xCC);
    int64_t painted = Paint(&image, c.row, c.first, c.last, pixels);
    std::string where = "run (" + std::to_string(c.row) + ", " + std::to_string(c.first) + ", " +
                        std::to_string(c.last) + ")";
    EXPECT_EQ(Letters(image, 0), c.row0) << where;
    EXPECT_EQ(Letters(image, 1), c.row1) << where;
    EXPECT_EQ(painted, c.painted) << where;
  }
}

// Turned a quarter, a run along the plug-in's row lands down the image's column: painting the
// transposed image gives the plain painting transposed, in every layout (grey growing into colour
// included), with the same clipping at all four edges and the same count.
TEST(SpanWriter, ATransposedRunIsAColumnClippedAndCountedAsARow) {
  struct Run {
    int32_t row, first, last;
    bool grey;
  } runs[] = {
      {0, 1, 3, true},  {2, -2, 2, false}, {1, 3, 9, true},   {2, -3, 8, false}, {0, 3, 2, false},
      {3, 0, 4, false}, {-1, 0, 4, false}, {1, 5, 8, false},  {1, -5, -1, false}, {1, 4, 4, true},
  };
  uint8_t colour[3 * 12], grey[3 * 12];
  for (int i = 0; i < 12; ++i) {
    colour[3 * i] = uint8_t(10 + i), colour[3 * i + 1] = uint8_t(40 + i), colour[3 * i + 2] = uint8_t(90 + i);
    grey[3 * i] = grey[3 * i + 1] = grey[3 * i + 2] = uint8_t(200 + i);
  }
  for (SampleLayout layout : {SampleLayout::Grey8, SampleLayout::Grey16, SampleLayout::Bgr8, SampleLayout::Bgra8,
                              SampleLayout::Rgb16, SampleLayout::Rgba16}) {
    for (const Run& r : runs) {
      HostImage plain;
      AllocatePixels(&plain, 5, 3, layout);
      for (size_t i = 0; i < plain.pixels.size(); ++i) plain.pixels[i] = uint8_t(i * 7 + 1);
      HostImage turned = Transposed(plain);
      const uint8_t* pixels = r.grey ? grey : colour;
      int64_t painted = Paint(&plain, r.row, r.first, r.last, pixels);
      int64_t paintedTurned = Paint(&turned, r.row, r.first, r.last, pixels, true);
      std::string where = "layout " + std::to_string(int(layout)) + ", run (" + std::to_string(r.row) + ", " +
                          std::to_string(r.first) + ", " + std::to_string(r.last) + ")";
      EXPECT_EQ(paintedTurned, painted) << where;
      EXPECT_EQ(turned.layout, plain.layout) << where;
      EXPECT_EQ(Bytes(turned), Bytes(Transposed(plain))) << where;
    }
  }
  // What the plain painting shows of the table, so that the comparison above is not of two
  // paintings that both did nothing.
  HostImage image = Filled(5, 3, SampleLayout::Bgr8, 0xCC);
  HostImage turned = Transposed(image);
  uint8_t letters[3 * 12];
  for (int i = 0; i < 12; ++i) letters[3 * i] = letters[3 * i + 1] = letters[3 * i + 2] = uint8_t(i);
  EXPECT_EQ(Paint(&turned, 2, -3, 8, letters, true), 5);
  EXPECT_EQ(Letters(Transposed(turned), 2), "defgh");
  EXPECT_EQ(Letters(Transposed(turned), 1), ".....");
}

TEST(SpanWriter, ExtremeColumnsClipWithoutOverflow) {
  int32_t from = 0, to = 0;
  ASSERT_TRUE(ClipRunToRow(INT32_MIN, INT32_MAX, 5, &from, &to));
  EXPECT_EQ(from, 0);
  EXPECT_EQ(to, 4);
  EXPECT_FALSE(ClipRunToRow(INT32_MAX, INT32_MAX, 5, &from, &to));
  EXPECT_FALSE(ClipRunToRow(0, 3, 0, &from, &to));
}

// Pixel 1 of a 3-pixel row painted blue 0x10, green 0x20, red 0x30: its bytes in each layout;
// pixels 0 and 2, alpha included, keep the 0x5A they held.
TEST(SpanWriter, PaintsEachLayoutOpaqueAndLeavesTheRest) {
  struct Case {
    SampleLayout layout;
    std::vector<uint8_t> painted;
  } cases[] = {
      {SampleLayout::Bgr8, {0x10, 0x20, 0x30}},
      {SampleLayout::Bgra8, {0x10, 0x20, 0x30, 0xFF}},
      {SampleLayout::Rgb16, {0x30, 0x30, 0x20, 0x20, 0x10, 0x10}},
      {SampleLayout::Rgba16, {0x30, 0x30, 0x20, 0x20, 0x10, 0x10, 0xFF, 0xFF}},
  };
  const uint8_t run[] = {0x10, 0x20, 0x30};
  for (const Case& c : cases) {
    HostImage image = Filled(3, 1, c.layout, 0x5A);
    Paint(&image, 0, 1, 1, run);
    size_t size = BytesPerPixelOf(c.layout);
    std::vector<uint8_t> want(size, 0x5A);
    want.insert(want.end(), c.painted.begin(), c.painted.end());
    want.insert(want.end(), size, 0x5A);
    EXPECT_EQ(Bytes(image), want) << "layout " << int(c.layout);
  }
}

TEST(SpanWriter, GreyStaysGreyForAGreyFrameAndGrowsIntoColourOtherwise) {
  const uint8_t grey[] = {0x40, 0x40, 0x40};
  const uint8_t colour[] = {0x01, 0x02, 0x03};
  HostImage image = Filled(3, 1, SampleLayout::Grey8, 0x07);
  image.pixels[2] = 0x09;
  Paint(&image, 0, 0, 0, grey);
  EXPECT_EQ(image.layout, SampleLayout::Grey8);
  EXPECT_EQ(Bytes(image), (std::vector<uint8_t>{0x40, 0x07, 0x09}));
  Paint(&image, 0, 1, 1, colour);
  EXPECT_EQ(image.layout, SampleLayout::Bgr8);
  EXPECT_EQ(Bytes(image), (std::vector<uint8_t>{0x40, 0x40, 0x40, 0x01, 0x02, 0x03, 0x09, 0x09, 0x09}));

  HostImage deep = Filled(2, 1, SampleLayout::Grey16, 0);
  deep.pixels = {0x34, 0x12, 0x78, 0x56};
  Paint(&deep, 0, 1, 1, grey);
  EXPECT_EQ(Bytes(deep), (std::vector<uint8_t>{0x34, 0x12, 0x40, 0x40}));
  Paint(&deep, 0, 0, 0, colour);
  EXPECT_EQ(deep.layout, SampleLayout::Rgb16);
  EXPECT_EQ(Bytes(deep), (std::vector<uint8_t>{0x03, 0x03, 0x02, 0x02, 0x01, 0x01,  //
                                               0x40, 0x40, 0x40, 0x40, 0x40, 0x40}));
}

TEST(RowConversion, GivesEachEncoderItsOrderDepthAndChannels) {
  HostImage colour16;
  AllocatePixels(&colour16, 1, 1, SampleLayout::Rgba16);
  colour16.pixels = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x80, 0x00};  // R 0x0201 G 0x0403 B 0x0605 A 0x0080
  HostImage bgra;
  AllocatePixels(&bgra, 1, 1, SampleLayout::Bgra8);
  bgra.pixels = {0x11, 0x11, 0x11, 0x22};
  HostImage bgr;
  AllocatePixels(&bgr, 2, 1, SampleLayout::Bgr8);
  bgr.pixels = {1, 2, 3, 4, 5, 6};
  struct Case {
    const HostImage* image;
    RowFormat format;
    std::vector<uint8_t> want;
  } cases[] = {
      {&colour16, {4, 2, false, true}, {0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x00, 0x80}},  // PNG
      {&colour16, {3, 2, false, false}, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}},            // no alpha
      {&colour16, {3, 1, true, false}, {0x06, 0x04, 0x02}},  // 8 bits, nearest: 0x0605 -> 6
      {&bgra, {2, 1, false, true}, {0x11, 0x22}},            // grey and alpha
      {&bgra, {1, 1, false, false}, {0x11}},
      {&bgra, {4, 2, false, true}, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x22, 0x22}},
      {&bgr, {3, 1, false, false}, {3, 2, 1, 6, 5, 4}},
      {&bgr, {4, 1, true, false}, {1, 2, 3, 0xFF, 4, 5, 6, 0xFF}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(c.want.size() + 1, 0xEE);
    ConvertRow(*c.image, 0, c.format, out.data());
    EXPECT_EQ(out.back(), 0xEE) << "wrote past the row";
    out.pop_back();
    EXPECT_EQ(out, c.want) << "channels " << c.format.channels << " bytes " << c.format.bytesPerSample;
  }
  // 16 to 8 bits rounds to nearest, as ImageMagick does: 128 / 257 -> 0, 129 / 257 -> 1.
  HostImage deep;
  AllocatePixels(&deep, 2, 1, SampleLayout::Grey16);
  deep.pixels = {128, 0, 129, 0};
  uint8_t out[2] = {};
  ConvertRow(deep, 0, RowFormat{1, 1, false, false}, out);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 1);
}

TEST(ImageChecks, GreyAndOpaqueLookAtEveryPixel) {
  HostImage image = Filled(3, 2, SampleLayout::Bgra8, 0xFF);
  EXPECT_TRUE(AllPixelsGrey(image));
  EXPECT_TRUE(AllPixelsOpaque(image));
  image.Row(1)[2 * 4 + 3] = 0xFE;
  EXPECT_FALSE(AllPixelsOpaque(image));
  image.Row(1)[2 * 4 + 1] = 0x00;
  EXPECT_FALSE(AllPixelsGrey(image));
  HostImage huge;
  EXPECT_FALSE(AllocatePixels(&huge, INT32_MAX, INT32_MAX, SampleLayout::Rgba16));
}

// Associated alpha divided out as ImageMagick reads it: rounded to nearest, clamped, black kept;
// a tie (76.5, 127.5) falls as ImageMagick's doubles take it, which the end-to-end test holds
// against ImageMagick itself.
TEST(Unpremultiply, RoundsAsImageMagickReadsAssociatedAlpha) {
  // colour, alpha | straight colour, for 8 bits
  const struct {
    uint32_t colour, alpha, straight;
  } eight[] = {{12, 40, 77}, {40, 40, 255}, {0, 0, 0}, {5, 0, 255}, {41, 40, 255},
               {1, 255, 1}, {127, 255, 127}, {100, 200, 127}, {101, 200, 129}, {0, 90, 0}};
  for (const auto& c : eight) {
    HostImage image;
    AllocatePixels(&image, 1, 1, SampleLayout::Bgra8);
    uint8_t* p = image.Row(0);
    p[0] = static_cast<uint8_t>(c.colour);  // blue
    p[1] = 3;                                // green, at alpha 0 or not
    p[2] = static_cast<uint8_t>(c.colour);  // red
    p[3] = static_cast<uint8_t>(c.alpha);
    UnpremultiplyAlpha(&image);
    EXPECT_EQ(p[0], c.straight) << c.colour << " at " << c.alpha;
    EXPECT_EQ(p[2], c.straight) << c.colour << " at " << c.alpha;
    EXPECT_EQ(p[3], c.alpha) << "alpha itself stays";
  }
  HostImage deep;
  AllocatePixels(&deep, 1, 1, SampleLayout::Rgba16);
  uint8_t* q = deep.Row(0);
  const uint16_t samples[4] = {3084, 65535, 0, 10280};  // 12 x 257 and 40 x 257 as above
  std::memcpy(q, samples, sizeof samples);
  UnpremultiplyAlpha(&deep);
  uint16_t got[4];
  std::memcpy(got, q, sizeof got);
  EXPECT_EQ(got[0], 19661);  // 65535 x 3084 / 10280 = 19660.5, rounded up
  EXPECT_EQ(got[1], 65535);
  EXPECT_EQ(got[2], 0);
  EXPECT_EQ(got[3], 10280);
}

// A batch's files at a time by default: one a processor, 8 at most; and never more threads than
// a piece of work has bands, one at least, whatever was asked.
TEST(Threads, OneAProcessorUpToEightAndNoMoreThanTheBands) {
  const unsigned byDefault = std::min(std::max(1u, std::thread::hardware_concurrency()), 8u);
  EXPECT_EQ(DefaultThreads(), byDefault);
  // threads asked (0: the default), bands, threads taken
  const struct {
    unsigned most;
    uint64_t bands;
    unsigned want;
  } cases[] = {
      {0, uint64_t{1} << 40, byDefault}, {0, 1, 1}, {0, 0, 1}, {12, 100, 12}, {12, 5, 5}, {1, 100, 1}, {3, 3, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(ThreadsForBands(c.most, c.bands), c.want) << c.most << " asked, " << c.bands << " bands";
}
