// The JPEG encoder's file structure, read back by the host's own marker reader: the quality and
// subsampling it was asked for, the JFIF density, byte stuffing, rows asked once each and bytes
// handed on before the image ends. How well it decodes is held against ImageMagick in
// jpeg_encoder_oracle_check.sh.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/jpeg_encoder.h"
#include "host/jpeg_markers.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Both the picture NoiseRow makes up and the log of how the encoder asked for it. Encode
// overwrites width and components from the encoding, so a test sets only the seed, if anything.
struct Source {
  uint32_t width = 0;
  int components = 3;
  uint32_t seed = 1;
  std::vector<uint32_t> rowsAsked;
  std::vector<size_t> sinkCallsAtRow;  // the sink calls made before each row was asked for
  // Written by Collect through Sink::source, so that NoiseRow can note how much output had left
  // when a row was requested.
  size_t sinkCalls = 0;
};

// Noise, so that every coefficient is busy and the entropy coder emits 0xFF bytes often.
void NoiseRow(void* context, uint32_t row, uint8_t* pixels) {
  auto* s = static_cast<Source*>(context);
  s->rowsAsked.push_back(row);
  s->sinkCallsAtRow.push_back(s->sinkCalls);
  // The state starts from the seed and the row number alone, so a row's pixels are the same
  // whenever, and however often, it is asked for.
  uint32_t state = s->seed * 7919u + row * 104729u;
  for (uint32_t i = 0; i < s->width * uint32_t(s->components); ++i) {
    state = state * 1103515245u + 12345u;
    // Takes bits 23 to 30: the low bits of a generator that wraps at a power of two repeat after
    // short periods and would make patterns instead of noise.
    pixels[i] = uint8_t(state >> 23);
  }
}

struct Sink {
  Bytes bytes;
  Source* source = nullptr;
  // The number of calls accepted before Collect starts returning false; the default never refuses.
  size_t refuseAfterCalls = SIZE_MAX;
  size_t calls = 0;
};

bool Collect(void* context, const uint8_t* bytes, size_t count) {
  auto* s = static_cast<Sink*>(context);
  // Published before the refusal test, so a refused call is counted in the source as well as in
  // the sink.
  if (s->source) s->source->sinkCalls = s->calls + 1;
  // With 1 allowed, the first call compares 1 > 1 and is taken, the second 2 > 1 and is refused,
  // its bytes left out of the sink.
  if (++s->calls > s->refuseAfterCalls) return false;
  s->bytes.insert(s->bytes.end(), bytes, bytes + count);
  return true;
}

// Joins the two ends for one encoding. NoiseRow writes width times components bytes, so both must
// match the encoding before WriteJpeg runs. The logs and counts are not reset here, so each call
// needs a fresh Source and Sink.
bool Encode(const JpegEncoding& e, Source* source, Sink* sink) {
  source->width = e.width;
  source->components = e.components;
  sink->source = source;
  return WriteJpeg(e, NoiseRow, source, Collect, sink);
}

JpegEncoding Encoding(uint32_t width, uint32_t height, int components, int quality, ChromaSubsampling s) {
  JpegEncoding e;
  e.width = width;
  e.height = height;
  e.components = components;
  e.quality = quality;
  e.subsampling = s;
  return e;
}

const ChromaSubsampling kSamplings[] = {ChromaSubsampling::None444, ChromaSubsampling::Half422,
                                        ChromaSubsampling::Quarter420, ChromaSubsampling::Half440};

TEST(JpegEncoder, EveryQualityAndSubsamplingReadsBackAsAsked) {
  for (int quality = 1; quality <= 100; ++quality) {
    for (ChromaSubsampling s : kSamplings) {
      std::string label = "quality " + std::to_string(quality) + ", subsampling " + std::to_string(int(s));
      Source source;
      Sink sink;
      // 9 by 17 is no multiple of 8 in either direction, so blocks at the right and bottom edges
      // are only partly filled.
      ASSERT_TRUE(Encode(Encoding(9, 17, 3, quality, s), &source, &sink)) << label;
      JpegInfo info;
      ASSERT_TRUE(ReadJpegInfo(sink.bytes.data(), sink.bytes.size(), &info)) << label;
      EXPECT_EQ(info.quality, quality) << label;
      EXPECT_EQ(info.components, 3) << label;
      EXPECT_EQ(info.subsampling, s) << label;
    }
    Source source;
    Sink sink;
    // Grey has no chroma to reduce: the 4:2:0 asked for here must read back as 4:4:4.
    ASSERT_TRUE(Encode(Encoding(5, 3, 1, quality, ChromaSubsampling::Quarter420), &source, &sink));
    JpegInfo info;
    ASSERT_TRUE(ReadJpegInfo(sink.bytes.data(), sink.bytes.size(), &info));
    EXPECT_EQ(info.quality, quality) << "grey";
    EXPECT_EQ(info.components, 1) << "grey";
    EXPECT_EQ(info.subsampling, ChromaSubsampling::None444) << "grey";
  }
}

TEST(JpegEncoder, JfifSegmentCarriesTheDensity) {
  // Columns: dpi across, dpi down, then the segment's unit and densities.
  struct Case {
    uint16_t dpiX, dpiY;
    uint8_t unit;
    uint16_t x, y;
  } cases[] = {{300, 300, 1, 300, 300}, {72, 144, 1, 72, 144}, {0, 0, 0, 1, 1}, {300, 0, 0, 1, 1}};
  // The last case has one density missing: 300 by 0 must fall back to unit 0 and 1 by 1, as 0 by 0
  // does, rather than keep the half that is known.
  for (const Case& c : cases) {
    JpegEncoding e = Encoding(3, 3, 3, 75, ChromaSubsampling::Quarter420);
    e.dpiX = c.dpiX;
    e.dpiY = c.dpiY;
    Source source;
    Sink sink;
    ASSERT_TRUE(Encode(e, &source, &sink));
    JpegInfo info;
    ASSERT_TRUE(ReadJpegInfo(sink.bytes.data(), sink.bytes.size(), &info));
    ASSERT_EQ(info.segments.size(), 1u);
    // The length 16 counts its own two bytes but not the marker, giving 18 bytes in all. Densities
    // are high byte first, so 300 is 1, 44; the closing zeros say there is no thumbnail.
    Bytes want = {0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, c.unit, uint8_t(c.x >> 8), uint8_t(c.x),
                  uint8_t(c.y >> 8), uint8_t(c.y), 0, 0};
    EXPECT_EQ(info.segments[0], want) << "dpi " << c.dpiX << " x " << c.dpiY;
  }
}

// The bytes from the first scan's data to the end: each 0xFF stuffed with a zero, then EOI.
TEST(JpegEncoder, EntropyDataIsStuffedAndEndsTheFile) {
  for (int quality : {50, 100}) {
    Source source;
    Sink sink;
    ASSERT_TRUE(Encode(Encoding(160, 120, 3, quality, ChromaSubsampling::None444), &source, &sink));
    const Bytes& b = sink.bytes;
    // Starts after the two-byte start of image and hops from segment to segment, two marker bytes
    // plus the stored length, until the start of scan.
    size_t pos = 2;
    while (pos + 4 <= b.size() && b[pos + 1] != 0xDA) pos += 2 + (size_t(b[pos + 2]) << 8 | b[pos + 3]);
    // Fails if the walk ran off the end without meeting a scan, before its header is read below.
    ASSERT_LT(pos + 4, b.size());
    size_t start = pos + 2 + (size_t(b[pos + 2]) << 8 | b[pos + 3]);
    ASSERT_GE(b.size(), start + 2);
    ASSERT_EQ(b[b.size() - 2], 0xFF);
    EXPECT_EQ(b[b.size() - 1], 0xD9);
    size_t ffs = 0;
    // Stops short of the closing marker's two bytes. Any other marker in the data, a restart or a
    // second scan, would fail here too.
    for (size_t i = start; i + 2 < b.size(); ++i) {
      if (b[i] != 0xFF) continue;
      ++ffs;
      ASSERT_EQ(b[i + 1], 0x00) << "quality " << quality << ": 0xFF at " << i << " not stuffed";
    }
    EXPECT_GT(ffs, 10u) << "quality " << quality << ": too few 0xFF bytes to show the stuffing";
  }
}

TEST(JpegEncoder, RowsAreAskedOnceInOrderAndBytesLeaveBeforeTheLastRow) {
  for (ChromaSubsampling s : kSamplings) {
    Source source;
    Sink sink;
    const uint32_t height = 1001;  // not a whole number of MCU rows
    ASSERT_TRUE(Encode(Encoding(300, height, 3, 92, s), &source, &sink));
    ASSERT_EQ(source.rowsAsked.size(), height) << int(s);
    for (uint32_t r = 0; r < height; ++r) ASSERT_EQ(source.rowsAsked[r], r) << int(s);
    // Held back whole, the file would reach the sink only after the last row.
    EXPECT_GT(source.sinkCallsAtRow[height / 2], 0u) << int(s);
  }
}

TEST(JpegEncoder, SinkRefusalStopsTheWriting) {
  // The picture must be large and noisy enough for more than three sink calls, or the last case
  // would never meet a refusal.
  for (size_t allowed : {size_t{0}, size_t{1}, size_t{3}}) {
    Source source;
    Sink sink;
    sink.refuseAfterCalls = allowed;
    EXPECT_FALSE(Encode(Encoding(400, 400, 3, 100, ChromaSubsampling::None444), &source, &sink)) << allowed;
    // The refusing call counts itself, hence one more than allowed.
    EXPECT_EQ(sink.calls, allowed + 1) << "sink called again after refusing (" << allowed << ")";
  }
}

TEST(JpegEncoder, EncodingsOutOfRangeAreRefusedBeforeAnyRow) {
  const JpegEncoding ok = Encoding(8, 8, 3, 75, ChromaSubsampling::Quarter420);
  std::vector<std::pair<std::string, JpegEncoding>> cases;
  // Each case alters one field of its own copy of the valid encoding, so a refusal points to that
  // field.
  auto add = [&](const std::string& name, auto change) {
    JpegEncoding e = ok;
    change(e);
    cases.push_back({name, e});
  };
  add("width 0", [](JpegEncoding& e) { e.width = 0; });
  add("width 65536", [](JpegEncoding& e) { e.width = 65536; });
  add("height 0", [](JpegEncoding& e) { e.height = 0; });
  add("height 65536", [](JpegEncoding& e) { e.height = 65536; });
  add("quality 0", [](JpegEncoding& e) { e.quality = 0; });
  add("quality 101", [](JpegEncoding& e) { e.quality = 101; });
  add("2 components", [](JpegEncoding& e) { e.components = 2; });
  add("4 components", [](JpegEncoding& e) { e.components = 4; });
  add("4:1:1", [](JpegEncoding& e) { e.subsampling = ChromaSubsampling::Quarter411; });
  add("other subsampling", [](JpegEncoding& e) { e.subsampling = ChromaSubsampling::Other; });
  for (const auto& [name, e] : cases) {
    Source source;
    Sink sink;
    EXPECT_FALSE(Encode(e, &source, &sink)) << name;
    // Refusing must come before any side effect: no row requested, not even the file's first bytes
    // written.
    EXPECT_TRUE(source.rowsAsked.empty() && sink.calls == 0) << name;
  }
  Source source;
  Sink sink;
  // The same subsampling value is refused above with three components. 65535 is the most the frame
  // header's 16-bit width can hold.
  EXPECT_TRUE(Encode(Encoding(65535, 1, 1, 75, ChromaSubsampling::Other), &source, &sink))
      << "grey takes no subsampling, the largest width fits";
}

}  // namespace
