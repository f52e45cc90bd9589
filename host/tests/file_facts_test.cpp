// Facts read from a file's own bytes, and the temporary output names with their owner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/file_facts.h"
#include "host/frame_file.h"
#include "host/temporary_name.h"

namespace {

void Put16(std::vector<uint8_t>* b, uint16_t v) {
  b->push_back(uint8_t(v));
  b->push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>* b, uint32_t v) {
  Put16(b, uint16_t(v));
  Put16(b, uint16_t(v >> 16));
}

// A little-endian TIFF of directories with the given tags; each directory's next offset is the
// following one, or `lastNext` after the last.
std::vector<uint8_t> Tiff(const std::vector<std::vector<uint16_t>>& pages, uint32_t lastNext = 0) {
  std::vector<uint8_t> b = {'I', 'I', 42, 0};
  Put32(&b, 8);
  for (size_t p = 0; p < pages.size(); ++p) {
    Put16(&b, uint16_t(pages[p].size()));
    for (uint16_t tag : pages[p]) {
      Put16(&b, tag);
      Put16(&b, 3);
      Put32(&b, 1);
      Put32(&b, 0);
    }
    Put32(&b, p + 1 < pages.size() ? uint32_t(b.size() + 4) : lastNext);
  }
  return b;
}

}  // namespace

TEST(TemporaryNames, CarryTheirOwnerAndAreKnownByTheirForm) {
  std::wstring name = TemporaryOutputName(L"C:\\out\\photo.png", 4242, 7);
  EXPECT_EQ(name, L"C:\\out\\photo.png.4242-7.wakusen-part");
  EXPECT_TRUE(IsTemporaryOutputName(L"photo.png.4242-7.wakusen-part"));
  EXPECT_TRUE(IsTemporaryOutputName(L"photo.png.wakusen-part"));  // an older run's
  EXPECT_FALSE(IsTemporaryOutputName(L"photo.png"));
  EXPECT_FALSE(IsTemporaryOutputName(L"photo.wakusen-part.png"));
  uint32_t owner = 0;
  EXPECT_TRUE(TemporaryOutputOwner(L"photo.png.4242-7.wakusen-part", &owner));
  EXPECT_EQ(owner, 4242u);
  EXPECT_TRUE(TemporaryOutputOwner(L"a.4294967295-18446744073709551.wakusen-part", &owner));
  EXPECT_EQ(owner, 4294967295u);
  // Only that form names a process: a user's look-alike is never taken for a leftover.
  for (const wchar_t* other : {L"photo.png.wakusen-part", L"photo.png.12-.wakusen-part",
                               L"photo.png.-3.wakusen-part", L"photo.png.12-3a.wakusen-part",
                               L"photo.png.4294967296-1.wakusen-part", L".12-3.wakusen-part",
                               L"photo.png.12-3.wakusen-part.png", L"photo.png.12x3.wakusen-part"}) {
    EXPECT_FALSE(TemporaryOutputOwner(other, &owner)) << std::string(other, other + wcslen(other));
  }
}

TEST(TiffTags, EveryPageIsListedAndBrokenChainsStop) {
  std::vector<TiffPage> pages;
  std::vector<uint8_t> tiff = Tiff({{256, 257, 34675}, {256, 700, 34665}, {256}});
  ASSERT_TRUE(ReadTiffPages(tiff.data(), tiff.size(), &pages));
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[1].tags, (std::vector<uint16_t>{256, 700, 34665}));
  EXPECT_EQ(TiffMetadataNames(pages[0]), (std::vector<std::string>{"ICC profile"}));
  EXPECT_EQ(TiffMetadataNames(pages[1]), (std::vector<std::string>{"XMP", "EXIF"}));
  EXPECT_TRUE(TiffMetadataNames(pages[2]).empty());
  // A directory that names itself as the next one ends, bounded by what the file could hold.
  std::vector<uint8_t> loop = Tiff({{256}}, 8);
  EXPECT_TRUE(ReadTiffPages(loop.data(), loop.size(), &pages));
  EXPECT_LE(pages.size(), loop.size() / 14);
  std::vector<uint8_t> outside = Tiff({{256}}, 4000);
  EXPECT_FALSE(ReadTiffPages(outside.data(), outside.size(), &pages));
  // The first directory's count would be read from the last byte and the one past it.
  std::vector<uint8_t> edge = tiff;
  uint32_t last = uint32_t(edge.size() - 1);
  for (int i = 0; i < 4; ++i) edge[4 + i] = uint8_t(last >> (8 * i));
  EXPECT_FALSE(ReadTiffPages(edge.data(), edge.size(), &pages));
  std::vector<uint8_t> cut(tiff.begin(), tiff.begin() + 20);
  EXPECT_FALSE(ReadTiffPages(cut.data(), cut.size(), &pages));
}

// A number appended in the file's byte order.
void PutOrdered16(std::vector<uint8_t>* b, bool little, uint16_t v) {
  b->push_back(uint8_t(little ? v : v >> 8));
  b->push_back(uint8_t(little ? v >> 8 : v));
}
void PutOrdered32(std::vector<uint8_t>* b, bool little, uint32_t v) {
  PutOrdered16(b, little, uint16_t(little ? v : v >> 16));
  PutOrdered16(b, little, uint16_t(little ? v >> 16 : v));
}

// One page in either byte order: compression 7 as a SHORT held in the entry (left-justified, as
// the format has it) and a colour map of two 1-bit colours behind the directory at `mapAt`.
std::vector<uint8_t> PalettedTiff(bool little, std::vector<uint16_t> map, uint32_t mapAt, uint32_t mapCount) {
  std::vector<uint8_t> b = {uint8_t(little ? 'I' : 'M'), uint8_t(little ? 'I' : 'M')};
  const auto put16 = [&](uint16_t v) { PutOrdered16(&b, little, v); };
  const auto put32 = [&](uint32_t v) { PutOrdered32(&b, little, v); };
  put16(42);
  put32(8);
  put16(2);
  for (uint16_t v : {259, 3}) put16(v);
  put32(1);
  put16(7);
  put16(0);
  for (uint16_t v : {320, 3}) put16(v);
  put32(mapCount);
  put32(mapAt);
  put32(0);
  for (uint16_t v : map) put16(v);
  return b;
}

TEST(TiffPages, CompressionAndAColourMapFinerThan8BitsAreRead) {
  const uint32_t behind = 8 + 2 + 2 * 12 + 4;  // where the map follows the directory
  // name | colour map | its offset | its count | fine
  const struct {
    const char* name;
    std::vector<uint16_t> map;
    uint32_t at, count;
    bool fine;
  } cases[] = {
      {"8-bit values", {0, 0xFFFF, 0x1212, 0x5D5D, 0x8080, 0xFEFE}, behind, 6, false},
      {"one 16-bit value", {0, 0xFFFF, 0x1212, 0x5D84, 0x8080, 0xFEFE}, behind, 6, true},
      {"the last value 16-bit", {0, 0xFFFF, 0x1212, 0x5D5D, 0x8080, 0xFEFF}, behind, 6, true},
      {"a map past the end", {0, 0x5D84, 0, 0, 0, 0}, behind + 2, 6, false},
      {"a count past the end", {0, 0x5D84, 0, 0, 0, 0}, behind, 0xFFFFFFFF, false},
      {"an offset past the end", {0, 0x5D84, 0, 0, 0, 0}, 0xFFFFFFF0, 6, false},
  };
  for (bool little : {true, false}) {
    for (const auto& c : cases) {
      std::vector<uint8_t> tiff = PalettedTiff(little, c.map, c.at, c.count);
      std::vector<TiffPage> pages;
      ASSERT_TRUE(ReadTiffPages(tiff.data(), tiff.size(), &pages)) << c.name;
      ASSERT_EQ(pages.size(), 1u) << c.name;
      EXPECT_EQ(pages[0].compression, 7u) << c.name << (little ? "" : ", big-endian");
      EXPECT_EQ(pages[0].finePalette, c.fine) << c.name << (little ? "" : ", big-endian");
    }
  }
  std::vector<uint8_t> plain = Tiff({{256}});
  std::vector<TiffPage> pages;
  ASSERT_TRUE(ReadTiffPages(plain.data(), plain.size(), &pages));
  EXPECT_EQ(pages[0].compression, 1u) << "no compression tag";
}

// One little-endian page of the given entries (tag, type, count, value), with `data` behind the
// directory, which starts at byte 8 + 2 + 12 x entries + 4.
struct Entry {
  uint16_t tag, type;
  uint32_t count, value;
};
std::vector<uint8_t> TiffOf(const std::vector<Entry>& entries, const std::vector<uint32_t>& data) {
  std::vector<uint8_t> b = {'I', 'I', 42, 0};
  Put32(&b, 8);
  Put16(&b, uint16_t(entries.size()));
  for (const Entry& e : entries) {
    Put16(&b, e.tag);
    Put16(&b, e.type);
    Put32(&b, e.count);
    Put32(&b, e.value);
  }
  Put32(&b, 0);
  for (uint32_t v : data) Put32(&b, v);
  return b;
}

TEST(TiffPages, OrientationAndChromaticitiesOtherThanSrgbAreRead) {
  const uint32_t behind = 8 + 2 + 3 * 12 + 4;
  const std::vector<uint32_t> srgbWhite = {3127, 10000, 3290, 10000};
  const std::vector<uint32_t> d50White = {3457, 10000, 3585, 10000};
  const std::vector<uint32_t> srgbPrimaries = {64, 100, 33, 100, 30, 100, 60, 100, 15, 100, 6, 100};
  const std::vector<uint32_t> widePrimaries = {64, 100, 33, 100, 21, 100, 71, 100, 15, 100, 6, 100};
  // name | orientation entry value | 318 or 319 | its rationals | its count | own chromaticities
  const struct {
    const char* name;
    uint32_t orientation;
    uint16_t tag;
    std::vector<uint32_t> rationals;
    uint32_t count;
    uint16_t wantOrientation;
    bool own;
  } cases[] = {
      {"sRGB white point", 1, 318, srgbWhite, 2, 1, false},
      {"D50 white point", 6, 318, d50White, 2, 6, true},
      {"sRGB primaries", 8, 319, srgbPrimaries, 6, 8, false},
      {"wide-gamut primaries", 1, 319, widePrimaries, 6, 1, true},
      {"primaries cut short", 1, 319, srgbPrimaries, 5, 1, true},
      {"primaries past the end", 1, 319, {64, 100}, 6, 1, false},
      {"a zero denominator", 1, 318, {3127, 0, 3290, 10000}, 2, 1, true},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> tiff = TiffOf({{256, 3, 1, 8}, {274, 3, 1, c.orientation}, {c.tag, 5, c.count, behind}}, c.rationals);
    std::vector<TiffPage> pages;
    ASSERT_TRUE(ReadTiffPages(tiff.data(), tiff.size(), &pages)) << c.name;
    EXPECT_EQ(pages[0].orientation, c.wantOrientation) << c.name;
    EXPECT_EQ(pages[0].ownChromaticities, c.own) << c.name;
  }
}

// Every tag is either the page's layout or named: a tag no encoder is given is never let go unsaid.
TEST(TiffPages, EveryTagBeyondTheLayoutIsNamed) {
  // name | page | names
  auto page = [](std::vector<uint16_t> tags, uint16_t orientation, bool own) {
    TiffPage p;
    p.tags = tags;
    p.orientation = orientation;
    p.ownChromaticities = own;
    return p;
  };
  const struct {
    const char* name;
    TiffPage page;
    std::vector<std::string> names;
  } cases[] = {
      {"ImageMagick's layout tags", page({254, 256, 257, 258, 259, 262, 266, 273, 274, 277, 278, 279, 282, 283,
                                          284, 296, 297, 305, 306, 318, 319, 338}, 1, false), {}},
      {"turned", page({256, 274}, 6, false), {"orientation"}},
      {"another white point", page({256, 318, 319}, 1, true), {"colour space"}},
      {"camera and scanner", page({271, 272, 316, 270}, 1, false), {"text"}},
      {"GeoTIFF", page({33550, 33922, 34735, 34737}, 1, false), {"georeferencing"}},
      {"Photoshop layers", page({37724, 34377}, 1, false), {"Photoshop"}},
      {"unknown and sub-pages", page({50706, 330, 50706}, 1, false), {"50706 tag", "330 tag"}},
  };
  for (const auto& c : cases) EXPECT_EQ(TiffMetadataNames(c.page), c.names) << c.name;
}

// The tags a TIFF writer can give again are taken with their values, least significant byte
// first in either byte order: in the entry or behind it, a rational as two halves.
TEST(TiffPages, CarriedTagsAreReadInEitherByteOrder) {
  for (bool little : {true, false}) {
    std::vector<uint8_t> b = {uint8_t(little ? 'I' : 'M'), uint8_t(little ? 'I' : 'M')};
    const auto put16 = [&](uint16_t v) { PutOrdered16(&b, little, v); };
    const auto put32 = [&](uint32_t v) { PutOrdered32(&b, little, v); };
    const uint32_t behind = 8 + 2 + 5 * 12 + 4;
    put16(42);
    put32(8);
    put16(5);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count) {
      put16(tag);
      put16(type);
      put32(count);
    };
    entry(270, 2, 3);  // "ab" and its zero, in the entry
    b.insert(b.end(), {'a', 'b', 0, 0});
    entry(274, 3, 1);  // orientation 6, in the entry's first two bytes
    put16(6);
    put16(0);
    entry(318, 5, 2);  // white point behind the directory
    put32(behind);
    entry(700, 99, 4);  // a type the host does not know: not taken
    put32(0);
    entry(34675, 7, 5);  // a profile behind the rationals
    put32(behind + 16);
    put32(0);
    for (uint32_t v : {3127u, 10000u, 3290u, 10000u}) put32(v);
    b.insert(b.end(), {'p', 'r', 'o', 'f', 'i'});
    std::vector<TiffPage> pages;
    ASSERT_TRUE(ReadTiffPages(b.data(), b.size(), &pages));
    const std::vector<TiffTag>& carried = pages[0].carried;
    ASSERT_EQ(carried.size(), 4u) << (little ? "little" : "big") << "-endian";
    EXPECT_EQ(carried[0].bytes, (std::vector<uint8_t>{'a', 'b', 0}));
    EXPECT_EQ(carried[1].bytes, (std::vector<uint8_t>{6, 0}));
    EXPECT_EQ(carried[2].bytes, (std::vector<uint8_t>{0x37, 0x0C, 0, 0, 0x10, 0x27, 0, 0, 0xDA, 0x0C, 0, 0, 0x10, 0x27, 0, 0}));
    EXPECT_EQ(carried[3].tag, 34675);
    EXPECT_EQ(carried[3].count, 5u);
    EXPECT_EQ(carried[3].bytes, (std::vector<uint8_t>{'p', 'r', 'o', 'f', 'i'}));
  }
}

TEST(TiffPages, CompressionsBeyondTheBaselineAreNamed) {
  // compression | every decoder reads it | its name
  const struct {
    uint32_t compression;
    bool baseline;
    const char* name;
  } cases[] = {{1, true, "#1"},       {4, true, "#4"},          {5, true, "#5"},
               {8, true, "#8"},       {32773, true, "#32773"},  {32946, true, "#32946"},
               {6, false, "JPEG"},    {7, false, "JPEG"},       {34925, false, "LZMA"},
               {50000, false, "Zstandard"}, {9, false, "#9"}, {4294967295u, false, "#4294967295"}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsBaselineTiffCompression(c.compression), c.baseline) << c.compression;
    EXPECT_EQ(TiffCompressionName(c.compression), c.name) << c.compression;
  }
}

// A BMP's file header and an info header of `headerSize` bytes stating `type`, a profile of
// `length` bytes said to start `at` bytes into the info header, and `tail` bytes behind it.
std::vector<uint8_t> Bmp(uint32_t headerSize, uint32_t type, uint32_t at, uint32_t length,
                         const std::vector<uint8_t>& tail) {
  std::vector<uint8_t> b = {'B', 'M'};
  for (int i = 0; i < 12; ++i) b.push_back(0);
  std::vector<uint8_t> info(headerSize, 0);
  auto put = [&](size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) info[offset + i] = uint8_t(v >> (8 * i));
  };
  put(0, headerSize);
  if (headerSize >= 108) put(56, type);
  if (headerSize >= 124) put(112, at), put(116, length);
  b.insert(b.end(), info.begin(), info.end());
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

TEST(BmpColourSpace, AProfileIsTakenFromWhereTheHeaderSaysAndOthersAreNamed) {
  const uint32_t kMbed = 0x4D424544, kLink = 0x4C494E4B, kSrgb = 0x73524742;
  const std::vector<uint8_t> profile = {'a', 'c', 's', 'p', 1, 2, 3};
  // name | file | colour space | profile bytes
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    BmpColourSpace space;
    std::vector<uint8_t> profile;
  } cases[] = {
      {"version 3 header", Bmp(40, 0, 0, 0, {}), BmpColourSpace::Usual, {}},
      {"sRGB", Bmp(124, kSrgb, 124, 7, profile), BmpColourSpace::Usual, {}},
      {"embedded", Bmp(124, kMbed, 124, 7, profile), BmpColourSpace::EmbeddedProfile, profile},
      {"embedded, one byte in", Bmp(124, kMbed, 125, 6, profile), BmpColourSpace::EmbeddedProfile,
       {'c', 's', 'p', 1, 2, 3}},
      {"embedded past the end", Bmp(124, kMbed, 124, 8, profile), BmpColourSpace::EmbeddedProfile, {}},
      {"embedded, offset past the end", Bmp(124, kMbed, 0xFFFFFFF0, 7, profile), BmpColourSpace::EmbeddedProfile, {}},
      {"linked", Bmp(124, kLink, 124, 7, profile), BmpColourSpace::LinkedProfile, {}},
      {"calibrated, version 4", Bmp(108, 0, 0, 0, {}), BmpColourSpace::Calibrated, {}},
      {"version 5 header cut short", Cut(Bmp(124, kMbed, 124, 7, profile), 100), BmpColourSpace::Usual, {}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> got = {9};
    EXPECT_EQ(ReadBmpColourSpace(c.file.data(), c.file.size(), &got), c.space) << c.name;
    EXPECT_EQ(got, c.profile) << c.name;
  }
}

TEST(MetadataNames, SegmentsAndChunksAreNamedForWhatTheyHold) {
  auto segment = [](uint8_t marker, const std::string& text) {
    std::vector<uint8_t> s = {0xFF, marker, 0, uint8_t(text.size() + 2)};
    s.insert(s.end(), text.begin(), text.end());
    return s;
  };
  EXPECT_EQ(JpegSegmentName(segment(0xE1, std::string("Exif\0\0MM", 8))), "EXIF");
  EXPECT_EQ(JpegSegmentName(segment(0xE1, "http://ns.adobe.com/xap/1.0/")), "XMP");
  EXPECT_EQ(JpegSegmentName(segment(0xE2, "ICC_PROFILE")), "ICC profile");
  EXPECT_EQ(JpegSegmentName(segment(0xFE, "hello")), "comment");
  EXPECT_EQ(JpegSegmentName(segment(0xE0, "JFIF")), "");
  EXPECT_EQ(JpegSegmentName(segment(0xEE, "Adobe")), "");
  EXPECT_EQ(JpegSegmentName(segment(0xE3, "x")), "APP3 segment");
  std::string xmp = "XML:com.adobe.xmp";
  EXPECT_EQ(PngChunkName("iTXt", std::vector<uint8_t>(xmp.begin(), xmp.end())), "XMP");
  EXPECT_EQ(PngChunkName("iTXt", {'T', 'i', 't', 'l', 'e'}), "text");
  EXPECT_EQ(PngChunkName("iCCP", {}), "ICC profile");
  EXPECT_EQ(PngChunkName("vpAg", {}), "vpAg chunk");
}
