// A TIFF's JPEG page whose tables are not the IJG encoder's keeps them: each strip or tile coded
// with them, stated in the page's JPEGTables too, and read back and written again the same.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/formats/jpeg_quality.h"
#include "host/formats/tiff/tiff_io.h"
#include "host/formats/tiff/tiff_reader.h"
#include "host/formats/tiff/tiff_writer.h"
#include "host/framing/tiff_jpeg_coder.h"

namespace {

// Smooth samples (40..217), which JPEG keeps within a few levels.
void FillSmooth(void* context, uint32_t, uint32_t row, uint8_t* samples) {
  const auto* page = static_cast<const TiffOutputPage*>(context);
  for (uint32_t x = 0; x < page->width; ++x) {
    for (int c = 0; c < page->channels; ++c) samples[x * page->channels + c] = static_cast<uint8_t>(40 + 2 * x + row + 30 * c);
  }
}

// Tables no IJG quality gives: a ramp, and a flat 7.
TiffJpegTables OwnTables() {
  TiffJpegTables own;
  own.own = true;
  for (int k = 0; k < 64; ++k) {
    own.tables[0][k] = static_cast<uint16_t>(2 + k / 4);
    own.tables[1][k] = 7;
  }
  return own;
}

// The tables of every strip or tile, each as its own stream states them.
std::vector<std::vector<uint16_t>> BlockTables(const std::vector<uint8_t>& file, int count) {
  TiffHandle h;
  EXPECT_TRUE(h.OpenMemory(file.data(), file.size(), 0));
  std::vector<std::vector<uint16_t>> all;
  const uint32_t blocks = TIFFNumberOfStrips(h.get());
  for (uint32_t b = 0; b < blocks; ++b) {
    std::vector<uint8_t> raw(static_cast<size_t>(TIFFGetStrileByteCount(h.get(), b)));
    const tmsize_t got = TIFFIsTiled(h.get()) ? TIFFReadRawTile(h.get(), b, raw.data(), static_cast<tmsize_t>(raw.size()))
                                               : TIFFReadRawStrip(h.get(), b, raw.data(), static_cast<tmsize_t>(raw.size()));
    EXPECT_EQ(got, static_cast<tmsize_t>(raw.size()));
    uint16_t tables[4][64] = {};
    bool present[4] = {};
    EXPECT_TRUE(ReadQuantisationTables(raw.data(), raw.size(), tables, present));
    std::vector<uint16_t> flat;
    for (int t = 0; t < count; ++t) {
      EXPECT_TRUE(present[t]) << b;
      flat.insert(flat.end(), tables[t], tables[t] + 64);
    }
    all.push_back(flat);
  }
  return all;
}

std::vector<uint16_t> Flat(const TiffJpegTables& own, int count) {
  std::vector<uint16_t> flat;
  for (int t = 0; t < count; ++t) flat.insert(flat.end(), own.tables[t], own.tables[t] + 64);
  return flat;
}

TEST(TiffJpegPage, ItsOwnTablesAreKeptInEveryBlockAndStatedInItsTags) {
  const struct {
    const char* name;
    int channels;
    uint32_t tile;  // 0: strips of 16 rows, the last of 8
    unsigned threads;
  } kCases[] = {{"colour strips", 3, 0, 1}, {"colour strips, side by side", 3, 0, 4}, {"grey strips", 1, 0, 1},
                {"colour tiles, the edge ones cut", 3, 16, 1}, {"colour tiles, side by side", 3, 16, 4}};
  for (const auto& c : kCases) {
    TiffOutputPage page;
    page.width = 40;
    page.height = 40;
    page.channels = c.channels;
    page.compression = COMPRESSION_JPEG;
    page.subsampling[0] = page.subsampling[1] = 2;
    page.rowsPerStrip = c.tile == 0 ? 16 : 0;
    page.tileWidth = page.tileHeight = c.tile;
    page.jpegTables = OwnTables();
    page.jpegCoder = &CodeTiffJpegBlock;
    const int count = c.channels == 3 ? 2 : 1;
    std::vector<uint8_t> first;
    std::string error;
    ASSERT_TRUE(WriteTiffPages({page}, &FillSmooth, &page, VectorSink(&first), &error, c.threads)) << c.name << error;
    for (const auto& tables : BlockTables(first, count)) EXPECT_EQ(tables, Flat(page.jpegTables, count)) << c.name;
    // Read back: the tables are the page's own, and the pixels what was written, within JPEG's loss.
    TiffInput input;
    ASSERT_EQ(OpenTiff(first.data(), first.size(), ImageLimits{}, &input).status, DecodeStatus::Decoded) << c.name;
    ASSERT_TRUE(input.pages[0].jpegTables.own) << c.name;
    EXPECT_EQ(Flat(input.pages[0].jpegTables, count), Flat(page.jpegTables, count)) << c.name;
    HostImage image;
    ASSERT_EQ(DecodeTiffPage(input, 0, &image).status, DecodeStatus::Decoded) << c.name;
    std::vector<uint8_t> want(static_cast<size_t>(page.width) * static_cast<size_t>(page.channels));
    long worst = 0;
    for (uint32_t y = 0; y < page.height; ++y) {
      FillSmooth(&page, 0, y, want.data());
      std::vector<uint8_t> got(want.size());
      ConvertRow(image, static_cast<int32_t>(y), RowFormat{c.channels, 1, false, false}, got.data());
      for (size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::labs(long(got[i]) - long(want[i])));
    }
    EXPECT_LE(worst, 24) << c.name;  // a cut tile shares its chroma with the padding past the page
    // Written again as the host plans it: the same tables.
    TiffOutputPage again = PlanTiffOutputPage(image, c.channels, &input.pages[0]);
    again.jpegCoder = &CodeTiffJpegBlock;
    std::vector<uint8_t> second;
    ASSERT_TRUE(WriteTiffPages({again}, &FillSmooth, &page, VectorSink(&second), &error, c.threads)) << c.name << error;
    for (const auto& tables : BlockTables(second, count)) EXPECT_EQ(tables, Flat(page.jpegTables, count)) << c.name;
  }
}

// Tables that are the IJG encoder's at the page's quality are not the page's own: libtiff's
// codec writes them again from the quality. One entry off makes them the page's own.
TEST(TiffJpegPage, TablesOfAnIjgQualityAreLeftToItsCodec) {
  uint16_t tables[4][64] = {};
  bool present[4] = {true, true, false, false};
  for (int t = 0; t < 2; ++t) {
    for (int k = 0; k < 64; ++k) tables[t][k] = static_cast<uint16_t>(IjgQuantisationEntry(t == 1, k, 75));
  }
  TiffJpegTables own;
  KeepOwnJpegTables(tables, present, 75, true, &own);
  EXPECT_FALSE(own.own);
  tables[1][63] += 1;
  KeepOwnJpegTables(tables, present, 75, true, &own);
  EXPECT_TRUE(own.own);
  EXPECT_EQ(own.tables[1][63], IjgQuantisationEntry(true, 63, 75) + 1);
  // A third table: which component takes it is not known from the tags.
  present[2] = true;
  KeepOwnJpegTables(tables, present, 75, true, &own);
  EXPECT_FALSE(own.own);
}

}  // namespace
