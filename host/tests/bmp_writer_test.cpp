// The host's BMP writer: the headers a reader needs, rows bottom first and padded to 4 bytes,
// alpha behind its masks, the profile where the header says, and failures passed on.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/formats/bmp/bmp_writer.h"
#include "host/formats/bmp/bmp_colour_space.h"

namespace {

constexpr uint32_t kWidth = 3, kHeight = 2;

// Pixel (x, y) of the test picture, channel c (blue first, then green, red, alpha).
uint8_t Sample(uint32_t x, uint32_t y, uint32_t c) { return static_cast<uint8_t>(16 * y + 4 * x + c + 1); }

void FillRow(void* context, uint32_t row, uint8_t* pixels) {
  const uint32_t channels = *static_cast<const uint32_t*>(context);
  for (uint32_t x = 0; x < kWidth; ++x) {
    for (uint32_t c = 0; c < channels; ++c) pixels[channels * x + c] = Sample(x, row, c);
  }
}

bool Collect(void* context, const uint8_t* bytes, size_t count) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  out->insert(out->end(), bytes, bytes + count);
  return true;
}

bool Refuse(void*, const uint8_t*, size_t) { return false; }

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

std::vector<uint8_t> Written(const BmpLayout& layout) {
  uint32_t channels = layout.alpha ? 4 : 3;
  std::vector<uint8_t> out;
  EXPECT_TRUE(WriteBmp(layout, &FillRow, &channels, &Collect, &out));
  return out;
}

}  // namespace

TEST(BmpWriter, RowsGoBottomFirstPaddedToFourBytes) {
  BmpLayout layout;
  layout.width = kWidth;
  layout.height = kHeight;
  layout.dpiX = 300;
  layout.dpiY = 72;
  const std::vector<uint8_t> bmp = Written(layout);
  const uint32_t stride = 12;  // 9 bytes of pixels and 3 of padding
  ASSERT_EQ(bmp.size(), 14u + 40u + stride * kHeight);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(U32(bmp, 2), bmp.size());
  EXPECT_EQ(U32(bmp, 10), 54u);                  // the pixels' offset
  EXPECT_EQ(U32(bmp, 14), 40u);                  // a version 3 header
  EXPECT_EQ(U32(bmp, 18), kWidth);
  EXPECT_EQ(U32(bmp, 22), kHeight);              // positive: bottom first
  EXPECT_EQ(U32(bmp, 28) & 0xFFFF, 24u);
  EXPECT_EQ(U32(bmp, 30), 0u);                   // BI_RGB
  EXPECT_EQ(U32(bmp, 38), 11811u);               // 300 dpi in pixels a metre
  EXPECT_EQ(U32(bmp, 42), 2835u);
  for (uint32_t y = 0; y < kHeight; ++y) {
    const size_t row = 54 + stride * (kHeight - 1 - y);
    for (uint32_t x = 0; x < kWidth; ++x) {
      for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(bmp[row + 3 * x + c], Sample(x, y, c)) << x << "," << y;
    }
    for (uint32_t pad = 9; pad < stride; ++pad) EXPECT_EQ(bmp[row + pad], 0) << "padding of row " << y;
  }
  std::vector<uint8_t> profile;
  EXPECT_EQ(ReadBmpColourSpace(bmp.data(), bmp.size(), &profile), BmpColourSpace::Usual);
}

TEST(BmpWriter, AlphaAndAProfileGoIntoAVersion5Header) {
  BmpLayout layout;
  layout.width = kWidth;
  layout.height = kHeight;
  layout.alpha = true;
  layout.profile = {'p', 'r', 'o', 'f', 'i', 'l', 'e'};
  const std::vector<uint8_t> bmp = Written(layout);
  const size_t pixels = 14 + 124;
  ASSERT_EQ(bmp.size(), pixels + 4 * kWidth * kHeight + layout.profile.size());
  EXPECT_EQ(U32(bmp, 10), pixels);
  EXPECT_EQ(U32(bmp, 14), 124u);
  EXPECT_EQ(U32(bmp, 28) & 0xFFFF, 32u);
  EXPECT_EQ(U32(bmp, 30), 3u);  // BI_BITFIELDS
  EXPECT_EQ(U32(bmp, 54), 0x00FF0000u);
  EXPECT_EQ(U32(bmp, 66), 0xFF000000u);  // alpha in the fourth byte
  // The bottom row's first pixel, all four channels.
  for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(bmp[pixels + c], Sample(0, kHeight - 1, c));
  std::vector<uint8_t> profile;
  EXPECT_EQ(ReadBmpColourSpace(bmp.data(), bmp.size(), &profile), BmpColourSpace::EmbeddedProfile);
  EXPECT_EQ(profile, layout.profile);
}

TEST(BmpWriter, WhatCannotBeABmpAndARefusingSinkFail) {
  uint32_t channels = 3;
  BmpLayout empty;
  std::vector<uint8_t> out;
  EXPECT_FALSE(WriteBmp(empty, &FillRow, &channels, &Collect, &out));
  BmpLayout huge;
  huge.width = 0x7FFFFFFF;
  huge.height = 2;  // over 4 GiB of pixels: no size field could say it
  EXPECT_FALSE(WriteBmp(huge, &FillRow, &channels, &Collect, &out));
  EXPECT_TRUE(out.empty()) << "nothing is written for a picture that cannot be a BMP";
  BmpLayout small;
  small.width = kWidth;
  small.height = kHeight;
  EXPECT_FALSE(WriteBmp(small, &FillRow, &channels, &Refuse, nullptr));
}
