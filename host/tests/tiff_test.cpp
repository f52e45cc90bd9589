// The TIFF reader and writer over small files made here with libtiff: every layout read back to
// the samples that were written, the page chain's faults, claims beyond the file or the limit,
// tags carried and shared, the writer's pages (tiles, planes, palettes) read back by libtiff, and
// memory run out on a helper thread of either.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <tuple>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "host/formats/tiff/tiff_directory.h"
#include "host/formats/tiff/tiff_io.h"
#include "host/formats/tiff/tiff_reader.h"
#include "host/formats/tiff/tiff_writer.h"
#include "host/metadata/byte_order.h"
#include "host/metadata/maker_note.h"

namespace {

// The recipe MakeTiff builds a file from and Expected scales by. The cases fill it by position, so
// a new field belongs at the end, with a default that leaves the existing cases as they are.
struct Layout {
  const char* name;
  uint16_t photometric;
  uint16_t samples;
  uint16_t bits;
  uint16_t compression = COMPRESSION_NONE;
  bool tiled = false;
  bool separate = false;
  bool bigEndian = false;
  bool bigTiff = false;
  uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  // Written as a tag when the page has more samples than its photometric has colours, otherwise
  // ignored.
  uint16_t extra = EXTRASAMPLE_UNASSALPHA;
};

// In tiles of 16 this makes three columns and two rows, the last of them holding 5 pixels of the
// page; in strips of 5 rows the fifth strip has a single row; a row of 1-bit samples takes 5 bytes
// with 3 bits to spare.
const uint32_t kWidth = 37, kHeight = 21;  // odd, so that tiles and bytes never come out even

// Sample s of pixel (x, y), within the depth.
uint32_t Value(uint32_t x, uint32_t y, uint32_t s, int bits) {
  // The product x * y keeps rows from being mere shifts of one another, and s * 29 tells the
  // samples of a pixel apart: Value(2, 1, 1, 8) is 14 + 13 + 29 + 2 = 58, and at 4 bits 58 % 16 =
  // 10. The shift is done in 64 bits because the 32-bit layout would shift a 32-bit 1 out of its
  // type.
  return static_cast<uint32_t>((x * 7 + y * 13 + s * 29 + x * y) % (uint64_t{1} << bits));
}

// Packs one row (or one plane of it) of samples at the depth, as a TIFF holds them.
std::vector<uint8_t> PackedRow(const Layout& l, uint32_t y, uint32_t x0, uint32_t width, int plane) {
  // A separate plane holds one sample of each pixel, and which one is told by `plane`; interleaved
  // rows hold them all and take no notice of `plane`.
  const uint32_t per = l.separate ? 1 : l.samples;
  // Rounded up to whole bytes, since a TIFF row starts on a byte: 37 pixels of three 4-bit samples
  // are 444 bits, so 56 bytes with the last half of one left zero.
  std::vector<uint8_t> row((static_cast<size_t>(width) * per * l.bits + 7) / 8);
  size_t bit = 0;
  for (uint32_t x = x0; x < x0 + width; ++x) {
    for (uint32_t s = 0; s < per; ++s, bit += l.bits) {
      // Tiles reach past the right edge, from x = 32 to 47 where the page ends at 36; the samples
      // beyond it are zero.
      const uint32_t v = x < kWidth ? Value(x, y, l.separate ? static_cast<uint32_t>(plane) : s, l.bits) : 0;
      if (l.bits == 16) {
        const uint16_t w = static_cast<uint16_t>(v);
        std::memcpy(&row[bit / 8], &w, 2);  // the machine's order: libtiff swaps as the file needs
      } else {
        // Bits go in from the most significant down, across byte borders where the depth asks for
        // it. The second 12-bit sample starts at bit 12, so its top four bits fill the low half of
        // byte 1 and the other eight fill byte 2. The row began as zeros, so only the ones are
        // set.
        for (int b = l.bits - 1; b >= 0; --b) {
          const size_t at = bit + static_cast<size_t>(l.bits - 1 - b);
          if (v >> b & 1) row[at / 8] = static_cast<uint8_t>(row[at / 8] | 0x80 >> (at % 8));
        }
      }
    }
  }
  return row;
}

// Writes one page of Value's samples in memory. `more` runs after the tags set here and before the
// tile or strip sizes and the pixels, so it can add tags or replace those above it; libtiff
// refuses changes to most tags once pixel data has been written.
std::vector<uint8_t> MakeTiff(const Layout& l, const std::function<void(TIFF*)>& more = {}) {
  std::vector<uint8_t> bytes;
  // Declared after `bytes`, which the sink writes into, so that the handle goes first if the
  // function is left early.
  TiffHandle h;
  EXPECT_TRUE(h.OpenSink(VectorSink(&bytes), l.bigTiff, l.bigEndian));
  TIFF* t = h.get();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, l.bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, l.samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, l.photometric);
  TIFFSetField(t, TIFFTAG_COMPRESSION, l.compression);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, l.sampleFormat);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, l.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  // Anything but RGB counts as one colour here, palettes included; the samples beyond that number
  // are what makes the page state its extra sample.
  const int colours = l.photometric == PHOTOMETRIC_RGB ? 3 : 1;
  if (l.samples > colours) TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &l.extra);
  std::vector<uint16_t> map;
  if (l.photometric == PHOTOMETRIC_PALETTE) {
    const size_t n = size_t{1} << l.bits;
    // The map is laid out as libtiff takes it, the reds of all entries, then the greens, then the
    // blues. Times 257 repeats a byte in both halves of the 16-bit value, so its high byte is
    // exactly the 8-bit colour: entry 200 is 232, 56, 136. As 37 is odd, the 256 reds of an 8-bit
    // map all differ, and no two entries share a colour.
    for (size_t c = 0; c < 3; ++c)
      for (size_t i = 0; i < n; ++i) map.push_back(static_cast<uint16_t>(((i * 37 + c * 80) % 256) * 257));
    TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
  }
  if (more) more(t);
  const int planes = l.separate ? l.samples : 1;
  if (l.tiled) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    // The bytes of one tile row, needed for the rows below the page, which PackedRow is not asked
    // for.
    const tmsize_t tileRow = static_cast<tmsize_t>(PackedRow(l, 0, 0, 16, 0).size());
    // Planes are the outer loop, so each plane's six tiles are written before the next plane
    // starts. TIFF wants tile sides in multiples of 16, which makes 16 the smallest tile and the
    // one that cuts this small page most often.
    for (int p = 0; p < planes; ++p)
      for (uint32_t ty = 0; ty < kHeight; ty += 16)
        for (uint32_t tx = 0; tx < kWidth; tx += 16) {
          std::vector<uint8_t> tile;
          for (uint32_t r = 0; r < 16; ++r) {
            // The second row of tiles covers y = 16 to 31, and the page ends at 20: the eleven
            // rows after it are zeros.
            std::vector<uint8_t> row = ty + r < kHeight ? PackedRow(l, ty + r, tx, 16, p) : std::vector<uint8_t>(tileRow);
            tile.insert(tile.end(), row.begin(), row.end());
          }
          EXPECT_GE(TIFFWriteTile(t, tile.data(), tx, ty, 0, static_cast<uint16_t>(p)), 0);
        }
  } else {
    // Four strips of 5 rows and one of 1. The writer's test of strips kept counts on this 5.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 5);
    // Scanlines go in from the top, plane by plane: libtiff's codecs take the rows of a strip in
    // order.
    for (int p = 0; p < planes; ++p)
      for (uint32_t y = 0; y < kHeight; ++y) {
        std::vector<uint8_t> row = PackedRow(l, y, 0, kWidth, p);
        EXPECT_EQ(TIFFWriteScanline(t, row.data(), y, static_cast<uint16_t>(p)), 1);
      }
  }
  EXPECT_TRUE(TIFFWriteDirectory(t));
  // Closed before the return, so that everything libtiff still holds has reached `bytes` and
  // nothing writes to it afterwards.
  EXPECT_TRUE(h.Close());
  return bytes;
}

// What the host's image should hold for a sample: scaled to 8 or 16 bits as ImageMagick scales.
uint32_t Expected(uint32_t v, const Layout& l) {
  // Signed samples are moved so that the lowest becomes 0, which is a flip of the top bit: at 8
  // bits 0x80 (-128) becomes 0 and 0 becomes 128.
  if (l.sampleFormat == SAMPLEFORMAT_INT) v ^= 1u << (l.bits - 1);
  // Depths up to 8 go to 255 and deeper ones to 65535, rounded to the nearest. A 4-bit 7 becomes
  // (7 * 255 + 7) / 15 = 119, and a 12-bit 2048 becomes 32776. The largest 12-bit product is 4095
  // * 65535, which still fits 32 bits; the shifts need a depth below 32.
  const uint32_t max = (1u << l.bits) - 1, target = l.bits > 8 ? 65535 : 255;
  return max == target ? v : (v * target + max / 2) / max;
}

// `channel` is the place in the pixel as the host stores it, blue first in the Bgr layouts, not
// the sample's number in the file. Two-byte samples are put together low byte first.
uint32_t ImageSample(const HostImage& image, uint32_t x, uint32_t y, int channel) {
  const uint8_t* p = image.Row(static_cast<int32_t>(y)) + x * BytesPerPixelOf(image.layout);
  return BytesPerSampleOf(image.layout) == 2 ? uint32_t{p[2 * channel]} | uint32_t{p[2 * channel + 1]} << 8 : p[channel];
}

// Opens the file and decodes its pages in order, stopping at the first failure. `images` has an
// entry for every page of the plan even then, so `failure` has to be looked at before the pixels
// are. A limit of 0 stands for no limit.
TiffInput ReadAll(const std::vector<uint8_t>& bytes, std::vector<HostImage>* images, DecodeResult* failure,
                  uint64_t limit = 0) {
  TiffInput input;
  ImageLimits limits;
  limits.maxPixelBytes = limit;
  *failure = OpenTiff(bytes.data(), bytes.size(), limits, &input);
  images->resize(input.pages.size());
  for (size_t i = 0; failure->status == DecodeStatus::Decoded && i < images->size(); ++i) {
    *failure = DecodeTiffPage(input, i, &(*images)[i]);
  }
  return input;
}

}  // namespace

// Each layout is written by MakeTiff, decoded, and compared sample by sample with Value, passed
// through the same steps the reader has to take: sign, scale, polarity, colour map. The expected
// numbers are computed again rather than kept, so MakeTiff and this test have to go on sharing
// Value and the map's formula.
TEST(TiffReader, EveryLayoutReadsBackToItsSamples) {
  const Layout layouts[] = {
      {"grey1", PHOTOMETRIC_MINISBLACK, 1, 1},
      {"grey2 packbits", PHOTOMETRIC_MINISBLACK, 1, 2, COMPRESSION_PACKBITS},
      {"grey4 lzw", PHOTOMETRIC_MINISBLACK, 1, 4, COMPRESSION_LZW},
      {"grey8 tiled", PHOTOMETRIC_MINISBLACK, 1, 8, COMPRESSION_NONE, true},
      {"grey12", PHOTOMETRIC_MINISBLACK, 1, 12},
      {"grey16 big-endian deflate", PHOTOMETRIC_MINISBLACK, 1, 16, COMPRESSION_ADOBE_DEFLATE, false, false, true},
      {"grey16 signed big-endian", PHOTOMETRIC_MINISBLACK, 1, 16, COMPRESSION_NONE, false, false, true, false, SAMPLEFORMAT_INT},
      {"grey8 signed", PHOTOMETRIC_MINISBLACK, 1, 8, COMPRESSION_NONE, false, false, false, false, SAMPLEFORMAT_INT},
      {"white1", PHOTOMETRIC_MINISWHITE, 1, 1},
      {"white8 bigtiff", PHOTOMETRIC_MINISWHITE, 1, 8, COMPRESSION_NONE, false, false, false, true},
      {"grey-alpha8", PHOTOMETRIC_MINISBLACK, 2, 8},
      {"grey-alpha16 separate tiled", PHOTOMETRIC_MINISBLACK, 2, 16, COMPRESSION_LZW, true, true},
      {"rgb8 lzw", PHOTOMETRIC_RGB, 3, 8, COMPRESSION_LZW},
      {"rgb8 separate big-endian", PHOTOMETRIC_RGB, 3, 8, COMPRESSION_NONE, false, true, true},
      {"rgb16 big-endian tiled", PHOTOMETRIC_RGB, 3, 16, COMPRESSION_NONE, true, false, true},
      {"rgba8 unspecified extra", PHOTOMETRIC_RGB, 4, 8, COMPRESSION_NONE, false, false, false, false, SAMPLEFORMAT_UINT,
       EXTRASAMPLE_UNSPECIFIED},
      {"rgba16 separate bigtiff", PHOTOMETRIC_RGB, 4, 16, COMPRESSION_ADOBE_DEFLATE, false, true, false, true},
      {"rgb4", PHOTOMETRIC_RGB, 3, 4},
      {"palette1", PHOTOMETRIC_PALETTE, 1, 1},
      {"palette4 tiled", PHOTOMETRIC_PALETTE, 1, 4, COMPRESSION_NONE, true},
      {"palette8 packbits", PHOTOMETRIC_PALETTE, 1, 8, COMPRESSION_PACKBITS},
  };
  for (const Layout& l : layouts) {
    std::vector<uint8_t> bytes = MakeTiff(l);
    std::vector<HostImage> images;
    DecodeResult failure;
    TiffInput input = ReadAll(bytes, &images, &failure);
    // Asserted, as the checks below would index an image that was not decoded; a layout that fails
    // here ends the test for those after it.
    ASSERT_EQ(failure.status, DecodeStatus::Decoded) << l.name << ": " << failure.detail << failure.feature;
    ASSERT_EQ(images.size(), 1u) << l.name;
    const HostImage& image = images[0];
    const bool palette = l.photometric == PHOTOMETRIC_PALETTE;
    const int colours = l.photometric == PHOTOMETRIC_RGB ? 3 : 1;
    const bool alpha = l.samples > colours;
    EXPECT_EQ(input.pages[0].alpha, alpha) << l.name;
    // The host holds 8 or 16 bits a sample, so 12-bit pages come out with two bytes and 1-, 2- and
    // 4-bit ones with one.
    EXPECT_EQ(BytesPerSampleOf(image.layout), l.bits > 8 ? 2 : 1) << l.name;
    const bool blueFirst = image.layout == SampleLayout::Bgr8 || image.layout == SampleLayout::Bgra8;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        for (int c = 0; c < (palette ? 3 : colours); ++c) {
          uint32_t want;
          if (palette) {
            // The formula of MakeTiff's map without its factor of 257: the reader is expected to
            // give the entry's 8-bit colour.
            want = (Value(x, y, 0, l.bits) * 37 + c * 80) % 256;
          } else {
            want = Expected(Value(x, y, static_cast<uint32_t>(c), l.bits), l);
            // Turned over after scaling, at the host's depth, so a 1-bit 0 of a min-is-white page
            // is expected as 255. Alpha, checked further down, is not turned.
            if (l.photometric == PHOTOMETRIC_MINISWHITE) want = (l.bits > 8 ? 65535 : 255) - want;
          }
          // `c` counts red, green, blue. In a blue-first layout red is channel 2, so 2 - c finds
          // it. Grey with alpha has one colour to check and looks at channel 0 as it is.
          const int channel = IsGrey(image.layout) ? 0 : blueFirst && (colours == 3 || palette) ? 2 - c : c;
          ASSERT_EQ(ImageSample(image, x, y, channel), want) << l.name << " at " << x << "," << y << " sample " << c;
        }
        // Alpha is looked for at channel 3 for grey pages too: grey with alpha is expected in a
        // layout of four channels.
        if (alpha) ASSERT_EQ(ImageSample(image, x, y, 3), Expected(Value(x, y, static_cast<uint32_t>(colours), l.bits), l)) << l.name;
      }
    }
  }
}

// A page the reader does not decode is refused for the feature it has, in the words the host's
// messages take, never called damaged.
TEST(TiffReader, WhatIsNotReadIsNamedAsItsFeature) {
  // Four separated samples would pass for CMYK, so the ink set has to say otherwise.
  auto otherInks = [](TIFF* t) { TIFFSetField(t, TIFFTAG_INKSET, INKSET_MULTIINK); };
  // `feature` is compared word for word, so a change to the reader's wording has to be made here
  // as well.
  const struct {
    Layout layout;
    std::function<void(TIFF*)> more;
    const char* feature;
  } cases[] = {
      {{"float", PHOTOMETRIC_MINISBLACK, 1, 24, COMPRESSION_NONE, false, false, false, false, SAMPLEFORMAT_IEEEFP}, {},
       "24-bit floating-point samples"},
      {{"float32 colour", PHOTOMETRIC_RGB, 3, 32, COMPRESSION_NONE, false, false, false, false, SAMPLEFORMAT_IEEEFP}, {},
       "32-bit floating-point samples"},
      {{"complex", PHOTOMETRIC_MINISBLACK, 1, 16, COMPRESSION_NONE, false, false, false, false, SAMPLEFORMAT_COMPLEXINT}, {},
       "complex samples"},
      {{"two extra", PHOTOMETRIC_RGB, 5, 8}, {}, "2 extra samples"},
      {{"16-bit palette", PHOTOMETRIC_PALETTE, 1, 16}, {}, "16-bit colour map"},
      {{"palette with alpha", PHOTOMETRIC_PALETTE, 2, 8}, {}, "colour map with alpha"},
      {{"5-bit colour", PHOTOMETRIC_RGB, 3, 5}, {}, "5-bit samples"},
      {{"ICCLab", PHOTOMETRIC_ICCLAB, 3, 8}, {}, "colour model ICCLab"},
      {{"multi-ink", PHOTOMETRIC_SEPARATED, 4, 8}, otherInks, "inks other than CMYK"},
      {{"16-bit CMYK", PHOTOMETRIC_SEPARATED, 4, 16}, {}, ""},  // a pixel format of no one feature
  };
  // Each page is a sound file as libtiff writes it, so the status has to be Unsupported; the
  // feature is empty for the case that none of the names fits.
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = MakeTiff(c.layout, c.more);
    std::vector<HostImage> images;
    DecodeResult failure;
    ReadAll(bytes, &images, &failure);
    EXPECT_EQ(failure.status, DecodeStatus::Unsupported) << c.layout.name << ": " << failure.detail;
    EXPECT_EQ(failure.feature, c.feature) << c.layout.name;
  }
}

namespace {

// Pages of grey8 chained as libtiff writes them; `more` sets tags on page p.
std::vector<uint8_t> MakePages(int count, const std::function<void(TIFF*, int)>& more = {}) {
  // Each page is 4 by 2 pixels, and the tags are set again for every one because libtiff starts a
  // fresh directory after TIFFWriteDirectory. `more` gets the page's number from 0 and runs before
  // its pixels are written.
  std::vector<uint8_t> bytes;
  TiffHandle h;
  EXPECT_TRUE(h.OpenSink(VectorSink(&bytes), false));
  TIFF* t = h.get();
  for (int p = 0; p < count; ++p) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    if (more) more(t, p);
    // The first pixel is the page's own number, by which the chain test tells which page it has
    // been given. It is one byte, so beyond 256 pages the numbers would repeat.
    const uint8_t row[4] = {static_cast<uint8_t>(p), 1, 2, 3};
    // libtiff takes a pointer to non-const data even when it writes, hence the cast.
    TIFFWriteScanline(t, const_cast<uint8_t*>(row), 0, 0);
    TIFFWriteScanline(t, const_cast<uint8_t*>(row), 1, 0);
    EXPECT_TRUE(TIFFWriteDirectory(t));
  }
  EXPECT_TRUE(h.Close());
  return bytes;
}

// The offsets of the directories, and where each one's link to the next lies.
std::vector<std::pair<uint64_t, uint64_t>> Directories(const std::vector<uint8_t>& bytes) {
  // Follows the links from the header on without remembering where it has been, so it is for files
  // whose chain ends: one that loops would keep it going for ever. A directory that cannot be read
  // ends the walk with those found before it.
  TiffHeader header;
  EXPECT_TRUE(ReadTiffHeader(bytes.data(), bytes.size(), &header));
  std::vector<std::pair<uint64_t, uint64_t>> found;
  for (uint64_t at = header.first; at != 0;) {
    TiffDirectoryEntries entries;
    if (!ReadTiffDirectoryEntries(bytes.data(), bytes.size(), header, at, &entries)) break;
    // A classic directory is a 2-byte count, 12 bytes an entry, and then the link: one at 100 with
    // ten entries has its link at 100 + 2 + 120 = 222. BigTIFF has other sizes, so this holds for
    // classic files alone.
    found.emplace_back(at, at + 2 + 12 * entries.tags.size());
    at = entries.next;
  }
  return found;
}

// Writes in the machine's byte order, so the file has to be in that order too, and `at` + 4 must
// not pass its end.
void Put32(std::vector<uint8_t>* bytes, uint64_t at, uint32_t value) { std::memcpy(bytes->data() + at, &value, 4); }

}  // namespace

// Each case patches one link in a copy of a sound file of three pages. A loop or a cut is no
// failure of the read: the pages reached before it are decoded, and the input says what happened,
// in `loopsBackTo` for a loop and in `missing` for a link that leads nowhere.
TEST(TiffReader, AChainThatLoopsEndsWhereItLinksBackAndOneCutShortKeepsThePagesBeforeTheCut) {
  std::vector<uint8_t> three = MakePages(3);
  const auto dirs = Directories(three);
  ASSERT_EQ(dirs.size(), 3u);
  struct Case {
    const char* name;
    uint64_t link;  // the link patched
    uint32_t to;
    DecodeStatus status;
    // How many pages are reached, each counted once: where the second links back to the first,
    // two.
    size_t pages;
    bool missing;
    // The page linked back to, counted from 1, or 0 where the chain does not loop. The last page
    // linking to itself gives 3.
    size_t loopsBackTo;
  } cases[] = {
      {"whole", dirs[2].second, 0, DecodeStatus::Decoded, 3, false, 0},
      {"loop to itself", dirs[0].second, static_cast<uint32_t>(dirs[0].first), DecodeStatus::Decoded, 1, false, 1},
      {"the last loops to the first", dirs[2].second, static_cast<uint32_t>(dirs[0].first), DecodeStatus::Decoded, 3, false, 1},
      {"the last loops to itself", dirs[2].second, static_cast<uint32_t>(dirs[2].first), DecodeStatus::Decoded, 3, false, 3},
      {"the second loops to the first", dirs[1].second, static_cast<uint32_t>(dirs[0].first), DecodeStatus::Decoded, 2, false, 1},
      {"cut outside the file", dirs[1].second, static_cast<uint32_t>(three.size() + 100), DecodeStatus::Decoded, 2, true, 0},
      {"cut into a directory of nonsense", dirs[0].second, static_cast<uint32_t>(three.size() - 3), DecodeStatus::Decoded, 1, true, 0},
  };
  // The two cuts differ in kind. One link points 100 bytes past the end of the file; the other
  // points 3 bytes before it, where a directory's count can still be read but not the entries it
  // promises.
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = three;
    Put32(&bytes, c.link, c.to);
    std::vector<HostImage> images;
    DecodeResult failure;
    TiffInput input = ReadAll(bytes, &images, &failure);
    EXPECT_EQ(failure.status, c.status) << c.name << ": " << failure.detail;
    if (c.status != DecodeStatus::Decoded) continue;
    EXPECT_EQ(input.pages.size(), c.pages) << c.name;
    EXPECT_EQ(!input.missing.empty(), c.missing) << c.name << ": " << input.missing;
    EXPECT_EQ(input.loopsBackTo, c.loopsBackTo) << c.name;
    ASSERT_EQ(images.size(), c.pages) << c.name;
    // The pixel MakePages stamped: the pages have to come in the order of the chain, and none in
    // place of another.
    for (size_t p = 0; p < images.size(); ++p) EXPECT_EQ(images[p].pixels[0], p) << c.name << " page " << p;
  }
}

// A file that claims more than it can hold is BeyondFile, and one that is honest but too large for
// the caller's limit is BeyondLimit. The pages that pass show that the same files are read when
// nothing is claimed or the limit is wide enough.
TEST(TiffReader, AClaimBeyondTheFileOrTheLimitIsRefusedBeforeAnyPixelMemory) {
  std::vector<uint8_t> lzw = MakeTiff({"rgb8 lzw", PHOTOMETRIC_RGB, 3, 8, COMPRESSION_LZW});
  std::vector<uint8_t> plain = MakeTiff({"rgb8", PHOTOMETRIC_RGB, 3, 8});
  // The width patched to 60000 and the height to 60000: 10.8 GB from a few hundred bytes.
  auto claim = [](std::vector<uint8_t> bytes, uint32_t side) {
    TiffHeader header;
    ReadTiffHeader(bytes.data(), bytes.size(), &header);
    TiffDirectoryEntries entries;
    ReadTiffDirectoryEntries(bytes.data(), bytes.size(), header, header.first, &entries);
    for (size_t i = 0; i < entries.tags.size(); ++i) {
      // An entry is the tag (2 bytes), the type (2), the count (4) and the value (4), which puts
      // the type at +2 and the value at +8. The tags come in file order, so index i is also the
      // entry's place.
      const size_t entry = header.first + 2 + 12 * i;
      if (entries.tags[i] == TIFFTAG_IMAGEWIDTH || entries.tags[i] == TIFFTAG_IMAGELENGTH) {
        uint16_t type = 0;
        std::memcpy(&type, &bytes[entry + 2], 2);
        // The type decides how many bytes the value has. 60000 fits a SHORT, and its low two bytes
        // come first on a little-endian machine; a larger side than 65535 would be cut here.
        if (type == TIFF_SHORT) std::memcpy(&bytes[entry + 8], &side, 2);
        else Put32(&bytes, entry + 8, side);
      }
    }
    return bytes;
  };
  // The page's pixels are 37 * 21 * 3 = 2331 bytes, between the two limits given. A limit of 0 is
  // none.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint64_t limit;
    DecodeStatus status;
  } cases[] = {
      {"plain as it is", plain, 0, DecodeStatus::Decoded},
      {"plain claiming 60000 x 60000", claim(plain, 60000), 0, DecodeStatus::BeyondFile},
      {"lzw claiming 60000 x 60000", claim(lzw, 60000), 0, DecodeStatus::BeyondFile},
      {"lzw as it is, under a limit of 2 KB", lzw, 2000, DecodeStatus::BeyondLimit},
      {"lzw as it is, within a limit of 3 KB", lzw, 3000, DecodeStatus::Decoded},
  };
  for (const Case& c : cases) {
    std::vector<HostImage> images;
    DecodeResult failure;
    ReadAll(c.bytes, &images, &failure, c.limit);
    EXPECT_EQ(failure.status, c.status) << c.name << ": " << failure.detail;
  }
}

// Photoshop's layers (on page 4) are named, not carried: they hold the picture without its frame.
TEST(TiffReader, TagsAreCarriedSharedAcrossPagesAndAnInvalidOneIsNamed) {
  // In the file each of the 50 pages has its own copy of the profile, 3.2 MB together; in memory
  // they are expected to share one.
  const std::vector<uint8_t> profile(64 * 1024, 0x5A);
  const uint8_t layers[] = {'A', 'd', 'o', 'b', 'e', ' ', 'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', 0};
  std::vector<uint8_t> bytes = MakePages(50, [&](TIFF* t, int p) {
    if (p == 3) TIFFSetField(t, TIFFTAG_IMAGESOURCEDATA, static_cast<uint32_t>(sizeof layers), layers);
    TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profile.size()), profile.data());
    TIFFSetField(t, TIFFTAG_ARTIST, "an artist");
    // Stated on every page, so that the entry patched below is there to be found. Only the second
    // page has a value other than the default.
    TIFFSetField(t, TIFFTAG_ORIENTATION, p == 1 ? ORIENTATION_RIGHTTOP : ORIENTATION_TOPLEFT);
  });
  // Page 3's orientation becomes 28161, which no reader can take.
  const auto dirs = Directories(bytes);
  TiffHeader header;
  ReadTiffHeader(bytes.data(), bytes.size(), &header);
  TiffDirectoryEntries entries;
  ReadTiffDirectoryEntries(bytes.data(), bytes.size(), header, dirs[2].first, &entries);
  // The orientation is a SHORT at the start of the entry's value field, 8 bytes into the entry, so
  // two bytes are enough to replace it. The rest of the directory stays as libtiff wrote it.
  for (size_t i = 0; i < entries.tags.size(); ++i) {
    if (entries.tags[i] == TIFFTAG_ORIENTATION) {
      const uint16_t bad = 28161;
      std::memcpy(&bytes[dirs[2].first + 2 + 12 * i + 8], &bad, 2);
    }
  }
  std::vector<HostImage> images;
  DecodeResult failure;
  TiffInput input = ReadAll(bytes, &images, &failure);
  ASSERT_EQ(failure.status, DecodeStatus::Decoded) << failure.detail;
  ASSERT_EQ(input.pages.size(), 50u);
  const TiffTagValue* first = FindTag(input.pages[0].tags.custom, kTiffIccProfile);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first->bytes, profile);
  for (const TiffPagePlan& page : input.pages) {
    const TiffTagValue* icc = FindTag(page.tags.custom, kTiffIccProfile);
    ASSERT_NE(icc, nullptr);
    // Compares the addresses, not the bytes: equal profiles held apart would pass a comparison of
    // contents.
    EXPECT_EQ(icc->bytes.get(), first->bytes.get()) << "a profile held twice";
  }
  EXPECT_EQ(input.pages[1].tags.orientation, ORIENTATION_RIGHTTOP);
  // The value that could not be taken reads as 0 and its name goes into `lost`, while the page
  // itself is still decoded. The page before and the pages after are not touched by it.
  EXPECT_EQ(input.pages[2].tags.orientation, 0);
  EXPECT_EQ(input.pages[2].tags.lost, std::vector<std::string>{"orientation"});
  EXPECT_TRUE(input.pages[0].tags.lost.empty());
  EXPECT_EQ(input.pages[3].tags.lost, std::vector<std::string>{"layers"});
  // What is named as lost must not be in the carried tags too, or the writer would put it into the
  // new file.
  EXPECT_EQ(FindTag(input.pages[3].tags.custom, TIFFTAG_IMAGESOURCEDATA), nullptr);
  // The second page is asked because it has an orientation other than the default one. The artist
  // comes under "text".
  const std::vector<std::string> names = TiffMetadataNames(input.pages[1].tags);
  EXPECT_EQ(names, (std::vector<std::string>{"text", "ICC profile", "orientation"}));
}

namespace {

// What FillWritten needs, handed to WriteTiffPages as its context: the pages' images, which are
// not owned and must outlive the write, and one row format for each of them at the same index.
struct Written {
  std::vector<HostImage>* images;
  std::vector<RowFormat> rows;
};

// The writer's source of pixels: it asks for a row of a page and gets it converted to that page's
// format. It changes nothing it shares, so a row can be asked for in any order.
void FillWritten(void* context, uint32_t page, uint32_t row, uint8_t* samples) {
  auto* w = static_cast<Written*>(context);
  ConvertRow((*w->images)[page], static_cast<int32_t>(row), w->rows[page], samples);
}

// Reads `bytes`, changes the first pixel of each page by `change`, writes the pages as the host
// plans them, and returns what was written.
std::vector<uint8_t> Rewrite(const std::vector<uint8_t>& bytes, TiffInput* input,
                             const std::function<void(HostImage*)>& change = {}) {
  std::vector<HostImage> images;
  DecodeResult failure;
  *input = ReadAll(bytes, &images, &failure);
  EXPECT_EQ(failure.status, DecodeStatus::Decoded) << failure.detail;
  Written w{&images, {}};
  std::vector<TiffOutputPage> pages;
  for (size_t i = 0; i < images.size(); ++i) {
    // The change is made before grey is judged, since it decides how the page may be written: a
    // coloured pixel in a grey page makes it a colour one.
    if (change) change(&images[i]);
    // Grey with alpha is held in a layout that IsGrey does not count as grey, so the second half
    // asks whether the input was grey and whether the pixels still are after the change.
    const bool grey = IsGrey(images[i].layout) || (input->pages[i].grey && AllPixelsGrey(images[i]));
    const bool alpha = input->pages[i].alpha;
    // Grey, grey with alpha, colour and colour with alpha are 1, 2, 3 and 4 channels. The plan on
    // the next line takes its number from here, so that the writer and FillWritten agree on the
    // length of a row.
    w.rows.push_back({grey ? (alpha ? 2 : 1) : (alpha ? 4 : 3), BytesPerSampleOf(images[i].layout), false, false});
    pages.push_back(PlanTiffOutputPage(images[i], w.rows.back().channels, &input->pages[i]));
  }
  std::vector<uint8_t> out;
  std::string error;
  // The form, BigTIFF or not and the byte order, comes from the input, so the tests can compare
  // the headers of the two files.
  EXPECT_TRUE(WriteTiffPages(pages, &FillWritten, &w, VectorSink(&out), &error, 0,
                             TiffFileForm{input->bigTiff, input->bigEndian}))
      << error;
  return out;
}

// libtiff leaves a variable as it was when the tag is absent, so the values here are what an
// absent tag looks like: no predictor (1), no unit (0), no tiles (0). The cases below list the
// fields by position and rely on these for the ones they leave out.
struct Fields {
  uint16_t compression = 0, bits = 0, format = 0, photometric = 0, predictor = 1, unit = 0, samples = 0;
  int extra = -1;  // the kind of the extra sample; -1 none
  uint32_t tileWidth = 0, tileHeight = 0;
  uint16_t planar = PLANARCONFIG_CONTIG;
};

// Reads the first page's tags alone, through libtiff and not through the reader under test, so
// that a mistake shared by reader and writer would show.
Fields FieldsOf(const std::vector<uint8_t>& bytes) {
  TiffHandle h;
  EXPECT_TRUE(h.OpenMemory(bytes.data(), bytes.size(), 0));
  Fields f;
  TIFFGetField(h.get(), TIFFTAG_COMPRESSION, &f.compression);
  TIFFGetField(h.get(), TIFFTAG_BITSPERSAMPLE, &f.bits);
  TIFFGetFieldDefaulted(h.get(), TIFFTAG_SAMPLEFORMAT, &f.format);
  TIFFGetField(h.get(), TIFFTAG_PHOTOMETRIC, &f.photometric);
  TIFFGetField(h.get(), TIFFTAG_SAMPLESPERPIXEL, &f.samples);
  // Predictor belongs to the codecs that use it: libtiff knows the tag once the page's compression
  // is one of them. For the others the field keeps its 1.
  if (f.compression == COMPRESSION_LZW || f.compression == COMPRESSION_ADOBE_DEFLATE) {
    TIFFGetField(h.get(), TIFFTAG_PREDICTOR, &f.predictor);
  }
  TIFFGetField(h.get(), TIFFTAG_RESOLUTIONUNIT, &f.unit);
  uint16_t count = 0;
  uint16_t* kinds = nullptr;
  // The list belongs to libtiff and ends with the handle; the one number needed is copied out.
  if (TIFFGetField(h.get(), TIFFTAG_EXTRASAMPLES, &count, &kinds) && count > 0) f.extra = kinds[0];
  TIFFGetField(h.get(), TIFFTAG_TILEWIDTH, &f.tileWidth);
  TIFFGetField(h.get(), TIFFTAG_TILELENGTH, &f.tileHeight);
  // Asked with the default, because a file may leave the tag out when its samples are interleaved.
  TIFFGetFieldDefaulted(h.get(), TIFFTAG_PLANARCONFIG, &f.planar);
  return f;
}

// Read back, `out` holds every sample that reading `in` (and the change) gave, in its layout.
void ExpectReadBackAsChanged(const std::vector<uint8_t>& in, const std::vector<uint8_t>& out,
                             const std::function<void(HostImage*)>& change, const char* name) {
  std::vector<HostImage> first, again;
  DecodeResult failure;
  ReadAll(in, &first, &failure);
  // The change is made again on a fresh read of the input, so what is expected has not been
  // through the writer. The first page alone is compared, which is all MakeTiff writes.
  if (change) change(&first[0]);
  ReadAll(out, &again, &failure);
  ASSERT_EQ(failure.status, DecodeStatus::Decoded) << name << ": " << failure.detail;
  EXPECT_EQ(again[0].layout, first[0].layout) << name;
  EXPECT_EQ(again[0].pixels, first[0].pixels) << name;
}

}  // namespace

// A page goes through Rewrite, and its tags are then read by libtiff and its pixels by the reader.
// The storage has to stay as the input had it where the new pixels allow that; the cases where it
// changes are those whose samples or alpha cannot be written in the old form.
TEST(TiffWriter, ThePageIsWrittenAsItsInputHadIt) {
  auto withPredictor = [](TIFF* t) { TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL); };
  // Unequal resolutions with no unit state only the shape of a pixel, so the unit must not turn
  // into inches on the way.
  auto unitNone = [](TIFF* t) {
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 72.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 36.0);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE);
  };
  // 0 is black at any depth, so a 1-bit or 4-bit page can hold the new pixel as it is and keeps
  // its depth and compression.
  auto black = [](HostImage* image) { image->pixels[0] = 0; };
  // Neither 1 bit (0 or 255) nor 4 bits (multiples of 17) can hold 128. The fax page has to go to
  // 8 bits, and as fax coding takes 1-bit samples alone, to LZW with a predictor.
  auto grey = [](HostImage* image) { image->pixels[0] = 128; };
  struct Case {
    const char* name;
    Layout layout;
    std::function<void(TIFF*)> more;
    std::function<void(HostImage*)> change;
    // What libtiff should find in the output. Colour of 4 bits is expected at 8, and associated
    // alpha as unassociated; the other unchanged pages keep depth, sample format and kind of extra
    // sample.
    Fields want;
  } cases[] = {
      {"lzw with its predictor", {"", PHOTOMETRIC_RGB, 3, 8, COMPRESSION_LZW}, withPredictor, {},
       {COMPRESSION_LZW, 8, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB, PREDICTOR_HORIZONTAL, 0, 3}},
      {"packbits grey", {"", PHOTOMETRIC_MINISBLACK, 1, 8, COMPRESSION_PACKBITS}, {}, {},
       {COMPRESSION_PACKBITS, 8, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, 1, 0, 1}},
      {"a fax page framed in black", {"", PHOTOMETRIC_MINISWHITE, 1, 1, COMPRESSION_CCITTFAX4}, {}, black,
       {COMPRESSION_CCITTFAX4, 1, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISWHITE, 1, 0, 1}},
      {"a fax page framed in grey", {"", PHOTOMETRIC_MINISWHITE, 1, 1, COMPRESSION_CCITTFAX4}, {}, grey,
       {COMPRESSION_LZW, 8, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISWHITE, PREDICTOR_HORIZONTAL, 0, 1}},
      {"4-bit grey framed in black", {"", PHOTOMETRIC_MINISBLACK, 1, 4, COMPRESSION_ADOBE_DEFLATE}, {}, black,
       {COMPRESSION_ADOBE_DEFLATE, 4, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, 1, 0, 1}},
      {"signed 16-bit big-endian", {"", PHOTOMETRIC_MINISBLACK, 1, 16, COMPRESSION_NONE, false, false, true, false, SAMPLEFORMAT_INT},
       {}, {}, {COMPRESSION_NONE, 16, SAMPLEFORMAT_INT, PHOTOMETRIC_MINISBLACK, 1, 0, 1}},
      {"12-bit grey", {"", PHOTOMETRIC_MINISBLACK, 1, 12}, {}, {},
       {COMPRESSION_NONE, 12, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, 1, 0, 1}},
      {"a resolution without a unit", {"", PHOTOMETRIC_RGB, 4, 16}, unitNone, {},
       {COMPRESSION_NONE, 16, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB, 1, RESUNIT_NONE, 4, EXTRASAMPLE_UNASSALPHA}},
      {"an extra sample of no stated meaning", {"", PHOTOMETRIC_MINISBLACK, 2, 8, COMPRESSION_LZW, false, false, false, false,
       SAMPLEFORMAT_UINT, EXTRASAMPLE_UNSPECIFIED}, {}, {},
       {COMPRESSION_LZW, 8, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISBLACK, 1, 0, 2, EXTRASAMPLE_UNSPECIFIED}},
      {"associated alpha, divided out", {"", PHOTOMETRIC_RGB, 4, 8, COMPRESSION_NONE, false, false, false, false,
       SAMPLEFORMAT_UINT, EXTRASAMPLE_ASSOCALPHA}, {}, {},
       {COMPRESSION_NONE, 8, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB, 1, 0, 4, EXTRASAMPLE_UNASSALPHA}},
      {"tiles of LZW colour", {"", PHOTOMETRIC_RGB, 3, 8, COMPRESSION_LZW, true}, withPredictor, {},
       {COMPRESSION_LZW, 8, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB, PREDICTOR_HORIZONTAL, 0, 3, -1, 16, 16}},
      {"separate planes of 16-bit colour and alpha", {"", PHOTOMETRIC_RGB, 4, 16, COMPRESSION_ADOBE_DEFLATE, false, true},
       withPredictor, {},
       {COMPRESSION_ADOBE_DEFLATE, 16, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB, PREDICTOR_HORIZONTAL, 0, 4, EXTRASAMPLE_UNASSALPHA,
        0, 0, PLANARCONFIG_SEPARATE}},
      {"tiles in separate planes of min-is-white grey and alpha", {"", PHOTOMETRIC_MINISWHITE, 2, 8, COMPRESSION_PACKBITS, true,
       true}, {}, {},
       {COMPRESSION_PACKBITS, 8, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISWHITE, 1, 0, 2, EXTRASAMPLE_UNASSALPHA, 16, 16,
        PLANARCONFIG_SEPARATE}},
      {"separate planes of 4-bit colour", {"", PHOTOMETRIC_RGB, 3, 4, COMPRESSION_NONE, false, true}, {}, {},
       {COMPRESSION_NONE, 8, SAMPLEFORMAT_UINT, PHOTOMETRIC_RGB, 1, 0, 3, -1, 0, 0, PLANARCONFIG_SEPARATE}},
      {"a fax page in tiles framed in black", {"", PHOTOMETRIC_MINISWHITE, 1, 1, COMPRESSION_CCITTFAX4, true}, {}, black,
       {COMPRESSION_CCITTFAX4, 1, SAMPLEFORMAT_UINT, PHOTOMETRIC_MINISWHITE, 1, 0, 1, -1, 16, 16}},
      {"tiles of signed 16-bit grey", {"", PHOTOMETRIC_MINISBLACK, 1, 16, COMPRESSION_NONE, true, false, true, false,
       SAMPLEFORMAT_INT}, {}, {},
       {COMPRESSION_NONE, 16, SAMPLEFORMAT_INT, PHOTOMETRIC_MINISBLACK, 1, 0, 1, -1, 16, 16}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> in = MakeTiff(c.layout, c.more);
    TiffInput before, after;
    // The input is read, changed and written here; the comparison at the end of the loop starts
    // from the input's bytes again.
    std::vector<uint8_t> out = Rewrite(in, &before, c.change);
    const Fields f = FieldsOf(out);
    EXPECT_EQ(f.compression, c.want.compression) << c.name;
    EXPECT_EQ(f.bits, c.want.bits) << c.name;
    EXPECT_EQ(f.format, c.want.format) << c.name;
    EXPECT_EQ(f.photometric, c.want.photometric) << c.name;
    EXPECT_EQ(f.predictor, c.want.predictor) << c.name;
    EXPECT_EQ(f.unit, c.want.unit) << c.name;
    EXPECT_EQ(f.samples, c.want.samples) << c.name;
    EXPECT_EQ(f.extra, c.want.extra) << c.name;
    EXPECT_EQ(f.tileWidth, c.want.tileWidth) << c.name;
    EXPECT_EQ(f.tileHeight, c.want.tileHeight) << c.name;
    EXPECT_EQ(f.planar, c.want.planar) << c.name;
    ExpectReadBackAsChanged(in, out, c.change, c.name);
  }
}

// The header's form (BigTIFF, byte order), the strips and the tags the input stated at their
// defaults (FillOrder, SubfileType, Predictor) are written as the input had them; defaults it did
// not state are not made up.
TEST(TiffWriter, TheHeaderStripsAndStatedDefaultsStayAsTheInputHadThem) {
  // Makes the function that states the tags for one fill order. The inner function keeps its own
  // copy of it, as the parameter is gone by the time MakeTiff calls.
  auto stated = [](uint16_t fillOrder) {
    return [fillOrder](TIFF* t) {
      TIFFSetField(t, TIFFTAG_FILLORDER, fillOrder);
      TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0);
      // Known to libtiff because the cases that use this are LZW; the fax case sets its fill order
      // without it.
      TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_NONE);
    };
  };
  struct Case {
    const char* name;
    Layout layout;
    std::function<void(TIFF*)> more;
    // Whether SubfileType and Predictor must be in the output's directory. They are at their
    // defaults in the input, so what counts is that they are there at all.
    bool defaultsListed;
    // 0 where the tag must not be written; a reader then takes the default, most significant bit
    // first.
    uint16_t fillOrder;
  } cases[] = {
      {"classic, little-endian, stated", {"", PHOTOMETRIC_RGB, 3, 8, COMPRESSION_LZW}, stated(FILLORDER_MSB2LSB), true,
       FILLORDER_MSB2LSB},
      {"classic, big-endian, stated", {"", PHOTOMETRIC_RGB, 3, 8, COMPRESSION_LZW, false, false, true}, stated(FILLORDER_MSB2LSB),
       true, FILLORDER_MSB2LSB},
      {"BigTIFF, little-endian, stated", {"", PHOTOMETRIC_MINISBLACK, 1, 8, COMPRESSION_LZW, false, false, false, true},
       stated(FILLORDER_MSB2LSB), true, FILLORDER_MSB2LSB},
      {"BigTIFF, big-endian, not stated", {"", PHOTOMETRIC_MINISBLACK, 1, 16, COMPRESSION_LZW, false, false, true, true}, {},
       false, 0},
      {"bits filled from the least significant, a fax page", {"", PHOTOMETRIC_MINISWHITE, 1, 1, COMPRESSION_CCITTFAX4},
       [](TIFF* t) { TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB); }, false, FILLORDER_LSB2MSB},
      {"bits filled from the least significant, LZW", {"", PHOTOMETRIC_RGB, 3, 8, COMPRESSION_LZW}, stated(FILLORDER_LSB2MSB),
       true, FILLORDER_LSB2MSB},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> in = MakeTiff(c.layout, c.more);
    TiffInput input;
    const std::vector<uint8_t> out = Rewrite(in, &input);
    TiffHeader header;
    ASSERT_TRUE(ReadTiffHeader(out.data(), out.size(), &header)) << c.name;
    EXPECT_EQ(header.big, c.layout.bigTiff) << c.name;
    EXPECT_EQ(!header.little, c.layout.bigEndian) << c.name;
    TiffDirectoryEntries entries;
    ASSERT_TRUE(ReadTiffDirectoryEntries(out.data(), out.size(), header, header.first, &entries)) << c.name;
    // Looks at the directory itself: libtiff's getter with defaults gives the same answer for a
    // tag stated at its default and for one left out.
    auto listed = [&](uint16_t tag) { return std::find(entries.tags.begin(), entries.tags.end(), tag) != entries.tags.end(); };
    EXPECT_EQ(listed(TIFFTAG_SUBFILETYPE), c.defaultsListed) << c.name;
    EXPECT_EQ(listed(TIFFTAG_PREDICTOR), c.defaultsListed) << c.name;
    EXPECT_EQ(listed(TIFFTAG_FILLORDER), c.fillOrder != 0) << c.name;
    // MakeTiff sets SampleFormat for every page, so it has to be found in each case, including
    // those whose other defaults were not stated.
    EXPECT_TRUE(listed(TIFFTAG_SAMPLEFORMAT)) << c.name << ": stated by the input, unsigned";
    TiffHandle h;
    ASSERT_TRUE(h.OpenMemory(out.data(), out.size(), 0)) << c.name;
    uint32_t rows = 0;
    uint16_t fillOrder = 0;
    TIFFGetField(h.get(), TIFFTAG_ROWSPERSTRIP, &rows);
    TIFFGetFieldDefaulted(h.get(), TIFFTAG_FILLORDER, &fillOrder);
    // The 5 rows MakeTiff writes by. The writer must not choose its own size of strip for a page
    // it could copy the size from.
    EXPECT_EQ(rows, 5u) << c.name << ": the input's strips";
    EXPECT_EQ(fillOrder, c.fillOrder != 0 ? c.fillOrder : FILLORDER_MSB2LSB) << c.name;
    ExpectReadBackAsChanged(in, out, {}, c.name);
  }
}

// A stripped page keeps its strips while the writer may hold one at once (its threshold's own
// value named), JPEG's strips only in whole blocks of rows.
TEST(TiffWriter, AStripIsKeptUpToTheBytesTheWriterHoldsAtOnce) {
  // A row of 2048 grey pixels is 2048 bytes, which turns the limit in bytes into a number of rows.
  // The page is made tall so that the limit, and not its last row, is what decides.
  const uint32_t width = 2048, height = 16384;
  const uint32_t most = static_cast<uint32_t>(kTiffMostKeptStripBytes / width);  // of grey rows
  struct Case {
    const char* name;
    int channels;
    uint16_t compression;
    // 0 where the strips are not kept, and the plan leaves the rows to the writer's own choice.
    uint32_t rows, want;
  } cases[] = {
      {"one row", 1, COMPRESSION_NONE, 1, 1},
      {"the most rows held", 1, COMPRESSION_NONE, most, most},
      {"a row more", 1, COMPRESSION_NONE, most + 1, 0},
      {"rows past the page (one strip)", 1, COMPRESSION_NONE, 0xFFFFFFFF, 0},
      {"JPEG grey, a block of 8 rows", 1, COMPRESSION_JPEG, 8, 8},
      {"JPEG colour, whole blocks of 16 rows", 3, COMPRESSION_JPEG, 64, 64},
      {"JPEG colour, 8 rows where blocks are 16", 3, COMPRESSION_JPEG, 8, 0},
      {"not stated", 1, COMPRESSION_NONE, 0, 0},
  };
  for (const Case& c : cases) {
    // The size and the layout are all that is set: the plan is made without pixels, so none are
    // allocated for a page this large.
    HostImage image;
    image.width = width;
    image.height = height;
    image.layout = c.channels == 1 ? SampleLayout::Grey8 : SampleLayout::Bgr8;
    TiffPagePlan plan;
    plan.width = width;
    plan.height = height;
    plan.photometric = c.channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_YCBCR;
    plan.samples = static_cast<uint16_t>(c.channels);
    plan.compression = c.compression;
    // Chroma halved both ways makes a JPEG block of colour 16 rows high, so 8 rows are half a
    // block and cannot be a strip while 64 are four blocks. The grey page has the same numbers
    // here, yet its blocks stay 8 rows.
    plan.subsampling[0] = plan.subsampling[1] = 2;
    plan.rowsPerStrip = c.rows;
    EXPECT_EQ(PlanTiffOutputPage(image, c.channels, &plan).rowsPerStrip, c.want) << c.name;
  }
}

// A JPEG page's quality is read from its own tables by the estimator JPEG files have, and is what
// it was written at, at the top of the scale too, where the finest entries are all 1; the page
// is coded again at it.
TEST(TiffReader, AJpegPagesQualityIsTheOneItWasWrittenAt) {
  // libjpeg scales its tables by 5000 / q percent below 50 and by 200 - 2q from there: 25 gives
  // 200, 50 gives 100, 51 gives 98 and 99 gives 2. At 100 the scale is 0 and entries are raised to
  // 1, so near the top the tables differ in few places.
  for (int quality : {25, 50, 51, 75, 92, 97, 98, 99, 100}) {
    // JPEGQUALITY is a setting of libtiff's codec and is not stored in the file, so the reader can
    // find the quality in the quantisation tables alone.
    const std::vector<uint8_t> in = MakeTiff({"", PHOTOMETRIC_MINISBLACK, 1, 8, COMPRESSION_JPEG, true},
                                             [&](TIFF* t) { TIFFSetField(t, TIFFTAG_JPEGQUALITY, quality); });
    TiffInput input;
    const std::vector<uint8_t> out = Rewrite(in, &input);
    ASSERT_EQ(input.pages.size(), 1u) << quality;
    EXPECT_EQ(input.pages[0].jpegQuality, quality);
    TiffInput again;
    // Called for what it reads into `again`; the third file it makes is not used.
    Rewrite(out, &again);
    EXPECT_EQ(again.pages[0].jpegQuality, quality) << "coded again";
  }
}

// The input is put together with libtiff, rewritten, and read again. The tags are then checked in
// two ways: against the values set here, and for the EXIF and GPS directories also against what
// the first read gave.
TEST(TiffWriter, EveryTagGoesAlongWithTheExifAndGpsDirectories) {
  const double scale[3] = {0.5, 0.25, 1.0};
  std::vector<uint8_t> bytes;
  {
    // Page 1 with an ICC profile, texts, an unknown tag of doubles (a GeoTIFF scale), and EXIF
    // and GPS directories; page 2 plain.
    TiffHandle h;
    ASSERT_TRUE(h.OpenSink(VectorSink(&bytes), false));
    TIFF* t = h.get();
    // The places of the two directories. libtiff takes them as variable arguments of 64 bits when
    // the tags are set, so the type has to stay uint64_t.
    uint64_t exif = 0, gps = 0;
    // The EXIF and GPS directories are written ahead of the pages because the first page has to
    // state where they lie. Each is created, filled, written and freed before the next is begun on
    // the same handle.
    TIFFCreateEXIFDirectory(t);
    TIFFSetField(t, EXIFTAG_EXPOSURETIME, 0.125);
    TIFFSetField(t, EXIFTAG_LENSMAKE, "a lens maker");
    ASSERT_TRUE(TIFFWriteCustomDirectory(t, &exif));
    TIFFFreeDirectory(t);
    TIFFCreateGPSDirectory(t);
    const uint8_t version[4] = {2, 2, 0, 0};
    TIFFSetField(t, GPSTAG_VERSIONID, version);
    TIFFSetField(t, GPSTAG_LATITUDEREF, "N");
    ASSERT_TRUE(TIFFWriteCustomDirectory(t, &gps));
    TIFFFreeDirectory(t);
    // Back to an ordinary page directory: without it the tags of the first page would be set on
    // what the GPS directory left behind.
    TIFFCreateDirectory(t);
    // libtiff refuses a tag it has no description of. This one says doubles with a count given by
    // the caller, in 32 bits, which is why the tag is set with 3u and a pointer.
    const TIFFFieldInfo geo{33550, TIFF_VARIABLE2, TIFF_VARIABLE2, TIFF_DOUBLE, FIELD_CUSTOM, 1, 1,
                            const_cast<char*>("ModelPixelScale")};
    // Registered after the page directory is created, as creating one sets up libtiff's list of
    // known tags anew.
    TIFFMergeFieldInfo(t, &geo, 1);
    for (int p = 0; p < 2; ++p) {
      TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 2);
      TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2);
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
      if (p == 0) {
        // Five bytes with no zero at the end: the profile is carried by its count and not as a
        // text.
        TIFFSetField(t, TIFFTAG_ICCPROFILE, 5u, "profi");
        TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, "a description");
        TIFFSetField(t, 33550, 3u, scale);
        TIFFSetField(t, TIFFTAG_EXIFIFD, exif);
        TIFFSetField(t, TIFFTAG_GPSIFD, gps);
      }
      const uint8_t row[2] = {9, 9};
      TIFFWriteScanline(t, const_cast<uint8_t*>(row), 0, 0);
      TIFFWriteScanline(t, const_cast<uint8_t*>(row), 1, 0);
      ASSERT_TRUE(TIFFWriteDirectory(t));
    }
    // Closed inside the block, so the file is complete before it is read below.
    ASSERT_TRUE(h.Close());
  }
  TiffInput input, again;
  std::vector<uint8_t> out = Rewrite(bytes, &input);
  std::vector<HostImage> images;
  DecodeResult failure;
  again = ReadAll(out, &images, &failure);
  ASSERT_EQ(failure.status, DecodeStatus::Decoded) << failure.detail;
  ASSERT_EQ(again.pages.size(), 2u);
  const TiffPageTags& tags = again.pages[0].tags;
  // `lost` is checked on both reads: a tag dropped by the first would be missing from the second
  // without being named there.
  EXPECT_TRUE(input.pages[0].tags.lost.empty());
  EXPECT_TRUE(tags.lost.empty());
  const TiffTagValue* icc = FindTag(tags.custom, kTiffIccProfile);
  ASSERT_NE(icc, nullptr);
  EXPECT_EQ(std::string(icc->bytes->begin(), icc->bytes->end()), "profi");
  const TiffTagValue* text = FindTag(tags.custom, TIFFTAG_IMAGEDESCRIPTION);
  ASSERT_NE(text, nullptr);
  // Compared as a C string, so the text has to be carried with its closing zero.
  EXPECT_STREQ(reinterpret_cast<const char*>(text->bytes->data()), "a description");
  const TiffTagValue* geo = FindTag(tags.custom, 33550);
  ASSERT_NE(geo, nullptr);
  // The three doubles must come back bit for bit, in the machine's byte order, as they were given.
  ASSERT_EQ(geo->bytes->size(), sizeof scale);
  EXPECT_EQ(std::memcmp(geo->bytes->data(), scale, sizeof scale), 0);
  ASSERT_TRUE(tags.exif.exif.present);
  const ExifEntry* lens = FindExifEntry(tags.exif.exif, EXIFTAG_LENSMAKE);
  ASSERT_NE(lens, nullptr);
  EXPECT_EQ(ExifText(*lens), "a lens maker");
  const ExifEntry* exposure = FindExifEntry(tags.exif.exif, EXIFTAG_EXPOSURETIME);
  ASSERT_NE(exposure, nullptr);
  ASSERT_TRUE(tags.exif.gps.present);
  const ExifEntry* ref = FindExifEntry(tags.exif.gps, GPSTAG_LATITUDEREF);
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ExifText(*ref), "N");
  EXPECT_NE(FindExifEntry(tags.exif.gps, GPSTAG_VERSIONID), nullptr);
  // Each directory written back as the input had it, entry for entry.
  EXPECT_EQ(tags.exif.exif, input.pages[0].tags.exif.exif);
  EXPECT_EQ(tags.exif.gps, input.pages[0].tags.exif.gps);
  // The second page had no tags of its own beyond the layout, and the first one's must not spill
  // over to it.
  EXPECT_FALSE(again.pages[1].tags.exif.exif.present);
  EXPECT_EQ(FindTag(again.pages[1].tags.custom, kTiffIccProfile), nullptr);
}

// EXIF as cameras write it, which libtiff's typed fields would change or refuse: rationals no
// float holds, GainControl and PixelXDimension as SHORT, and a maker note whose offsets count
// from the TIFF header, at a place a new file has free (kept there) and at one it has not (its
// offsets moved with it).
void FillZero(void*, uint32_t, uint32_t, uint8_t* samples) { samples[0] = samples[1] = 0; }

// The page is built by hand and written twice, first from these entries and then from what was
// read back, and both files have to hold the same entries. The maker note is followed through its
// own offset, since its bytes may change when it is moved.
TEST(TiffWriter, ExifDirectoriesAreWrittenEntryForEntry) {
  // 200 lies past the header and the first directory's start, where a place can be kept; 4 lies
  // inside the 8-byte header, which is never free.
  for (uint32_t noteAt : {200u, 4u}) {
    // A note's directory of one LONG[2] out of line, after the directory, its link and a pad.
    std::vector<uint8_t> note = {1, 0, 7, 0, 4, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 11, 0, 0, 0, 22, 0, 0, 0};
    // The note's single entry says where its values are, counted from the start of the TIFF: 220
    // for a note at 200, 24 for one at 4. The offset itself is at byte 10 of the note, after the
    // count (2), the tag (2), the type (2) and the entry's count (4).
    const uint32_t values = noteAt + 20;  // after two bytes of padding
    std::memcpy(note.data() + 10, &values, 4);
    TiffOutputPage page;
    page.width = page.height = 2;
    page.channels = 1;
    Exif& exif = page.tags.exif;
    exif.exif.present = exif.gps.present = true;
    // Listed by rising tag, as a directory has to be. 1/60 and 14/5 have no exact float, so
    // fractions made again from floats could come back as other numbers.
    exif.exif.entries = {ExifEntry{EXIFTAG_EXPOSURETIME, kExifRational, 1, {1, 0, 0, 0, 60, 0, 0, 0}},
                         ExifEntry{EXIFTAG_FNUMBER, kExifRational, 1, {14, 0, 0, 0, 5, 0, 0, 0}},
                         ExifEntry{kExifTagMakerNote, kExifUndefined, static_cast<uint32_t>(note.size()), note},
                         ExifEntry{EXIFTAG_PIXELXDIMENSION, kExifShort, 1, {2, 0}},
                         ExifEntry{EXIFTAG_GAINCONTROL, kExifShort, 1, {1, 0}}};
    exif.gps.entries = {ExifEntry{GPSTAG_LATITUDE, kExifRational, 3, {35, 0, 0, 0, 1, 0, 0, 0, 41, 0, 0, 0, 1, 0, 0, 0,
                                                                       0xBA, 8, 0, 0, 100, 0, 0, 0}}};
    // Classified from its bytes together with the place they were read at, since offsets can be
    // recognised as counting from the TIFF header only when that place is known. The assertion
    // makes sure that the rest tests the kind of note it is meant to.
    exif.makerNote = ClassifyMakerNote(note.data(), note.size(), noteAt, false);
    ASSERT_EQ(exif.makerNote.base, MakerNoteBase::TiffHeader);
    std::vector<uint8_t> first;
    std::string error;
    ASSERT_TRUE(WriteTiffPages({page}, &FillZero, nullptr, VectorSink(&first), &error)) << error;
    TiffInput input;
    std::vector<uint8_t> again = Rewrite(first, &input);  // and once more, TIFF to TIFF
    TiffInput back;
    std::vector<HostImage> images;
    DecodeResult failure;
    back = ReadAll(again, &images, &failure);
    for (const TiffInput* read : {&input, &back}) {
      // The note's offset counts within the file it was read from, so each read goes with its own
      // bytes.
      const std::vector<uint8_t>& file = read == &input ? first : again;
      const Exif& got = read->pages[0].tags.exif;
      EXPECT_TRUE(read->pages[0].tags.lost.empty()) << noteAt;
      EXPECT_EQ(got.gps, exif.gps) << noteAt;
      ASSERT_EQ(got.exif.entries.size(), exif.exif.entries.size()) << noteAt;
      for (size_t i = 0; i < exif.exif.entries.size(); ++i) {
        // The maker note is left out of this comparison: moved, it holds other offsets than the
        // original.
        if (exif.exif.entries[i].tag != kExifTagMakerNote) EXPECT_EQ(got.exif.entries[i], exif.exif.entries[i]) << i;
      }
      // The note where it was when that place is free, and its values found through its offsets.
      EXPECT_EQ(got.makerNote.offset == noteAt, noteAt == 200) << noteAt;
      // Follows the note as a camera maker's reader would: its place in the file, the offset at
      // byte 10, and the values 11 and 22 where that leads.
      uint32_t at = 0;
      std::memcpy(&at, file.data() + got.makerNote.offset + 10, 4);
      // Asserted before the file is indexed with an offset that came out of the file.
      ASSERT_LE(at + 8, file.size());
      EXPECT_EQ(file[at], 11) << noteAt;
      EXPECT_EQ(file[at + 4], 22) << noteAt;
    }
  }
}

// A maker note of no known layout can only stay at its place. The first page's directories
// start right after the header, which the plan counts on: a note there (8, BigTIFF 16) is kept
// where it was; one a word before is neither kept nor moved, and the file fails with its own word.
TEST(TiffWriter, AMakerNoteThatCanOnlyStayInPlaceIsKeptRightAfterTheHeader) {
  // Plain text, with nothing that could be read as a directory. It is classified as Opaque, which
  // means its offsets, if it has some, cannot be found and so cannot be moved.
  const std::vector<uint8_t> note = {'n', 'o', ' ', 'l', 'a', 'y', 'o', 'u', 't', '!'};
  const struct {
    bool bigTiff;
    uint32_t noteAt;
    bool kept;
  } kCases[] = {{false, 8, true}, {false, 6, false}, {true, 16, true}, {true, 14, false}};
  // The header is 8 bytes in classic files and 16 in BigTIFF, so 8 and 16 are the first free
  // places, and 6 and 14 would overlap it.
  for (const auto& c : kCases) {
    TiffOutputPage page;
    page.width = page.height = 2;
    page.channels = 1;
    Exif& exif = page.tags.exif;
    exif.exif.present = true;
    ExifEntry e;
    e.tag = kExifTagMakerNote;
    e.type = kExifUndefined;
    e.count = static_cast<uint32_t>(note.size());
    e.value = note;
    exif.exif.entries = {e};
    exif.makerNote = ClassifyMakerNote(note.data(), note.size(), c.noteAt, false);
    ASSERT_EQ(exif.makerNote.base, MakerNoteBase::Opaque);
    // Given the size of the header as the first free byte, the check made ahead of writing has to
    // agree with what the writer then does.
    EXPECT_EQ(MakerNotePlaceable(exif, c.bigTiff ? 16 : 8), c.kept) << c.noteAt;
    std::vector<uint8_t> file;
    std::string error;
    const bool written = WriteTiffPages({page}, &FillZero, nullptr, VectorSink(&file), &error, 1,
                                        TiffFileForm{c.bigTiff, false});
    EXPECT_EQ(written, c.kept) << c.noteAt;
    if (!c.kept) {
      // The error is a constant the caller can compare with, which sets this refusal apart from a
      // write that failed for another reason.
      EXPECT_EQ(error, kTiffMakerNoteUnplaced) << c.noteAt;
      continue;
    }
    TiffInput back;
    std::vector<HostImage> images;
    DecodeResult failure;
    back = ReadAll(file, &images, &failure);
    ASSERT_EQ(back.pages.size(), 1u) << c.noteAt;
    // Kept means the same place as well as the same bytes: offsets inside the note that nobody can
    // read still hold.
    EXPECT_EQ(back.pages[0].tags.exif.makerNote.offset, c.noteAt);
    EXPECT_EQ(back.pages[0].tags.exif.exif.entries, exif.exif.entries) << c.noteAt;
  }
}

namespace {

// A TIFF fraction of two 32-bit halves, written n first and then d.
struct Fraction {
  uint32_t n, d;
};

// A one-pixel grey page laid out by hand, in the byte order and form asked, with its resolution,
// white point and primaries as the fractions given (libtiff would write its own for them).
std::vector<uint8_t> HandMadeTiff(bool bigEndian, bool bigTiff, const std::vector<std::pair<uint16_t, std::vector<Fraction>>>& rationals) {
  // The sizes that differ between the forms: the count of entries is 2 or 8 bytes, an entry 12 or
  // 20, and an offset or value field 4 or 8.
  const size_t countBytes = bigTiff ? 8 : 2, entryBytes = bigTiff ? 20 : 12, field = bigTiff ? 8 : 4;
  // The tags of one grey pixel of 8 bits in a single uncompressed strip, with the resolution in
  // inches (296). The strip's offset (273) is not known yet and is filled in at the end.
  const std::vector<std::pair<uint16_t, uint32_t>> shorts = {{256, 1}, {257, 1}, {258, 8}, {259, 1}, {262, 1},
                                                             {273, 0}, {277, 1}, {278, 1}, {279, 1}, {296, 2}};
  const size_t entries = shorts.size() + rationals.size();
  std::vector<uint8_t> file(bigTiff ? 16 : 8);
  file[0] = file[1] = bigEndian ? 'M' : 'I';
  WriteOrdered(&file[2], 2, bigTiff ? 43 : 42, bigEndian);
  // BigTIFF states the size of its offsets, 8, followed by two bytes that stay zero.
  if (bigTiff) WriteOrdered(&file[4], 2, 8, bigEndian);
  // The first directory comes right after the header, at 8 or at 16, which is the size of the file
  // so far.
  WriteOrdered(&file[bigTiff ? 8 : 4], field, file.size(), bigEndian);
  const size_t directory = file.size();
  // Room for the whole directory at once, with the link after it left zero as the end of the
  // chain. Values too long for their entry then follow behind it: with the 14 entries of the test
  // below, a classic file has them from 8 + 2 + 168 + 4 = 182 on.
  file.resize(directory + countBytes + entries * entryBytes + field);
  WriteOrdered(&file[directory], countBytes, entries, bigEndian);
  std::vector<std::tuple<uint16_t, uint16_t, std::vector<uint8_t>>> all;
  for (auto [tag, v] : shorts) {
    std::vector<uint8_t> value(4);
    // A SHORT takes the first two bytes of its field in either byte order, so it is written at the
    // front and the other bytes stay zero.
    WriteOrdered(value.data(), tag == 273 || tag == 279 ? 4 : 2, v, bigEndian);
    all.emplace_back(tag, tag == 273 || tag == 279 ? kExifLong : kExifShort, value);
  }
  for (const auto& [tag, fractions] : rationals) {
    std::vector<uint8_t> value;
    for (Fraction f : fractions) {
      AppendOrdered(&value, 4, f.n, bigEndian);
      AppendOrdered(&value, 4, f.d, bigEndian);
    }
    all.emplace_back(tag, kExifRational, value);
  }
  // TIFF wants the entries of a directory in rising order of their tags, and the tag is the first
  // thing the tuples are compared by.
  std::sort(all.begin(), all.end());
  size_t stripField = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    const auto& [tag, type, value] = all[i];
    uint8_t* e = &file[directory + countBytes + i * entryBytes];
    WriteOrdered(e, 2, tag, bigEndian);
    WriteOrdered(e + 2, 2, type, bigEndian);
    WriteOrdered(e + 4, field, type == kExifRational ? value.size() / 8 : 1, bigEndian);
    const size_t at = directory + countBytes + i * entryBytes + 4 + field;
    // Remembered as a position and not as a pointer, since appending to the file can move it in
    // memory.
    if (tag == 273) stripField = at;
    // A value that fits its field stands in the entry itself. A single fraction is 8 bytes, so it
    // does in BigTIFF and does not in a classic file; the short values are inline in both.
    if (value.size() <= field || type != kExifRational) {
      std::copy(value.begin(), value.end(), file.begin() + static_cast<ptrdiff_t>(at));
      continue;
    }
    // The end of the file before the value is appended is where it will lie. The entry is reached
    // through `at` again afterwards, because the insertion may have made `e` invalid.
    const size_t out = file.size();
    file.insert(file.end(), value.begin(), value.end());
    WriteOrdered(&file[at], field, out, bigEndian);
  }
  // The pixel goes last, so its place is known now and the strip's entry can be completed.
  WriteOrdered(&file[stripField], 4, file.size(), bigEndian);
  file.push_back(0x80);
  return file;
}

}  // namespace

// A page's own fractions come back as the input wrote them, not as libtiff's floats make them
// again: in either byte order, turned to the other and in BigTIFF (where one fraction lies in its entry), values a
// float rounds (1/3, 1024/3, 4294967295/1), the ends of a denominator (1 and UINT32_MAX) and 0/0; a
// resolution the writer states itself stays its own.
TEST(TiffWriter, APagesOwnFractionsAreWrittenBitForBit) {
  const std::vector<std::pair<uint16_t, std::vector<Fraction>>> rationals = {
      {282, {{1024, 3}}},
      {283, {{4294967295u, 1}}},
      {318, {{1, 3}, {3290, 10000}}},
      {319, {{2, 3}, {33, 100}, {1, 7}, {0, 0}, {15, 100}, {1, 4294967295u}}}};
  // The input's form, the byte order of the output, and whether the resolution is set anew before
  // writing. BigTIFF input is written as BigTIFF, so the byte order is the one thing turned.
  const struct {
    bool bigEndian, bigTiff, outBigEndian, restated;
  } kCases[] = {{false, false, false, false}, {true, false, true, false}, {false, true, false, false},
                {true, true, true, false},    {true, false, false, false}, {false, true, true, false},
                {false, false, false, true}};
  for (const auto& c : kCases) {
    const std::vector<uint8_t> input = HandMadeTiff(c.bigEndian, c.bigTiff, rationals);
    std::vector<HostImage> images;
    DecodeResult failure;
    const TiffInput in = ReadAll(input, &images, &failure);
    ASSERT_EQ(failure.status, DecodeStatus::Decoded) << failure.detail;
    ASSERT_EQ(in.pages.size(), 1u);
    // Written twice over, so that the second page's directory is found through the first's link.
    std::vector<HostImage> two = {images[0], images[0]};
    // Both pages are the same image with one 8-bit channel, and each needs its own format.
    Written w{&two, {{1, 1, false, false}, {1, 1, false, false}}};
    TiffOutputPage page = PlanTiffOutputPage(images[0], 1, &in.pages[0]);
    // The resolution is stated by the writer here, so the input's fractions for it must give way,
    // while white point and primaries are still expected as they were.
    if (c.restated) SetTiffResolutionDpi(300, 300, &page.tags);
    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(WriteTiffPages({page, page}, &FillWritten, &w, VectorSink(&out), &error, 1,
                               TiffFileForm{c.bigTiff, c.outBigEndian}))
        << error;
    const TiffInput back = ReadAll(out, &images, &failure);
    ASSERT_EQ(back.pages.size(), 2u);
    for (const TiffPagePlan& written : back.pages) {
      const TiffRationals& got = written.tags.rationals;
      // The fractions are kept in the byte order of the file they were read from, which is the
      // output here; Read32 below is told so.
      ASSERT_EQ(got.bigEndian, c.outBigEndian);
      for (const auto& [own, fractions] : rationals) {
        // A plain copy for the lambda, as a structured binding cannot be captured before C++20.
        const uint16_t tag = own;
        const auto e = std::find_if(got.entries.begin(), got.entries.end(), [&](const ExifEntry& x) { return x.tag == tag; });
        ASSERT_NE(e, got.entries.end()) << tag;
        ASSERT_EQ(e->count, fractions.size()) << tag;
        for (size_t i = 0; i < fractions.size(); ++i) {
          Fraction want = fractions[i];
          // 300 dots per inch is expected as 300/1, in place of 1024/3 and 4294967295/1.
          if (c.restated && (tag == 282 || tag == 283)) want = {300, 1};
          EXPECT_EQ(Read32(&e->value[8 * i], got.bigEndian), want.n) << tag << "[" << i << "] " << c.bigEndian << c.bigTiff;
          EXPECT_EQ(Read32(&e->value[8 * i + 4], got.bigEndian), want.d) << tag << "[" << i << "] " << c.bigEndian << c.bigTiff;
        }
      }
    }
  }
}

namespace {

// Samples of page p that vary along both axes, so that strips swapped or cut would show; at 8
// bits or fewer, values the page's depth holds exactly.
void FillPattern(void* context, uint32_t page, uint32_t row, uint8_t* samples) {
  // The context is the list of pages itself. A row depends on its page and number alone, so it can
  // be asked for from several threads in any order, and made a second time to compare with what
  // was read.
  const auto& pages = *static_cast<const std::vector<TiffOutputPage>*>(context);
  const TiffOutputPage& p = pages[page];
  if (!p.colourMap.empty()) {
    // A palette page: the colours of its entries (8-bit ones), in the same pattern.
    const size_t entries = p.colourMap.size() / 3;
    for (uint32_t x = 0; x < p.width; ++x) {
      // Takes an entry by the pattern and gives its colour, not its index: the writer has to find
      // the index in the map. The map is held as all reds, all greens, all blues, which makes c *
      // entries + e the place of one channel.
      const size_t e = (x + row * 5 + page * 40 + ((x * row) >> 7)) % entries;
      for (size_t c = 0; c < 3; ++c) samples[3 * x + c] = static_cast<uint8_t>(p.colourMap[c * entries + e] >> 8);
    }
    return;
  }
  // Counted in bytes and not in samples, so each half of a 16-bit sample gets its own value.
  const size_t count = size_t{p.width} * static_cast<size_t>(p.channels) * (p.bits > 8 ? 2 : 1);
  // The distance between the 8-bit values a shallow depth can hold, 17 at 4 bits and 85 at 2.
  const uint32_t step = p.bits < 8 ? 255u / ((1u << p.bits) - 1) : 1;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t v = static_cast<uint32_t>(i / 3 + row * 5 + page * 40 + ((i * row) >> 7));
    // Rounded down to such a value, so that packing the sample and reading it back loses nothing:
    // 100 becomes 85 at 4 bits, and 200 becomes 170 at 2.
    samples[i] = static_cast<uint8_t>(v % 256 / step * step);
  }
}

// A page with the fields the writer needs and its other members at their defaults: strips,
// interleaved samples, no map and no tags. A predictor of 1 is none.
TiffOutputPage PatternPage(uint32_t width, uint32_t height, int channels, int bits, uint16_t compression,
                           uint16_t predictor = 1) {
  TiffOutputPage page;
  page.width = width;
  page.height = height;
  page.channels = channels;
  page.bits = bits;
  page.compression = compression;
  page.predictor = predictor;
  return page;
}

// Takes its page by value and returns it, as Separate does, so that the cases can wrap one in the
// other without changing the page they began with.
TiffOutputPage Tiled(TiffOutputPage page, uint32_t width, uint32_t height) {
  page.tileWidth = width;
  page.tileHeight = height;
  return page;
}

TiffOutputPage Separate(TiffOutputPage page) {
  page.separatePlanes = true;
  return page;
}

// A page of 4-bit indices into a map of 16 grey-blue entries.
TiffOutputPage PalettePage(uint32_t width, uint32_t height, uint16_t compression) {
  // Three channels and 4 bits together: the rows handed in are colours of 8 bits a channel, and
  // what is stored is one index of 4 bits.
  TiffOutputPage page = PatternPage(width, height, 3, 4, compression);
  // The sixteen entries are 16 apart and the channels 5 apart, up to 15 * 16 + 10 = 250, so each
  // fits a byte and no two entries are the same colour.
  for (size_t c = 0; c < 3; ++c)
    for (size_t i = 0; i < 16; ++i) page.colourMap.push_back(static_cast<uint16_t>((i * 16 + c * 5) * 257));
  return page;
}

}  // namespace

// Strips and tiles coded side by side are the bytes one thread writes, in their order, and a
// large page read on several threads holds what it holds read on one.
TEST(TiffWriter, BlocksCodedSideBySideAreTheBytesOneThreadWrites) {
  // The cases cover what could put a block in the wrong place or give it the wrong bytes: a short
  // last strip, tiles cut by the edge, separate planes, depths packed below a byte, palettes, and
  // two pages whose blocks must not mix.
  const struct Case {
    const char* name;
    std::vector<TiffOutputPage> pages;
  } cases[] = {
      {"LZW colour with its predictor", {PatternPage(600, 500, 3, 8, COMPRESSION_LZW, PREDICTOR_HORIZONTAL)}},
      {"Deflate 16-bit with alpha, a short last strip", {PatternPage(300, 333, 4, 16, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL)}},
      {"PackBits grey, two pages", {PatternPage(1000, 1200, 1, 8, COMPRESSION_PACKBITS), PatternPage(900, 1500, 1, 8, COMPRESSION_PACKBITS)}},
      {"LZW 4-bit grey", {PatternPage(1000, 2100, 1, 4, COMPRESSION_LZW)}},
      {"LZW grey of many strips", {PatternPage(2048, 2100, 1, 8, COMPRESSION_LZW, PREDICTOR_HORIZONTAL)}},
      {"LZW colour in tiles, the last ones cut by the edge",
       {Tiled(PatternPage(600, 500, 3, 8, COMPRESSION_LZW, PREDICTOR_HORIZONTAL), 128, 96)}},
      {"LZW colour in tiles of more bytes than a strip holds",
       {Tiled(PatternPage(1100, 1100, 3, 8, COMPRESSION_LZW, PREDICTOR_HORIZONTAL), 512, 512)}},
      {"Deflate 16-bit colour and alpha in separate planes",
       {Separate(PatternPage(300, 900, 4, 16, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL))}},
      {"PackBits colour in tiles of separate planes", {Separate(Tiled(PatternPage(500, 300, 3, 8, COMPRESSION_PACKBITS), 64, 64))}},
      {"LZW 2-bit grey in tiles", {Tiled(PatternPage(1000, 700, 1, 2, COMPRESSION_LZW), 256, 256)}},
      {"LZW palette, strips and tiles", {PalettePage(1500, 1400, COMPRESSION_LZW), Tiled(PalettePage(700, 600, COMPRESSION_LZW), 80, 48)}},
  };
  for (const Case& c : cases) {
    // The file written on one thread is the measure for the others, and afterwards the input of
    // the reading half.
    std::vector<uint8_t> one;
    std::string error;
    ASSERT_TRUE(WriteTiffPages(c.pages, &FillPattern, const_cast<std::vector<TiffOutputPage>*>(&c.pages),
                               VectorSink(&one), &error, 1))
        << c.name << ": " << error;
    for (unsigned threads : {2u, 3u, 8u}) {
      std::vector<uint8_t> many;
      ASSERT_TRUE(WriteTiffPages(c.pages, &FillPattern, const_cast<std::vector<TiffOutputPage>*>(&c.pages),
                                 VectorSink(&many), &error, threads))
          << c.name << ": " << error;
      // Compared as a truth and not with EXPECT_EQ, which would print both files byte by byte when
      // they differ.
      EXPECT_TRUE(many == one) << c.name << " on " << threads << " threads: " << many.size() << " bytes, not " << one.size();
    }
    for (unsigned threads : {1u, 3u, 0u}) {
      TiffInput input;
      ASSERT_EQ(OpenTiff(one.data(), one.size(), ImageLimits{}, &input).status, DecodeStatus::Decoded) << c.name;
      input.threads = threads;
      ASSERT_EQ(input.pages.size(), c.pages.size()) << c.name;
      for (size_t p = 0; p < c.pages.size(); ++p) {
        HostImage image;
        ASSERT_EQ(DecodeTiffPage(input, p, &image).status, DecodeStatus::Decoded) << c.name;
        const TiffOutputPage& page = c.pages[p];
        EXPECT_EQ(input.pages[p].tileWidth, page.tileWidth) << c.name;
        EXPECT_EQ(input.pages[p].tileHeight, page.tileHeight) << c.name;
        EXPECT_EQ(input.pages[p].planar, page.separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG) << c.name;
        // A page without a map is compared with itself, so this asks something of the palette
        // pages alone.
        EXPECT_EQ(input.pages[p].photometric, page.colourMap.empty() ? input.pages[p].photometric : PHOTOMETRIC_PALETTE) << c.name;
        std::vector<uint8_t> want(size_t{page.width} * static_cast<size_t>(page.channels) * (page.bits > 8 ? 2 : 1));
        std::vector<uint8_t> got(want.size());
        // Asks for rows in the form FillPattern makes them, palettes as three channels of colour,
        // so the two can be compared as bytes.
        const RowFormat format{page.channels, page.bits > 8 ? 2 : 1, false, false};
        size_t differing = 0;
        for (uint32_t y = 0; y < page.height; ++y) {
          FillPattern(const_cast<std::vector<TiffOutputPage>*>(&c.pages), static_cast<uint32_t>(p), y, want.data());
          ConvertRow(image, static_cast<int32_t>(y), format, got.data());
          // Counts the rows that differ and reports them once, where a check inside the loop could
          // print a line for each row.
          differing += want != got;
        }
        EXPECT_EQ(differing, 0u) << c.name << ", page " << p << " read on " << threads << " threads: rows differ";
      }
    }
  }
}

namespace {

// Pixel i (row by row) of an RGB image painted a colour of 16 bits a channel (8-bit images take
// the high byte).
void Paint(HostImage* image, size_t i, uint16_t red, uint16_t green, uint16_t blue) {
  // Counts pixels from the start of the buffer, so it needs an image whose rows follow each other
  // without padding.
  uint8_t* p = image->pixels.data() + i * BytesPerPixelOf(image->layout);
  if (image->layout == SampleLayout::Bgr8) {
    p[0] = static_cast<uint8_t>(blue >> 8), p[1] = static_cast<uint8_t>(green >> 8), p[2] = static_cast<uint8_t>(red >> 8);
    return;
  }
  // Any layout but Bgr8 is taken as three 16-bit samples with red first, in the machine's order.
  // Palettes of colours finer than 8 bits are read into such an image.
  const uint16_t rgb[3] = {red, green, blue};
  std::memcpy(p, rgb, 6);
}

// The stored samples of a page (a palette's indices), one a pixel, and its colour map.
std::vector<uint32_t> Indices(const std::vector<uint8_t>& bytes, std::vector<uint16_t>* map) {
  // Goes through libtiff, as the reader gives colours and not indices. It counts on a page of
  // kWidth by kHeight and, if tiled, on tiles 16 wide and high, as MakeTiff makes them.
  TiffHandle h;
  EXPECT_TRUE(h.OpenMemory(bytes.data(), bytes.size(), 0));
  uint16_t bits = 8;
  TIFFGetFieldDefaulted(h.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  map->clear();
  if (TIFFGetField(h.get(), TIFFTAG_COLORMAP, &red, &green, &blue)) {
    const size_t n = size_t{1} << bits;
    // The three lists belong to libtiff and go with the handle, so they are copied, one after
    // another. The map stays empty for a page that has none.
    for (const uint16_t* c : {red, green, blue}) map->insert(map->end(), c, c + n);
  }
  std::vector<uint32_t> indices;
  std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize64(h.get())));
  for (uint32_t y = 0; y < kHeight; ++y) {
    if (TIFFIsTiled(h.get())) {
      // Tiles: the whole page through libtiff's tile reading, row by row of the tiles.
      std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize64(h.get())));
      const tmsize_t tileRow = TIFFTileRowSize(h.get());
      for (uint32_t x = 0; x < kWidth; x += 16) {
        EXPECT_GE(TIFFReadTile(h.get(), tile.data(), x, y, 0, 0), 0);
        for (uint32_t i = 0; i < 16 && x + i < kWidth; ++i) {
          // TIFFReadTile gives the whole tile that holds (x, y), so the row wanted is y % 16
          // within it. Each tile is decoded again for each of its rows, which is of no matter at
          // this size.
          const uint8_t* r = tile.data() + (y % 16) * static_cast<size_t>(tileRow);
          // The first index of a byte is in its top bits: at 4 bits index 0 is shifted by 4 and
          // index 1 by 0. Depths of 1, 2, 4 and 8 never have an index lie across two bytes.
          indices.push_back((r[i * bits / 8] >> (8 - bits - static_cast<int>(i * bits % 8))) & ((1u << bits) - 1));
        }
      }
      continue;
    }
    EXPECT_EQ(TIFFReadScanline(h.get(), row.data(), y, 0), 1);
    for (uint32_t x = 0; x < kWidth; ++x) {
      indices.push_back((row[x * bits / 8] >> (8 - bits - static_cast<int>(x * bits % 8))) & ((1u << bits) - 1));
    }
  }
  return indices;
}

}  // namespace

// A palette page framed stays one while the map holds the frame's colour, or has an entry no
// pixel takes, or a depth more of entries: its entries and its pixels' indices as they were.
TEST(TiffWriter, APalettePageStaysOneWhereTheFramesColourFits) {
  // A colour MakeTiff's map does not hold: the entry with this red of 200 has a green of 24 and
  // not 30.
  const uint16_t kFrame[3] = {200 * 257, 30 * 257, 90 * 257};
  auto frame = [&](HostImage* image) {
    for (size_t i = 0; i < 3; ++i) Paint(image, i, kFrame[0], kFrame[1], kFrame[2]);
  };
  // Entry 200 of MakeTiff's map: ((200 * 37 + c * 80) % 256) * 257.
  auto entry200 = [](HostImage* image) {
    for (size_t i = 0; i < 3; ++i) Paint(image, i, 232 * 257, 56 * 257, 136 * 257);
  };
  // Every one of the 256 entries taken, and then the frame's colour.
  auto everyEntry = [&](HostImage* image) {
    // The first 256 pixels take an entry each and the next one the frame's colour, which makes 257
    // colours. No 8-bit map can hold them, so this page alone is expected as RGB.
    for (size_t i = 0; i < 256; ++i) {
      Paint(image, i, static_cast<uint16_t>((i * 37) % 256 * 257), static_cast<uint16_t>((i * 37 + 80) % 256 * 257),
            static_cast<uint16_t>((i * 37 + 160) % 256 * 257));
    }
    Paint(image, 256, kFrame[0], kFrame[1], kFrame[2]);
  };
  // Every entry but 100 taken, the last ones too: the frame's colour can go into 100 alone.
  auto allBut100 = [&](HostImage* image) {
    // The page has 777 pixels, so each entry but 100 is taken about three times, and the three
    // pixels the frame covers afterwards do not free another.
    for (size_t i = 3; i < size_t{kWidth} * kHeight; ++i) {
      const size_t e = i % 256 == 100 ? 101 : i % 256;
      Paint(image, i, static_cast<uint16_t>((e * 37) % 256 * 257), static_cast<uint16_t>((e * 37 + 80) % 256 * 257),
            static_cast<uint16_t>((e * 37 + 160) % 256 * 257));
    }
    frame(image);
  };
  // A map of colours finer than 8 bits.
  auto fine = [](TIFF* t) {
    // The largest value is 15 * 4099 + 2000 + 1 = 63486, which still fits 16 bits. The values are
    // not a byte repeated, so rounding them to 8 bits would show. Set through `more`, this
    // replaces the map MakeTiff made.
    std::vector<uint16_t> map;
    for (size_t c = 0; c < 3; ++c)
      for (size_t i = 0; i < 16; ++i) map.push_back(static_cast<uint16_t>(i * 4099 + c * 1000 + 1));
    TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + 16, map.data() + 32);
  };
  const struct Case {
    const char* name;
    Layout layout;
    std::function<void(TIFF*)> more;
    std::function<void(HostImage*)> change;
    size_t changed;     // the first pixels the change paints
    uint16_t photometric;
    // The depth expected in the output. A full map goes to the next depth a palette has, from 1 to
    // 2, 2 to 4 and 4 to 8, and there is none after 8.
    uint16_t bits;
  } cases[] = {
      {"8-bit, the frame's colour in the map", {"", PHOTOMETRIC_PALETTE, 1, 8, COMPRESSION_LZW}, {}, entry200, 3,
       PHOTOMETRIC_PALETTE, 8},
      {"8-bit, an entry no pixel takes", {"", PHOTOMETRIC_PALETTE, 1, 8, COMPRESSION_PACKBITS}, {}, frame, 3,
       PHOTOMETRIC_PALETTE, 8},
      {"8-bit, every entry taken", {"", PHOTOMETRIC_PALETTE, 1, 8}, {}, everyEntry, 257, PHOTOMETRIC_RGB, 8},
      {"8-bit, one entry in the middle free", {"", PHOTOMETRIC_PALETTE, 1, 8}, {}, allBut100, size_t{kWidth} * kHeight,
       PHOTOMETRIC_PALETTE, 8},
      {"1-bit, both entries taken", {"", PHOTOMETRIC_PALETTE, 1, 1}, {}, frame, 3, PHOTOMETRIC_PALETTE, 2},
      {"2-bit, every entry taken, tiled", {"", PHOTOMETRIC_PALETTE, 1, 2, COMPRESSION_NONE, true}, {}, frame, 3,
       PHOTOMETRIC_PALETTE, 4},
      {"4-bit of 16-bit colours", {"", PHOTOMETRIC_PALETTE, 1, 4, COMPRESSION_ADOBE_DEFLATE}, fine, frame, 3,
       PHOTOMETRIC_PALETTE, 8},
      {"4-bit framed in its own colours", {"", PHOTOMETRIC_PALETTE, 1, 4}, {}, {}, 0, PHOTOMETRIC_PALETTE, 4},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> in = MakeTiff(c.layout, c.more);
    TiffInput before;
    const std::vector<uint8_t> out = Rewrite(in, &before, c.change);
    const Fields f = FieldsOf(out);
    EXPECT_EQ(f.photometric, c.photometric) << c.name;
    EXPECT_EQ(f.bits, c.bits) << c.name;
    EXPECT_EQ(f.compression, c.layout.compression) << c.name;
    EXPECT_EQ(f.tileWidth, c.layout.tiled ? 16u : 0u) << c.name;
    ExpectReadBackAsChanged(in, out, c.change, c.name);
    // The page turned to RGB has no indices to compare.
    if (c.photometric != PHOTOMETRIC_PALETTE) continue;
    std::vector<uint16_t> inMap, outMap;
    const std::vector<uint32_t> inIndices = Indices(in, &inMap), outIndices = Indices(out, &outMap);
    const size_t inEntries = inMap.size() / 3, outEntries = outMap.size() / 3;
    // Entries that pixels take keep their place and colour; the frame's colour is in one.
    size_t kept = 0;
    // Begins after the painted pixels, whose index may well be new. Where the change paints the
    // whole page there is nothing left to count, and the colours compared above have to do.
    for (size_t i = c.changed; i < inIndices.size(); ++i) kept += outIndices[i] == inIndices[i];
    EXPECT_EQ(kept, inIndices.size() - c.changed) << c.name << ": pixels with another index";
    for (size_t i = c.changed; i < inIndices.size(); ++i) {
      const size_t e = inIndices[i];
      for (size_t ch = 0; ch < 3; ++ch) {
        // The output's map can be longer than the input's, so each is indexed by its own number of
        // entries. From 4 entries to 16, the green of entry 2 is at 4 + 2 = 6 in the one and at 16
        // + 2 = 18 in the other.
        ASSERT_EQ(outMap[ch * outEntries + e], inMap[ch * inEntries + e]) << c.name << ": entry " << e << " changed";
      }
    }
  }
}

namespace {

// Tells that a helper thread did reach the hook; without it a run on one thread could not be told
// from a sound one.
bool onHelper = false;
// Set by each test before it installs the hook, which takes any thread but this one for a helper.
std::thread::id caller;

// Memory runs out for a block on any thread but the caller's, which is slowed so that helpers
// surely take blocks.
void RunOutOnHelpers() {
  // The caller's thread sleeps 2 ms for each block and goes on; it does not fail, so the bad_alloc
  // a test catches has come over from a helper.
  if (std::this_thread::get_id() == caller) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return;
  }
  onHelper = true;
  throw std::bad_alloc();
}

}  // namespace

// A strip or tile whose coding runs out of memory on a helper thread is out of memory for the
// caller (as the host names it), not a write that failed.
TEST(TiffWriter, MemoryRunOutOnAHelperThreadIsOutOfMemory) {
  // The same page twice, in tiles of 64 and in strips, as either kind of block has to bring the
  // exception back.
  std::vector<TiffOutputPage> pages = {PatternPage(600, 500, 3, 8, COMPRESSION_LZW, PREDICTOR_HORIZONTAL)};
  pages[0].tileWidth = pages[0].tileHeight = 64;
  std::vector<TiffOutputPage> strips = {pages[0]};
  strips[0].tileWidth = strips[0].tileHeight = 0;
  for (const auto& page : {pages, strips}) {
    const char* name = page[0].tileWidth != 0 ? "tiles" : "strips";
    caller = std::this_thread::get_id();
    onHelper = false;
    // The hook stays in force until it is taken out again, so it is removed before the second
    // write; the check in between does not end the test and cannot skip that.
    SetTiffBlockCodingHook(&RunOutOnHelpers);
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_THROW(WriteTiffPages(page, &FillPattern, const_cast<std::vector<TiffOutputPage>*>(&page), VectorSink(&out),
                                &error, 4),
                 std::bad_alloc)
        << name << ": " << error;
    SetTiffBlockCodingHook(nullptr);
    EXPECT_TRUE(onHelper) << name << ": no helper coded a block";
    // The same write without the hook has to succeed: the failure before must leave no state that
    // spoils the next one.
    EXPECT_TRUE(WriteTiffPages(page, &FillPattern, const_cast<std::vector<TiffOutputPage>*>(&page), VectorSink(&out),
                               &error, 4))
        << name << ": " << error;
  }
}

// A large page decoded on several threads, memory run out on one that is not the caller's: out
// of memory for the caller, every thread ended, never the program.
TEST(TiffReader, MemoryRunOutOnADecodingThreadIsOutOfMemory) {
  // Four million uncompressed pixels, written on one thread before the hook is set, so the
  // decoding alone can run into it.
  const std::vector<TiffOutputPage> pages = {PatternPage(2048, 2048, 1, 8, COMPRESSION_NONE)};
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(WriteTiffPages(pages, &FillPattern, const_cast<std::vector<TiffOutputPage>*>(&pages), VectorSink(&bytes),
                             &error, 1))
      << error;
  TiffInput input;
  ASSERT_EQ(OpenTiff(bytes.data(), bytes.size(), ImageLimits{}, &input).status, DecodeStatus::Decoded);
  input.threads = 4;
  caller = std::this_thread::get_id();
  onHelper = false;
  SetTiffShareDecodingHook(&RunOutOnHelpers);
  HostImage image;
  EXPECT_THROW(DecodeTiffPage(input, 0, &image), std::bad_alloc);
  SetTiffShareDecodingHook(nullptr);
  EXPECT_TRUE(onHelper) << "the page was not decoded on several threads";
  // Decoded into the same image that the failed attempt was given, which has to be usable again.
  EXPECT_EQ(DecodeTiffPage(input, 0, &image).status, DecodeStatus::Decoded);
}
