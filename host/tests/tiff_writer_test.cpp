// The host's TIFF writer, read back by the host's own TIFF reader and byte by byte: pages chained,
// strips that hold every row once, the layout's tags, carried tags kept and the writer's own
// not overridden, and failures passed on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <zlib.h>

#include "host/file_facts.h"
#include "host/tiff_writer.h"

namespace {

// Sample s of row y on page p, whatever its size.
uint8_t Sample(uint32_t p, uint32_t y, uint32_t s) { return static_cast<uint8_t>(100 * p + 10 * y + s + 1); }

struct Rows {
  std::vector<TiffPageLayout> pages;
};

void FillRow(void* context, uint32_t page, uint32_t row, uint8_t* samples) {
  const TiffPageLayout& layout = static_cast<Rows*>(context)->pages[page];
  const uint32_t count = layout.width * layout.channels * (layout.bitsPerSample / 8);
  for (uint32_t s = 0; s < count; ++s) samples[s] = Sample(page, row, s);
}

bool Collect(void* context, const uint8_t* bytes, size_t count) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  out->insert(out->end(), bytes, bytes + count);
  return true;
}

bool Refuse(void*, const uint8_t*, size_t) { return false; }

uint32_t U16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return U16(b, at) | U16(b, at + 2) << 16;
}

// The values of `tag` in the directory at `ifd`, as 16- or 32-bit numbers.
std::vector<uint32_t> Values(const std::vector<uint8_t>& b, size_t ifd, uint16_t tag) {
  for (uint32_t i = 0; i < U16(b, ifd); ++i) {
    const size_t e = ifd + 2 + 12 * i;
    if (U16(b, e) != tag) continue;
    const uint32_t type = U16(b, e + 2), count = U32(b, e + 4), size = type == 3 ? 2 : 4;
    const size_t at = count * size <= 4 ? e + 8 : U32(b, e + 8);
    std::vector<uint32_t> values;
    for (uint32_t v = 0; v < count; ++v) values.push_back(size == 2 ? U16(b, at + 2 * v) : U32(b, at + 4 * v));
    return values;
  }
  return {};
}

}  // namespace

TEST(TiffWriter, PagesStripsAndTagsReadBack) {
  Rows rows;
  TiffPageLayout rgb16;
  rgb16.width = 3;
  rgb16.height = 5000;  // 18 bytes a row: several strips of 64 KiB at most
  rgb16.bitsPerSample = 16;
  rgb16.dpiX = 300;
  rgb16.dpiY = 150;
  TiffTag icc{34675, 7, 5, {'p', 'r', 'o', 'f', 'i'}};
  TiffTag orientation{274, 3, 1, {6, 0}};
  TiffTag width{256, 4, 1, {9, 0, 0, 0}};  // the writer's own: not taken
  TiffTag extraSamples{338, 3, 1, {1, 0}};  // a layout tag the writer leaves out here: not taken
  rgb16.tags = {icc, width, orientation, extraSamples};
  TiffPageLayout greyAlpha;
  greyAlpha.width = 7;
  greyAlpha.height = 3;
  greyAlpha.channels = 2;
  TiffPageLayout grey;
  grey.width = 7;  // 21 bytes of pixels: the directory behind them must move to an even offset
  grey.height = 3;
  grey.channels = 1;
  rows.pages = {rgb16, greyAlpha, grey};
  std::vector<uint8_t> tiff;
  ASSERT_TRUE(WriteTiff(rows.pages, &FillRow, &rows, &Collect, &tiff));

  std::vector<TiffPage> read;
  ASSERT_TRUE(ReadTiffPages(tiff.data(), tiff.size(), &read));
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].orientation, 6);
  ASSERT_EQ(read[0].carried.size(), 2u);
  EXPECT_EQ(read[0].carried[0].tag, 274);
  EXPECT_EQ(read[0].carried[1].bytes, icc.bytes);
  EXPECT_TRUE(std::is_sorted(read[0].tags.begin(), read[0].tags.end())) << "tags in ascending order";

  const size_t first = U32(tiff, 4);
  EXPECT_EQ(first % 2, 0u);
  EXPECT_EQ(Values(tiff, first, 256), std::vector<uint32_t>{3});
  EXPECT_EQ(Values(tiff, first, 258), (std::vector<uint32_t>{16, 16, 16}));
  EXPECT_EQ(Values(tiff, first, 262), std::vector<uint32_t>{2});
  EXPECT_EQ(Values(tiff, first, 296), std::vector<uint32_t>{2});
  EXPECT_EQ(Values(tiff, first, 297), (std::vector<uint32_t>{0, 3}));
  EXPECT_TRUE(Values(tiff, first, 338).empty()) << "no alpha on the first page";
  const std::vector<uint32_t> offsets = Values(tiff, first, 273), counts = Values(tiff, first, 279);
  const uint32_t rowsPerStrip = Values(tiff, first, 278)[0];
  ASSERT_GT(offsets.size(), 1u);
  ASSERT_EQ(offsets.size(), counts.size());
  uint64_t total = 0;
  for (size_t s = 0; s < offsets.size(); ++s) {
    EXPECT_LE(counts[s], 65536u);
    // The strip's first sample is its first row's.
    EXPECT_EQ(tiff[offsets[s]], Sample(0, static_cast<uint32_t>(s * rowsPerStrip), 0)) << "strip " << s;
    total += counts[s];
  }
  EXPECT_EQ(total, 3u * 3 * 2 * 5000);
  const size_t second = U32(tiff, first + 2 + 12 * U16(tiff, first));
  EXPECT_EQ(second % 2, 0u);
  EXPECT_EQ(Values(tiff, second, 262), std::vector<uint32_t>{1});
  EXPECT_EQ(Values(tiff, second, 338), std::vector<uint32_t>{2});
  EXPECT_EQ(Values(tiff, second, 297), (std::vector<uint32_t>{1, 3}));
  EXPECT_TRUE(Values(tiff, second, 282).empty()) << "no resolution where none was given";
  const uint32_t pixels = Values(tiff, second, 273)[0];
  for (uint32_t y = 0; y < 3; ++y) {
    for (uint32_t s = 0; s < 14; ++s) EXPECT_EQ(tiff[pixels + 14 * y + s], Sample(1, y, s));
  }
  const size_t third = U32(tiff, second + 2 + 12 * U16(tiff, second));
  EXPECT_EQ(third % 2, 0u) << "behind an odd number of pixel bytes";
  EXPECT_EQ(Values(tiff, third, 256), std::vector<uint32_t>{7});
  EXPECT_EQ(tiff[Values(tiff, third, 273)[0] + 20], Sample(2, 2, 6));
  EXPECT_EQ(U32(tiff, third + 2 + 12 * U16(tiff, third)), 0u) << "the last page ends the chain";
}

// Deflated strips: each inflates to its rows, and their counts are what was written.
TEST(TiffWriter, DeflatedStripsInflateToTheirRows) {
  Rows rows;
  TiffPageLayout page;
  page.width = 300;
  page.height = 200;  // 900 bytes a row: 72 rows a strip, three strips
  page.deflate = true;
  rows.pages = {page};
  std::vector<uint8_t> tiff;
  ASSERT_TRUE(WriteTiff(rows.pages, &FillRow, &rows, &Collect, &tiff));
  const size_t ifd = U32(tiff, 4);
  EXPECT_EQ(Values(tiff, ifd, 259), std::vector<uint32_t>{8});
  EXPECT_EQ(Values(tiff, ifd, 317), std::vector<uint32_t>{2});
  const std::vector<uint32_t> offsets = Values(tiff, ifd, 273), counts = Values(tiff, ifd, 279);
  const uint32_t rowsPerStrip = Values(tiff, ifd, 278)[0];
  ASSERT_EQ(offsets.size(), 3u);
  for (size_t s = 0; s < offsets.size(); ++s) {
    const uint32_t first = static_cast<uint32_t>(s) * rowsPerStrip, count = std::min(rowsPerStrip, 200 - first);
    std::vector<uint8_t> inflated(900 * count + 1);
    uLongf size = static_cast<uLongf>(inflated.size());
    ASSERT_EQ(uncompress(inflated.data(), &size, tiff.data() + offsets[s], counts[s]), Z_OK) << "strip " << s;
    ASSERT_EQ(size, 900u * count) << "strip " << s;
    // Undone as a reader does: each sample plus the one a pixel (3 samples) before it.
    for (uint32_t y = 0; y < count; ++y) {
      uint8_t* r = &inflated[900 * y];
      for (uint32_t x = 3; x < 900; ++x) r[x] = static_cast<uint8_t>(r[x] + r[x - 3]);
      for (uint32_t x = 0; x < 900; ++x) ASSERT_EQ(r[x], Sample(0, first + y, x)) << "strip " << s << ", row " << y;
    }
    if (s + 1 < offsets.size()) EXPECT_EQ(offsets[s] + counts[s], offsets[s + 1]) << "strips back to back";
  }
  EXPECT_LT(offsets[2] + counts[2], 300u * 200 * 3) << "the page is compressed";
}

TEST(TiffWriter, WhatCannotBeWrittenAndARefusingSinkFail) {
  Rows rows;
  TiffPageLayout page;
  page.width = 2;
  page.height = 2;
  std::vector<uint8_t> out;
  EXPECT_FALSE(WriteTiff({}, &FillRow, &rows, &Collect, &out));
  TiffPageLayout empty = page;
  empty.height = 0;
  rows.pages = {empty};
  EXPECT_FALSE(WriteTiff(rows.pages, &FillRow, &rows, &Collect, &out));
  TiffPageLayout huge = page;
  huge.width = 0x7FFFFFFF;
  huge.height = 3;
  rows.pages = {huge};
  EXPECT_FALSE(WriteTiff(rows.pages, &FillRow, &rows, &Collect, &out));
  EXPECT_TRUE(out.empty());
  rows.pages = {page};
  EXPECT_FALSE(WriteTiff(rows.pages, &FillRow, &rows, &Refuse, nullptr));
}
