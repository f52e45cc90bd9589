// The BMP reader against ImageMagick: every form ImageMagick writes, and forms crafted here that
// it reads (bit fields, 32-bit alpha under a version 3 header, OS/2 headers, top-down rows, RLE
// with its escapes), each decoded pixel compared with ImageMagick's reading; forms it refuses
// checked by hand; damaged files, unsupported compressions and claims beyond the file or limit.
#include "host/formats/bmp/bmp_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/tests/bounded_decode.h"
#include "host/tests/test_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

using test_files::ReadWhole;
using test_files::RunOutput;
using test_files::TempDir;
using test_files::WriteWhole;

// Appends the low 16 bits of `v`, low byte first, as BMP stores its numbers; higher bits are
// dropped.
void Put16(Bytes* b, uint32_t v) {
  b->push_back(uint8_t(v));
  b->push_back(uint8_t(v >> 8));
}
// Low half first, so the four bytes come out little-endian: 0x73524742 is appended as 42 47 52 73.
void Put32(Bytes* b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A BMP: file header, an info header of `infoSize` bytes (12: OS/2 1.x), `extra` after it
// (masks of a version 3 header), the palette (entries of 4 bytes, 3 for OS/2 1.x), the pixels.
struct Form {
  // The cases below fill a Form by position, so the order of these fields is part of their
  // meaning: a new field belongs at the end, or each braced Form has to change. Fields left off
  // the end of a list keep the defaults given here.
  uint32_t infoSize = 40;
  // A negative height states rows stored top first. Build casts it to unsigned, so -3 is written
  // as 0xFFFFFFFD.
  int32_t width = 5, height = 3;
  int bits = 24;
  uint32_t compression = 0;
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha, in a header of 52 bytes or more
  uint32_t colourSpace = 0x73524742;  // 'sRGB'
  // Bytes put between the info header and the palette, as they stand; the cases use them for the
  // masks that follow a 40-byte header.
  Bytes extra;
  Bytes palette;  // B, G, R triples
  Bytes pixels;
  // The two axes differ so that a reader swapping them is caught by the resolution test.
  int32_t ppmX = 2835, ppmY = 3780;
  int32_t coloursUsed = -1;  // the header's count of palette entries; -1: the palette's own
};

// Lays the parts out in file order and works out the sizes and the pixel offset from them. It
// checks nothing, so that a Form can also describe a file the reader must refuse: width, height
// and bits are written as given, whatever `pixels` holds.
Bytes Build(const Form& f) {
  Bytes info;
  Put32(&info, f.infoSize);
  // The 12-byte header has 16-bit sizes and no room for compression, resolution or a palette
  // count, so those fields of the Form have no effect here.
  if (f.infoSize == 12) {
    Put16(&info, uint32_t(f.width));
    Put16(&info, uint32_t(f.height));
    Put16(&info, 1);
    Put16(&info, uint32_t(f.bits));
  } else {
    Put32(&info, uint32_t(f.width));
    Put32(&info, uint32_t(f.height));
    Put16(&info, 1);
    Put16(&info, uint32_t(f.bits));
    Put32(&info, f.compression);
    // The image size is that of the bytes really present, even where width and height claim far
    // more.
    Put32(&info, uint32_t(f.pixels.size()));
    Put32(&info, uint32_t(f.ppmX));
    Put32(&info, uint32_t(f.ppmY));
    // The palette is held as triples, so 12 bytes count as 4 entries. `coloursUsed` lets a case
    // state a count that disagrees with the palette.
    Put32(&info, f.coloursUsed >= 0 ? uint32_t(f.coloursUsed) : uint32_t(f.palette.size() / 3));
    Put32(&info, 0);
    // 40 bytes are written by now, so a version 3 header takes no mask here, a 56-byte one takes
    // all four and ends there, and the longer ones go on to the colour space at byte 56.
    for (uint32_t mask : f.masks) {
      if (info.size() < f.infoSize) Put32(&info, mask);
    }
    if (info.size() < f.infoSize) Put32(&info, f.colourSpace);
    // Zeroes fill the rest of a long header; in a version 5 header that leaves the profile's
    // offset and length at 0.
    info.resize(f.infoSize, 0);
  }
  Bytes palette;
  // Entries are B, G, R with a fourth byte of 0, except under the 12-byte header, where they stay
  // three bytes long.
  for (size_t i = 0; i + 3 <= f.palette.size(); i += 3) {
    palette.insert(palette.end(), f.palette.begin() + long(i), f.palette.begin() + long(i + 3));
    if (f.infoSize != 12) palette.push_back(0);
  }
  // 14 is the size of the file header. A 24-bit picture under a 40-byte header, with no masks or
  // palette, has its pixels at 54.
  const uint32_t offset = uint32_t(14 + info.size() + f.extra.size() + palette.size());
  Bytes file = {'B', 'M'};
  Put32(&file, uint32_t(offset + f.pixels.size()));
  Put32(&file, 0);
  Put32(&file, offset);
  // The casts give the list one element type: `&info` and `&palette` are pointers to non-const,
  // while the members of the const Form are not, and a braced list of mixed pointer types does not
  // compile in a range-for.
  for (const Bytes* part : {static_cast<const Bytes*>(&info), &f.extra, static_cast<const Bytes*>(&palette), &f.pixels}) file.insert(file.end(), part->begin(), part->end());
  return file;
}

// The decoded image as R, G, B, A bytes a pixel, as ImageMagick's rgba: gives them.
Bytes AsRgba(const HostImage& image) {
  // Each row's start is asked of the image, so padding between rows never gets into the result.
  // The pixels are stored blue first, hence the 2, 1, 0; a layout without alpha yields 255, as an
  // opaque picture does from ImageMagick.
  Bytes out;
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* p = image.Row(y);
    for (int32_t x = 0; x < image.width; ++x, p += BytesPerPixelOf(image.layout)) {
      out.insert(out.end(), {p[2], p[1], p[0], HasAlpha(image.layout) ? p[3] : uint8_t(255)});
    }
  }
  return out;
}

// `at` is the index of the pixel's red byte, not the pixel's number. The longest text,
// (255,255,255,255), takes 18 bytes with its terminator.
std::string Describe(const Bytes& rgba, size_t at) {
  char text[32];
  std::snprintf(text, sizeof text, "(%d,%d,%d,%d)", rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]);
  return text;
}

// Decodes, and holds each pixel to `expected` (R, G, B, A), or to ImageMagick's reading.
void ExpectPixels(const std::string& name, const Bytes& file, SampleLayout layout, Bytes expected = {}) {
  SCOPED_TRACE(name);
  // An empty `expected` stands for "ask ImageMagick". The name then becomes part of a path in
  // single quotes on a shell command, so a name with an apostrophe, like that of the RLE8 run past
  // the row's end, needs its pixels given.
  if (expected.empty()) {
    std::string path = TempDir() + "/" + name + ".bmp";
    WriteWhole(path, file);
    // The command's error text is discarded, so a file ImageMagick cannot read shows up as empty
    // output, which the next check reports. That ASSERT leaves this function alone; the calling
    // test goes on with its next case.
    expected = RunOutput("LC_ALL=C convert '" + path + "' -depth 8 rgba:- 2>/dev/null");
    ASSERT_FALSE(expected.empty()) << "ImageMagick does not read it";
  }
  // The plan and the decoding are made separately from the same bytes and must agree on the
  // layout, since a caller can read the plan before it decodes.
  BmpPixelPlan plan;
  ASSERT_EQ(PlanBmp(file.data(), file.size(), &plan), DecodeStatus::Decoded);
  EXPECT_EQ(plan.layout, layout);
  HostImage image;
  ASSERT_EQ(DecodeBmp(file.data(), file.size(), ImageLimits{}, &image), DecodeStatus::Decoded);
  ASSERT_EQ(image.layout, plan.layout);
  Bytes got = AsRgba(image);
  // Equal sizes have to hold before the loop, which indexes `expected` by positions in `got`.
  ASSERT_EQ(got.size(), expected.size());
  int differences = 0;
  for (size_t i = 0; i < got.size(); i += 4) {
    // The counter is raised only on a mismatch and stops the messages after three, so a picture
    // that is wrong throughout does not flood the log.
    if (!std::equal(got.begin() + long(i), got.begin() + long(i + 4), expected.begin() + long(i)) && differences++ < 3) {
      ADD_FAILURE() << "pixel " << (i / 4) % size_t(image.width) << "," << (i / 4) / size_t(image.width) << ": "
                    << Describe(got, i) << ", expected " << Describe(expected, i);
    }
  }
}

TEST(BmpReader, EveryFormImageMagickWritesDecodesAsItReadsIt) {
  const struct {
    const char* name;
    const char* make;  // ImageMagick's arguments after the picture; the output's prefix last
    SampleLayout layout;
    // When set, the same picture is written a second time with these arguments, and ImageMagick's
    // reading of that file is what the first one is held to.
    const char* twin = nullptr;  // the form whose reading is the oracle, when not the same
  } kinds[] = {
      {"rgb24", "BMP3:", SampleLayout::Bgr8},
      {"palette8", "-type palette -compress none BMP3:", SampleLayout::Bgr8},
      {"palette4", "-colors 16 -type palette -compress none BMP3:", SampleLayout::Bgr8},
      {"bilevel", "-monochrome BMP3:", SampleLayout::Bgr8},
      // ImageMagick codes a row's padding as pixels, and reads a 1-pixel row of its own wrongly:
      // its reading of the same picture uncompressed is the oracle.
      {"rle8", "-type palette -compress RLE BMP3:", SampleLayout::Bgr8, "-type palette -compress none BMP3:"},
      {"rle8-few-colours", "-colors 5 -type palette -compress RLE BMP3:", SampleLayout::Bgr8,
       "-colors 5 -type palette -compress none BMP3:"},
      {"os2-rgb24", "BMP2:", SampleLayout::Bgr8},
      {"os2-palette8", "-type palette BMP2:", SampleLayout::Bgr8},
      {"v5-rgb24", "BMP:", SampleLayout::Bgr8},
      {"v4-rgb24", "-define bmp:format=bmp4 BMP:", SampleLayout::Bgr8},
      {"v5-alpha", "-alpha set -channel A -fx 'i/w' +channel BMP:", SampleLayout::Bgra8},
      {"v5-565", "-define bmp:subtype=RGB565 BMP:", SampleLayout::Bgr8},
      {"v5-555", "-define bmp:subtype=RGB555 BMP:", SampleLayout::Bgr8},
      {"v5-4444", "-alpha set -channel A -fx 'i/w' +channel -define bmp:subtype=ARGB4444 BMP:", SampleLayout::Bgra8},
      {"v5-1555", "-alpha set -channel A -fx 'i>2' +channel -define bmp:subtype=ARGB1555 BMP:", SampleLayout::Bgra8},
  };
  // Splits the arguments at the last space, because the format prefix has to stand directly before
  // the path: "-type palette BMP2:" becomes the options "-type palette" and the prefix "BMP2:",
  // while "BMP3:" alone has no options. The prefix is taken first, since the next statement
  // overwrites the string it comes from.
  auto make = [](std::string arguments, int width, const std::string& path) {
    size_t cut = arguments.rfind(' ');
    std::string prefix = cut == std::string::npos ? arguments : arguments.substr(cut + 1);
    arguments = cut == std::string::npos ? "" : arguments.substr(0, cut);
    // The fixed seed makes the random plasma the same on each call, which is what lets a twin file
    // serve as the oracle for its partner. The options come after the picture because they act on
    // it.
    std::string command = "convert -size " + std::to_string(width) + "x5 -seed 4 plasma:fractal " + arguments + " " +
                          prefix + path + " 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  };
  for (const auto& kind : kinds) {
    // The widths vary the row padding: at 24 bits the rows take 3, 21 and 99 bytes and need 1, 3
    // and 1 bytes of padding. At 1 bit a pixel, 33 pixels spill into a second 4-byte word.
    for (int width : {1, 7, 33}) {
      std::string name = std::string(kind.name) + "-" + std::to_string(width);
      std::string path = TempDir() + "/" + name + ".bmp";
      make(kind.make, width, path);
      // Stays empty without a twin, and ExpectPixels then asks ImageMagick about the file itself.
      Bytes expected;
      if (kind.twin != nullptr) {
        make(kind.twin, width, path + ".twin.bmp");
        expected = RunOutput("LC_ALL=C convert '" + path + ".twin.bmp' -depth 8 rgba:- 2>/dev/null");
      }
      ExpectPixels(name, ReadWhole(path), kind.layout, expected);
    }
  }
}

// Forms ImageMagick does not write: the pixels of a 5 x 3 picture in each.
TEST(BmpReader, CraftedFormsDecodeAsImageMagickReadsThem) {
  const Bytes palette = {0, 0, 255, 0, 255, 0, 255, 0, 0, 9, 9, 9};  // red, green, blue, grey
  // Packs palette indices into rows, leftmost pixel in the highest bits, each row filled up to 4
  // bytes. Five 4-bit pixels are 20 bits, so (20 + 31) / 32 * 4 gives 4 bytes; pixel 1 starts at
  // bit 4 and is shifted by 8 - 4 - 4 = 0, into the low half of byte 0. `bits` must divide 8, or a
  // pixel would straddle two bytes.
  auto packed = [](int bits, const std::vector<int>& indices, int width) {
    Bytes out;
    for (size_t row = 0; row < indices.size() / size_t(width); ++row) {
      Bytes line((size_t(width) * size_t(bits) + 31) / 32 * 4, 0);
      for (int x = 0; x < width; ++x) {
        size_t bit = size_t(x) * size_t(bits);
        line[bit / 8] |= uint8_t(indices[row * size_t(width) + size_t(x)] << (8 - bits - int(bit % 8)));
      }
      out.insert(out.end(), line.begin(), line.end());
    }
    return out;
  };
  // Three rows of five in file order: unless the height is negative, the first five are the bottom
  // row.
  const std::vector<int> indices = {0, 1, 2, 3, 0, 3, 2, 1, 0, 1, 1, 1, 3, 3, 2};
  Bytes wholePalette = palette;  // OS/2 1.x readers take 2^bits entries
  // The 12 bytes of four colours grow to 16 entries, the added ones an arbitrary grey that no
  // index uses.
  wholePalette.resize(16 * 3, 77);
  // Writes each value's low `bytesEach` bytes, low byte first, and pads after every `width`
  // values. Five 16-bit pixels take 10 bytes and 2 of padding. It also writes the mask tables,
  // where 4-byte values leave nothing to pad.
  auto words = [](int bytesEach, const std::vector<uint32_t>& values, int width) {
    Bytes out;
    for (size_t i = 0; i < values.size(); ++i) {
      for (int b = 0; b < bytesEach; ++b) out.push_back(uint8_t(values[i] >> (8 * b)));
      if ((i + 1) % size_t(width) == 0) {
        while (out.size() % 4 != 0) out.push_back(0);
      }
    }
    return out;
  };
  // 5-bit ramps, a 6-bit green ramp, ImageMagick's 4-bit widening, a varied fourth byte.
  const std::vector<uint32_t> v555 = {0x0000, 0x7FFF, 0x0C63, 0x4210, 0x1084, 0x7C00, 0x03E0, 0x001F, 0x2108, 0x5294,
                                      0x6318, 0x0421, 0x7BDE, 0x3DEF, 0x56B5};
  std::vector<uint32_t> v565, v32, v444;
  // The factors keep each channel inside its field for i up to 14, so none carries into its
  // neighbour: the 5-bit red reaches 28, the 6-bit green 59, and the alpha of `v32` 239. That
  // alpha starts at 15, so no pixel of `v32` has a fourth byte of 0, unlike the case where all of
  // them are.
  for (uint32_t i = 0; i < 15; ++i) {
    v565.push_back((i * 2) << 11 | (i * 4 + 3) << 5 | (31 - i * 2));
    v32.push_back((i * 17) << 16 | (255 - i * 13) << 8 | (i * 7) | (i * 16 + 15) << 24);
    v444.push_back(i << 12 | (15 - i) << 8 | (i ^ 5) << 4 | (i * 3 % 16));
  }
  const struct {
    const char* name;
    Form form;
    SampleLayout layout;
  } cases[] = {
      {"palette1", Form{40, 5, 3, 1, 0, {}, 0x73524742, {}, {0, 0, 255, 255, 255, 255}, packed(1, {0, 1, 1, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 0}, 5)},
       SampleLayout::Bgr8},
      {"palette4", Form{40, 5, 3, 4, 0, {}, 0x73524742, {}, palette, packed(4, indices, 5)}, SampleLayout::Bgr8},
      {"palette8 top-down", Form{40, 5, -3, 8, 0, {}, 0x73524742, {}, palette, packed(8, indices, 5)}, SampleLayout::Bgr8},
      {"os2 palette4", Form{12, 5, 3, 4, 0, {}, 0, {}, wholePalette, packed(4, indices, 5)}, SampleLayout::Bgr8},
      {"16-bit 5-5-5", Form{40, 5, 3, 16, 0, {}, 0x73524742, {}, {}, words(2, v555, 5)}, SampleLayout::Bgr8},
      {"16-bit 5-6-5 bit fields after a version 3 header",
       Form{40, 5, 3, 16, 3, {}, 0x73524742, words(4, {0xF800, 0x07E0, 0x001F}, 3), {}, words(2, v565, 5)},
       SampleLayout::Bgr8},
      {"16-bit 4-4-4-4 bit fields, version 4", Form{108, 5, 3, 16, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}, 0x73524742, {}, {}, words(2, v444, 5)},
       SampleLayout::Bgra8},
      {"32-bit, version 3, fourth bytes are alpha", Form{40, 5, 3, 32, 0, {}, 0x73524742, {}, {}, words(4, v32, 5)},
       SampleLayout::Bgra8},
      {"32-bit, version 3, fourth bytes all zero", Form{40, 5, 3, 32, 0, {}, 0x73524742, {}, {}, words(4, std::vector<uint32_t>(15, 0x00123456), 5)},
       SampleLayout::Bgr8},
      {"32-bit, version 5, no alpha mask: fourth bytes unused", Form{124, 5, 3, 32, 0, {}, 0x73524742, {}, {}, words(4, v32, 5)},
       SampleLayout::Bgr8},
      {"32-bit bit fields in another order, version 5, top-down",
       Form{124, 5, -3, 32, 3, {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF}, 0x73524742, {}, {}, words(4, v32, 5)},
       SampleLayout::Bgra8},
      {"24-bit, 1 pixel wide", Form{40, 1, 3, 24, 0, {}, 0x73524742, {}, {}, {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}}, SampleLayout::Bgr8},
  };
  // No pixels are given, so ImageMagick's reading decides each of these; the layout is still
  // stated by the case.
  for (const auto& c : cases) ExpectPixels(c.name, Build(c.form), c.layout);
  // Forms ImageMagick does not read: a 2-bit palette (Windows CE), an OS/2 2.x header of 64 bytes.
  const Bytes red = {255, 0, 0, 255}, green = {0, 255, 0, 255}, blue = {0, 0, 255, 255}, grey = {9, 9, 9, 255};
  const Bytes colours[4] = {red, green, blue, grey};
  // The hand-made answer for `indices`. The rows are walked from the last to the first because the
  // file stores the bottom one first: the top row comes from 1, 1, 3, 3, 2 and is green, green,
  // grey, grey, blue.
  Bytes topFirst;
  for (int row = 2; row >= 0; --row) {
    for (int x = 0; x < 5; ++x) topFirst.insert(topFirst.end(), colours[indices[size_t(row) * 5 + size_t(x)]].begin(),
                                                colours[indices[size_t(row) * 5 + size_t(x)]].end());
  }
  ExpectPixels("palette2", Build(Form{40, 5, 3, 2, 0, {}, 0x73524742, {}, palette, packed(2, indices, 5)}),
               SampleLayout::Bgr8, topFirst);
  // A count of 0 means 2^bits entries; where fewer stand before the pixels, those are the palette.
  Form shortPalette{40, 5, 3, 8, 0, {}, 0x73524742, {}, palette, packed(8, indices, 5)};
  // The header now counts 0, read as 256 at 8 bits, though the pixel offset leaves room for 4
  // entries of 4 bytes.
  shortPalette.coloursUsed = 0;
  ExpectPixels("palette8 of 4 entries counted as 256", Build(shortPalette), SampleLayout::Bgr8, topFirst);
  ExpectPixels("os2 2.x header", Build(Form{64, 5, 3, 8, 0, {}, 0, {}, palette, packed(8, indices, 5)}),
               SampleLayout::Bgr8, topFirst);
  // Bit fields wider than 8 bits: their top 8 bits, and said to be deeper than 8.
  Form ten{40, 2, 1, 32, 3, {}, 0x73524742, words(4, {0x3FF00000, 0x000FFC00, 0x000003FF}, 3), {},
           words(4, {0x3FF << 20 | 0x200 << 10 | 3, 0x100 << 20 | 0x3FF}, 2)};
  // Taking the top 8 bits is a shift by 2: in the first pixel 0x3FF gives 255, 0x200 gives 128 and
  // 3 gives 0, where scaling with rounding would make the last one 1. In the second, 0x100 gives
  // 64. With no alpha mask the result is opaque.
  ExpectPixels("10-bit fields", Build(ten), SampleLayout::Bgr8, {255, 128, 0, 255, 64, 0, 255, 255});
  BmpPixelPlan plan;
  Bytes tenFile = Build(ten);
  ASSERT_EQ(PlanBmp(tenFile.data(), tenFile.size(), &plan), DecodeStatus::Decoded);
  EXPECT_TRUE(plan.deeper);
  // BI_ALPHABITFIELDS, which ImageMagick does not read: masks after a version 3 header.
  Form alphaFields{40, 2, 1, 32, 6, {}, 0x73524742, words(4, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 4), {},
                   words(4, {0x80102030, 0x00405060}, 2)};
  // The first pixel, 0x80102030, has alpha 0x80 and red 0x10. The second has alpha 0, which must
  // come through as 0 and not be taken for a missing alpha.
  ExpectPixels("alpha bit fields", Build(alphaFields), SampleLayout::Bgra8, {0x10, 0x20, 0x30, 0x80, 0x40, 0x50, 0x60, 0});
}

TEST(BmpReader, PlanTellsResolutionGreyAndAlpha) {
  const Bytes greys = {0, 0, 0, 128, 128, 128, 255, 255, 255};
  // Two pixels, entries 0 and 2, then two bytes of padding to complete the row.
  Form grey{40, 2, 1, 8, 0, {}, 0x73524742, {}, greys, {0, 2, 0, 0}};
  Form colourSpace = grey;
  // The longer header is what makes Build write the colour space at all; under 40 bytes the next
  // assignment would have no effect. The palette stays grey, so the profile alone must turn
  // `plan.grey` off.
  colourSpace.infoSize = 124;
  colourSpace.colourSpace = 0x4D424544;  // 'MBED': a profile of colours
  Form noResolution = grey;
  // The vertical resolution keeps its value, yet the case expects 0 for both: one axis without a
  // resolution is enough for none to be stated.
  noResolution.ppmX = 0;
  const struct {
    const char* name;
    Form form;
    bool grey;
    double dpiX, dpiY;
  } cases[] = {
      {"grey palette", grey, true, 2835 * 0.0254, 3780 * 0.0254},
      {"grey palette under an embedded profile", colourSpace, false, 2835 * 0.0254, 3780 * 0.0254},
      {"a resolution of 0 states none", noResolution, true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = Build(c.form);
    BmpPixelPlan plan;
    ASSERT_EQ(PlanBmp(file.data(), file.size(), &plan), DecodeStatus::Decoded);
    EXPECT_EQ(plan.grey, c.grey);
    // A metre holds 1 / 0.0254 inches, so 2835 pixels a metre are about 72.01 dpi and 3780 about
    // 96.01. The plan is expected to keep the fraction and not round to 72 and 96.
    EXPECT_DOUBLE_EQ(plan.dpiX, c.dpiX);
    EXPECT_DOUBLE_EQ(plan.dpiY, c.dpiY);
  }
}

// RLE's escapes: end of line leaves the rest of the row at entry 0, a delta moves ahead (within
// the row, and down), absolute runs (odd lengths padded), a run past the row's end is cut.
TEST(BmpReader, RunLengthEscapesDecodeAsWorkedOut) {
  const Bytes palette = {0, 0, 255, 0, 255, 0, 255, 0, 0, 9, 9, 9};  // red, green, blue, grey
  const Bytes red = {255, 0, 0, 255}, green = {0, 255, 0, 255}, blue = {0, 0, 255, 255}, grey = {9, 9, 9, 255};
  auto rows = [](std::initializer_list<Bytes> pixels) {
    Bytes out;
    for (const Bytes& p : pixels) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // In the streams a pair (n, v) with n above 0 is a run, (0, 0) ends the line, (0, 1) ends the
  // picture, (0, 2, dx, dy) moves, and (0, n) with n of 3 or more is followed by n literal pixels.
  // In the delta down a row, two greens leave the position at column 2 of the bottom row; 0, 2, 1,
  // 1 moves it to column 3 of the row above, where one blue lands, and everything skipped is red,
  // entry 0.
  const struct {
    const char* name;
    int bits;
    Bytes stream;
    Bytes expected;  // 4 x 3, top row first; the file's first row is the bottom one
    // False where ImageMagick's reading is not used as a second opinion; the worked-out pixels
    // then stand alone.
    bool imageMagickReads;
  } cases[] = {
      {"RLE8 runs, end of line, end of picture", 8, {4, 1, 0, 0, 2, 2, 0, 0, 4, 3, 0, 1},
       rows({grey, grey, grey, grey, blue, blue, red, red, green, green, green, green}), true},
      {"RLE8 absolute runs, odd length padded", 8, {0, 3, 1, 2, 3, 0, 1, 0, 0, 0, 0, 4, 3, 3, 2, 1, 0, 0, 4, 0, 0, 1},
       rows({red, red, red, red, grey, grey, blue, green, green, blue, grey, red}), true},
      {"RLE8 delta within a row", 8, {1, 2, 0, 2, 2, 0, 1, 3, 0, 0, 4, 1, 0, 0, 4, 0, 0, 1},
       rows({red, red, red, red, green, green, green, green, blue, red, red, grey}), true},
      {"RLE8 delta down a row", 8, {2, 1, 0, 2, 1, 1, 1, 2, 0, 0, 4, 3, 0, 1},
       rows({grey, grey, grey, grey, red, red, red, blue, green, green, red, red}), false},
      {"RLE8 run past the row's end is cut", 8, {9, 2, 0, 0, 4, 0, 0, 0, 4, 0, 0, 1},
       rows({red, red, red, red, red, red, red, red, blue, blue, blue, blue}), false},
      {"RLE4 runs alternate their two indices", 4, {4, 0x12, 0, 0, 3, 0x30, 0, 0, 4, 0x00, 0, 1},
       rows({red, red, red, red, grey, red, grey, red, green, blue, green, blue}), true},
      {"RLE4 absolute run of 3, padded", 4, {0, 3, 0x12, 0x30, 1, 0, 0, 0, 4, 0x33, 0, 0, 4, 0, 0, 1},
       rows({red, red, red, red, grey, grey, grey, grey, green, blue, grey, red}), true},
  };
  for (const auto& c : cases) {
    // Compression 1 is RLE8 and 2 is RLE4; the code has to go with the bits a pixel, or the file
    // counts as damaged.
    Form form{40, 4, 3, c.bits, c.bits == 8 ? 1u : 2u, {}, 0x73524742, {}, palette, c.stream};
    Bytes file = Build(form);
    // The worked-out pixels are checked first and for each case, so a disagreement in the second
    // check alone points at ImageMagick's reading or at the hand-made answer.
    ExpectPixels(std::string(c.name) + ", worked out", file, SampleLayout::Bgr8, c.expected);
    if (c.imageMagickReads) ExpectPixels(std::string(c.name) + ", as ImageMagick", file, SampleLayout::Bgr8);
  }
}

TEST(BmpReader, DamagedAndUnsupportedFilesAreNamedSo) {
  const Bytes palette = {0, 0, 255, 0, 255, 0};
  // The rows need 3 * 12 = 36 bytes, and 48 are present. The 12 spare bytes are why the cut below
  // has to take more than 12 to reach the rows.
  Form good{40, 4, 3, 24, 0, {}, 0x73524742, {}, {}, Bytes(48, 7)};
  Bytes cut = Build(good);
  cut.resize(cut.size() - 20);  // 28 of the 36 bytes the rows take
  // The streams tried on this 4 x 3 picture each break one rule: 4, 1, 0, 1 ends the picture after
  // one row of three, 0, 2, 1, 3 moves three rows up from row 0, and three ends of line put the
  // next run on row 3, which does not exist.
  Form rle{40, 4, 3, 8, 1, {}, 0x73524742, {}, palette, {}};
  auto withStream = [&](Bytes stream) {
    Form f = rle;
    f.pixels = stream;
    return Build(f);
  };
  // Each case changes its own copy of the good form, so what is refused is due to that change and
  // not to an earlier case.
  auto with = [&](auto change) {
    Form f = good;
    change(&f);
    return Build(f);
  };
  Bytes badMagic = Build(good);
  badMagic[1] = 'A';
  Bytes offsetPastEnd = Build(good);
  // Bytes 10 to 13 hold the pixel offset, low byte first. It goes from 54 to 65535, in a file of
  // 102 bytes.
  offsetPastEnd[10] = 0xFF, offsetPastEnd[11] = 0xFF;
  const struct {
    const char* name;
    Bytes file;
    DecodeStatus want;
    // The text the plan must give for what it does not support; for damaged files it must stay
    // empty.
    const char* unsupported;
  } cases[] = {
      {"rows cut short", cut, DecodeStatus::Damaged, ""},
      {"not BM", badMagic, DecodeStatus::Damaged, ""},
      {"header of an unknown size", with([](Form* f) { f->infoSize = 100; }), DecodeStatus::Damaged, ""},
      {"width 0", with([](Form* f) { f->width = 0; }), DecodeStatus::Damaged, ""},
      {"height 0", with([](Form* f) { f->height = 0; }), DecodeStatus::Damaged, ""},
      {"7 bits a pixel", with([](Form* f) { f->bits = 7; }), DecodeStatus::Damaged, ""},
      {"RLE8 of 24 bits", with([](Form* f) { f->compression = 1; }), DecodeStatus::Damaged, ""},
      {"bit fields not one run", with([](Form* f) { f->bits = 16, f->compression = 3, f->infoSize = 56, f->masks[0] = 0x5000; }),
       DecodeStatus::Damaged, ""},
      {"pixels past the end", offsetPastEnd, DecodeStatus::Damaged, ""},
      {"RLE8 ends before its last row", withStream({4, 1, 0, 1}), DecodeStatus::Damaged, ""},
      {"RLE8 data ends before its last row", withStream({4, 1, 0, 0}), DecodeStatus::Damaged, ""},
      {"RLE8 data ends inside an absolute run", withStream({4, 1, 0, 0, 4, 1, 0, 0, 0, 5, 1}), DecodeStatus::Damaged, ""},
      {"RLE8 delta out of the image", withStream({0, 2, 1, 3, 0, 1}), DecodeStatus::Damaged, ""},
      {"RLE8 run below the last row", withStream({0, 0, 0, 0, 0, 0, 1, 1, 0, 1}), DecodeStatus::Damaged, ""},
      {"JPEG inside", with([](Form* f) { f->compression = 4; }), DecodeStatus::Unsupported, "JPEG"},
      {"PNG inside", with([](Form* f) { f->compression = 5; }), DecodeStatus::Unsupported, "PNG"},
      {"CMYK", with([](Form* f) { f->compression = 11; }), DecodeStatus::Unsupported, "CMYK"},
      {"OS/2 Huffman", with([](Form* f) { f->infoSize = 64, f->bits = 1, f->compression = 3; }), DecodeStatus::Unsupported,
       "Huffman 1D"},
      {"an unknown compression", with([](Form* f) { f->compression = 9; }), DecodeStatus::Unsupported, "#9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BmpPixelPlan plan;
    DecodeStatus planned = PlanBmp(c.file.data(), c.file.size(), &plan);
    HostImage image;
    DecodeStatus decoded = DecodeBmp(c.file.data(), c.file.size(), ImageLimits{}, &image);
    EXPECT_EQ(decoded, c.want);
    // The plan may accept a file that decoding then refuses, as damage in the rows or the RLE
    // stream can show up as late as that. It may not name a different failure.
    EXPECT_TRUE(planned == c.want || planned == DecodeStatus::Decoded);
    EXPECT_EQ(plan.unsupported, c.unsupported);
    // A refused file must leave no pixels behind, even when the damage comes after rows that could
    // be decoded.
    EXPECT_TRUE(image.pixels.empty());
  }
}

// A 20 kB BMP that claims 10 GB (the old path took it all), an RLE8 file that ends its picture at
// once, and honest files held to a limit: refused before any pixel memory is taken.
TEST(BmpReader, ClaimsBeyondTheFileOrTheLimitAreRefusedInBoundedMemory) {
  // A row takes 180000 bytes, so the claim is 10.8 billion bytes, more than 32 bits can count,
  // against 20000 in the file.
  Form claim{40, 60000, 60000, 24, 0, {}, 0x73524742, {}, {}, Bytes(20000, 0)};
  Form rle{40, 60000, 60000, 8, 1, {}, 0x73524742, {}, {0, 0, 0}, {0, 1}};
  // A row is ten runs of 255 and an end of line, 22 bytes; the 2200 bytes of the stream make
  // 255000 pixels. It is the counterpart to the refused claims: strong but honest compression must
  // still decode.
  Form rleFlat{40, 2550, 100, 8, 1, {}, 0x73524742, {}, {0, 0, 0}, {}};
  for (int row = 0; row < 100; ++row) {
    for (int run = 0; run < 10; ++run) rleFlat.pixels.insert(rleFlat.pixels.end(), {255, 0});
    rleFlat.pixels.insert(rleFlat.pixels.end(), {0, 0});
  }
  Form rleSparse = rleFlat;  // the same picture left to end-of-line escapes: too little data
  // 200 zeroes are 100 end-of-line codes, one for each row. Even spent on runs of 255, two bytes
  // each, that much data could give no more than 25500 of the 255000 pixels.
  rleSparse.pixels.assign(200, 0);
  // A row of 6000 bytes needs no padding, so the pixels take exactly 6000000 bytes. A limit of 5
  // << 20, or 5242880, must refuse them, and one of exactly 6000000 must let them through: the
  // limit itself is still allowed.
  Form honest{40, 2000, 1000, 24, 0, {}, 0x73524742, {}, {}, Bytes(6000000, 0)};
  const struct {
    const char* name;
    Form form;
    // 0 in the cases where the file, not a limit, decides the outcome.
    uint64_t limit;
    DecodeStatus want;
  } cases[] = {
      {"20 kB claiming 60000 x 60000", claim, 0, DecodeStatus::BeyondFile},
      {"RLE8 ending its picture at once", rle, 0, DecodeStatus::BeyondFile},
      {"RLE8 of runs of 255", rleFlat, 0, DecodeStatus::Decoded},
      {"RLE8 of end-of-line escapes alone", rleSparse, 0, DecodeStatus::BeyondFile},
      {"uncompressed, over the limit", honest, 5 << 20, DecodeStatus::BeyondLimit},
      {"uncompressed, within the limit", honest, 6000000, DecodeStatus::Decoded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = Build(c.form);
    ExpectBoundedDecode(
        [&](const ImageLimits& limits, HostImage* image) { return DecodeBmp(file.data(), file.size(), limits, image); },
        c.limit, c.want);
  }
}

}  // namespace
