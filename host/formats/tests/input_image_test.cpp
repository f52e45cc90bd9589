// The input side: each of the four formats told by its bytes whatever the file's name, planned
// and decoded to its pixels; what is no image, or a damaged one, refused with the reader's status.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/formats/bmp/bmp_writer.h"
#include "host/formats/input_image.h"
#include "host/formats/jpeg/jpeg_encoder.h"
#include "host/formats/png/png_codec.h"
#include "host/formats/tiff/tiff_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kWidth = 3, kHeight = 2;

// Red, green, blue of pixel (x, y): every pixel and channel its own value.
uint8_t Sample(uint32_t x, uint32_t y, int channel) { return uint8_t(40 * x + 100 * y + 10 * channel); }

void FillRgb(uint32_t row, uint8_t* out, bool blueFirst) {
  for (uint32_t x = 0; x < kWidth; ++x) {
    for (int c = 0; c < 3; ++c) out[x * 3 + c] = Sample(x, row, blueFirst ? 2 - c : c);
  }
}

bool AppendBytes(void* context, const uint8_t* bytes, size_t count) {
  static_cast<Bytes*>(context)->insert(static_cast<Bytes*>(context)->end(), bytes, bytes + count);
  return true;
}

Bytes PngFile(uint32_t height = kHeight) {
  PngLayout layout;
  layout.width = kWidth;
  layout.height = height;
  Bytes out;
  EXPECT_TRUE(WritePng(layout, [](void*, uint32_t row, uint8_t* px) { FillRgb(row, px, false); }, nullptr, {},
                       PngEffort::Fast, &AppendBytes, &out));
  return out;
}

Bytes BmpFile() {
  BmpLayout layout;
  layout.width = kWidth;
  layout.height = kHeight;
  Bytes out;
  EXPECT_TRUE(WriteBmp(layout, [](void*, uint32_t row, uint8_t* px) { FillRgb(row, px, true); }, nullptr,
                       &AppendBytes, &out));
  return out;
}

Bytes TiffFile(int pages, uint32_t height = kHeight, uint32_t rowsPerStrip = 0) {
  HostImage image;
  EXPECT_TRUE(AllocatePixels(&image, kWidth, int32_t(height), SampleLayout::Bgr8));
  TiffOutputPage plan = PlanTiffOutputPage(image, 3, nullptr);
  plan.rowsPerStrip = rowsPerStrip;
  std::vector<TiffOutputPage> plans(pages, plan);
  Bytes out;
  std::string error;
  EXPECT_TRUE(WriteTiffPages(plans, [](void*, uint32_t, uint32_t row, uint8_t* px) { FillRgb(row, px, false); },
                             nullptr, VectorSink(&out), &error))
      << error;
  return out;
}

Bytes JpegFile(uint32_t height = kHeight, bool progressive = false) {
  JpegEncoding e;
  e.width = kWidth;
  e.height = height;
  e.progressive = progressive;
  e.quality = 100;
  e.subsampling = ChromaSubsampling::None444;
  Bytes out;
  EXPECT_EQ(WriteJpeg(e,
                      [](void*, uint32_t row, uint8_t* scratch) -> const uint8_t* {
                        FillRgb(row, scratch, false);
                        return scratch;
                      },
                      nullptr, &out),
            DecodeStatus::Decoded);
  return out;
}

TEST(InputImage, EachFormatIsToldByItsBytesAndDecodesToItsPixels) {
  const struct {
    const char* name;
    Bytes bytes;
    ImageFormat format;
    size_t pages;
    int tolerance;  // JPEG is lossy
  } kCases[] = {{"PNG", PngFile(), ImageFormat::Png, 1, 0},
                {"BMP", BmpFile(), ImageFormat::Bmp, 1, 0},
                {"TIFF of two pages", TiffFile(2), ImageFormat::Tiff, 2, 0},
                {"JPEG", JpegFile(), ImageFormat::Jpeg, 1, 3}};
  for (const auto& c : kCases) {
    InputImage input;
    DecodeResult opened = OpenInputImage(c.bytes, ImageLimits{}, &input);
    ASSERT_EQ(opened.status, DecodeStatus::Decoded) << c.name << ": " << opened.detail;
    EXPECT_EQ(input.format, c.format) << c.name;
    ASSERT_EQ(input.pages.size(), c.pages) << c.name;
    for (size_t page = 0; page < c.pages; ++page) {
      EXPECT_EQ(input.pages[page].width, kWidth) << c.name;
      EXPECT_EQ(input.pages[page].height, kHeight) << c.name;
      HostImage image;
      bool repaired = true;
      ASSERT_EQ(DecodePage(input, page, ImageLimits{}, &image, &repaired).status, DecodeStatus::Decoded) << c.name;
      EXPECT_FALSE(repaired) << c.name;
      ASSERT_EQ(image.layout, SampleLayout::Bgr8) << c.name;
      for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
          for (int channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(image.Row(int32_t(y))[x * 3 + 2 - channel], Sample(x, y, channel), c.tolerance)
                << c.name << " page " << page << " at " << x << "," << y << " channel " << channel;
          }
        }
      }
    }
  }
}

Bytes With(Bytes bytes, size_t at, const std::string& text) {
  std::memcpy(bytes.data() + at, text.data(), text.size());
  return bytes;
}

Bytes Cut(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// As the batch takes files: what its signature test calls no image is of no format here, and
// what it calls one is that format's, damaged where it reads no further.
TEST(InputImage, WhatIsNoImageOrADamagedOneIsRefusedWithItsReadersStatus) {
  const Bytes png = PngFile(), bmp = BmpFile(), tiff = TiffFile(1), jpeg = JpegFile();
  const struct {
    const char* name;
    Bytes bytes;
    DecodeStatus status;
    std::string detail;
  } kCases[] = {
      {"empty", {}, DecodeStatus::UnknownFormat, ""},
      {"a GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, DecodeStatus::UnknownFormat, ""},
      {"a text starting BM", {'B', 'M', ' ', 'i', 's', ' ', 'a', ' ', 'n', 'a', 'm', 'e', '.', '.', '.', '.', '.', '.'},
       DecodeStatus::UnknownFormat, ""},
      {"a PNG of a damaged signature", With(png, 1, "p"), DecodeStatus::Damaged, ""},
      {"a PNG cut in its header chunk", Cut(png, 20), DecodeStatus::Damaged, ""},
      {"a CgBI PNG", With(png, 12, "CgBI"), DecodeStatus::Unsupported, "CgBI"},
      {"a BMP cut in its header", Cut(bmp, 20), DecodeStatus::Damaged, ""},
      {"a BMP compressed as JPEG", With(bmp, 30, std::string("\x04\0\0\0", 4)), DecodeStatus::Unsupported, "JPEG"},
      {"a JPEG cut after its start", Cut(jpeg, 4), DecodeStatus::Damaged, ""},
      {"a TIFF whose page is outside it", With(tiff, 4, std::string("\xF0\xFF\xFF\0", 4)), DecodeStatus::Damaged, ""},
  };
  for (const auto& c : kCases) {
    InputImage input;
    DecodeResult opened = OpenInputImage(c.bytes, ImageLimits{}, &input);
    EXPECT_EQ(opened.status, c.status) << c.name << ": " << opened.detail;
    if (!c.detail.empty()) EXPECT_EQ(opened.detail, c.detail) << c.name;
    EXPECT_TRUE(input.pages.empty()) << c.name;
  }
}

}  // namespace

// ---- A stop asked during decoding

namespace {

// Answers "stop" from its `stopAt`-th question on, counting them all.
struct StopAnswers {
  int stopAt;
  int asked = 0;
};
bool StopFromItsTurn(void* context) {
  auto* answers = static_cast<StopAnswers*>(context);
  return ++answers->asked >= answers->stopAt;
}

constexpr uint32_t kTallHeight = 64;

// Each decoder asks along its work, a row, a strip or a step of the library at a time, and ends
// at the first "stop" without asking again: a stop takes effect within a row of it.
TEST(InputImage, ADecoderAsksWhetherToStopAlongItsWorkAndEndsAtTheFirstYes) {
  const struct {
    const char* name;
    Bytes bytes;
  } kCases[] = {{"PNG", PngFile(kTallHeight)},
                {"TIFF of a strip a row", TiffFile(1, kTallHeight, 1)},
                {"baseline JPEG", JpegFile(kTallHeight)},
                {"progressive JPEG", JpegFile(kTallHeight, true)}};
  // 64 rows: asked at least once each 8 rows (a JPEG's row of blocks), so the third question
  // comes mid-way.
  const int kLeastQuestions = int(kTallHeight / 8);
  for (const auto& c : kCases) {
    InputImage input;
    StopAnswers never{INT32_MAX};
    ImageLimits limits;
    limits.stop = {&StopFromItsTurn, &never};
    ASSERT_EQ(OpenInputImage(c.bytes, limits, &input).status, DecodeStatus::Decoded) << c.name;
    HostImage image;
    bool repaired = false;
    ASSERT_EQ(DecodePage(input, 0, limits, &image, &repaired).status, DecodeStatus::Decoded) << c.name;
    EXPECT_GE(never.asked, kLeastQuestions) << c.name;
    for (int stopAt : {1, 3}) {
      StopAnswers answers{stopAt};
      limits.stop = {&StopFromItsTurn, &answers};
      InputImage again;
      ASSERT_EQ(OpenInputImage(c.bytes, limits, &again).status, DecodeStatus::Decoded) << c.name;
      HostImage stopped;
      EXPECT_EQ(DecodePage(again, 0, limits, &stopped, &repaired).status, DecodeStatus::Stopped) << c.name << " " << stopAt;
      EXPECT_EQ(answers.asked, stopAt) << c.name << ": asked again after the stop";
    }
  }
}

}  // namespace
