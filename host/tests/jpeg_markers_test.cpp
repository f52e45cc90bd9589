// JPEG markers on small crafted files. The quality estimate is checked against ImageMagick on
// real encoder output by codec_oracle_check.sh; here on tables of known shape.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/jpeg_markers.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The length field counts its own two bytes but not the marker: a payload of 2 bytes gives FF FE
// 00 04 and then the payload when the marker is 0xFE. It holds 16 bits, so a payload over 65533
// bytes would wrap it.
Bytes Segment(uint8_t marker, const Bytes& payload) {
  Bytes s = {0xFF, marker, uint8_t((payload.size() + 2) >> 8), uint8_t(payload.size() + 2)};
  s.insert(s.end(), payload.begin(), payload.end());
  return s;
}

// An empty part adds nothing, which lets a table entry with no bytes stand for a segment left out
// of the file.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Bytes kSoi = {0xFF, 0xD8};
// A scan header for one component, then scan data in which FF 00 is a stuffed data byte and not a
// marker, then the end-of-image marker.
const Bytes kScan = Join({Segment(0xDA, {1, 1, 0, 0, 63, 0}), {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD9}});

// A frame header of the given components, each with its (h, v) sampling factors.
Bytes Frame(uint8_t marker, std::vector<std::pair<int, int>> sampling) {
  // Eight bits per sample, 16 by 16 pixels, then the component count. Three bytes follow per
  // component: a number from 1, the factors with h in the high four bits (2x1 becomes 0x21), and
  // quantization table 0.
  Bytes p = {8, 0, 16, 0, 16, uint8_t(sampling.size())};
  for (size_t i = 0; i < sampling.size(); ++i) p.insert(p.end(), {uint8_t(i + 1), uint8_t(sampling[i].first << 4 | sampling[i].second), 0});
  return Segment(marker, p);
}
Bytes Colour420() { return Frame(0xC0, {{2, 2}, {1, 1}, {1, 1}}); }

// One 8-bit table of 64 equal entries; the position of entries does not matter for them.
Bytes FlatTable(int id, uint8_t value) {
  // The first byte holds the precision in its high four bits and the table number in its low four,
  // so an id below 16 means 8-bit entries.
  Bytes t = {uint8_t(id)};
  t.insert(t.end(), 64, value);
  return t;
}
// The tables of one call share a single segment; joining two calls spreads them over two segments,
// and both layouts are tested.
Bytes Dqt(std::initializer_list<Bytes> tables) { return Segment(0xDB, Join(tables)); }

const Bytes kApp0 = Segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0});
// The TIFF header stops after its magic number, with no directory. That is enough here, since the
// tests compare this segment only as bytes.
const Bytes kExif = Segment(0xE1, {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42});
const Bytes kComment = Segment(0xFE, {'h', 'i'});
const Bytes kAdobe = Segment(0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 2});

TEST(ReadJpegInfo, ReadsSegmentsFrameAndQualityUpToTheFirstScan) {
  // The three 0xFF are fill before the 0xC4 marker, and 0xFF 0xD0 is a restart marker with no
  // length, so a reader that looked for one would lose its place. The table segments must be
  // passed over without being listed in info.segments.
  Bytes file = Join({kSoi, kApp0, Dqt({FlatTable(0, 16), FlatTable(1, 17)}), kExif, Colour420(), kComment,
                     {0xFF, 0xFF, 0xFF}, Segment(0xC4, {0}), {0xFF, 0xD0}, kScan, Segment(0xE2, {9})});
  JpegInfo info;
  ASSERT_TRUE(ReadJpegInfo(file.data(), file.size(), &info));
  EXPECT_EQ(info.components, 3);
  EXPECT_EQ(info.subsampling, ChromaSubsampling::Quarter420);
  EXPECT_FALSE(info.adobeInverted);
  EXPECT_EQ(info.quality, 87);  // what identify reports for these tables
  // The APP2 after the scan's header is scan data as far as the markers go.
  EXPECT_EQ(info.segments, (std::vector<Bytes>{kApp0, kExif, kComment}));
}

TEST(ReadJpegInfo, SubsamplingComesFromLumaOverChroma) {
  // The first pair is luma and the expected value follows from dividing it by the chroma pair: 4x2
  // over 2x1 is 2x2, the same as 4:2:0, while 3 over 2 is no whole number. Chroma factors of 0
  // must still read successfully and give Other, so they may not be divided by.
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
      {{{2, 2}, {0, 0}, {0, 0}}, ChromaSubsampling::Other},
      {{{1, 1}}, ChromaSubsampling::None444},
      {{{1, 1}, {1, 1}, {1, 1}, {1, 1}}, ChromaSubsampling::None444},
      {{{2, 2}, {1, 1}, {1, 1}, {2, 2}}, ChromaSubsampling::Quarter420},
      {{{2, 2}, {1, 1}, {1, 1}, {1, 1}}, ChromaSubsampling::Other},  // K sampled unlike luma
      {{{1, 1}, {1, 1}}, ChromaSubsampling::Other},
  };
  for (const Case& c : cases) {
    // Baseline, extended, progressive and arithmetic-coded frame headers share one layout, so the
    // same factors must give the same answer under each marker.
    for (uint8_t sof : {0xC0, 0xC1, 0xC2, 0xC9}) {
      Bytes file = Join({kSoi, Frame(sof, c.sampling), kScan});
      JpegInfo info;
      std::string name = "SOF " + std::to_string(sof - 0xC0) + ", components " + std::to_string(c.sampling.size()) +
                         ", luma " + std::to_string(c.sampling[0].first) + "x" + std::to_string(c.sampling[0].second);
      // A failed ASSERT ends the whole test, not just this case, because the fields compared below
      // mean nothing after a refused read. The name tells which combination it was.
      ASSERT_TRUE(ReadJpegInfo(file.data(), file.size(), &info)) << name;
      EXPECT_EQ(info.subsampling, c.expected) << name;
      EXPECT_EQ(info.components, int(c.sampling.size())) << name;
    }
  }
}

// The flag needs both an Adobe APP14 segment and four components. They may come in either order,
// so it can't be settled when only one of them has been seen.
TEST(ReadJpegInfo, AnAdobeSegmentMarksFourComponentsInverted) {
  // Same marker and length as kAdobe with only the fifth letter changed, so the name itself has to
  // be compared.
  Bytes notAdobe = Segment(0xEE, {'A', 'd', 'o', 'b', 'x', 0, 100, 0, 0, 0, 0, 2});
  // The name is right but the payload has 7 bytes instead of 12, so a match on the name alone is
  // not enough.
  Bytes shortAdobe = Segment(0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100});
  Bytes cmyk = Frame(0xC0, {{1, 1}, {1, 1}, {1, 1}, {1, 1}});
  struct Case {
    const char* what;
    // In the APP13 case, begin() + 4 drops the marker and length of kAdobe, so that its bare
    // payload can be wrapped again under another marker.
    Bytes file;
    bool expected;
  } cases[] = {
      {"Adobe, CMYK", Join({kSoi, kAdobe, cmyk, kScan}), true},
      {"Adobe after the frame header", Join({kSoi, cmyk, kAdobe, kScan}), true},
      {"Adobe, colour", Join({kSoi, kAdobe, Colour420(), kScan}), false},
      {"no Adobe, CMYK", Join({kSoi, cmyk, kScan}), false},
      {"another APP14, CMYK", Join({kSoi, notAdobe, cmyk, kScan}), false},
      {"Adobe segment too short, CMYK", Join({kSoi, shortAdobe, cmyk, kScan}), false},
      {"Adobe as APP13, CMYK", Join({kSoi, Segment(0xED, Bytes(kAdobe.begin() + 4, kAdobe.end())), cmyk, kScan}), false},
  };
  for (const Case& c : cases) {
    JpegInfo info;
    ASSERT_TRUE(ReadJpegInfo(c.file.data(), c.file.size(), &info)) << c.what;
    EXPECT_EQ(info.adobeInverted, c.expected) << c.what;
  }
}

TEST(ReadJpegInfo, QualityAsImageMagickEstimatesIt) {
  // A 16-bit table of the same values as an 8-bit one.
  Bytes wide = {0x10};
  // Entries are stored high byte first, so 30 is written as 0, 30. With the leading byte the
  // payload comes to 129 bytes.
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
    // The frame has three components in every case, so "grey" in the names means that only table 0
    // is present, not that the image has one component.
    Bytes file = Join({kSoi, c.tables, Colour420(), kScan});
    JpegInfo info;
    ASSERT_TRUE(ReadJpegInfo(file.data(), file.size(), &info)) << c.what;
    EXPECT_EQ(info.quality, c.expected) << c.what;
  }
}

TEST(ReadJpegInfo, MalformedFilesAreRefused) {
  Bytes good = Join({kSoi, kApp0, Colour420(), kScan});
  JpegInfo probe;
  // Shows that the uncut file is accepted, so the refusal of its first 10 bytes below comes from
  // the cut, which falls inside the 18-byte APP0 segment.
  ASSERT_TRUE(ReadJpegInfo(good.data(), good.size(), &probe));
  // A length of 9 promises 7 bytes after the length field, but only 6 are left, so the header runs
  // one byte past the end.
  Bytes lengthPastEnd = Join({kSoi, kApp0, Colour420(), {0xFF, 0xDA, 0x00, 0x09, 1, 1, 0, 0, 63, 0}});
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"empty", {}},
      {"no start of image", Join({kApp0, Colour420(), kScan})},
      {"start of image alone", kSoi},
      {"cut inside a segment", Bytes(good.begin(), good.begin() + 10)},
      {"cut after a marker", Join({kSoi, {0xFF, 0xE0}})},
      {"cut inside a length", Join({kSoi, {0xFF, 0xE0, 0x00}})},
      {"fill bytes to the end", Join({kSoi, kApp0, {0xFF, 0xFF, 0xFF}})},
      {"scan header's length past the end", lengthPastEnd},
      {"length below 2", Join({kSoi, {0xFF, 0xE0, 0x00, 0x01}, Colour420(), kScan})},
      {"end of image before the scan", Join({kSoi, kApp0, {0xFF, 0xD9}, Colour420(), kScan})},
      {"second start of image", Join({kSoi, kSoi, Colour420(), kScan})},
      {"scan before any frame header", Join({kSoi, kScan, Colour420()})},
      {"two frame headers", Join({kSoi, Colour420(), Colour420(), kScan})},
      {"frame header of the wrong length", Join({kSoi, Segment(0xC0, {8, 0, 16, 0, 16, 3, 1, 0x22, 0}), kScan})},
      {"frame header of no components", Join({kSoi, Segment(0xC0, {8, 0, 16, 0, 16, 0}), kScan})},
      {"a stuffed zero among the markers", Join({kSoi, {0xFF, 0x00}, Colour420(), kScan})},
      {"table of precision 2", Join({kSoi, Dqt({Join({{0x20}, Bytes(64, 1)})}), Colour420(), kScan})},
      {"table number 4", Join({kSoi, Dqt({FlatTable(4, 1)}), Colour420(), kScan})},
      {"table cut short", Join({kSoi, Segment(0xDB, Join({{0x00}, Bytes(63, 1)})), Colour420(), kScan})},
      {"no scan", Join({kSoi, kApp0, Colour420()})},
  };
  for (const Case& c : cases) {
    JpegInfo info;
    // A value left from earlier use: a refused read must reset the result, not merely leave it
    // untouched.
    info.quality = 55;
    EXPECT_FALSE(ReadJpegInfo(c.file.data(), c.file.size(), &info)) << c.what;
    EXPECT_TRUE(info.segments.empty() && info.quality == 0 && info.components == 0) << c.what;
    Bytes out = {1};
    // The segment given is a valid one, so the refusal can only come from the file. The byte
    // already in out shows that failure clears the output.
    EXPECT_FALSE(ReplaceJpegSegments(c.file, {kComment}, &out)) << c.what;
    EXPECT_TRUE(out.empty()) << c.what;
  }
}

TEST(ReadJpegInfo, BytesBetweenSegmentsAreSkippedAsADecoderSkipsThem) {
  // Bytes that are no marker, fill bytes, standalone markers.
  Bytes file = Join({kSoi, {0x00, 0x41}, kApp0, {0xFF, 0xFF}, kComment, {0xFF, 0x01, 0xFF, 0xD3}, Colour420(), kScan});
  JpegInfo info;
  ASSERT_TRUE(ReadJpegInfo(file.data(), file.size(), &info));
  EXPECT_EQ(info.segments, (std::vector<Bytes>{kApp0, kComment}));
  EXPECT_EQ(info.components, 3);
}

TEST(ReplaceJpegSegments, OwnSegmentsOutGivenOnesInAfterStartOfImage) {
  Bytes dqt = Dqt({FlatTable(0, 5)});
  // The ICC profile name with its zero byte, chunk 1 of 1, and a single byte of profile data.
  Bytes icc = Segment(0xE2, {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1, 7});
  Bytes xmp = Segment(0xE1, {'h', 't', 't', 'p', ':', '/', '/'});
  // Scan data that looks like segments stays as it is.
  Bytes scanData = Join({kScan, kExif, {0xFF, 0xD9}});
  // The given segments go straight after the start of image in the order given, wherever the old
  // ones stood; even the EXIF segment behind the frame header is removed. From the scan on, bytes
  // are copied unchanged, including the EXIF bytes that follow the end marker inside kScan.
  struct Case {
    const char* what;
    Bytes encoded;
    std::vector<Bytes> given;
    Bytes expected;
  } cases[] = {
      {"replaced, the rest in place",
       Join({kSoi, kApp0, dqt, kComment, Colour420(), kExif, scanData}), {icc, xmp, kComment},
       Join({kSoi, icc, xmp, kComment, dqt, Colour420(), scanData})},
      {"all removed", Join({kSoi, kApp0, dqt, Colour420(), kAdobe, scanData}), {}, Join({kSoi, dqt, Colour420(), scanData})},
      {"none there, all added", Join({kSoi, dqt, Colour420(), scanData}), {kApp0, icc},
       Join({kSoi, kApp0, icc, dqt, Colour420(), scanData})},
      {"a removed marker's fill bytes go with it; others stay",
       Join({kSoi, {0xFF, 0xFF}, kApp0, {0x00}, {0xFF, 0xFF}, dqt, {0xFF}, kComment, Colour420(), scanData}), {xmp},
       Join({kSoi, xmp, {0x00}, {0xFF, 0xFF}, dqt, Colour420(), scanData})},
  };
  for (const Case& c : cases) {
    Bytes out;
    ASSERT_TRUE(ReplaceJpegSegments(c.encoded, c.given, &out)) << c.what;
    EXPECT_EQ(out, c.expected) << c.what;
    JpegInfo info;
    // Reading the result back must list exactly the given segments, which shows that no old one is
    // left and that the output still parses.
    ASSERT_TRUE(ReadJpegInfo(out.data(), out.size(), &info)) << c.what;
    EXPECT_EQ(info.segments, c.given) << c.what;
  }
}

TEST(ReplaceJpegSegments, GivenSegmentsMustBeWholeApplicationSegments) {
  Bytes encoded = Join({kSoi, Colour420(), kScan});
  Bytes longer = kComment;
  // The length's low byte goes from 4 to 5, claiming one payload byte more than the two present.
  longer[3] += 1;
  Bytes shorter = kComment;
  shorter.push_back(0);
  Bytes notFf = kComment;
  notFf[0] = 0xFE;
  struct Case {
    const char* what;
    Bytes segment;
  } cases[] = {
      {"length beyond the bytes", longer},
      {"bytes beyond the length", shorter},
      {"no 0xFF", notFf},
      {"a table, not an application segment", Dqt({FlatTable(0, 1)})},
      {"a marker alone", {0xFF, 0xE1}},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    Bytes out = {1};
    // A valid segment comes before the bad one, so a single bad segment must refuse the whole call
    // and leave nothing half written in out.
    EXPECT_FALSE(ReplaceJpegSegments(encoded, {kApp0, c.segment}, &out)) << c.what;
    EXPECT_TRUE(out.empty()) << c.what;
  }
  Bytes out;
  // 65533 payload bytes plus the two of the length make 0xFFFF, the largest value the field can
  // hold, and this must still be accepted.
  Bytes largest = Segment(0xE1, Bytes(0xFFFF - 2, 7));
  EXPECT_TRUE(ReplaceJpegSegments(encoded, {largest}, &out));
}

}  // namespace
