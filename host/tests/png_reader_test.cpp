// The PNG reader against ImageMagick: a table of files ImageMagick writes (every colour type and
// depth, tRNS, Adam7, odd widths), each compared pixel by pixel with ImageMagick's own decoding;
// crafted damaged files, and claims beyond the file or the limit refused in bounded memory.
#include <gtest/gtest.h>
#include <zlib.h>


#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/formats/image_signature.h"
#include "host/formats/png/png_codec.h"
#include "host/formats/png/png_reader.h"
#include "host/tests/png_test_chunks.h"
#include "host/tests/bounded_decode.h"
#include "host/tests/test_files.h"

namespace {

using png_test::Bytes;
using png_test::Chunk;
using png_test::Header;

using test_files::ReadWhole;
using test_files::RunOutput;
using test_files::TempDir;

// One pixel of the decoded image as R, G, B, A at 16 bits (8-bit samples x 257).
void PixelAt(const HostImage& image, int32_t x, int32_t y, uint32_t rgba[4]) {
  const uint8_t* p = image.Row(y) + size_t(x) * BytesPerPixelOf(image.layout);
  auto le = [&](int i) { return uint32_t(p[2 * i] | p[2 * i + 1] << 8); };
  switch (image.layout) {
    case SampleLayout::Grey8: rgba[0] = rgba[1] = rgba[2] = p[0] * 257u, rgba[3] = 65535; break;
    case SampleLayout::Grey16: rgba[0] = rgba[1] = rgba[2] = le(0), rgba[3] = 65535; break;
    case SampleLayout::Bgr8: rgba[0] = p[2] * 257u, rgba[1] = p[1] * 257u, rgba[2] = p[0] * 257u, rgba[3] = 65535; break;
    case SampleLayout::Bgra8:
      rgba[0] = p[2] * 257u, rgba[1] = p[1] * 257u, rgba[2] = p[0] * 257u, rgba[3] = p[3] * 257u;
      break;
    case SampleLayout::Rgb16: rgba[0] = le(0), rgba[1] = le(1), rgba[2] = le(2), rgba[3] = 65535; break;
    case SampleLayout::Rgba16: rgba[0] = le(0), rgba[1] = le(1), rgba[2] = le(2), rgba[3] = le(3); break;
  }
}

struct Kind {
  const char* name;
  const char* make;  // ImageMagick's arguments after the source picture; output written to OUT
  int depth, colourType;
  bool interlaced, transparency;
  SampleLayout layout;
};

// A plasma picture with an alpha ramp: every colour type gets varied samples and edges.
const char* kSource = "-size %dx%d -seed 5 plasma:fractal -alpha set -channel A -fx 'i/w' +channel";

// name, ImageMagick arguments, then what the file must be (depth, colour type, interlaced, tRNS)
// and the layout the decoder must choose for it.
const Kind kKinds[] = {
    {"grey1", "-alpha off -colorspace Gray -depth 1 -type Grayscale", 1, 0, false, false, SampleLayout::Grey8},
    {"grey2", "-alpha off -colorspace Gray -depth 2", 2, 0, false, false, SampleLayout::Grey8},
    {"grey4", "-alpha off -colorspace Gray -depth 4", 4, 0, false, false, SampleLayout::Grey8},
    {"grey8", "-alpha off -colorspace Gray -depth 8", 8, 0, false, false, SampleLayout::Grey8},
    {"grey16", "-alpha off -colorspace Gray -depth 16", 16, 0, false, false, SampleLayout::Grey16},
    {"grey2-trns", "-alpha off -colorspace Gray -depth 2 -fill black -draw 'point 0,0' -transparent black -define png:color-type=0 -define png:bit-depth=2",
     2, 0, false, true, SampleLayout::Bgra8},
    {"grey8-trns", "-alpha off -colorspace Gray -depth 8 -fill white -draw 'point 0,0' -transparent white -define png:color-type=0 -define png:bit-depth=8",
     8, 0, false, true, SampleLayout::Bgra8},
    {"grey16-trns", "-alpha off -colorspace Gray -depth 16 -fill white -draw 'point 0,0' -transparent white -define png:color-type=0 -define png:bit-depth=16",
     16, 0, false, true, SampleLayout::Rgba16},
    {"greya8", "-colorspace Gray -depth 8 -type GrayscaleAlpha", 8, 4, false, false, SampleLayout::Bgra8},
    {"greya16", "-colorspace Gray -depth 16 -type GrayscaleAlpha", 16, 4, false, false, SampleLayout::Rgba16},
    {"rgb8", "-alpha off PNG24:", 8, 2, false, false, SampleLayout::Bgr8},
    {"rgb16", "-alpha off -depth 16 PNG48:", 16, 2, false, false, SampleLayout::Rgb16},
    {"rgb8-trns", "-alpha off -depth 8 -fill red -draw 'point 0,0' -transparent red PNG24:", 8, 2, false, true,
     SampleLayout::Bgra8},
    {"rgb16-trns", "-alpha off -depth 16 -fill red -draw 'point 0,0' -transparent red PNG48:", 16, 2, false, true,
     SampleLayout::Rgba16},
    {"rgba8", "PNG32:", 8, 6, false, false, SampleLayout::Bgra8},
    {"rgba16", "-depth 16 PNG64:", 16, 6, false, false, SampleLayout::Rgba16},
    {"palette1", "-alpha off -colors 2 -define png:bit-depth=1 -define png:color-type=3 PNG8:", 1, 3, false, false,
     SampleLayout::Bgr8},
    {"palette2", "-alpha off -colors 4 -define png:bit-depth=2 -define png:color-type=3 PNG8:", 2, 3, false, false,
     SampleLayout::Bgr8},
    {"palette4", "-alpha off -colors 16 -define png:bit-depth=4 -define png:color-type=3 PNG8:", 4, 3, false, false,
     SampleLayout::Bgr8},
    {"palette8", "-alpha off -colors 200 -type Palette PNG8:", 8, 3, false, false, SampleLayout::Bgr8},
    {"palette-alpha", "-channel A -threshold 50% +channel -colors 30 -type PaletteAlpha PNG8:", 8, 3, false, true,
     SampleLayout::Bgra8},
    {"interlaced-rgb8", "-alpha off -interlace PNG PNG24:", 8, 2, true, false, SampleLayout::Bgr8},
    {"interlaced-rgba16", "-depth 16 -interlace PNG PNG64:", 16, 6, true, false, SampleLayout::Rgba16},
    {"interlaced-grey2", "-alpha off -colorspace Gray -depth 2 -interlace PNG", 2, 0, true, false, SampleLayout::Grey8},
    {"interlaced-palette4", "-alpha off -colors 16 -define png:bit-depth=4 -define png:color-type=3 -interlace PNG PNG8:",
     4, 3, true, false, SampleLayout::Bgr8},
};

const char kTrns[] = "tRNS";

std::string MakeFile(const Kind& kind, int width, int height) {
  char source[256];
  std::snprintf(source, sizeof source, kSource, width, height);
  std::string out = TempDir() + "/" + kind.name + "-" + std::to_string(width) + "x" + std::to_string(height) + ".png";
  std::string make = kind.make;
  std::string prefix;  // a PNG8: / PNG24: ... at the end of the arguments names the output's kind
  size_t colon = make.rfind(' ');
  std::string last = colon == std::string::npos ? make : make.substr(colon + 1);
  if (!last.empty() && last.back() == ':') {
    prefix = last;
    make = colon == std::string::npos ? "" : make.substr(0, colon);
  }
  std::string command = "convert " + std::string(source) + " " + make + " " + prefix + out + " 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return out;
}

TEST(PngReader, EveryKindMatchesImageMagickPixelForPixel) {
  for (const Kind& kind : kKinds) {
    for (int width : {1, 3, 7, 9, 17}) {
      int height = width == 17 ? 11 : 5;
      SCOPED_TRACE(std::string(kind.name) + " width " + std::to_string(width));
      std::string path = MakeFile(kind, width, height);
      Bytes file = ReadWhole(path);
      ASSERT_GT(file.size(), 33u);
      // The table means what it says: ImageMagick wrote the kind this row names.
      EXPECT_EQ(file[24], kind.depth);
      EXPECT_EQ(file[25], kind.colourType);
      EXPECT_EQ(file[28], kind.interlaced ? 1 : 0);
      EXPECT_EQ(std::search(file.begin(), file.end(), kTrns, kTrns + 4) != file.end(), kind.transparency);
      PngPixelPlan plan;
      ASSERT_TRUE(PlanPngPixels(file.data(), file.size(), &plan));
      EXPECT_EQ(plan.layout, kind.layout);
      EXPECT_EQ(plan.interlaced, kind.interlaced);
      HostImage image;
      ASSERT_EQ(DecodePng(file.data(), file.size(), ImageLimits{}, &image), DecodeStatus::Decoded);
      ASSERT_EQ(image.width, width);
      ASSERT_EQ(image.height, height);
      ASSERT_EQ(image.layout, kind.layout);
      Bytes expected = RunOutput("convert " + path + " -depth 16 -endian MSB rgba:-");
      ASSERT_EQ(expected.size(), size_t(width) * height * 8);
      int differences = 0;
      for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
          uint32_t got[4];
          PixelAt(image, x, y, got);
          const uint8_t* e = &expected[(size_t(y) * width + x) * 8];
          for (int c = 0; c < 4; ++c) {
            uint32_t want = uint32_t(e[2 * c] << 8 | e[2 * c + 1]);
            if (got[c] != want && differences++ < 3) {
              ADD_FAILURE() << "pixel " << x << "," << y << " sample " << c << ": " << got[c] << ", expected " << want;
            }
          }
        }
      }
      EXPECT_EQ(differences, 0);
      std::remove(path.c_str());
    }
  }
}

// Every PNG of the public suites: each one ImageMagick reads decodes to its pixels; each one it
// refuses, and every deliberately broken x*.png, is refused here too, as damaged.
TEST(PngReader, EverySuitePngDecodesAsImageMagickReadsIt) {
  Bytes folder = RunOutput(std::string(WAKUSEN_SOURCE_DIR) + "/scripts/test-suites.sh 2>/dev/null");
  std::string suites(folder.begin(), folder.end());
  while (!suites.empty() && suites.back() == '\n') suites.pop_back();
  ASSERT_FALSE(suites.empty());
  Bytes list = RunOutput("find " + suites + "/pngsuite " + suites + "/testpngs " + suites + "/stb-pngsuite -name '*.png' | sort");
  std::string names(list.begin(), list.end());
  int decoded = 0, refused = 0, broken = 0;
  for (size_t at = 0, end; (end = names.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string path = names.substr(at, end - at);
    SCOPED_TRACE(path);
    Bytes file = ReadWhole(path);
    HostImage image;
    DecodeStatus status = DecodePng(file.data(), file.size(), ImageLimits{}, &image);
    std::string base = path.substr(path.rfind('/') + 1);
    // ImageMagick's own verdict: its pixels, or nothing when it refuses the file.
    Bytes expected = RunOutput("LC_ALL=C convert '" + path + "' -set colorspace sRGB -depth 16 -endian MSB rgba:- 2>/dev/null");
    bool imageMagickReads = status == DecodeStatus::Decoded ? expected.size() == size_t(image.width) * image.height * 8
                                                             : !expected.empty();
    if (base[0] == 'x') {
      ++broken;
      EXPECT_EQ(status, DecodeStatus::Damaged);
      EXPECT_TRUE(expected.empty()) << "ImageMagick reads it";
      continue;
    }
    if (status != DecodeStatus::Decoded) {
      ++refused;
      EXPECT_EQ(status, DecodeStatus::Damaged);
      EXPECT_FALSE(imageMagickReads) << "ImageMagick reads it";
      continue;
    }
    ++decoded;
    ASSERT_TRUE(imageMagickReads) << "ImageMagick gives " << expected.size() << " bytes";
    int differences = 0;
    for (int32_t y = 0; y < image.height; ++y) {
      for (int32_t x = 0; x < image.width; ++x) {
        uint32_t got[4];
        PixelAt(image, x, y, got);
        const uint8_t* e = &expected[(size_t(y) * image.width + x) * 8];
        for (int c = 0; c < 4; ++c) {
          uint32_t want = uint32_t(e[2 * c] << 8 | e[2 * c + 1]);
          if (got[c] != want && differences++ < 3) {
            ADD_FAILURE() << "pixel " << x << "," << y << " sample " << c << ": " << got[c] << ", expected " << want;
          }
        }
      }
    }
  }
  // The suites are there, with their broken files.
  EXPECT_GT(decoded, 250);
  EXPECT_GE(broken, 14);
  std::printf("%d decoded, %d refused, %d broken refused\n", decoded, refused, broken);
}

// ---- Crafted files

Bytes Deflate(const Bytes& raw) {
  uLongf size = compressBound(uLong(raw.size()));
  Bytes out(size);
  compress2(out.data(), &size, raw.data(), uLong(raw.size()), 9);
  out.resize(size);
  return out;
}

// A PNG of the given header fields, chunks before the image data, and filtered rows (each with its
// filter byte), compressed into `idatChunks` IDAT chunks.
Bytes Craft(uint32_t width, uint32_t height, uint8_t depth, uint8_t type, const std::vector<Bytes>& before,
            const Bytes& filtered, int idatChunks = 1, bool interlaced = false) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header = Header(width, height, depth, type);
  header[12] = interlaced ? 1 : 0;
  Bytes ihdr = Chunk("IHDR", header);
  png.insert(png.end(), ihdr.begin(), ihdr.end());
  for (const Bytes& c : before) png.insert(png.end(), c.begin(), c.end());
  Bytes z = Deflate(filtered);
  size_t piece = (z.size() + idatChunks - 1) / idatChunks;
  for (size_t at = 0; at < z.size(); at += piece) {
    Bytes c = Chunk("IDAT", Bytes(z.begin() + at, z.begin() + std::min(z.size(), at + piece)));
    png.insert(png.end(), c.begin(), c.end());
  }
  Bytes end = Chunk("IEND", {});
  png.insert(png.end(), end.begin(), end.end());
  return png;
}

// Two rows of 3 RGB pixels through every filter, split over IDAT chunks of a few bytes each.
TEST(PngReader, FiltersAndSplitImageDataDecodeAsHandWorked) {
  // Row 0 Sub: 10,20,30 then +1s; row 1 Paeth over it. Worked by hand below.
  Bytes rows = {1, 10, 20, 30, 1, 1, 1, 1, 1, 1,
                4, 5, 5, 5, 0, 0, 0, 250, 250, 250};
  Bytes png = Craft(3, 2, 8, 2, {}, rows, 5);
  HostImage image;
  ASSERT_EQ(DecodePng(png.data(), png.size(), ImageLimits{}, &image), DecodeStatus::Decoded);
  ASSERT_EQ(image.layout, SampleLayout::Bgr8);
  // Row 0: (10,20,30) (11,21,31) (12,22,32). Row 1 pixel 0: Paeth(0, up, 0) = up -> 15,25,35;
  // pixel 1: a=15.., b=11.., c=10..: p = 16 -> nearest a (|1|) -> 15,25,35; pixel 2: a=15, b=12,
  // c=11: p=16, pa=1, pb=4, pc=5 -> a -> 15+250 = 9 (mod 256), 25+250 = 19, 35+250 = 29.
  Bytes want = {30, 20, 10, 31, 21, 11, 32, 22, 12, 35, 25, 15, 35, 25, 15, 29, 19, 9};
  EXPECT_EQ(image.pixels, want);
}

TEST(PngReader, PaletteIndexOutsideThePaletteIsOpaqueBlack) {
  Bytes plte = {1, 2, 3, 4, 5, 6};
  Bytes png = Craft(3, 1, 2, 3, {Chunk("PLTE", plte), Chunk("tRNS", {128})}, {0, 0x1B});  // 0,1,2,3
  HostImage image;
  ASSERT_EQ(DecodePng(png.data(), png.size(), ImageLimits{}, &image), DecodeStatus::Decoded);
  ASSERT_EQ(image.layout, SampleLayout::Bgra8);
  EXPECT_EQ(image.pixels, (Bytes{3, 2, 1, 128, 6, 5, 4, 255, 0, 0, 0, 255}));
}

// What the host takes from the plan beside the layout: resolution as stated (a unit of none is
// an aspect only), greyness of a palette, transparency.
TEST(PngReader, PlanTellsResolutionGreyAndAlpha) {
  auto phys = [](uint32_t x, uint32_t y, uint8_t unit) {
    Bytes d;
    png_test::PushBe32(&d, x);
    png_test::PushBe32(&d, y);
    d.push_back(unit);
    return Chunk("pHYs", d);
  };
  // An ICC profile's header of the given colour space, with an empty tag table, as iCCP's data.
  auto iccp = [](const char* space) {
    Bytes profile(132, 0);
    profile[3] = 132;
    std::memcpy(&profile[16], space, 4);
    std::memcpy(&profile[36], "acsp", 4);
    Bytes data = {'i', 0, 0};
    Bytes z = Deflate(profile);
    data.insert(data.end(), z.begin(), z.end());
    return Chunk("iCCP", data);
  };
  struct Case {
    const char* name;
    Bytes file;
    int unit;
    uint32_t x, y;
    bool grey, alpha;
    SampleLayout layout;
  } cases[] = {
      {"metres", Craft(1, 1, 8, 2, {phys(11811, 3937, 1)}, {0, 0, 0, 0}), 1, 11811, 3937, false, false, SampleLayout::Bgr8},
      {"no unit", Craft(1, 1, 8, 0, {phys(2, 3, 0)}, {0, 0}), 0, 2, 3, true, false, SampleLayout::Grey8},
      {"unknown unit", Craft(1, 1, 8, 0, {phys(2, 3, 7)}, {0, 0}), -1, 0, 0, true, false, SampleLayout::Grey8},
      {"grey palette", Craft(1, 1, 8, 3, {Chunk("PLTE", {7, 7, 7, 9, 9, 9})}, {0, 0}), -1, 0, 0, true, false,
       SampleLayout::Bgr8},
      {"grey palette under a colour profile", Craft(1, 1, 8, 3, {iccp("RGB "), Chunk("PLTE", {7, 7, 7})}, {0, 0}), -1, 0,
       0, false, false, SampleLayout::Bgr8},
      {"grey palette under a grey profile", Craft(1, 1, 8, 3, {iccp("GRAY"), Chunk("PLTE", {7, 7, 7})}, {0, 0}), -1, 0, 0,
       true, false, SampleLayout::Bgr8},
      // A tRNS that leaves every entry opaque keeps the palette's three bytes a pixel.
      {"colour palette, opaque tRNS", Craft(1, 1, 8, 3, {Chunk("PLTE", {7, 7, 7, 9, 9, 8}), Chunk("tRNS", {255})}, {0, 0}),
       -1, 0, 0, false, false, SampleLayout::Bgr8},
      {"colour palette, a second tRNS ignored",
       Craft(1, 1, 8, 3, {Chunk("PLTE", {7, 7, 7}), Chunk("tRNS", {255}), Chunk("tRNS", {0})}, {0, 0}), -1, 0, 0, true,
       false, SampleLayout::Bgr8},
      {"grey, tRNS of a colour's length ignored", Craft(1, 1, 8, 0, {Chunk("tRNS", {0, 0, 0, 0, 0, 0})}, {0, 0}), -1,
       0, 0, true, false, SampleLayout::Grey8},
      {"grey and alpha", Craft(1, 1, 8, 4, {}, {0, 0, 0}), -1, 0, 0, true, true, SampleLayout::Bgra8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PngPixelPlan plan;
    ASSERT_TRUE(PlanPngPixels(c.file.data(), c.file.size(), &plan));
    EXPECT_EQ(plan.resolutionUnit, c.unit);
    EXPECT_EQ(plan.perUnitX, c.x);
    EXPECT_EQ(plan.perUnitY, c.y);
    EXPECT_EQ(plan.grey, c.grey);
    EXPECT_EQ(plan.alpha, c.alpha);
    EXPECT_EQ(plan.layout, c.layout);
    // libpng gives the planned layout.
    HostImage image;
    ASSERT_EQ(DecodePng(c.file.data(), c.file.size(), ImageLimits{}, &image), DecodeStatus::Decoded);
    EXPECT_EQ(image.layout, c.layout);
  }
}

TEST(PngReader, DamagedFilesAreDamaged) {
  Bytes rows = {0, 1, 2, 3, 2, 4, 5, 6};  // 1 x 2 RGB, None then Up
  Bytes good = Craft(1, 2, 8, 2, {}, rows, 2);
  HostImage image;
  ASSERT_EQ(DecodePng(good.data(), good.size(), ImageLimits{}, &image), DecodeStatus::Decoded);
  EXPECT_EQ(image.pixels, (Bytes{3, 2, 1, 9, 7, 5}));

  struct Case {
    const char* name;
    Bytes file;
  };
  Bytes badCrc = good;
  badCrc[8 + 25 + 8] ^= 1;  // a byte inside the first IDAT
  Bytes truncated(good.begin(), good.end() - 20);
  Bytes shortData = Craft(1, 2, 8, 2, {}, Bytes(rows.begin(), rows.end() - 1));
  Bytes badFilter = rows;
  badFilter[4] = 5;
  Bytes notDeflate = good;
  {
    // The image data replaced by bytes that are no zlib stream, CRC made right.
    Bytes c = Chunk("IDAT", {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF});
    notDeflate = Craft(1, 2, 8, 2, {}, rows);
    size_t at = 8 + 25;
    uint32_t length = uint32_t(notDeflate[at] << 24 | notDeflate[at + 1] << 16 | notDeflate[at + 2] << 8 | notDeflate[at + 3]);
    notDeflate.erase(notDeflate.begin() + long(at), notDeflate.begin() + long(at + 12 + length));
    notDeflate.insert(notDeflate.begin() + long(at), c.begin(), c.end());
  }
  // The checksum wrong, in the stream's one chunk, and in a chunk of its own after the rows
  // (libpng finds it only once the last row is read, and calls it a warning).
  Bytes badAdler = Craft(1, 2, 8, 2, {}, rows);
  Bytes badAdlerAfterTheRows;
  {
    Bytes z = Deflate(rows);
    z.back() ^= 1;
    Bytes bad = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Bytes& c : {Chunk("IHDR", Header(1, 2, 8, 2)), Chunk("IDAT", z), Chunk("IEND", {})}) {
      bad.insert(bad.end(), c.begin(), c.end());
    }
    badAdler = bad;
    badAdlerAfterTheRows = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Bytes& c : {Chunk("IHDR", Header(1, 2, 8, 2)), Chunk("IDAT", Bytes(z.begin(), z.end() - 4)),
                           Chunk("IDAT", Bytes(z.end() - 4, z.end())), Chunk("IEND", {})}) {
      badAdlerAfterTheRows.insert(badAdlerAfterTheRows.end(), c.begin(), c.end());
    }
  }
  Bytes split;  // image data interrupted by another chunk
  {
    Bytes z = Deflate(rows);
    split = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr(good.begin() + 8, good.begin() + 33);
    split.insert(split.end(), ihdr.begin(), ihdr.end());
    for (const Bytes& c : {Chunk("IDAT", Bytes(z.begin(), z.begin() + 3)), Chunk("tEXt", {'a', 0, 'b'}),
                           Chunk("IDAT", Bytes(z.begin() + 3, z.end())), Chunk("IEND", {})}) {
      split.insert(split.end(), c.begin(), c.end());
    }
  }
  const Case cases[] = {
      {"bad CRC in IDAT", badCrc},
      {"truncated", truncated},
      {"too little image data", shortData},
      {"filter type 5", Craft(1, 2, 8, 2, {}, badFilter)},
      {"not a zlib stream", notDeflate},
      {"bad Adler-32", badAdler},
      {"bad Adler-32 found after the last row", badAdlerAfterTheRows},
      {"image data split by another chunk", split},
      {"palette of 4 bytes", Craft(1, 1, 8, 3, {Chunk("PLTE", {1, 2, 3, 4})}, {0, 0})},
  };
  for (const Case& c : cases) {
    HostImage out;
    EXPECT_EQ(DecodePng(c.file.data(), c.file.size(), ImageLimits{}, &out), DecodeStatus::Damaged) << c.name;
  }
}

// An ancillary chunk whose CRC is wrong is read past, as ImageMagick reads such a file with a
// warning: neither decoded (a damaged tRNS gives no alpha) nor carried, but named; a damaged
// critical chunk still makes the file damaged.
TEST(PngReader, DamagedAncillaryChunksAreLeftOutAndNamed) {
  auto corrupt = [](Bytes chunk) {
    chunk.back() ^= 0x40;  // the CRC
    return chunk;
  };
  Bytes rows = {0, 10, 20, 0, 30, 40};  // 2 x 2 grey
  Bytes png = Craft(2, 2, 8, 0, {corrupt(Chunk("tRNS", {0, 10})), corrupt(Chunk("tEXt", {'a', 0, 'b'})),
                                 Chunk("tEXt", {'c', 0, 'd'})}, rows);
  std::vector<std::string> damaged;
  auto none = [](const PngChunkView&) {};
  ASSERT_TRUE(WalkPngChunks(png.data(), png.size(), none, &damaged));
  EXPECT_EQ(damaged, (std::vector<std::string>{"tRNS", "tEXt"}));
  PngPixelPlan plan;
  ASSERT_TRUE(PlanPngPixels(png.data(), png.size(), &plan));
  EXPECT_EQ(plan.layout, SampleLayout::Grey8);
  HostImage image;
  ASSERT_EQ(DecodePng(png.data(), png.size(), ImageLimits{}, &image), DecodeStatus::Decoded);
  EXPECT_EQ(image.layout, SampleLayout::Grey8);
  EXPECT_EQ(image.pixels, (Bytes{10, 20, 30, 40}));

  Bytes whole = Craft(2, 2, 8, 0, {Chunk("tRNS", {0, 10})}, rows);
  ASSERT_TRUE(WalkPngChunks(whole.data(), whole.size(), none, &damaged));
  EXPECT_TRUE(damaged.empty());
  ASSERT_TRUE(PlanPngPixels(whole.data(), whole.size(), &plan));
  EXPECT_EQ(plan.layout, SampleLayout::Bgra8);

  Bytes palette = Craft(1, 1, 8, 3, {corrupt(Chunk("PLTE", {1, 2, 3}))}, {0, 0});
  EXPECT_FALSE(PlanPngPixels(palette.data(), palette.size(), &plan));
  EXPECT_EQ(DecodePng(palette.data(), palette.size(), ImageLimits{}, &image), DecodeStatus::Damaged);
}

// The image ends with its end chunk; what follows it is data only when it is not padding.
TEST(PngImageEnd, EndsAfterTheEndChunk) {
  const Bytes png = Craft(1, 1, 8, 0, {Chunk("tEXt", {'I', 'E', 'N', 'D'})}, {0, 7});
  auto with = [&](const Bytes& tail) {
    Bytes file = png;
    file.insert(file.end(), tail.begin(), tail.end());
    return file;
  };
  struct Case {
    const char* name;
    Bytes file;
    size_t end;
    bool data;
  } cases[] = {
      {"nothing after", png, png.size(), false},
      {"zero padding", with(Bytes(9, 0)), png.size(), false},
      {"an appended file", with({'P', 'K', 3, 4}), png.size(), true},
      {"a second PNG", with(png), png.size(), true},
      {"cut inside the end chunk", Bytes(png.begin(), png.end() - 3), png.size() - 3, false},
  };
  for (const Case& c : cases) {
    size_t end = PngImageEnd(c.file.data(), c.file.size());
    EXPECT_EQ(end, c.end) << c.name;
    EXPECT_EQ(HoldsData(c.file.data() + end, c.file.size() - end), c.data) << c.name;
  }
}

// Row by row: the rows asked for are decoded and no more, asking again (or past the end) decodes
// nothing twice, and once the data is found damaged every later call says so.
TEST(PngReader, RowsAreDecodedAsTheyAreAskedFor) {
  Bytes rows;  // 2 x 4 RGB, each row None, distinct samples
  for (uint8_t y = 0; y < 4; ++y) rows.insert(rows.end(), {0, uint8_t(10 * y + 1), 2, 3, 4, 5, uint8_t(6 + y)});
  Bytes good = Craft(2, 4, 8, 2, {}, rows, 3);
  HostImage whole;
  ASSERT_EQ(DecodePng(good.data(), good.size(), ImageLimits{}, &whole), DecodeStatus::Decoded);
  const size_t stride = whole.Stride();

  HostImage image;
  PngRowDecoder decoder;
  ASSERT_EQ(StartDecodingPng(good.data(), good.size(), ImageLimits{}, &image, &decoder), DecodeStatus::Decoded);
  ASSERT_EQ(image.pixels.size(), whole.pixels.size());
  size_t furthest = 0;  // bytes of the rows asked for so far
  for (uint32_t row : {1u, 0u, 1u, 2u, 3u, 3u, 7u}) {
    SCOPED_TRACE("through row " + std::to_string(row));
    ASSERT_EQ(DecodePngThrough(&decoder, row), DecodeStatus::Decoded);
    furthest = std::max(furthest, std::min<size_t>(row + 1, 4) * stride);
    EXPECT_TRUE(std::equal(image.pixels.begin(), image.pixels.begin() + long(furthest), whole.pixels.begin()));
    EXPECT_TRUE(std::all_of(image.pixels.begin() + long(furthest), image.pixels.end(), [](uint8_t v) { return v == 0; }));
  }

  // The data ends after the second row: the first two decode, the third is damage, and stays so.
  Bytes cut = Craft(2, 4, 8, 2, {}, Bytes(rows.begin(), rows.begin() + 14));
  HostImage part;
  PngRowDecoder partial;
  ASSERT_EQ(StartDecodingPng(cut.data(), cut.size(), ImageLimits{}, &part, &partial), DecodeStatus::Decoded);
  EXPECT_EQ(DecodePngThrough(&partial, 1), DecodeStatus::Decoded);
  EXPECT_TRUE(std::equal(part.pixels.begin(), part.pixels.begin() + long(2 * stride), whole.pixels.begin()));
  EXPECT_EQ(DecodePngThrough(&partial, 2), DecodeStatus::Damaged);
  EXPECT_EQ(DecodePngThrough(&partial, 0), DecodeStatus::Damaged);
  EXPECT_EQ(DecodePngThrough(&partial, 3), DecodeStatus::Damaged);
}

// Holding one row, each row asked for in turn is the whole decoding's row, in an image one row
// high; the damage of a cut file stays as it does held whole. An interlaced file is held whole.
TEST(PngReader, HoldingOneRowEachComesInTurn) {
  for (const char* name : {"rgb16", "grey2", "palette4", "interlaced-rgb8"}) {
    SCOPED_TRACE(name);
    const Kind* kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                    [&](const Kind& k) { return std::string(k.name) == name; });
    ASSERT_NE(kind, std::end(kKinds));
    std::ifstream in(MakeFile(*kind, 37, 9), std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    HostImage whole;
    ASSERT_EQ(DecodePng(file.data(), file.size(), ImageLimits{}, &whole), DecodeStatus::Decoded);
    HostImage image;
    PngRowDecoder decoder;
    ASSERT_EQ(StartDecodingPng(file.data(), file.size(), ImageLimits{}, &image, &decoder, PngRowsHeld::One),
              DecodeStatus::Decoded);
    EXPECT_EQ(HoldsOneRow(decoder), !kind->interlaced);
    EXPECT_EQ(image.height, kind->interlaced ? whole.height : 1);
    EXPECT_EQ(image.width, whole.width);
    for (int32_t row = 0; row < whole.height; ++row) {
      ASSERT_EQ(DecodePngThrough(&decoder, uint32_t(row)), DecodeStatus::Decoded);
      const uint8_t* held = image.Row(HoldsOneRow(decoder) ? 0 : row);
      EXPECT_TRUE(std::equal(held, held + whole.Stride(), whole.Row(row))) << "row " << row;
    }
  }
  Bytes rows;  // 2 x 4 RGB, each row None; the data ends after the second row
  for (uint8_t y = 0; y < 2; ++y) rows.insert(rows.end(), {0, uint8_t(10 * y + 1), 2, 3, 4, 5, uint8_t(6 + y)});
  Bytes cut = Craft(2, 4, 8, 2, {}, rows);
  Bytes two = Craft(2, 2, 8, 2, {}, rows);
  HostImage whole;
  ASSERT_EQ(DecodePng(two.data(), two.size(), ImageLimits{}, &whole), DecodeStatus::Decoded);
  HostImage part;
  PngRowDecoder partial;
  ASSERT_EQ(StartDecodingPng(cut.data(), cut.size(), ImageLimits{}, &part, &partial, PngRowsHeld::One),
            DecodeStatus::Decoded);
  EXPECT_EQ(DecodePngThrough(&partial, 1), DecodeStatus::Decoded);
  EXPECT_TRUE(std::equal(part.pixels.begin(), part.pixels.end(), whole.Row(1)));
  EXPECT_EQ(DecodePngThrough(&partial, 2), DecodeStatus::Damaged);
  EXPECT_EQ(DecodePngThrough(&partial, 3), DecodeStatus::Damaged);
}

// Claims beyond what the image data could inflate to, and beyond the limit: refused before any
// pixel memory is taken, in well under a second and 100 MB.
TEST(PngReader, ClaimsBeyondTheFileOrTheLimitAreRefusedInBoundedMemory) {
  // 60000 x 60000 grey in 74 bytes (10 GB of pixels as the old decoder took them); 16-bit RGBA
  // of 50000 x 50000 (20 GB) behind a few hundred bytes of image data; an honest file of
  // 2000 x 2000 RGB (12 MB of pixels from 12 kB of zeros) held to a limit of 8 MB, and to one it fits.
  Bytes rows16(400000, 0);
  Bytes honest(2000 * (1 + 2000 * 3), 0);
  struct Case {
    const char* name;
    Bytes file;
    uint64_t limit;
    DecodeStatus want;
  } cases[] = {
      {"74-byte grey", Craft(60000, 60000, 8, 0, {}, {0}), 0, DecodeStatus::BeyondFile},
      {"16-bit RGBA", Craft(50000, 50000, 16, 6, {}, rows16), 0, DecodeStatus::BeyondFile},
      {"Adam7 16-bit RGBA", Craft(50000, 50000, 16, 6, {}, rows16, 1, true), 0, DecodeStatus::BeyondFile},
      {"over the limit", Craft(2000, 2000, 8, 2, {}, honest), 8 << 20, DecodeStatus::BeyondLimit},
      {"within the limit", Craft(2000, 2000, 8, 2, {}, honest), 12000000, DecodeStatus::Decoded},
  };
  EXPECT_LT(cases[0].file.size(), 80u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectBoundedDecode(
        [&](const ImageLimits& limits, HostImage* image) { return DecodePng(c.file.data(), c.file.size(), limits, image); },
        c.limit, c.want);
  }
}

}  // namespace
