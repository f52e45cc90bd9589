// The PNG writer checked by a decoder of the test's own (zlib's inflate, a plain unfilter), and
// the chunk reader on small crafted files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/formats/png/png_codec.h"
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WAKUSEN_HEAP_COUNTED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define WAKUSEN_HEAP_COUNTED 1
#endif
#if WAKUSEN_HEAP_COUNTED
#include <sanitizer/allocator_interface.h>
#endif
#include "host/tests/png_test_chunks.h"

namespace {

using png_test::Be32;
using png_test::Bytes;
using png_test::Chunk;
using png_test::Header;
using png_test::PushBe32;

// ---- Writing: every layout decodes to the rows it was given

struct SinkBuffer {
  Bytes bytes;
  size_t limit = SIZE_MAX;  // the sink refuses once this many bytes would be exceeded
  size_t calls = 0;
};

bool Collect(void* context, const uint8_t* bytes, size_t count) {
  auto* s = static_cast<SinkBuffer*>(context);
  ++s->calls;
  if (s->bytes.size() + count > s->limit) return false;
  s->bytes.insert(s->bytes.end(), bytes, bytes + count);
  return true;
}

struct Picture {
  PngLayout layout;
  Bytes pixels;  // rows in PNG sample order
  std::vector<uint32_t> rowsAsked;
  // Rows are given in 8-bit samples below 8 bits.
  size_t RowBytes() const { return size_t{layout.width} * layout.channels * (layout.bitDepth == 16 ? 2 : 1); }
};

void FillRow(void* context, uint32_t row, uint8_t* out) {
  auto* p = static_cast<Picture*>(context);
  p->rowsAsked.push_back(row);
  std::memcpy(out, p->pixels.data() + row * p->RowBytes(), p->RowBytes());
}

// Smooth ramps with noise and flat runs, so that every filter wins some rows and the predictors
// see carries across bytes.
Picture MakePicture(uint32_t width, uint32_t height, int depth, int channels, uint32_t seed) {
  Picture p;
  p.layout = PngLayout{width, height, depth, channels, {}};
  p.pixels.resize(p.RowBytes() * height);
  uint32_t state = seed;
  for (size_t i = 0; i < p.pixels.size(); ++i) {
    state = state * 1103515245u + 12345u;
    size_t row = i / p.RowBytes(), column = i % p.RowBytes();
    switch (row % 4) {
      case 0: p.pixels[i] = uint8_t(state >> 24); break;
      case 1: p.pixels[i] = uint8_t(column * 3 + row); break;
      case 2: p.pixels[i] = uint8_t(column * 7 + (state >> 30)); break;
      default: p.pixels[i] = uint8_t(row * 40); break;
    }
  }
  return p;
}

struct Decoded {
  uint32_t width = 0, height = 0;
  int depth = 0, colourType = 0, interlace = -1;
  std::vector<std::string> types;  // every chunk type in order
  std::vector<Bytes> data;
  Bytes pixels;
  Bytes filtered;  // the inflated image data: each row's filter byte and filtered bytes
  size_t idatBytes = 0, largestIdat = 0;
  Bytes firstIdat;
};

int Paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

// A decoder written for the test: chunks with their CRCs, the joined IDATs inflated, each byte
// unfiltered from its own neighbours.
::testing::AssertionResult Decode(const Bytes& file, Decoded* d) {
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() < 8 || std::memcmp(file.data(), signature, 8) != 0) return ::testing::AssertionFailure() << "signature";
  Bytes compressed;
  size_t pos = 8;
  while (pos + 12 <= file.size()) {
    uint32_t length = Be32(&file[pos]);
    if (pos + 12 + length > file.size()) return ::testing::AssertionFailure() << "chunk past the end";
    std::string type(file.begin() + pos + 4, file.begin() + pos + 8);
    Bytes data(file.begin() + pos + 8, file.begin() + pos + 8 + length);
    if (Chunk(type, data) != Bytes(file.begin() + pos, file.begin() + pos + 12 + length))
      return ::testing::AssertionFailure() << "CRC of " << type;
    d->types.push_back(type);
    d->data.push_back(data);
    if (type == "IHDR") {
      d->width = Be32(&data[0]);
      d->height = Be32(&data[4]);
      d->depth = data[8];
      d->colourType = data[9];
      d->interlace = data[12];
    }
    if (type == "IDAT") {
      compressed.insert(compressed.end(), data.begin(), data.end());
      d->largestIdat = std::max<size_t>(d->largestIdat, length);
      d->idatBytes += length;
      if (d->firstIdat.empty()) d->firstIdat = data;
    }
    pos += 12 + length;
  }
  if (pos != file.size()) return ::testing::AssertionFailure() << "bytes after the last chunk";
  if (d->types.empty() || d->types.front() != "IHDR" || d->types.back() != "IEND")
    return ::testing::AssertionFailure() << "IHDR first, IEND last";
  int channels = d->colourType == 0 || d->colourType == 3 ? 1 : d->colourType == 4 ? 2 : d->colourType == 2 ? 3 : 4;
  size_t bits = size_t(channels) * d->depth, bpp = std::max<size_t>(1, bits / 8), stride = (d->width * bits + 7) / 8;
  Bytes raw((stride + 1) * d->height + 1);
  uLongf rawSize = uLongf(raw.size());
  if (uncompress(raw.data(), &rawSize, compressed.data(), uLong(compressed.size())) != Z_OK ||
      rawSize != raw.size() - 1)
    return ::testing::AssertionFailure() << "inflate gave " << rawSize << " bytes";
  d->filtered.assign(raw.begin(), raw.end() - 1);
  d->pixels.assign(stride * d->height, 0);
  for (size_t y = 0; y < d->height; ++y) {
    int filter = raw[y * (stride + 1)];
    const uint8_t* in = &raw[y * (stride + 1) + 1];
    const Bytes& px = d->pixels;
    uint8_t* out = &d->pixels[y * stride];
    for (size_t x = 0; x < stride; ++x) {
      int a = x >= bpp ? out[x - bpp] : 0;
      int b = y > 0 ? px[(y - 1) * stride + x] : 0;
      int c = x >= bpp && y > 0 ? px[(y - 1) * stride + x - bpp] : 0;
      int predicted = filter == 0 ? 0 : filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2 : Paeth(a, b, c);
      if (filter > 4) return ::testing::AssertionFailure() << "filter " << filter << " on row " << y;
      out[x] = uint8_t(in[x] + predicted);
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(WritePng, EveryLayoutAndEffortDecodesToTheRowsGiven) {
  struct Size {
    uint32_t width, height;
  } sizes[] = {{1, 1}, {1, 6}, {7, 1}, {13, 9}, {64, 5}};
  for (PngEffort effort : {PngEffort::Fast, PngEffort::Standard, PngEffort::Smallest}) {
    for (int depth : {8, 16}) {
      for (int channels = 1; channels <= 4; ++channels) {
        for (const Size& s : sizes) {
          std::string name = std::string(effort == PngEffort::Fast       ? "fast "
                                         : effort == PngEffort::Standard ? "standard "
                                                                         : "smallest ") +
                             std::to_string(depth) +
                             " bits, " + std::to_string(channels) + " channels, " + std::to_string(s.width) + "x" +
                             std::to_string(s.height);
          Picture p = MakePicture(s.width, s.height, depth, channels, s.width * 31 + s.height);
          SinkBuffer sink;
          ASSERT_TRUE(WritePng(p.layout, FillRow, &p, {}, effort, Collect, &sink)) << name;
          Decoded d;
          ASSERT_TRUE(Decode(sink.bytes, &d)) << name;
          static const int colourTypes[] = {0, 4, 2, 6};
          EXPECT_EQ(d.width, s.width) << name;
          EXPECT_EQ(d.height, s.height) << name;
          EXPECT_EQ(d.depth, depth) << name;
          EXPECT_EQ(d.colourType, colourTypes[channels - 1]) << name;
          EXPECT_EQ(d.interlace, 0) << name;
          EXPECT_EQ(d.pixels, p.pixels) << name;
          std::vector<uint32_t> inOrder(s.height);
          for (uint32_t y = 0; y < s.height; ++y) inOrder[y] = y;
          EXPECT_EQ(p.rowsAsked, inOrder) << name << ": each row asked for once, top first";
        }
      }
    }
  }
}

TEST(WritePng, SmallestChoosesFiltersAndCompressesAtLeastAsWellAsZlibsBest) {
  Picture p = MakePicture(300, 200, 8, 3, 5);
  SinkBuffer fast, smallest;
  ASSERT_TRUE(WritePng(p.layout, FillRow, &p, {}, PngEffort::Fast, Collect, &fast));
  ASSERT_TRUE(WritePng(p.layout, FillRow, &p, {}, PngEffort::Smallest, Collect, &smallest));
  EXPECT_LT(smallest.bytes.size(), fast.bytes.size() * 9 / 10);
  // Its own filtered rows compressed again at zlib's level 9 come out no smaller.
  Decoded d;
  ASSERT_TRUE(Decode(smallest.bytes, &d));
  Bytes again(compressBound(uLong(d.filtered.size())));
  uLongf againSize = uLongf(again.size());
  ASSERT_EQ(compress2(again.data(), &againSize, d.filtered.data(), uLong(d.filtered.size()), 9), Z_OK);
  EXPECT_LE(d.idatBytes, againSize * 102 / 100);
  // The level zlib notes in its stream header: 3 for 7 to 9, 0 for 1.
  Decoded f;
  ASSERT_TRUE(Decode(fast.bytes, &f));
  EXPECT_EQ(d.firstIdat.at(1) >> 6, 3);
  EXPECT_EQ(f.firstIdat.at(1) >> 6, 0);
}

// The standard effort keeps to a goal: image data up to it is written as it came out, and image
// data that would pass it is written again, from the first row, at the smallest effort.
TEST(WritePng, StandardWithinItsGoalOrElseTheSmallest) {
  Picture p = MakePicture(700, 500, 8, 3, 5);  // over a band of rows, so that bands are joined too
  SinkBuffer standard, smallest;
  ASSERT_TRUE(WritePng(p.layout, FillRow, &p, {}, PngEffort::Standard, Collect, &standard));
  ASSERT_TRUE(WritePng(p.layout, FillRow, &p, {}, PngEffort::Smallest, Collect, &smallest));
  Decoded s, m;
  ASSERT_TRUE(Decode(standard.bytes, &s));
  ASSERT_TRUE(Decode(smallest.bytes, &m));
  ASSERT_LT(m.idatBytes, s.idatBytes) << "the picture shows no difference between the efforts";
  struct Case {
    uint64_t goal;
    const SinkBuffer* want;
    size_t rowsAsked;
  } cases[] = {
      {0, &standard, 500},
      {s.idatBytes, &standard, 500},
      {s.idatBytes - 1, &smallest, 1000},
      {1, &smallest, 500},  // past it at the stream header, before any row
  };
  for (const Case& c : cases) {
    p.rowsAsked.clear();
    SinkBuffer sink;
    ASSERT_TRUE(WritePng(p.layout, FillRow, &p, {}, PngEffort::Standard, Collect, &sink, 0, c.goal)) << c.goal;
    EXPECT_TRUE(sink.bytes == c.want->bytes) << "goal " << c.goal;
    EXPECT_EQ(p.rowsAsked.size(), c.rowsAsked) << "goal " << c.goal;
  }
  // Other efforts take no goal.
  SinkBuffer fast, fastWithGoal;
  ASSERT_TRUE(WritePng(p.layout, FillRow, &p, {}, PngEffort::Fast, Collect, &fast));
  ASSERT_TRUE(WritePng(p.layout, FillRow, &p, {}, PngEffort::Fast, Collect, &fastWithGoal, 0, 1));
  EXPECT_TRUE(fast.bytes == fastWithGoal.bytes);
}

// The colours of a decoded palette image, 4 bytes a pixel, from its packed indices, PLTE and tRNS.
Bytes PaletteColours(const Decoded& d) {
  const Bytes* plte = nullptr;
  const Bytes* trns = nullptr;
  for (size_t i = 0; i < d.types.size(); ++i) {
    if (d.types[i] == "PLTE") plte = &d.data[i];
    if (d.types[i] == "tRNS") trns = &d.data[i];
  }
  Bytes out;
  size_t stride = (d.width * d.depth + 7) / 8;
  for (size_t y = 0; y < d.height; ++y) {
    for (size_t x = 0; x < d.width; ++x) {
      size_t bit = x * d.depth;
      size_t index = (d.pixels[y * stride + bit / 8] >> (8 - d.depth - bit % 8)) & ((1u << d.depth) - 1);
      if (plte == nullptr || 3 * index + 3 > plte->size()) return {};
      out.insert(out.end(), plte->begin() + 3 * index, plte->begin() + 3 * index + 3);
      out.push_back(trns != nullptr && index < trns->size() ? (*trns)[index] : 255);
    }
  }
  return out;
}

// n colours, the ones at even places half transparent when `alpha`.
Bytes MakePalette(size_t n, bool alpha) {
  Bytes palette;
  for (size_t i = 0; i < n; ++i) {
    palette.insert(palette.end(), {uint8_t(i * 37), uint8_t(255 - i), uint8_t(i * 11 + 3), uint8_t(alpha && i % 2 == 0 ? 128 : 255)});
  }
  return palette;
}

// A picture whose every pixel is one of the palette's colours, each used.
Picture PaletteColoured(uint32_t width, uint32_t height, int channels, const Bytes& palette, uint32_t seed) {
  Picture p;
  p.layout = PngLayout{width, height, 8, channels, {}};
  size_t entries = palette.size() / 4;
  uint32_t state = seed;
  for (size_t i = 0; i < size_t{width} * height; ++i) {
    state = state * 1103515245u + 12345u;
    size_t entry = i < entries ? i : (state >> 16) % entries;
    if (i >= entries && (state >> 8) % 4 == 0) entry = i % 2 % entries;  // some runs
    p.pixels.insert(p.pixels.end(), palette.begin() + 4 * entry, palette.begin() + 4 * entry + channels);
  }
  return p;
}

TEST(WritePng, APaletteImageIsWrittenAsIndicesAtTheFewestBits) {
  struct Case {
    size_t entries;
    int channels;
    int bits;
  } cases[] = {{1, 3, 1}, {2, 4, 1}, {3, 3, 2}, {4, 4, 2}, {5, 4, 4}, {16, 3, 4}, {17, 4, 8}, {256, 4, 8}};
  for (const Case& c : cases) {
    for (PngEffort effort : {PngEffort::Fast, PngEffort::Standard, PngEffort::Smallest}) {
      std::string name = std::to_string(c.entries) + " entries, " + std::to_string(c.channels) + " channels, effort " +
                         std::to_string(int(effort));
      Bytes palette = MakePalette(c.entries, c.channels == 4);
      Picture p = PaletteColoured(13, 9, c.channels, palette, uint32_t(c.entries));
      p.layout.palette = palette;
      SinkBuffer sink;
      ASSERT_TRUE(WritePng(p.layout, FillRow, &p, {}, effort, Collect, &sink)) << name;
      Decoded d;
      ASSERT_TRUE(Decode(sink.bytes, &d)) << name;
      EXPECT_EQ(d.colourType, 3) << name;
      EXPECT_EQ(d.depth, c.bits) << name;
      Bytes want;
      for (size_t i = 0; i < p.pixels.size(); i += size_t(c.channels)) {
        want.insert(want.end(), p.pixels.begin() + std::ptrdiff_t(i), p.pixels.begin() + std::ptrdiff_t(i + 3));
        want.push_back(c.channels == 4 ? p.pixels[i + 3] : 255);
      }
      EXPECT_TRUE(PaletteColours(d) == want) << name;
      // tRNS only as far as the last entry that is not opaque, and not at all without one.
      bool hasTrns = std::find(d.types.begin(), d.types.end(), "tRNS") != d.types.end();
      EXPECT_EQ(hasTrns, c.channels == 4) << name;
      std::vector<uint8_t> read;
      ASSERT_TRUE(ReadPngPalette(sink.bytes.data(), sink.bytes.size(), &read)) << name;
      EXPECT_TRUE(read == palette) << name;
    }
  }
  // A colour the palette lacks is refused, not written as some index.
  Bytes palette = MakePalette(4, false);
  Picture p = PaletteColoured(13, 9, 3, palette, 3);
  p.layout.palette = Bytes(palette.begin(), palette.begin() + 12);
  SinkBuffer sink;
  EXPECT_FALSE(WritePng(p.layout, FillRow, &p, {}, PngEffort::Standard, Collect, &sink));
}

// The samples of a grey PNG of fewer than 8 bits, widened to 8 as a decoder gives them.
Bytes WidenedGrey(const Decoded& d) {
  Bytes out;
  size_t stride = (d.width * d.depth + 7) / 8;
  const unsigned most = (1u << d.depth) - 1;
  for (size_t y = 0; y < d.height; ++y) {
    for (size_t x = 0; x < d.width; ++x) {
      size_t bit = x * d.depth;
      unsigned level = (d.pixels[y * stride + bit / 8] >> (8 - d.depth - bit % 8)) & most;
      out.push_back(uint8_t(level * 255 / most));
    }
  }
  return out;
}

TEST(WritePng, GreyOfFewerBitsIsWrittenAtItsDepth) {
  // Widths that end a row in every place of a byte.
  for (int depth : {1, 2, 4}) {
    const int levels = 1 << depth;
    for (uint32_t width : {1u, 3u, 7u, 8u, 13u}) {
      Picture p;
      p.layout = PngLayout{width, 9, depth, 1, {}};
      for (uint32_t i = 0; i < width * 9; ++i) p.pixels.push_back(uint8_t((i * 7 + i / 5) % levels * 255 / (levels - 1)));
      for (PngEffort effort : {PngEffort::Fast, PngEffort::Standard, PngEffort::Smallest}) {
        std::string name = std::to_string(depth) + " bits, width " + std::to_string(width) + ", effort " +
                           std::to_string(int(effort));
        SinkBuffer sink;
        ASSERT_TRUE(WritePng(p.layout, FillRow, &p, {}, effort, Collect, &sink)) << name;
        Decoded d;
        ASSERT_TRUE(Decode(sink.bytes, &d)) << name;
        EXPECT_EQ(d.colourType, 0) << name;
        EXPECT_EQ(d.depth, depth) << name;
        EXPECT_TRUE(WidenedGrey(d) == p.pixels) << name;
        EXPECT_TRUE(AreGreyLevels(width, 9, FillRow, &p, depth)) << name;
      }
    }
  }
  // A grey between two levels is refused, not written as either; told before by AreGreyLevels.
  struct Case {
    int depth;
    uint8_t grey;
    bool level;
  } cases[] = {{1, 255, true}, {1, 128, false}, {2, 85, true}, {2, 86, false}, {4, 17, true}, {4, 254, false}};
  for (const Case& c : cases) {
    Picture p;
    p.layout = PngLayout{4, 2, c.depth, 1, {}};
    p.pixels = {0, 0, 0, 0, 0, 0, c.grey, 0};
    SinkBuffer sink;
    EXPECT_EQ(WritePng(p.layout, FillRow, &p, {}, PngEffort::Standard, Collect, &sink), c.level) << int(c.grey);
    EXPECT_EQ(AreGreyLevels(4, 2, FillRow, &p, c.depth), c.level) << int(c.grey);
  }
  Picture colour = MakePicture(4, 2, 8, 3, 1);
  colour.layout.bitDepth = 4;
  SinkBuffer sink;
  EXPECT_FALSE(WritePng(colour.layout, FillRow, &colour, {}, PngEffort::Standard, Collect, &sink)) << "4-bit colour";
}

TEST(PngLowGreyDepth, OnlyGreyOfFewerBitsWithoutTransparency) {
  auto png = [](uint8_t depth, uint8_t colourType, bool trns) {
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header = Chunk("IHDR", Header(2, 2, depth, colourType));
    file.insert(file.end(), header.begin(), header.end());
    if (colourType == 3) {
      Bytes plte = Chunk("PLTE", Bytes(6, 0));
      file.insert(file.end(), plte.begin(), plte.end());
    }
    if (trns) {
      Bytes t = Chunk("tRNS", Bytes{0, 1});
      file.insert(file.end(), t.begin(), t.end());
    }
    for (const Bytes& c : {Chunk("IDAT", Bytes{0x78, 0x9C, 0x03, 0, 0, 0, 0, 1}), Chunk("IEND", {})})
      file.insert(file.end(), c.begin(), c.end());
    return file;
  };
  struct Case {
    uint8_t depth, colourType;
    bool trns;
    int want;
  } cases[] = {{1, 0, false, 1}, {2, 0, false, 2}, {4, 0, false, 4}, {8, 0, false, 0},
               {16, 0, false, 0}, {2, 0, true, 0}, {4, 3, false, 0}};
  for (const Case& c : cases) {
    Bytes file = png(c.depth, c.colourType, c.trns);
    EXPECT_EQ(PngLowGreyDepth(file.data(), file.size()), c.want) << int(c.depth) << " " << int(c.colourType) << " " << c.trns;
  }
}

TEST(WritePng, APaletteStandsAfterTheColourSpaceAndBeforeTheRest) {
  Bytes palette = MakePalette(3, true);
  Picture p = PaletteColoured(6, 4, 4, palette, 1);
  p.layout.palette = palette;
  PngChunks chunks = {{"pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1}, false},
                                  {"gAMA", {0, 1, 0x86, 0xA0}, false},
                                  {"bKGD", {2}, false},
                                  {"tEXt", {'a', 0, 'z'}, true},
                                  {"iCCP", {'p', 0, 0, 0x78, 0x9C, 3, 0, 0, 0, 0, 1}, false}};
  SinkBuffer sink;
  ASSERT_TRUE(WritePng(p.layout, FillRow, &p, chunks, PngEffort::Standard, Collect, &sink));
  Decoded d;
  ASSERT_TRUE(Decode(sink.bytes, &d));
  EXPECT_EQ(d.types, (std::vector<std::string>{"IHDR", "gAMA", "iCCP", "PLTE", "tRNS", "pHYs", "bKGD", "IDAT", "tEXt",
                                               "IEND"}));
}

TEST(CompletePalette, AddsTheColoursItLacksInTheOrderTheyCome) {
  Bytes all = MakePalette(6, true);
  Picture p = PaletteColoured(13, 9, 4, all, 5);
  // Given the last two entries; the rest come as the rows first show them, pixels 0..3 first.
  Bytes palette(all.begin() + 16, all.end());
  ASSERT_TRUE(CompletePalette(p.layout, FillRow, &p, &palette));
  Bytes want(all.begin() + 16, all.end());
  want.insert(want.end(), all.begin(), all.begin() + 16);
  EXPECT_TRUE(palette == want);
  // RGB rows are opaque colours.
  Picture opaque = PaletteColoured(5, 5, 3, MakePalette(3, false), 2);
  Bytes three;
  ASSERT_TRUE(CompletePalette(opaque.layout, FillRow, &opaque, &three));
  EXPECT_TRUE(three == MakePalette(3, false));
  // 257 colours do not fit, 256 do.
  for (size_t n : {256u, 257u}) {
    Bytes many = MakePalette(n, false);
    for (size_t i = 0; i < n; ++i) many[4 * i] = uint8_t(i), many[4 * i + 1] = uint8_t(i >> 8);
    Picture q = PaletteColoured(n, 1, 3, many, 1);
    Bytes got;
    EXPECT_EQ(CompletePalette(q.layout, FillRow, &q, &got), n == 256) << n << " colours";
  }
}

// A row 100 above the one before it, along a random walk: Up leaves the one value 100 (no entropy
// at all) where Sub and Paeth leave small steps of many values (a smaller sum of magnitudes, which
// the usual heuristic would take). The chosen efforts take Up.
TEST(WritePng, TheFilterOfLeastEntropyIsChosen) {
  Picture p;
  p.layout = PngLayout{600, 2, 8, 1, {}};
  p.pixels.resize(1200);
  uint32_t state = 9;
  int level = 20;
  for (size_t x = 0; x < 600; ++x) {
    state = state * 1103515245u + 12345u;
    level = std::min(150, std::max(0, level + int((state >> 16) % 7) - 3));
    p.pixels[x] = uint8_t(level);
    p.pixels[600 + x] = uint8_t(level + 100);
  }
  for (PngEffort effort : {PngEffort::Standard, PngEffort::Smallest}) {
    SinkBuffer sink;
    ASSERT_TRUE(WritePng(p.layout, FillRow, &p, {}, effort, Collect, &sink));
    Decoded d;
    ASSERT_TRUE(Decode(sink.bytes, &d));
    EXPECT_EQ(d.filtered.at(601), 2) << "effort " << int(effort) << ": the second row's filter";
  }
}

// The filter the rule picks for a row: each of the five applied as the format defines it, and the
// one whose bytes have the least entropy, the first of equals.
int FilterOfLeastEntropy(const uint8_t* row, const uint8_t* prior, size_t bytes, size_t bpp) {
  int best = 0;
  double bestCost = HUGE_VAL;
  for (int f = 0; f < 5; ++f) {
    uint64_t counts[256] = {};
    for (size_t i = 0; i < bytes; ++i) {
      int a = i >= bpp ? row[i - bpp] : 0, b = prior[i], c = i >= bpp ? prior[i - bpp] : 0;
      int predicted = f == 0 ? 0 : f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : Paeth(a, b, c);
      ++counts[uint8_t(row[i] - predicted)];
    }
    double cost = 0;
    for (uint64_t n : counts) {
      if (n > 1) cost -= double(n) * std::log2(double(n));
    }
    if (cost < bestCost) {
      bestCost = cost;
      best = f;
    }
  }
  return best;
}

// Every row of noise, ramps and flat runs, where the filters' costs lie close together, takes the
// filter the rule written out plainly picks.
TEST(WritePng, EveryRowTakesTheFilterOfLeastEntropy) {
  for (Picture p : {MakePicture(203, 48, 8, 3, 4), MakePicture(77, 40, 16, 4, 8)}) {
    const size_t rowBytes = p.RowBytes(), bpp = rowBytes / p.layout.width;
    for (PngEffort effort : {PngEffort::Standard, PngEffort::Smallest}) {
      SinkBuffer sink;
      ASSERT_TRUE(WritePng(p.layout, FillRow, &p, {}, effort, Collect, &sink));
      Decoded d;
      ASSERT_TRUE(Decode(sink.bytes, &d));
      const Bytes zero(rowBytes, 0);
      for (size_t y = 0; y < p.layout.height; ++y) {
        const uint8_t* row = &p.pixels[y * rowBytes];
        const int want = FilterOfLeastEntropy(row, y == 0 ? zero.data() : row - rowBytes, rowBytes, bpp);
        ASSERT_EQ(d.filtered.at(y * (rowBytes + 1)), want)
            << "width " << p.layout.width << ", effort " << int(effort) << ": row " << y;
      }
    }
  }
}

TEST(WritePng, ChunksStandBeforeOrAfterTheImageDataAsTheyCame) {
  Picture p = MakePicture(5, 4, 8, 1, 1);
  PngChunks chunks = {{"gAMA", {0, 1, 0x86, 0xA0}, false},
                                  {"tEXt", {'a', 0, 'z'}, true},
                                  {"pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1}, false},
                                  {"tIME", {0x07, 0xEA, 12, 30, 9, 0, 0}, true}};
  SinkBuffer sink;
  ASSERT_TRUE(WritePng(p.layout, FillRow, &p, chunks, PngEffort::Fast, Collect, &sink));
  Decoded d;
  ASSERT_TRUE(Decode(sink.bytes, &d));
  EXPECT_EQ(d.types, (std::vector<std::string>{"IHDR", "gAMA", "pHYs", "IDAT", "tEXt", "tIME", "IEND"}));
  EXPECT_EQ(d.data[1], BytesOf(chunks[0]));
  EXPECT_EQ(d.data[2], BytesOf(chunks[2]));
  EXPECT_EQ(d.data[4], BytesOf(chunks[1]));
  EXPECT_EQ(d.data[5], BytesOf(chunks[3]));
}

// Two rows of noise, alternating, new every 64 rows: a row's best match is two rows back, which
// at the start of a band lies in the band before it.
Picture MakeRepeatingNoise(uint32_t width, uint32_t height) {
  Picture p;
  p.layout = PngLayout{width, height, 8, 4, {}};
  p.pixels.resize(p.RowBytes() * height);
  for (uint32_t row = 0; row < height; ++row) {
    uint32_t state = (row / 64) * 2 + row % 2 + 1;
    for (size_t i = 0; i < p.RowBytes(); ++i) {
      state = state * 1103515245u + 12345u;
      p.pixels[row * p.RowBytes() + i] = uint8_t(state >> 24);
    }
  }
  return p;
}

TEST(WritePng, LargeImagesComeInBoundedChunksWithEveryRowIntact) {
  // About 23 MB of rows each: either effort compresses them in several bands, more than one for
  // each thread, each band carrying on from the window before it. Rows wider than a band make a
  // band of each, whose window is the row before it, filtered over the row before that.
  for (Picture p : {MakePicture(2048, 1400, 16, 4, 9), MakeRepeatingNoise(1024, 5800), MakePicture(400000, 6, 8, 3, 11)}) {
    for (PngEffort effort : {PngEffort::Fast, PngEffort::Standard, PngEffort::Smallest}) {
      SinkBuffer sink;
      ASSERT_TRUE(WritePng(p.layout, FillRow, &p, {}, effort, Collect, &sink));
      Decoded d;
      ASSERT_TRUE(Decode(sink.bytes, &d));
      EXPECT_TRUE(d.pixels == p.pixels);
      EXPECT_LE(d.largestIdat, 256u * 1024);
      EXPECT_GT(std::count(d.types.begin(), d.types.end(), "IDAT"), 4);
      // Bands are cut and primed alike whatever the threads, so the bytes are the same.
      SinkBuffer alone;
      ASSERT_TRUE(WritePng(p.layout, FillRow, &p, {}, effort, Collect, &alone, 1));
      EXPECT_TRUE(alone.bytes == sink.bytes);
    }
  }
}

// The heap the writer holds while it asks for rows, as the sanitizer's allocator counts it.
struct HeapWhileRows {
  Picture* picture;
  size_t before = 0;
  size_t most = 0;
};

void FillRowCountingHeap(void* context, uint32_t row, uint8_t* out) {
  auto* h = static_cast<HeapWhileRows*>(context);
  h->most = std::max(h->most, __sanitizer_get_current_allocated_bytes() - h->before);
  FillRow(h->picture, row, out);
}

TEST(WritePng, ItsBuffersAreAsManyAsThePicturesBands) {
#if !WAKUSEN_HEAP_COUNTED
  GTEST_SKIP() << "the heap is counted by the address sanitizer's allocator only";
#else
  // Indices of 1 bit from rows of 24 bits, held as indices; one band or two, whatever the threads
  // asked for. The bounds are a few times the indices' own bytes, and below the rows' 24 bits.
  struct Case {
    uint32_t width, height;
    size_t most;  // bytes held beyond the picture's rows
  } cases[] = {{4000, 8, 64u << 10}, {4000, 60, 256u << 10}, {200, 3, 16u << 10}};
  for (const Case& c : cases) {
    Bytes palette = MakePalette(2, false);
    Picture p = PaletteColoured(c.width, c.height, 3, palette, 2);
    p.layout.palette = palette;
    p.rowsAsked.reserve(c.height);
    for (PngEffort effort : {PngEffort::Fast, PngEffort::Standard, PngEffort::Smallest}) {
      SinkBuffer sink;
      sink.bytes.reserve(1u << 20);
      HeapWhileRows heap{&p, __sanitizer_get_current_allocated_bytes()};
      ASSERT_TRUE(WritePng(p.layout, FillRowCountingHeap, &heap, {}, effort, Collect, &sink, 64));
      EXPECT_LE(heap.most, c.most) << c.width << " x " << c.height << ", effort " << int(effort);
      p.rowsAsked.clear();
    }
  }
#endif
}

TEST(WritePng, ARefusingSinkOrABadRequestGivesFalse) {
  Picture p = MakePicture(200, 50, 8, 3, 2);
  SinkBuffer whole;
  ASSERT_TRUE(WritePng(p.layout, FillRow, &p, {{"tEXt", {'k', 0}, true}}, PngEffort::Fast, Collect, &whole));
  // Refused at the signature, inside the header, in the image data, at the end chunk.
  for (size_t limit : {size_t{0}, size_t{10}, whole.bytes.size() / 2, whole.bytes.size() - 1}) {
    SinkBuffer sink;
    sink.limit = limit;
    EXPECT_FALSE(WritePng(p.layout, FillRow, &p, {{"tEXt", {'k', 0}, true}}, PngEffort::Fast, Collect, &sink))
        << "limit " << limit;
  }
  // Memory running out while the rows come: false, no exception.
  PngRowSource outOfMemory = [](void*, uint32_t row, uint8_t*) {
    if (row == 30) throw std::bad_alloc();
  };
  SinkBuffer sink;
  EXPECT_FALSE(WritePng(p.layout, outOfMemory, nullptr, {}, PngEffort::Smallest, Collect, &sink));
  struct Case {
    const char* what;
    PngLayout layout;
    PngChunks chunks;
  } cases[] = {
      {"width 0", {0, 5, 8, 3, {}}, {}},
      {"height 0", {5, 0, 8, 3, {}}, {}},
      {"width past 2^31 - 1", {0x80000000u, 1, 8, 3, {}}, {}},
      {"depth 3", {5, 5, 3, 1, {}}, {}},
      {"depth 4 in colour", {5, 5, 4, 3, {}}, {}},
      {"5 channels", {5, 5, 8, 5, {}}, {}},
      {"0 channels", {5, 5, 8, 0, {}}, {}},
      {"chunk type of three letters", {5, 5, 8, 3, {}}, {{"tEX", {}, false}}},
      {"chunk type with a digit", {5, 5, 8, 3, {}}, {{"tEX1", {}, true}}},
      {"a second header", {5, 5, 8, 3, {}}, {{"IHDR", Header(5, 5, 8, 2), false}}},
      {"a palette", {5, 5, 8, 3, {}}, {{"PLTE", {1, 2, 3}, false}}},
      {"an end chunk", {5, 5, 8, 3, {}}, {{"gAMA", {0, 0, 0, 1}, false}, {"IEND", {}, true}}},
      {"a palette at 16 bits", {5, 5, 16, 3, {1, 2, 3, 255}}, {}},
      {"a palette behind grey", {5, 5, 8, 1, {1, 2, 3, 255}}, {}},
      {"a palette entry of three bytes", {5, 5, 8, 3, {1, 2, 3}}, {}},
      {"257 palette entries", {5, 5, 8, 4, std::vector<uint8_t>(4 * 257, 7)}, {}},
  };
  for (const Case& c : cases) {
    Picture q = MakePicture(5, 5, 8, 3, 1);
    SinkBuffer sink;
    EXPECT_FALSE(WritePng(c.layout, FillRow, &q, c.chunks, PngEffort::Fast, Collect, &sink)) << c.what;
  }
}

// ---- Reading the chunks

const Bytes kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// A 2 x 1 image of the given format with one IDAT (its contents are not looked at).
struct Png {
  Bytes bytes = kSignature;
  Png& Add(const Bytes& chunk) {
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    return *this;
  }
  Png& Add(const std::string& type, const Bytes& data) { return Add(Chunk(type, data)); }
};

Png Start(uint8_t depth = 8, uint8_t colourType = 2) { return Png().Add("IHDR", Header(2, 1, depth, colourType)); }
const Bytes kIdat = {0x78, 0x9C, 0x63, 0, 0, 0, 1, 0, 1};

struct Read {
  bool ok = false;
  PngChunks chunks;
  std::vector<std::string> dropped;
};
Read ReadChunks(const Bytes& file, int depth = 0, int channels = 0) {
  Read r;
  r.ok = depth == 0 ? ReadPngMetadataChunks(file.data(), file.size(), &r.chunks, &r.dropped)
                    : ReadPngMetadataChunks(file.data(), file.size(), depth, channels, &r.chunks, &r.dropped);
  return r;
}
std::string Summary(const Read& r) {
  std::string s = r.ok ? "ok:" : "refused:";
  for (const PngChunkView c : r.chunks) s += " " + NameOf(c.type) + (c.afterImageData ? "(after)" : "");
  s += " | dropped:";
  for (const std::string& d : r.dropped) s += " " + d;
  return s;
}

TEST(ReadPngMetadataChunks, MalformedFilesAreRefused) {
  Bytes good = Start().Add("IDAT", kIdat).Add("IEND", {}).bytes;
  ASSERT_TRUE(ReadChunks(good).ok);
  Bytes badCrc = good;
  badCrc[8 + 25 + 8 + kIdat.size()] ^= 1;  // the CRC of the image data
  // An ancillary chunk whose CRC is wrong is left out, as decoders discard it, not carried.
  Bytes badTextCrc = Start().Add("tEXt", {'a', 0, 'b'}).Add("tEXt", {'c', 0, 'd'}).Add("IDAT", kIdat).Add("IEND", {}).bytes;
  badTextCrc[8 + 25 + 8 + 3 + 1] ^= 1;  // the CRC of the first tEXt chunk
  Read damagedText = ReadChunks(badTextCrc);
  EXPECT_TRUE(damagedText.ok);
  ASSERT_EQ(damagedText.chunks.size(), 1u);
  EXPECT_EQ(BytesOf(damagedText.chunks[0]), (Bytes{'c', 0, 'd'}));
  Bytes lengthPastEnd = good;
  lengthPastEnd[8 + 25 + 3] = 200;  // the IDAT's length
  Bytes hugeLength = good;
  hugeLength[8 + 25] = 0x80;  // beyond the format's 2^31 - 1
  Bytes badSignature = good;
  badSignature[1] = 'p';
  Bytes digitInType = Start().Add("tE1t", {}).Add("IDAT", kIdat).Add("IEND", {}).bytes;
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"empty", {}},
      {"signature alone", kSignature},
      {"bad signature", badSignature},
      {"bad CRC of the image data", badCrc},
      {"length past the end", lengthPastEnd},
      {"length beyond 2^31 - 1", hugeLength},
      {"truncated inside the end chunk", Bytes(good.begin(), good.end() - 2)},
      {"no end chunk", Start().Add("IDAT", kIdat).bytes},
      {"no image data", Start().Add("IEND", {}).bytes},
      {"no header", Png().Add("IDAT", kIdat).Add("IEND", {}).bytes},
      {"header not first", Png().Add("gAMA", {0, 0, 0, 1}).Add("IHDR", Header(2, 1, 8, 2)).Add("IDAT", kIdat).Add("IEND", {}).bytes},
      {"two headers", Start().Add("IHDR", Header(2, 1, 8, 2)).Add("IDAT", kIdat).Add("IEND", {}).bytes},
      {"short header", Png().Add("IHDR", Bytes(12, 1)).Add("IDAT", kIdat).Add("IEND", {}).bytes},
      {"width 0", Png().Add("IHDR", Header(0, 1, 8, 2)).Add("IDAT", kIdat).Add("IEND", {}).bytes},
      {"RGB of 4 bits", Png().Add("IHDR", Header(2, 1, 4, 2)).Add("IDAT", kIdat).Add("IEND", {}).bytes},
      {"colour type 5", Png().Add("IHDR", Header(2, 1, 8, 5)).Add("IDAT", kIdat).Add("IEND", {}).bytes},
      {"unknown critical chunk", Start().Add("ABCd", {}).Add("IDAT", kIdat).Add("IEND", {}).bytes},
      {"digit in a chunk type", digitInType},
      {"palette image without a palette", Start(8, 3).Add("IDAT", kIdat).Add("IEND", {}).bytes},
      {"palette after the image data", Start(8, 3).Add("IDAT", kIdat).Add("PLTE", {1, 2, 3}).Add("IEND", {}).bytes},
      {"palette in a grey image", Start(8, 0).Add("PLTE", {1, 2, 3}).Add("IDAT", kIdat).Add("IEND", {}).bytes},
  };
  for (const Case& c : cases) {
    Read r = ReadChunks(c.file);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_TRUE(r.chunks.empty() && r.dropped.empty()) << c.what;
  }
}

// An ICC profile of the least a reader takes (a header and an empty tag table), of the given
// colour space, as an iCCP chunk's data; `size` other than 132 states a wrong size.
Bytes IccpOf(const char* space, uint32_t size = 132, const char* signature = "acsp") {
  Bytes profile(132, 0);
  for (int i = 0; i < 4; ++i) profile[i] = uint8_t(size >> (24 - 8 * i));
  std::memcpy(&profile[16], space, 4);
  std::memcpy(&profile[20], "XYZ ", 4);
  std::memcpy(&profile[36], signature, 4);
  uLongf deflatedSize = compressBound(uLong(profile.size()));
  Bytes deflated(deflatedSize);
  compress(deflated.data(), &deflatedSize, profile.data(), uLong(profile.size()));
  Bytes data = {'i', 'c', 'c', 0, 0};
  data.insert(data.end(), deflated.begin(), deflated.begin() + long(deflatedSize));
  return data;
}

TEST(ReadPngMetadataChunks, KeepsWhatStaysTrueAndNamesWhatIsDropped) {
  Bytes iccp = IccpOf("RGB ");
  const Bytes exif = {'M', 'M', 0, 42, 0, 0, 0, 8};
  struct Case {
    const char* what;
    Png file;
    const char* expected;
  } cases[] = {
      {"colour space, profile, texts, times, EXIF; text after the image data",
       Start().Add("iCCP", iccp).Add("gAMA", {0, 0, 0xB1, 0x8F}).Add("cHRM", Bytes(32, 1)).Add("sRGB", {0})
           .Add("cICP", {1, 13, 0, 1}).Add("pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1}).Add("sCAL", {1, '1', 0, '1'})
           .Add("oFFs", Bytes(9, 0)).Add("pCAL", {'x', 0}).Add("sTER", {0}).Add("eXIf", exif)
           .Add("IDAT", kIdat).Add("tEXt", {'k', 0, 'v'}).Add("zTXt", {'k', 0, 0}).Add("iTXt", {'k', 0, 0, 0, 0, 0})
           .Add("tIME", {7, 0xEA, 1, 2, 3, 4, 5}).Add("IEND", {}),
       "ok: iCCP gAMA cHRM sRGB cICP pHYs sCAL oFFs pCAL sTER eXIf tEXt(after) zTXt(after) iTXt(after) tIME(after) | dropped:"},
      {"a chunk after the end chunk is not read",
       Start().Add("IDAT", kIdat).Add("IEND", {}).Add("tEXt", {'k', 0}), "ok: | dropped:"},
      {"unknown ancillary: safe to copy kept, unsafe dropped",
       Start().Add("prVt", {1, 2}).Add("prVT", {3}).Add("IDAT", kIdat).Add("abcd", {}).Add("IEND", {}),
       "ok: prVt abcd(after) | dropped: prVT"},
      {"animation control and frames are not safe to copy",
       Start().Add("acTL", Bytes(8, 0)).Add("fcTL", Bytes(26, 0)).Add("IDAT", kIdat).Add("fcTL", Bytes(26, 0))
           .Add("fdAT", Bytes(4, 0)).Add("IEND", {}),
       "ok: | dropped: acTL fcTL fdAT"},
      {"format-bound chunks of true colour: the significant bits and a suggested palette stay true",
       Start().Add("sBIT", {5, 6, 5}).Add("PLTE", {1, 2, 3}).Add("hIST", {0, 1}).Add("tRNS", {0, 1, 0, 2, 0, 3})
           .Add("sPLT", {'p', 0, 8, 1, 2, 3, 4, 0, 1}).Add("IDAT", kIdat).Add("IEND", {}),
       "ok: sBIT sPLT | dropped: PLTE hIST"},
      {"values a reader refuses are not carried",
       Start().Add("gAMA", {}).Add("cHRM", Bytes(31, 1)).Add("sRGB", {4}).Add("pHYs", {0, 0, 0, 1, 0, 0, 0, 1, 2})
           .Add("tIME", Bytes(6, 1)).Add("cICP", {1, 13, 0}).Add("oFFs", Bytes(8, 0)).Add("sTER", {2})
           .Add("gAMA", {0, 0, 0, 0}).Add("eXIf", {'M', 'M', 0, 42}).Add("eXIf", {'I', 'M', 42, 0, 0, 0, 0, 8})
           .Add("tEXt", {0, 'v'}).Add("zTXt", Bytes(90, 'k')).Add("sBIT", {5, 6})
           .Add("sPLT", {'p', 0, 8, 1, 2, 3, 4, 0}).Add("sPLT", {'p', 0, 4}).Add("IDAT", kIdat).Add("IEND", {}),
       "ok: | dropped: gAMA cHRM sRGB pHYs tIME cICP oFFs sTER eXIf tEXt zTXt sBIT sPLT"},
      {"an ICC profile that is not one, or not of the pixels' colour space",
       Start().Add("iCCP", {'s', 'R', 'G', 'B', 0, 0, 0x78, 0x9C, 3, 0, 0, 0, 0, 1}).Add("IDAT", kIdat).Add("IEND", {}),
       "ok: | dropped: iCCP"},
      {"grey profile of colour pixels", Start().Add("iCCP", IccpOf("GRAY")).Add("IDAT", kIdat).Add("IEND", {}),
       "ok: | dropped: iCCP"},
      {"colour profile of grey pixels", Start(8, 0).Add("iCCP", IccpOf("RGB ")).Add("IDAT", kIdat).Add("IEND", {}),
       "ok: | dropped: iCCP"},
      {"grey profile of grey pixels", Start(8, 4).Add("iCCP", IccpOf("GRAY")).Add("IDAT", kIdat).Add("IEND", {}),
       "ok: iCCP | dropped:"},
      {"profile of a wrong size", Start().Add("iCCP", IccpOf("RGB ", 133)).Add("IDAT", kIdat).Add("IEND", {}),
       "ok: | dropped: iCCP"},
      {"profile without its signature", Start().Add("iCCP", IccpOf("RGB ", 132, "ascp")).Add("IDAT", kIdat).Add("IEND", {}),
       "ok: | dropped: iCCP"},
      {"the histogram of a palette image", Start(8, 3).Add("PLTE", {1, 2, 3}).Add("hIST", {0, 1}).Add("IDAT", kIdat)
           .Add("IEND", {}),
       "ok: | dropped: hIST"},
      {"a palette image's palette and transparency become pixels",
       Start(8, 3).Add("PLTE", {1, 2, 3}).Add("tRNS", {0}).Add("IDAT", kIdat).Add("IEND", {}), "ok: | dropped:"},
  };
  for (const Case& c : cases) EXPECT_EQ(Summary(ReadChunks(c.file.bytes)), c.expected) << c.what;

  // The data of each kept chunk as it was.
  Read r = ReadChunks(Start().Add("iCCP", iccp).Add("IDAT", kIdat).Add("tEXt", {'k', 0, 'v'}).Add("IEND", {}).bytes);
  ASSERT_EQ(r.chunks.size(), 2u);
  EXPECT_EQ(BytesOf(r.chunks[0]), iccp);
  EXPECT_EQ(BytesOf(r.chunks[1]), (Bytes{'k', 0, 'v'}));
}

// The list holds chunks in order, each with its own data; a copy is the same list, and changing
// either leaves the other as it was.
TEST(PngChunks, ACopyIsItsOwnOnceChanged) {
  PngChunks list = {{"tEXt", {'a', 0, 'b'}, false}, {"prVt", {}, true}, {"bKGD", {0, 1}, true}};
  PngChunks copy = list;
  copy.insert_front({"gAMA", {0, 1, 0x86, 0xA0}, false});
  const uint8_t index = 7;
  copy.replace_data(3, &index, 1);
  PngChunks cleared = list;
  cleared.clear();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].type, "tEXt");
  EXPECT_EQ(BytesOf(list[0]), (Bytes{'a', 0, 'b'}));
  EXPECT_TRUE(list[1].type == "prVt" && list[1].length == 0 && list[1].afterImageData);
  EXPECT_EQ(BytesOf(list[2]), (Bytes{0, 1}));
  ASSERT_EQ(copy.size(), 4u);
  EXPECT_EQ(copy[0].type, "gAMA");
  EXPECT_FALSE(copy[0].afterImageData);
  EXPECT_EQ(BytesOf(copy[1]), (Bytes{'a', 0, 'b'}));
  EXPECT_TRUE(copy[3].type == "bKGD" && copy[3].afterImageData);
  EXPECT_EQ(BytesOf(copy[3]), (Bytes{7}));
  EXPECT_TRUE(cleared.empty());
  // A type not of four letters is held as none, which the writer refuses.
  PngChunks odd = {{"tEX", {}, false}};
  EXPECT_FALSE(odd[0].type == "tEX");
  EXPECT_EQ(NameOf(odd[0].type), std::string(4, '\0'));
}

// Chunks from another format's metadata, held to what a PNG reader takes beside the output's pixels.
TEST(IsValidPngChunkFor, AProfileMustBeWholeAndOfThePixelsColours) {
  const struct {
    const char* what;
    PngChunk chunk;
    int channels;
    bool valid;
  } cases[] = {
      {"colour profile, colour pixels", {"iCCP", IccpOf("RGB "), false}, 3, true},
      {"colour profile, grey pixels", {"iCCP", IccpOf("RGB "), false}, 2, false},
      {"grey profile, grey pixels", {"iCCP", IccpOf("GRAY"), false}, 1, true},
      {"a profile of 14 bytes", {"iCCP", {'i', 0, 0, 0x78, 0x9C, 0x63, 0x60, 0x80, 0x03, 0, 0, 0x0E, 0, 1}, false}, 3, false},
      {"a profile that is no zlib stream", {"iCCP", {'i', 0, 0, 1, 2, 3}, false}, 3, false},
      {"EXIF as a TIFF header", {"eXIf", {'I', 'I', 42, 0, 8, 0, 0, 0}, false}, 3, true},
      {"EXIF with JPEG's own prefix", {"eXIf", {'E', 'x', 'i', 'f', 0, 0, 'I', 'I'}, false}, 3, false},
      {"a comment", {"tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x'}, false}, 3, true},
      {"a text without its keyword", {"tEXt", {}, false}, 3, false},
      {"resolution", {"pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1}, false}, 4, true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidPngChunkFor(ViewOf(c.chunk), c.channels), c.valid) << c.what;
}

// sBIT as the output's channels have it: grey from colour takes the most bits of the three, colour
// from grey the grey's; alpha from the input's alpha, else the bits of what tRNS keyed.
TEST(ReadPngMetadataChunks, TheSignificantBitsAreGivenForTheOutputsChannels) {
  struct Case {
    const char* what;
    Png file;
    int depth, channels;
    Bytes expected;
  } cases[] = {
      {"RGB as it is", Start(8, 2).Add("sBIT", {5, 6, 5}), 8, 3, {5, 6, 5}},
      {"RGB with tRNS into RGBA", Start(16, 2).Add("sBIT", {12, 13, 14}), 16, 4, {12, 13, 14, 16}},
      {"palette into RGBA", Start(4, 3).Add("sBIT", {3, 4, 5}).Add("PLTE", {1, 2, 3}), 8, 4, {3, 4, 5, 8}},
      {"palette of greys into grey", Start(4, 3).Add("sBIT", {3, 4, 2}).Add("PLTE", {1, 1, 1}), 8, 1, {4}},
      {"2-bit grey into 8-bit grey", Start(2, 0).Add("sBIT", {2}), 8, 1, {2}},
      {"grey into RGB", Start(8, 0).Add("sBIT", {7}), 8, 3, {7, 7, 7}},
      {"grey with tRNS into grey and alpha", Start(4, 0).Add("sBIT", {3}), 8, 2, {3, 4}},
      {"grey and alpha into RGBA", Start(16, 4).Add("sBIT", {9, 10}), 16, 4, {9, 9, 9, 10}},
      {"RGBA into grey and alpha", Start(8, 6).Add("sBIT", {3, 6, 5, 2}), 8, 2, {6, 2}},
      {"more bits than the samples have", Start(4, 0).Add("sBIT", {5}), 8, 1, {}},
      {"palette bits beyond 8", Start(4, 3).Add("sBIT", {9, 4, 5}).Add("PLTE", {1, 2, 3}), 8, 3, {}},
      {"zero bits", Start(8, 2).Add("sBIT", {0, 6, 5}), 8, 3, {}},
      {"the length of another colour type", Start(8, 2).Add("sBIT", {5, 6, 5, 8}), 8, 3, {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = c.file.Add("IDAT", kIdat).Add("IEND", {}).bytes;
    Read r = ReadChunks(file, c.depth, c.channels);
    ASSERT_TRUE(r.ok);
    if (c.expected.empty()) {
      EXPECT_TRUE(r.chunks.empty());
      EXPECT_EQ(r.dropped, std::vector<std::string>{"sBIT"});
    } else {
      ASSERT_EQ(r.chunks.size(), 1u);
      EXPECT_EQ(r.chunks[0].type, "sBIT");
      EXPECT_EQ(BytesOf(r.chunks[0]), c.expected);
      EXPECT_TRUE(r.dropped.empty());
    }
  }
}

TEST(ReadPngMetadataChunks, TheBackgroundColourIsRewrittenForTheOutput) {
  Bytes palette = {10, 20, 30, 40, 50, 60, 70, 70, 70};
  // Columns: input, output depth and channels (0: the input's own layout), bKGD expected
  // (empty: dropped).
  struct Case {
    const char* what;
    Png file;
    int depth, channels;
    Bytes expected;
  } cases[] = {
      {"palette index 1 to 8-bit RGB", Start(8, 3).Add("PLTE", palette).Add("bKGD", {1}), 0, 0, {0, 40, 0, 50, 0, 60}},
      {"palette index 1 to 16-bit RGBA", Start(8, 3).Add("PLTE", palette).Add("bKGD", {1}), 16, 4,
       {40, 40, 50, 50, 60, 60}},
      {"palette grey to 8-bit grey", Start(8, 3).Add("PLTE", palette).Add("bKGD", {2}), 8, 1, {0, 70}},
      {"palette colour behind grey", Start(8, 3).Add("PLTE", palette).Add("bKGD", {1}), 8, 1, {}},
      {"palette index past the palette", Start(8, 3).Add("PLTE", palette).Add("bKGD", {3}), 0, 0, {}},
      {"2-bit grey 1 to 8 bits", Start(2, 0).Add("bKGD", {0, 1}), 0, 0, {0, 85}},
      {"2-bit grey 1 to 16-bit RGB", Start(2, 0).Add("bKGD", {0, 1}), 16, 3, {0x55, 0x55, 0x55, 0x55, 0x55, 0x55}},
      {"2-bit grey 4 is out of range", Start(2, 0).Add("bKGD", {0, 4}), 0, 0, {}},
      {"16-bit grey to 8 bits, rounded", Start(16, 4).Add("bKGD", {0x80, 0x80}), 8, 2, {0, 0x80}},
      {"16-bit RGB kept at 16 bits", Start(16, 2).Add("bKGD", {1, 2, 3, 4, 5, 6}), 0, 0, {1, 2, 3, 4, 5, 6}},
      {"16-bit RGB to 8 bits", Start(16, 6).Add("bKGD", {0xFF, 0xFF, 0, 0x7F, 0, 0x81}), 8, 4, {0, 255, 0, 0, 0, 1}},
      {"8-bit RGB of the wrong length", Start(8, 2).Add("bKGD", {0, 1}), 0, 0, {}},
  };
  for (Case& c : cases) {
    Bytes file = c.file.Add("IDAT", kIdat).Add("IEND", {}).bytes;
    Read r = ReadChunks(file, c.depth, c.channels);
    ASSERT_TRUE(r.ok) << c.what;
    if (c.expected.empty()) {
      EXPECT_TRUE(r.chunks.empty()) << c.what;
      EXPECT_EQ(r.dropped, std::vector<std::string>{"bKGD"}) << c.what;
    } else {
      ASSERT_EQ(r.chunks.size(), 1u) << c.what;
      EXPECT_EQ(r.chunks[0].type, "bKGD") << c.what;
      EXPECT_EQ(BytesOf(r.chunks[0]), c.expected) << c.what;
      EXPECT_TRUE(r.dropped.empty()) << c.what;
    }
  }
}

TEST(ReadPngLayout, TellsTheLayoutADecoderGives) {
  struct Case {
    const char* what;
    Png file;
    int depth, channels;
  } cases[] = {
      {"1-bit grey", Start(1, 0), 8, 1},
      {"grey with tRNS", Start(8, 0).Add("tRNS", {0, 0}), 8, 2},
      {"16-bit grey and alpha", Start(16, 4), 16, 2},
      {"palette", Start(4, 3).Add("PLTE", {1, 2, 3}), 8, 3},
      {"palette with tRNS", Start(8, 3).Add("PLTE", {1, 2, 3}).Add("tRNS", {0}), 8, 4},
      {"16-bit RGB", Start(16, 2), 16, 3},
      {"8-bit RGBA", Start(8, 6), 8, 4},
  };
  for (Case& c : cases) {
    Bytes file = c.file.Add("IDAT", kIdat).Add("IEND", {}).bytes;
    PngLayout layout;
    ASSERT_TRUE(ReadPngLayout(file.data(), file.size(), &layout)) << c.what;
    EXPECT_EQ(layout.width, 2u) << c.what;
    EXPECT_EQ(layout.height, 1u) << c.what;
    EXPECT_EQ(layout.bitDepth, c.depth) << c.what;
    EXPECT_EQ(layout.channels, c.channels) << c.what;
  }
}

TEST(LooksLikePng, TheSignatureAndTheHeaderChunkFirst) {
  Bytes png = Start(8, 2).Add("IDAT", kIdat).Add("IEND", {}).bytes;
  EXPECT_TRUE(LooksLikePng(png.data(), png.size()));
  EXPECT_TRUE(LooksLikePng(png.data(), 33));  // the header chunk whole, the rest cut off
  EXPECT_FALSE(LooksLikePng(png.data(), 32));
  Bytes other = png;
  other[1] = 'Q';
  EXPECT_FALSE(LooksLikePng(other.data(), other.size()));
  other = png;
  other[12] = 'i';  // a chunk other than the header first
  EXPECT_FALSE(LooksLikePng(other.data(), other.size()));
}

}  // namespace
