// JPEG through libjpeg-turbo on small files the test makes with the library itself: decoding into
// each layout, CMYK as ImageMagick converts it, damaged and hostile files, a header with stray
// bytes, and the encoder's tables, sampling, progression, density and segments.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "host/formats/jpeg/jpeg_decoder.h"
#include "host/formats/jpeg/jpeg_encoder.h"
#include "host/formats/jpeg/jpeg_end.h"
#include "host/formats/jpeg/jpeg_info.h"
#include "host/formats/jpeg/jpeg_coefficient_framing.h"
#include "host/formats/jpeg/jpeg_reencode.h"
#include "host/tests/jpeg_test_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A smooth pattern of `channels` samples a pixel, different in each channel.
uint8_t PatternSample(uint32_t x, uint32_t y, int channel) {
  // Channels 0 to 2 stay between 40 and 249, clear of the ends of a byte. Sample (10, 5) of
  // channel 1 is 40 + 60 + (30 + 10 + 7) % 90 = 147. The tests compute their expected samples with
  // this same function, so a change here changes the files and the expectations together.
  return static_cast<uint8_t>(40 + channel * 60 + (x * 3 + y * 2 + channel * 7) % 90);
}

// Fixes the sample source of the longer LibraryJpeg to PatternSample. adjust can change the
// library's settings for one file; by default it is empty.
Bytes LibraryJpeg(uint32_t w, uint32_t h, J_COLOR_SPACE in, int channels,
                  const std::function<void(jpeg_compress_struct*)>& adjust = {}) {
  return LibraryJpeg(w, h, in, channels, adjust, PatternSample);
}

// Where the markers up to the first scan end: the offset of the SOS marker.
size_t OffsetOfMarker(const Bytes& file, uint8_t marker) {
  // Works for any marker code, not just the scan's. It compares byte pairs and does not step from
  // segment to segment, so a matching pair inside a segment's data would be found as well.
  // Starting at 2 passes over the start-of-image marker and leaves 0 free to mean that nothing was
  // found.
  for (size_t i = 2; i + 1 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == marker) return i;
  }
  return 0;
}

// A limit of 0 does not refuse everything: most tests pass it and expect a decoded image. The
// detail goes to a local string when the caller does not want it, so DecodeJpeg is given a real
// string either way.
DecodeStatus Decode(const Bytes& file, HostImage* image, uint64_t limit = 0, std::string* detail = nullptr) {
  ImageLimits limits;
  limits.maxPixelBytes = limit;
  std::string ignored;
  return DecodeJpeg(file.data(), file.size(), limits, image, detail != nullptr ? detail : &ignored);
}

// Gives the largest error of any one sample, not an average, so a single wrong pixel shows.
// expected is asked in the layout's channel order, which for Bgr8 means that ch 0 is blue; the
// callers turn that into the pattern's red-first order with 2 - ch.
int MostDifference(const HostImage& image, const std::function<int(uint32_t, uint32_t, int)>& expected) {
  int most = 0;
  const int channels = ChannelsOf(image.layout);
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      for (int ch = 0; ch < channels; ++ch) {
        most = std::max(most, std::abs(image.Row(y)[x * channels + ch] - expected(x, y, ch)));
      }
    }
  }
  return most;
}

TEST(DecodeJpeg, GreyAndColourIntoTheirLayouts) {
  // For the CMYK files, take red at (0, 0): the stored samples are 40 and, for k, 241, so (40 *
  // 241 + 127) / 255 = 38. Adding 127 before the division rounds to the nearest value. At 19 x 11
  // neither side is a multiple of 8, so blocks at the right and bottom edges are partly filled.
  struct Case {
    const char* what;
    Bytes file;
    SampleLayout layout;
    // The sample expected at (x, y) in the layout's channel order.
    std::function<int(uint32_t, uint32_t, int)> expected;
  } cases[] = {
      {"grey", LibraryJpeg(19, 11, JCS_GRAYSCALE, 1), SampleLayout::Grey8, PatternSample},
      // Written R, G, B: read back blue first.
      {"colour, 4:4:4", LibraryJpeg(19, 11, JCS_RGB, 3, [](jpeg_compress_struct* c) { c->comp_info[0].h_samp_factor = 1, c->comp_info[0].v_samp_factor = 1; }),
       SampleLayout::Bgr8, [](uint32_t x, uint32_t y, int ch) { return PatternSample(x, y, 2 - ch); }},
      {"colour, progressive", LibraryJpeg(19, 11, JCS_RGB, 3, [](jpeg_compress_struct* c) { c->comp_info[0].h_samp_factor = 1, c->comp_info[0].v_samp_factor = 1; jpeg_simple_progression(c); }),
       SampleLayout::Bgr8, [](uint32_t x, uint32_t y, int ch) { return PatternSample(x, y, 2 - ch); }},
      {"colour, arithmetic", LibraryJpeg(19, 11, JCS_RGB, 3, [](jpeg_compress_struct* c) { c->comp_info[0].h_samp_factor = 1, c->comp_info[0].v_samp_factor = 1; c->arith_code = TRUE; }),
       SampleLayout::Bgr8, [](uint32_t x, uint32_t y, int ch) { return PatternSample(x, y, 2 - ch); }},
      // Adobe's inverted CMYK, as ImageMagick takes it: red is c x k / 255 of the stored samples.
      {"CMYK", LibraryJpeg(19, 11, JCS_CMYK, 4), SampleLayout::Bgr8,
       [](uint32_t x, uint32_t y, int ch) { return (PatternSample(x, y, 2 - ch) * PatternSample(x, y, 3) + 127) / 255; }},
      {"YCCK", LibraryJpeg(19, 11, JCS_CMYK, 4, [](jpeg_compress_struct* c) { jpeg_set_colorspace(c, JCS_YCCK); }),
       SampleLayout::Bgr8,
       [](uint32_t x, uint32_t y, int ch) { return (PatternSample(x, y, 2 - ch) * PatternSample(x, y, 3) + 127) / 255; }},
  };
  for (const Case& c : cases) {
    HostImage image;
    ASSERT_EQ(Decode(c.file, &image), DecodeStatus::Decoded) << c.what;
    EXPECT_EQ(image.width, 19) << c.what;
    EXPECT_EQ(image.height, 11) << c.what;
    EXPECT_EQ(image.layout, c.layout) << c.what;
    // MostDifference reads rows straight from the pixels, so their size has to be right before it
    // runs.
    ASSERT_EQ(image.pixels.size(), image.Stride() * 11) << c.what;
    // Quality 100 at full sampling: within the transform's rounding of the source.
    EXPECT_LE(MostDifference(image, c.expected), 4) << c.what;
  }
}

TEST(DecodeJpeg, CorruptButDecodableIsReadDamagedIsRefused) {
  const Bytes good = LibraryJpeg(64, 48, JCS_RGB, 3);
  const size_t scan = OffsetOfMarker(good, 0xDA);
  // OffsetOfMarker gives 0 when it finds nothing, and the offsets below would then land in the
  // file's first bytes instead of its scan.
  ASSERT_GT(scan, 0u);
  Bytes cut(good.begin(), good.begin() + static_cast<long>(good.size() * 2 / 3));
  Bytes garbled = good;
  // The scan's header takes 14 bytes, so 40 bytes on is well inside the compressed data. 0x5A is
  // not 0xFF, so the run holds no marker of its own.
  for (size_t i = scan + 40; i < scan + 60; ++i) garbled[i] = 0x5A;
  Bytes stray = good;
  stray.insert(stray.begin() + static_cast<long>(OffsetOfMarker(good, 0xDB)), {0x12, 0x34, 0x56, 0x78});
  // 14 is the scan's marker, 2 bytes, and its segment of 12: length 2, component count 1, two
  // bytes for each of three components, and 3 more.
  Bytes noScanData(good.begin(), good.begin() + static_cast<long>(scan + 14));
  Bytes noFrame = good;
  // Only the marker code changes. The length behind it still holds, so a reader can step over the
  // segment and reach the scan without having seen a frame.
  noFrame[OffsetOfMarker(good, 0xC0) + 1] = 0xE5;  // the frame header as an APP5 segment
  Bytes badSampling = good;
  // From the frame marker: marker 2 bytes, length 2, precision 1, height 2, width 2, component
  // count 1, first component's id 1. That puts its sampling byte at offset 11, with one factor in
  // each half.
  badSampling[OffsetOfMarker(good, 0xC0) + 11] = 0x55;  // luma sampled 5 x 5
  struct Case {
    const char* what;
    Bytes file;
    DecodeStatus expected;
  } cases[] = {
      {"whole", good, DecodeStatus::Decoded},
      {"cut short: the rest grey, as ImageMagick reads it", cut, DecodeStatus::Decoded},
      {"scan data garbled", garbled, DecodeStatus::Decoded},
      {"stray bytes before a table", stray, DecodeStatus::Decoded},
      {"the scan's header and nothing after", noScanData, DecodeStatus::Decoded},
      {"no frame header", noFrame, DecodeStatus::Damaged},
      {"sampling factors beyond 4", badSampling, DecodeStatus::Damaged},
      {"the first half of the header", Bytes(good.begin(), good.begin() + 100), DecodeStatus::Damaged},
      {"no start of image", Bytes(good.begin() + 2, good.end()), DecodeStatus::Damaged},
      {"empty", {}, DecodeStatus::Damaged},
  };
  for (const Case& c : cases) {
    HostImage image;
    EXPECT_EQ(Decode(c.file, &image), c.expected) << c.what;
    if (c.expected == DecodeStatus::Decoded) {
      // A file cut short must still give a picture of full size, 64 * 48 * 3 = 9216 bytes.
      EXPECT_EQ(image.pixels.size(), size_t{64} * 48 * 3) << c.what;
    } else {
      // A refusal must leave no half-filled picture behind for a caller to use.
      EXPECT_TRUE(image.pixels.empty()) << c.what;
    }
  }
}

size_t OffsetOfFrame(const Bytes& file) {
  // The frame marker depends on the coding: 0xC0 and 0xC1 are sequential, 0xC2 progressive, and
  // 0xC9 and 0xCA the same two with arithmetic coding. The search has to try them all because the
  // tests patch files of each of these kinds except 0xC1 and 0xCA, which the library may also
  // write.
  for (uint8_t sof : {0xC0, 0xC1, 0xC2, 0xC9, 0xCA}) {
    if (size_t at = OffsetOfMarker(file, sof)) return at;
  }
  return 0;
}

// A frame header's fields patched in place: precision, height, width, and its marker if given.
Bytes WithFrame(Bytes file, int precision, uint16_t width, uint16_t height, uint8_t sof = 0) {
  // file is taken by value, so the caller's bytes stay as they were. The header stores height
  // before width, the reverse of the parameters, each with its high byte first: 60000 is 0xEA60
  // and goes in as 0xEA, 0x60. The scan data is left alone, so the header no longer matches what
  // follows it.
  size_t at = OffsetOfFrame(file);
  EXPECT_GT(at, 0u);
  if (sof != 0) file[at + 1] = sof;
  file[at + 4] = static_cast<uint8_t>(precision);
  file[at + 5] = static_cast<uint8_t>(height >> 8), file[at + 6] = static_cast<uint8_t>(height);
  file[at + 7] = static_cast<uint8_t>(width >> 8), file[at + 8] = static_cast<uint8_t>(width);
  return file;
}

TEST(DecodeJpeg, WhatTheLibraryDoesNotDecodeIsNamed) {
  const Bytes good = LibraryJpeg(16, 16, JCS_RGB, 3);
  struct Case {
    const char* what;
    Bytes file;
    std::string detail;
  } cases[] = {
      {"12-bit", WithFrame(good, 12, 16, 16), "12-bit JPEG"},
      {"lossless", WithFrame(good, 8, 16, 16, 0xC3), "lossless JPEG"},
      {"hierarchical", WithFrame(good, 8, 16, 16, 0xC5), "hierarchical JPEG"},
  };
  for (const Case& c : cases) {
    HostImage image;
    std::string detail;
    EXPECT_EQ(Decode(c.file, &image, 0, &detail), DecodeStatus::Unsupported) << c.what;
    EXPECT_EQ(detail, c.detail) << c.what;
    JpegInfo info;
    // Reading the information alone must give the same status and the same words as decoding, so
    // that both entry points explain a file alike.
    EXPECT_EQ(ReadJpegInfo(c.file.data(), c.file.size(), &info, &detail), DecodeStatus::Unsupported) << c.what;
    EXPECT_EQ(detail, c.detail) << c.what;
  }
  // Two components are neither grey nor colour.
  Bytes two = LibraryJpeg(16, 16, JCS_UNKNOWN, 2, [](jpeg_compress_struct* c) { jpeg_set_colorspace(c, JCS_UNKNOWN); });
  // The components of this file are declared as JCS_UNKNOWN on both sides, so the library writes
  // the two of them without converting colours.
  HostImage image;
  EXPECT_EQ(Decode(two, &image), DecodeStatus::Unsupported);
}

TEST(DecodeJpeg, ClaimsBeyondTheFileOrTheLimitAreRefusedBeforeDecoding) {
  const Bytes small = LibraryJpeg(64, 64, JCS_RGB, 3);
  const Bytes grey = LibraryJpeg(64, 64, JCS_GRAYSCALE, 1);
  const Bytes arithmetic = LibraryJpeg(64, 64, JCS_GRAYSCALE, 1, [](jpeg_compress_struct* c) { c->arith_code = TRUE; });
  const Bytes progressive = LibraryJpeg(64, 64, JCS_RGB, 3, [](jpeg_compress_struct* c) { jpeg_simple_progression(c); });
  // A claim of 60000 x 60000 in colour is 10.8 billion bytes of pixels. With limit 0 it has to be
  // refused by comparison with the file's own size. The limit cases sit on the edge: 64 * 64 * 3 =
  // 12288 bytes decodes at a limit of 12288 and is refused at 12287.
  struct Case {
    const char* what;
    Bytes file;
    uint64_t limit;
    DecodeStatus expected;
  } cases[] = {
      {"60000 x 60000 colour in a small file", WithFrame(small, 8, 60000, 60000), 0, DecodeStatus::BeyondFile},
      {"60000 x 60000 progressive", WithFrame(progressive, 8, 60000, 60000), 0, DecodeStatus::BeyondFile},
      {"60000 x 60000 grey", WithFrame(grey, 8, 60000, 60000), 0, DecodeStatus::BeyondFile},
      {"60000 x 60000 arithmetic", WithFrame(arithmetic, 8, 60000, 60000), 0, DecodeStatus::BeyondFile},
      {"arithmetic, within the file, over the limit", arithmetic, 64 * 64 - 1, DecodeStatus::BeyondLimit},
      {"within the file, over the limit", small, 64 * 64 * 3 - 1, DecodeStatus::BeyondLimit},
      {"within the file and the limit", small, 64 * 64 * 3, DecodeStatus::Decoded},
  };
  for (const Case& c : cases) {
    HostImage image;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Decode(c.file, &image, c.limit), c.expected) << c.what;
    // The status alone would not show when the refusal came; the time does, as working through a
    // picture of that size would take far longer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200)) << c.what;
  }
}

TEST(DecodeJpeg, AProgressiveFilesCoefficientsAreHeldToTheLimit) {
  // The pixels fit the limit, the library's whole-picture coefficient buffer (2 bytes a sample,
  // three components) does not.
  const Bytes progressive = LibraryJpeg(256, 256, JCS_RGB, 3, [](jpeg_compress_struct* c) {
    // Factors of 1 keep the colour channels at full size, so the sums are plain: 256 * 256 * 3 =
    // 196608 bytes of pixels, and twice that, 393216, for the coefficients.
    c->comp_info[0].h_samp_factor = 1, c->comp_info[0].v_samp_factor = 1;
    jpeg_simple_progression(c);
  });
  HostImage image;
  // The limit is exactly the size of the pixels, so this refusal can come only from the
  // coefficients.
  EXPECT_EQ(Decode(progressive, &image, 256 * 256 * 3), DecodeStatus::BeyondLimit);
  // 524288 bytes hold the coefficients' 393216, though not those and the pixels added together,
  // 589824: the two are each held to the limit, not summed.
  EXPECT_EQ(Decode(progressive, &image, 256 * 256 * 8), DecodeStatus::Decoded);
}

// A file's scans with one of them, its last, given `times` more times before the end.
Bytes WithLastScanRepeated(const Bytes& file, int times) {
  // The last match is the last scan. Inside compressed data a 0xFF is followed by 0x00 or a
  // restart marker, so 0xFF 0xDA cannot turn up there by chance. The file has to end with its
  // end-of-image marker, as the two bytes dropped from the end are taken to be that.
  size_t last = 0;
  for (size_t i = 0; i + 1 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xDA) last = i;
  }
  const Bytes scan(file.begin() + long(last), file.end() - 2);  // up to the end-of-image marker
  Bytes out(file.begin(), file.end() - 2);
  for (int t = 0; t < times; ++t) out.insert(out.end(), scan.begin(), scan.end());
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// The decoder's work is the blocks each scan covers: a file whose scans go over its picture more
// times than the limit is refused as beyond that limit, before any pixel is decoded, by every
// path that decodes it (whole, in its coefficients, beside its encoding), and the limit's own
// value is within it.
TEST(DecodeJpeg, ScansOverThePictureAreHeldToTheLimitOnEveryPath) {
  const Bytes many = ManyScanJpeg(64, 48, 63, 10);  // 694 scans, the most a grey file has
  const Bytes usual = LibraryJpeg(64, 48, JCS_RGB, 3, [](jpeg_compress_struct* c) { jpeg_simple_progression(c); });
  const Bytes repeated = WithLastScanRepeated(usual, 400);
  JpegWalk walk;
  WalkJpeg(many.data(), many.size(), 0, &walk);
  EXPECT_EQ(walk.scans, 694u);
  // A grey file has one component, so each scan counts as one pass over the picture and the two
  // numbers agree.
  EXPECT_EQ(JpegScanPasses(walk), 694u);
  WalkJpeg(usual.data(), usual.size(), 0, &walk);
  // libjpeg's script for a YCbCr picture has 10 scans, so this bound holds even if each of them is
  // counted as a whole pass.
  EXPECT_LE(JpegScanPasses(walk), 10u) << "libjpeg's own progression";
  struct Case {
    const char* what;
    const Bytes* file;
    uint32_t passes;  // allowed; 0 the default
    DecodeStatus expected;
  } cases[] = {
      {"694 scans under the default", &many, 0, DecodeStatus::BeyondScanLimit},
      {"694 scans, one pass short", &many, 693, DecodeStatus::BeyondScanLimit},
      {"694 scans at their own count", &many, 694, DecodeStatus::Decoded},
      {"the usual progression under the default", &usual, 0, DecodeStatus::Decoded},
      {"a scan repeated 400 times", &repeated, 0, DecodeStatus::BeyondScanLimit},
  };
  for (const Case& c : cases) {
    ImageLimits limits;
    limits.maxScanPasses = c.passes;
    HostImage image;
    std::string detail;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DecodeJpeg(c.file->data(), c.file->size(), limits, &image, &detail), c.expected) << c.what;
    JpegInfo info;
    // ReadJpegInfo takes no limits and must succeed even for the files the decoders refuse; the
    // size, segments and component count used below come from it.
    ASSERT_EQ(ReadJpegInfo(c.file->data(), c.file->size(), &info), DecodeStatus::Decoded) << c.what;
    PaintedPicture paint;
    BeginPainting(&paint, int32_t(info.width), int32_t(info.height));
    // Five pixels of three equal samples, painted so that the two paths that write a file have a
    // change to work with.
    const Bytes grey(5 * 3, 90);  // grey, for the grey file's encoding too
    RecordRun(&paint, 1, 1, 5, grey.data());
    Bytes out;
    CoefficientFraming framing;
    const DecodeStatus coefficients = FrameJpegCoefficients(c.file->data(), c.file->size(), limits, paint, info.segments, 2, &out, &framing);
    EXPECT_EQ(coefficients, c.expected) << c.what << ", in its coefficients";
    JpegEncoding e;
    e.width = info.width, e.height = info.height, e.components = info.components, e.blueFirst = true;
    long warnings = 0;
    EXPECT_EQ(ReencodeJpeg(c.file->data(), c.file->size(), limits, paint, e, 2, &out, &detail, &warnings), c.expected)
        << c.what << ", encoded whole";
    if (c.expected == DecodeStatus::BeyondScanLimit) {
      // The clock started before DecodeJpeg, so the 200 milliseconds cover all three refusals and
      // the reading of the information between them.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200)) << c.what << ": refused before decoding";
    }
  }
}

TEST(ReadJpegInfo, StrayBytesBeforeATableAreSkippedAsTheDecoderSkipsThem) {
  // Quality 99 and the segments a camera or editor writes, then four stray bytes before the
  // quantisation table.
  const Bytes icc = {0xFF, 0xE2, 0, 16, 'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
  const Bytes exif = {0xFF, 0xE1, 0, 10, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M'};
  const Bytes iptc = {0xFF, 0xED, 0, 16, 'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};
  // The largest a segment can be, and the last kind of application segment.
  Bytes large = {0xFF, 0xE2, 0xFF, 0xFF};
  // A segment's length counts its own two bytes, so 0xFFFF leaves 65533 of data. The values rise
  // by 7, so each 0xFF is followed by 0x06 and the search for the quantisation table's marker
  // further down cannot stop in here.
  for (size_t i = 0; i < 0xFFFF - 2; ++i) large.push_back(uint8_t(i * 7));
  const Bytes app15 = {0xFF, 0xEF, 0, 5, 'x', 'y', 'z'};
  Bytes file = LibraryJpeg(32, 32, JCS_RGB, 3, [&](jpeg_compress_struct* c) {
    jpeg_set_quality(c, 99, TRUE);
    // Without the library's own JFIF segment, the file holds just the segments inserted below, and
    // the list read back can be compared whole.
    c->write_JFIF_header = FALSE;
  });
  Bytes segments;
  for (const Bytes* s : std::initializer_list<const Bytes*>{&exif, &icc, &iptc, &large, &app15}) segments.insert(segments.end(), s->begin(), s->end());
  file.insert(file.begin() + 2, segments.begin(), segments.end());
  // The offset is looked up after the segments went in, since they move the table. The last two
  // stray bytes, 0xFF 0x00, look like the start of a marker but are none, so a reader must go on
  // past them.
  file.insert(file.begin() + static_cast<long>(OffsetOfMarker(file, 0xDB)), {0x00, 0x17, 0xFF, 0x00});
  JpegInfo info;
  ASSERT_EQ(ReadJpegInfo(file.data(), file.size(), &info), DecodeStatus::Decoded);
  EXPECT_EQ(info.quality, 99);
  // Segments come back in file order and complete, with marker and length bytes included.
  EXPECT_EQ(info.segments, (std::vector<Bytes>{exif, icc, iptc, large, app15}));
  EXPECT_EQ(info.subsampling, ChromaSubsampling::Quarter420);
}

// Rows for the encoder from a pattern, counting the calls.
struct PatternRows {
  uint32_t width;
  int components;
  std::vector<uint32_t> asked;
};
// The encoder's row callback: it notes which row was asked for, fills scratch with width *
// components samples and returns it. The context must be a PatternRows whose width and components
// match the encoding, or the row would be too short or overrun scratch.
const uint8_t* PatternRow(void* context, uint32_t row, uint8_t* scratch) {
  auto* p = static_cast<PatternRows*>(context);
  p->asked.push_back(row);
  for (uint32_t x = 0; x < p->width; ++x) {
    for (int ch = 0; ch < p->components; ++ch) scratch[x * p->components + ch] = PatternSample(x, row, ch);
  }
  return scratch;
}

Bytes Encode(const JpegEncoding& e, PatternRows* rows = nullptr) {
  // Stands in when the caller does not care which rows were asked for. WriteJpeg reports success
  // with the same status as decoding does, Decoded.
  PatternRows own{e.width, e.components, {}};
  Bytes out;
  EXPECT_EQ(WriteJpeg(e, PatternRow, rows != nullptr ? rows : &own, &out), DecodeStatus::Decoded);
  return out;
}

TEST(WriteJpeg, QualityAndSubsamplingAsAskedRowsOnceEach) {
  for (ChromaSubsampling s : {ChromaSubsampling::None444, ChromaSubsampling::Half422, ChromaSubsampling::Quarter420,
                              ChromaSubsampling::Half440, ChromaSubsampling::Quarter411}) {
    for (int quality : {1, 50, 76, 92, 100}) {
      JpegEncoding e;
      // 37 x 21 is no multiple of 8 or 16, so each sampling has to fill out blocks at the edges.
      e.width = 37, e.height = 21, e.quality = quality, e.subsampling = s;
      PatternRows rows{e.width, 3, {}};
      Bytes file = Encode(e, &rows);
      std::string what = "quality " + std::to_string(quality) + ", subsampling " + std::to_string(int(s));
      JpegInfo info;
      ASSERT_EQ(ReadJpegInfo(file.data(), file.size(), &info), DecodeStatus::Decoded) << what;
      EXPECT_EQ(info.quality, quality) << what;
      EXPECT_EQ(info.subsampling, s) << what;
      EXPECT_FALSE(info.progressive) << what;
      std::vector<uint32_t> once;
      for (uint32_t y = 0; y < e.height; ++y) once.push_back(y);
      // Equality with 0 to 20 in order rules out a row left out, asked for twice or asked for out
      // of turn.
      EXPECT_EQ(rows.asked, once) << what;
      HostImage image;
      ASSERT_EQ(Decode(file, &image), DecodeStatus::Decoded) << what;
      // Lower qualities and reduced colour change the samples on purpose, so closeness to the
      // pattern is checked for this one combination.
      if (quality == 100 && s == ChromaSubsampling::None444) {
        EXPECT_LE(MostDifference(image, [](uint32_t x, uint32_t y, int ch) { return PatternSample(x, y, 2 - ch); }), 4);
      }
    }
  }
}

// Noise at quality 100 comes to more than the tenth of its pixels' bytes that the buffer starts
// with: it grows, every byte kept (ASan watches the copies).
const uint8_t* NoiseRow(void* context, uint32_t row, uint8_t* scratch) {
  // The seed comes from the row number alone, so the test can make any row again later and compare
  // it. The arithmetic is unsigned and wraps by design; the shift takes higher bits because the
  // low bits of such a generator repeat quickly.
  uint32_t state = row * 2654435761u + 1;
  for (uint32_t i = 0; i < *static_cast<uint32_t*>(context) * 3; ++i) scratch[i] = uint8_t((state = state * 1103515245u + 12345u) >> 16);
  return scratch;
}

TEST(WriteJpeg, TheBufferGrowsAsTheFileOutgrowsIt) {
  JpegEncoding e;
  e.width = e.height = 300, e.quality = 100, e.subsampling = ChromaSubsampling::None444;
  uint32_t width = e.width;
  Bytes file;
  ASSERT_EQ(WriteJpeg(e, NoiseRow, &width, &file), DecodeStatus::Decoded);
  // A tenth of the 270000 bytes of pixels is 27000, and the file must pass four times that,
  // 108000, so the starting buffer is far too small for it.
  EXPECT_GT(file.size(), size_t{300} * 300 * 3 / 10 * 4);
  HostImage image;
  ASSERT_EQ(Decode(file, &image), DecodeStatus::Decoded);
  std::vector<uint8_t> row(300 * 3);
  int most = 0;
  for (uint32_t y = 0; y < 300; ++y) {
    NoiseRow(&width, y, row.data());
    for (uint32_t x = 0; x < 300; ++x) {
      // The rows went in red first and come back blue first, hence 2 - ch.
      for (int ch = 0; ch < 3; ++ch) most = std::max(most, std::abs(image.Row(int32_t(y))[x * 3 + ch] - row[x * 3 + 2 - ch]));
    }
  }
  EXPECT_LE(most, 8);
}

TEST(WriteJpeg, AJpegInputsTablesSamplingAndProgressionAreKept) {
  // Tables of no quality setting, 16-bit entries among them, each component its own table.
  JpegInfo from;
  from.components = 3;
  const int h[] = {2, 1, 1}, v[] = {1, 1, 1};
  for (int t = 0; t < 3; ++t) {
    from.tablePresent[t] = true;
    // Entries run from 1 to 60, none of them zero, except the last: for table 0 it is 1 + 441 % 60
    // + 400 = 422, too large for a byte, which forces 16-bit entries.
    for (int k = 0; k < 64; ++k) from.tables[t][k] = static_cast<uint16_t>(1 + (k * 7 + t * 13) % 60 + (k == 63 ? 400 : 0));
    from.table[t] = t, from.h[t] = h[t], from.v[t] = v[t];
  }
  for (bool progressive : {false, true}) {
    JpegEncoding e;
    e.width = 30, e.height = 20, e.tablesOf = &from, e.samplingOf = &from, e.progressive = progressive;
    e.quality = 5;  // not taken
    // The two rounds use different intervals, so a fixed value in the encoder would fail one of
    // them.
    e.restartInterval = progressive ? 1 : 3;
    Bytes file = Encode(e);
    JpegInfo info;
    ASSERT_EQ(ReadJpegInfo(file.data(), file.size(), &info), DecodeStatus::Decoded) << progressive;
    EXPECT_EQ(info.progressive, progressive);
    EXPECT_EQ(info.restartInterval, e.restartInterval) << progressive;
    EXPECT_EQ(info.subsampling, ChromaSubsampling::Half422) << progressive;
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(info.table[c], c) << progressive;
      EXPECT_TRUE(std::equal(info.tables[c], info.tables[c] + 64, from.tables[c])) << "table " << c;
    }
    HostImage image;
    EXPECT_EQ(Decode(file, &image), DecodeStatus::Decoded);
  }
  // Another quality: the IJG tables at it, the sampling factors still the input's.
  JpegEncoding e;
  // subsampling asks for 4:4:4 while samplingOf points to 2 x 1 factors; the result must be 4:2:2,
  // so samplingOf wins. With tablesOf not set, the quality counts again.
  e.width = 30, e.height = 20, e.samplingOf = &from, e.quality = 60, e.subsampling = ChromaSubsampling::None444;
  Bytes file = Encode(e);
  JpegInfo info;
  ASSERT_EQ(ReadJpegInfo(file.data(), file.size(), &info), DecodeStatus::Decoded);
  EXPECT_EQ(info.quality, 60);
  EXPECT_EQ(info.subsampling, ChromaSubsampling::Half422);
  EXPECT_EQ(info.restartInterval, 0u);
}

TEST(WriteJpeg, DensityAndSegmentsAsGiven) {
  const Bytes comment = {0xFF, 0xFE, 0, 4, 'h', 'i'};
  const Bytes exif = {0xFF, 0xE1, 0, 8, 'E', 'x', 'i', 'f', 0, 0};
  struct Case {
    const char* what;
    bool jfif;
    int unit;
    uint16_t x, y;
    std::vector<Bytes> segments;
  } cases[] = {
      {"dots an inch", true, 1, 300, 300, {}},
      {"an aspect ratio only", true, 0, 2, 3, {comment}},
      {"dots a centimetre", true, 2, 118, 59, {exif, comment}},
      {"a JPEG input's own segments", false, 0, 0, 0, {exif, comment}},
  };
  for (const Case& c : cases) {
    JpegEncoding e;
    e.width = 9, e.height = 9, e.jfif = c.jfif, e.densityUnit = c.unit, e.densityX = c.x, e.densityY = c.y;
    e.segments = c.segments;
    Bytes file = Encode(e);
    JpegInfo info;
    ASSERT_EQ(ReadJpegInfo(file.data(), file.size(), &info), DecodeStatus::Decoded) << c.what;
    std::vector<Bytes> expected = c.segments;
    if (c.jfif) {
      EXPECT_EQ(info.densityUnit, c.unit) << c.what;
      EXPECT_EQ(info.densityX, c.x) << c.what;
      EXPECT_EQ(info.densityY, c.y) << c.what;
      ASSERT_FALSE(info.segments.empty()) << c.what;
      // The encoder makes the JFIF segment itself, so the expected list borrows it from the file;
      // its marker is checked next, and the comparison after that is about the order and the
      // segments given.
      expected.insert(expected.begin(), info.segments[0]);  // the JFIF segment comes first
      EXPECT_EQ(info.segments[0][1], 0xE0) << c.what;
    } else {
      // -1 means that the file states no density, which differs from unit 0, an aspect ratio.
      EXPECT_EQ(info.densityUnit, -1) << c.what;
    }
    EXPECT_EQ(info.segments, expected) << c.what;
  }
  JpegEncoding broken;
  broken.width = broken.height = 9;
  // A length of 9 needs 11 bytes with the marker, and there are 5. PatternRow is given a null
  // context here, which it would dereference, so the refusal has to come before the first row is
  // asked for.
  broken.segments = {{0xFF, 0xFE, 0, 9, 'h'}};  // its length says more than it holds
  Bytes out;
  EXPECT_NE(WriteJpeg(broken, PatternRow, nullptr, &out), DecodeStatus::Decoded);
}

}  // namespace
