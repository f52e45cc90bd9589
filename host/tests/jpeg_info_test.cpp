// A JPEG header read by libjpeg on small crafted files: the subsampling and the quality the
// tables stand for. The quality estimate is checked against ImageMagick on real encoder output by
// codec_oracle_check.sh; here on tables of known shape.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/formats/image_signature.h"
#include "host/formats/jpeg/jpeg_end.h"
#include "host/formats/jpeg/jpeg_info.h"
#include "host/formats/jpeg/jpeg_resolution.h"
#include "host/tests/jpeg_test_segments.h"

namespace {

using jpeg_test::Bytes;
using jpeg_test::Join;
using jpeg_test::Segment;


const Bytes kSoi = {0xFF, 0xD8};
const Bytes kScan = Join({Segment(0xDA, {1, 1, 0, 0, 63, 0}), {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD9}});

// A frame header of the given components, each with its (h, v) sampling factors.
Bytes Frame(uint8_t marker, std::vector<std::pair<int, int>> sampling) {
  Bytes p = {8, 0, 16, 0, 16, uint8_t(sampling.size())};
  for (size_t i = 0; i < sampling.size(); ++i) p.insert(p.end(), {uint8_t(i + 1), uint8_t(sampling[i].first << 4 | sampling[i].second), 0});
  return Segment(marker, p);
}
Bytes Colour420() { return Frame(0xC0, {{2, 2}, {1, 1}, {1, 1}}); }

// One 8-bit table of 64 equal entries; the position of entries does not matter for them.
Bytes FlatTable(int id, uint8_t value) {
  Bytes t = {uint8_t(id)};
  t.insert(t.end(), 64, value);
  return t;
}
Bytes Dqt(std::initializer_list<Bytes> tables) { return Segment(0xDB, Join(tables)); }

const Bytes kApp0 = Segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0});
const Bytes kExif = Segment(0xE1, {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42});
const Bytes kComment = Segment(0xFE, {'h', 'i'});
const Bytes kAdobe = Segment(0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 2});

TEST(ReadJpegInfo, ReadsSegmentsFrameAndQualityUpToTheFirstScan) {
  Bytes file = Join({kSoi, kApp0, Dqt({FlatTable(0, 16), FlatTable(1, 17)}), kExif, Colour420(), kComment,
                     {0xFF, 0xFF, 0xFF}, {0xFF, 0xD0}, kScan, Segment(0xE2, {9})});
  JpegInfo info;
  ASSERT_EQ(ReadJpegInfo(file.data(), file.size(), &info), DecodeStatus::Decoded);
  EXPECT_EQ(info.components, 3);
  EXPECT_EQ(info.subsampling, ChromaSubsampling::Quarter420);
  EXPECT_FALSE(info.cmyk || info.adobe || info.progressive);
  EXPECT_EQ(info.densityUnit, 0);
  EXPECT_EQ(info.quality, 87);  // what identify reports for these tables
  // The APP2 after the scan's header is scan data as far as the markers go.
  EXPECT_EQ(info.segments, (std::vector<Bytes>{kApp0, kExif, kComment}));
}

TEST(ReadJpegInfo, SubsamplingComesFromLumaOverChroma) {
  struct Case {
    std::vector<std::pair<int, int>> sampling;
    ChromaSubsampling expected;
  } cases[] = {
      {{{1, 1}, {1, 1}, {1, 1}}, ChromaSubsampling::None444},
      {{{2, 2}, {2, 2}, {2, 2}}, ChromaSubsampling::None444},
      {{{2, 1}, {1, 1}, {1, 1}}, ChromaSubsampling::Half422},
      {{{2, 2}, {1, 1}, {1, 1}}, ChromaSubsampling::Quarter420},
      {{{4, 2}, {2, 1}, {2, 1}}, ChromaSubsampling::Quarter420},
      {{{1, 2}, {1, 1}, {1, 1}}, ChromaSubsampling::Half440},
      {{{4, 1}, {1, 1}, {1, 1}}, ChromaSubsampling::Quarter411},
      {{{3, 1}, {1, 1}, {1, 1}}, ChromaSubsampling::Other},
      {{{3, 1}, {2, 1}, {2, 1}}, ChromaSubsampling::Other},  // not a whole ratio
      {{{2, 2}, {1, 1}, {2, 1}}, ChromaSubsampling::Other},  // the two chroma differ
      {{{1, 1}, {2, 2}, {2, 2}}, ChromaSubsampling::Other},  // chroma finer than luma
      {{{1, 1}}, ChromaSubsampling::None444},
      {{{1, 1}, {1, 1}, {1, 1}, {1, 1}}, ChromaSubsampling::None444},
      {{{2, 2}, {1, 1}, {1, 1}, {2, 2}}, ChromaSubsampling::Quarter420},
      {{{2, 2}, {1, 1}, {1, 1}, {1, 1}}, ChromaSubsampling::Other},  // K sampled unlike luma
      {{{1, 1}, {1, 1}}, ChromaSubsampling::Other},
  };
  for (const Case& c : cases) {
    for (uint8_t sof : {0xC0, 0xC1, 0xC2, 0xC9}) {
      Bytes file = Join({kSoi, Frame(sof, c.sampling), kScan});
      JpegInfo info;
      std::string name = "SOF " + std::to_string(sof - 0xC0) + ", components " + std::to_string(c.sampling.size()) +
                         ", luma " + std::to_string(c.sampling[0].first) + "x" + std::to_string(c.sampling[0].second);
      ASSERT_EQ(ReadJpegInfo(file.data(), file.size(), &info), DecodeStatus::Decoded) << name;
      EXPECT_EQ(info.subsampling, c.expected) << name;
      EXPECT_EQ(info.components, int(c.sampling.size())) << name;
    }
  }
}

TEST(ReadJpegInfo, QualityAsImageMagickEstimatesIt) {
  // A 16-bit table of the same values as an 8-bit one.
  Bytes wide = {0x10};
  for (int i = 0; i < 64; ++i) wide.insert(wide.end(), {0, 30});
  // Expected values as `identify -format %Q` gave them for these tables (0: identify's default
  // of 92, no estimate); tables not from the standard's scaling fall between qualities.
  struct Case {
    const char* what;
    Bytes tables;
    int expected;
  } cases[] = {
      {"no tables", {}, 0},
      {"all ones, two tables", Dqt({FlatTable(0, 1), FlatTable(1, 1)}), 100},
      {"all ones, one table", Dqt({FlatTable(0, 1)}), 100},
      {"all 255, two tables", Dqt({FlatTable(0, 255), FlatTable(1, 255)}), 1},
      {"grey 16", Dqt({FlatTable(0, 16)}), 87},
      {"grey 30", Dqt({FlatTable(0, 30)}), 74},
      {"grey 30 in 16 bits", Segment(0xDB, wide), 74},
      {"grey 50", Dqt({FlatTable(0, 50)}), 57},
      {"grey 100: coarser than any standard table of its shape", Dqt({FlatTable(0, 100)}), 0},
      {"colour 10 and 10", Dqt({FlatTable(0, 10), FlatTable(1, 10)}), 92},
      {"colour 50 and 50", Dqt({FlatTable(0, 50), FlatTable(1, 50)}), 60},
      {"colour 10 and 100, two segments", Join({Dqt({FlatTable(0, 10)}), Dqt({FlatTable(1, 100)})}), 56},
      {"colour 100 and 100", Dqt({FlatTable(0, 100), FlatTable(1, 100)}), 0},
      {"a table redefined: the last one counts", Join({Dqt({FlatTable(0, 1)}), Dqt({FlatTable(0, 16)})}), 87},
  };
  for (const Case& c : cases) {
    Bytes file = Join({kSoi, c.tables, Colour420(), kScan});
    JpegInfo info;
    ASSERT_EQ(ReadJpegInfo(file.data(), file.size(), &info), DecodeStatus::Decoded) << c.what;
    EXPECT_EQ(info.quality, c.expected) << c.what;
  }
}

// An APP1 EXIF segment whose IFD0 holds the given entries (tag, type, count, value or offset),
// with `tail` after the directory; offsets count from the TIFF header.
struct Entry {
  uint16_t tag, type;
  uint32_t count, value;
};
Bytes ExifSegment(bool little, const std::vector<Entry>& entries, const Bytes& tail) {
  auto put16 = [&](Bytes* b, uint32_t v) {
    if (little) b->insert(b->end(), {uint8_t(v), uint8_t(v >> 8)});
    else b->insert(b->end(), {uint8_t(v >> 8), uint8_t(v)});
  };
  auto put32 = [&](Bytes* b, uint32_t v) {
    if (little) put16(b, v & 0xFFFF), put16(b, v >> 16);
    else put16(b, v >> 16), put16(b, v & 0xFFFF);
  };
  Bytes tiff = little ? Bytes{'I', 'I'} : Bytes{'M', 'M'};
  put16(&tiff, 42);
  put32(&tiff, 8);
  put16(&tiff, uint32_t(entries.size()));
  for (const Entry& e : entries) {
    put16(&tiff, e.tag), put16(&tiff, e.type), put32(&tiff, e.count);
    if (e.type == 3) put16(&tiff, e.value), put16(&tiff, 0);
    else put32(&tiff, e.value);
  }
  put32(&tiff, 0);
  for (size_t i = 0; i < tail.size(); i += 4) put32(&tiff, uint32_t(tail[i]) << 24 | tail[i + 1] << 16 | tail[i + 2] << 8 | tail[i + 3]);
  Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
  payload.insert(payload.end(), tiff.begin(), tiff.end());
  return Segment(0xE1, payload);
}

// Rationals after a directory of three entries: 8 + 2 + 36 + 4 = 50.
const uint32_t kAfter3 = 50;
Bytes Rationals(std::initializer_list<uint32_t> values) {
  Bytes b;
  for (uint32_t v : values) b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
  return b;
}
Bytes ExifResolutionSegment(bool little, uint32_t xn, uint32_t xd, uint32_t yn, uint32_t yd, uint16_t unit) {
  return ExifSegment(little, {{282, 5, 1, kAfter3}, {283, 5, 1, kAfter3 + 8}, {296, 3, 1, unit}}, Rationals({xn, xd, yn, yd}));
}

Bytes Jfif(uint8_t unit, uint16_t x, uint16_t y) {
  return Segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 2, unit, uint8_t(x >> 8), uint8_t(x), uint8_t(y >> 8), uint8_t(y), 0, 0});
}

TEST(StatedJpegResolution, ExifFirstThenJfifAsImageMagickReadsThem) {
  struct Case {
    const char* what;
    std::vector<Bytes> segments;
    bool stated;
    JpegResolution expected;
  } cases[] = {
      {"EXIF only, inches, little-endian", {ExifResolutionSegment(true, 300, 1, 600, 2, 2)}, true, {300, 300, false}},
      {"EXIF only, centimetres, big-endian", {ExifResolutionSegment(false, 72, 1, 144, 1, 3)}, true, {182.88, 365.76, false}},
      {"EXIF only, no unit: an aspect ratio", {ExifResolutionSegment(true, 3, 1, 2, 1, 1)}, true, {3, 2, true}},
      {"EXIF without its unit: inches", {ExifSegment(true, {{282, 5, 1, 38}, {283, 5, 1, 38}}, Rationals({96, 1}))}, true, {96, 96, false}},
      {"EXIF over JFIF", {Jfif(1, 72, 72), ExifResolutionSegment(true, 300, 1, 300, 1, 2)}, true, {300, 300, false}},
      {"JFIF inches", {Jfif(1, 72, 96)}, true, {72, 96, false}},
      {"JFIF centimetres", {Jfif(2, 100, 100)}, true, {254, 254, false}},
      {"JFIF aspect ratio", {Jfif(0, 2, 3)}, true, {2, 3, true}},
      {"JFIF 1:1, what encoders write knowing nothing", {Jfif(0, 1, 1)}, false, {}},
      {"JFIF of zero density", {Jfif(1, 0, 72)}, false, {}},
      {"EXIF of a zero denominator, then JFIF", {ExifResolutionSegment(true, 300, 0, 300, 1, 2), Jfif(1, 72, 72)}, true, {72, 72, false}},
      {"EXIF whose rational lies past its end", {ExifSegment(true, {{282, 5, 1, 4000}, {283, 5, 1, 38}}, Rationals({96, 1}))}, false, {}},
      {"EXIF whose directory lies past its end", {ExifSegment(true, {{282, 5, 1, 38}}, Rationals({96, 1}))}, false, {}},
      {"EXIF of an unknown unit", {ExifResolutionSegment(true, 300, 1, 300, 1, 7)}, false, {}},
      {"EXIF with the resolution as a short", {ExifSegment(true, {{282, 3, 1, 300}, {283, 3, 1, 300}}, {})}, false, {}},
  };
  // A directory that claims more entries than the segment holds is read as far as its entries
  // are whole, as the orientation is (one walker reads both).
  Bytes cut = ExifResolutionSegment(true, 300, 1, 300, 1, 2);
  cut[4 + 6 + 8] = 200;
  for (const Case& c : cases) {
    JpegInfo info;
    info.segments = c.segments;
    for (const Bytes& s : c.segments) {
      if (s[1] == 0xE0) info.densityUnit = s[11], info.densityX = uint16_t(s[12] << 8 | s[13]), info.densityY = uint16_t(s[14] << 8 | s[15]);
    }
    JpegResolution got;
    EXPECT_EQ(StatedJpegResolution(info, &got), c.stated) << c.what;
    if (!c.stated) continue;
    EXPECT_NEAR(got.x, c.expected.x, 1e-9) << c.what;
    EXPECT_NEAR(got.y, c.expected.y, 1e-9) << c.what;
    EXPECT_EQ(got.unitless, c.expected.unitless) << c.what;
  }
  JpegResolution got;
  EXPECT_TRUE(ExifResolution(cut.data(), cut.size(), &got));
  EXPECT_NEAR(got.x, 300, 1e-9);
  // Every cut of a good segment is refused or read within its bytes (ASan watches).
  Bytes good = ExifResolutionSegment(false, 300, 1, 300, 1, 2);
  for (size_t n = 0; n < good.size(); ++n) {
    Bytes part(good.begin(), good.begin() + long(n));
    EXPECT_FALSE(ExifResolution(part.data(), part.size(), &got)) << n;
  }
  EXPECT_TRUE(ExifResolution(good.data(), good.size(), &got));
}

// The first image ends at its end-of-image marker however its scans look; what follows is data
// only when it is not padding.
TEST(JpegImageEnd, FindsTheFirstEndOfImageAsTheDecoderWalksTheSegments) {
  const Bytes image = Join({kSoi, kApp0, Dqt({FlatTable(0, 16)}), Colour420(), kScan});
  // Two scans, stuffed bytes, a restart marker and fill bytes before the second scan's marker.
  const Bytes progressive = Join({kSoi, Colour420(), Segment(0xDA, {1, 1, 0, 0, 63, 0}),
                                  {0x12, 0xFF, 0x00, 0xFF, 0xD3, 0x56, 0xFF, 0xFF}, Segment(0xDA, {1, 1, 0, 0, 63, 0}),
                                  {0x78, 0xFF, 0xD9}});
  const Bytes stray = Join({kSoi, {0x00, 0x00, 0x00, 0x00}, Dqt({FlatTable(0, 16)}), Colour420(), kScan});
  // An EOI-like pair inside a segment's data is not the end.
  const Bytes inSegment = Join({kSoi, Segment(0xFE, {0xFF, 0xD9, 'x'}), Colour420(), kScan});
  const Bytes second = Join({image, image});
  struct Case {
    const char* name;
    Bytes file;
    size_t end;
    bool data;
  } cases[] = {
      {"one image", image, image.size(), false},
      {"two scans, restarts, stuffing, fill", Join({progressive, {'v'}}), progressive.size(), true},
      {"stray bytes between segments", stray, stray.size(), false},
      {"an end marker inside a comment", inSegment, inSegment.size(), false},
      {"a second image after the first", second, image.size(), true},
      {"zero padding", Join({image, Bytes(100, 0)}), image.size(), false},
      {"0xFF padding", Join({image, Bytes(7, 0xFF)}), image.size(), false},
      {"appended data", Join({image, {'f', 't', 'y', 'p'}}), image.size(), true},
      {"cut before its end", Bytes(image.begin(), image.end() - 2), image.size() - 2, false},
      {"not a JPEG", Bytes{'G', 'I', 'F', '8'}, 4, false},
  };
  for (const Case& c : cases) {
    size_t end = JpegImageEnd(c.file.data(), c.file.size());
    EXPECT_EQ(end, c.end) << c.name;
    EXPECT_EQ(HoldsData(c.file.data() + end, c.file.size() - end), c.data) << c.name;
  }
  // Segments before the first scan are the header's; those after it are named.
  const Bytes scan = Segment(0xDA, {1, 1, 0, 0, 63, 0});
  const Bytes late = Join({kSoi, kExif, Colour420(), scan, {0x12, 0x34}, kComment, scan, {0x56},
                           Segment(0xE1, {'x'}), {0xFF, 0xD9}, kComment});
  std::vector<Bytes> segments = {{0x99}};
  JpegImageEnd(image.data(), image.size(), &segments);
  EXPECT_TRUE(segments.empty());
  EXPECT_EQ(JpegImageEnd(late.data(), late.size(), &segments), late.size() - kComment.size());
  EXPECT_EQ(segments, (std::vector<Bytes>{kComment, Segment(0xE1, {'x'})}));
}

}  // namespace
