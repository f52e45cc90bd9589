// The plug-in's runs recorded through the host's writer and painted from the record come out as
// the same runs painted one by one: every layout, turned or not, runs that leave the picture, and
// runs that later ones cover.
#include "host/framing/span_record.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Span {
  int32_t row, first, last;
  uint8_t bgr[3];
};

HostImage Filled(int32_t w, int32_t h, SampleLayout layout) {
  HostImage image;
  AllocatePixels(&image, w, h, layout);
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i * 7 % 200);
  if (IsGrey(layout)) {
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = 90;
  }
  return image;
}

std::vector<uint8_t> Pixels(const Span& run) {
  std::vector<uint8_t> pixels;
  for (int32_t x = run.first; x <= run.last; ++x) pixels.insert(pixels.end(), run.bgr, run.bgr + 3);
  if (pixels.empty()) pixels.assign(3, 0);
  return pixels;
}

TEST(SpanRecord, PaintingTheRecordIsPaintingTheRunsOneByOne) {
  const uint8_t grey[3] = {50, 50, 50};
  const std::vector<Span> runs = {
      {0, 0, 9, {10, 20, 30}},      // a whole row
      {1, -5, 2, {1, 2, 3}},        // from before the first column
      {2, 7, 40, {200, 100, 0}},    // past the last
      {3, 4, 4, {9, 9, 9}},         // one pixel, grey
      {-1, 0, 3, {5, 5, 250}},      // above the picture
      {5, 0, 3, {70, 80, 90}},      // below it (5 rows viewed untransposed, 10 turned)
      {4, 6, 5, {5, 6, 7}},         // reversed: nothing
      {4, 2, 6, {0, 0, 255}},       // a colour that the next run covers whole
      {4, 2, 6, {grey[0], grey[1], grey[2]}},
  };
  const std::vector<Span> coveredOnly = {runs[7], runs[8]};
  const struct Case {
    const char* name;
    SampleLayout layout;
    bool transposed;
    const std::vector<Span>* runs;
  } cases[] = {
      {"8-bit colour", SampleLayout::Bgr8, false, &runs},
      {"8-bit colour turned", SampleLayout::Bgr8, true, &runs},
      {"16-bit colour with alpha", SampleLayout::Rgba16, false, &runs},
      {"16-bit colour with alpha turned", SampleLayout::Rgba16, true, &runs},
      {"8-bit grey", SampleLayout::Grey8, false, &runs},
      {"16-bit grey turned", SampleLayout::Grey16, true, &runs},
      {"grey, its only colour covered by a grey run", SampleLayout::Grey8, false, &coveredOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostImage painted = Filled(10, 5, c.layout), recorded = painted;
    SpanTarget target;
    target.image = &painted;
    target.transposed = c.transposed;
    PaintedPicture picture;
    BeginPainting(&picture, recorded.width, recorded.height);
    SpanRecord record;
    record.picture = &picture;
    record.transposed = c.transposed;
    {
      RecordingInto recording(&record);
      for (const Span& run : *c.runs) {
        const std::vector<uint8_t> pixels = Pixels(run);
        const int32_t took = PaintSpan(&target, run.row, run.first, run.last, pixels.data());
        EXPECT_EQ(RecordSpan(run.row, run.first, run.last, pixels.data(), -1), took)
            << "row " << run.row << " from " << run.first;
      }
    }
    ASSERT_TRUE(PaintRecordedFrame(picture, &recorded));
    EXPECT_EQ(recorded.layout, painted.layout);
    EXPECT_EQ(recorded.pixels, painted.pixels);
    EXPECT_EQ(picture.painted, target.paintedInside);
  }
}

// Outside a recording the writer takes nothing; a recording inside another gives the outer one
// back when it ends.
TEST(SpanRecord, TheWriterRecordsIntoTheRecordingItIsIn) {
  const uint8_t red[6] = {0, 0, 255, 0, 0, 255};  // two pixels
  EXPECT_EQ(RecordSpan(0, 0, 0, red, -1), 0);
  PaintedPicture outer, inner;
  BeginPainting(&outer, 4, 4);
  BeginPainting(&inner, 4, 4);
  SpanRecord outerRecord, innerRecord;
  outerRecord.picture = &outer;
  innerRecord.picture = &inner;
  {
    RecordingInto recordingOuter(&outerRecord);
    EXPECT_EQ(RecordSpan(0, 0, 1, red, -1), 1);
    {
      RecordingInto recordingInner(&innerRecord);
      EXPECT_EQ(RecordSpan(1, 0, 0, red, -1), 1);
    }
    EXPECT_EQ(RecordSpan(2, 0, 0, red, -1), 1);
  }
  EXPECT_EQ(RecordSpan(3, 0, 0, red, -1), 0);
  EXPECT_EQ(outer.painted, 3);
  EXPECT_EQ(inner.painted, 1);
  EXPECT_EQ(outer.rows[1].size(), 0u);
  EXPECT_EQ(outer.rows[3].size(), 0u);
}

}  // namespace
