// The plan of a framing, before any pixel: what each input loses in each output format, and the
// resolution the output is left to state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/framing/frame_plan.h"
#include "host/tests/png_test_chunks.h"

namespace {

PagePlan Page(SampleLayout layout, bool alpha = false, bool cmyk = false) {
  PagePlan page;
  page.width = 8;
  page.height = 6;
  page.layout = layout;
  page.alpha = alpha;
  page.cmyk = cmyk;
  return page;
}

InputImage Input(ImageFormat format, std::vector<PagePlan> pages) {
  InputImage input;
  input.format = format;
  input.pages = std::move(pages);
  input.dpiX = input.dpiY = 300;
  return input;
}

std::vector<uint8_t> Segment(uint8_t marker, const std::string& text) {
  std::vector<uint8_t> segment = {0xFF, marker, 0, uint8_t(text.size() + 2)};
  segment.insert(segment.end(), text.begin(), text.end());
  return segment;
}

std::wstring LossesOf(const std::vector<LossItem>& losses) {
  static const wchar_t* kNames[] = {L"cmyk", L"pages", L"alpha", L"depth", L"metadata", L"quality", L"subsampling"};
  std::wstring text;
  for (const LossItem& loss : losses) {
    text += std::wstring(text.empty() ? L"" : L", ") + kNames[static_cast<int>(loss.kind)];
    if (!loss.detail.empty()) text += L" " + loss.detail;
  }
  return text;
}

TEST(FramePlan, EachInputLosesWhatTheOutputFormatCannotHold) {
  InputFacts none;
  InputFacts pngText;
  pngText.pngChunks = {PngChunk{"tEXt", {'K', 0, 'v'}}, PngChunk{"pHYs", {0, 0, 11, 19, 0, 0, 11, 19, 1}}};
  InputFacts cmykJpeg;
  cmykJpeg.isJpeg = true;
  cmykJpeg.jpeg.cmyk = true;
  cmykJpeg.jpeg.segments = {Segment(0xEE, "Adobe..."), Segment(0xFE, "said")};
  InputFacts calibratedBmp;
  calibratedBmp.bmpColourSpace = BmpColourSpace::Calibrated;
  const struct {
    const char* name;
    InputImage input;
    const InputFacts* facts;
    ImageFormat out;
    size_t written;
    std::wstring losses;
  } kCases[] = {
      {"PNG into PNG", Input(ImageFormat::Png, {Page(SampleLayout::Bgra8, true)}), &pngText, ImageFormat::Png, 1, L""},
      {"PNG with alpha into JPEG", Input(ImageFormat::Png, {Page(SampleLayout::Bgra8, true)}), &pngText, ImageFormat::Jpeg,
       1, L"alpha, metadata text"},
      {"16-bit PNG into BMP", Input(ImageFormat::Png, {Page(SampleLayout::Rgb16)}), &pngText, ImageFormat::Bmp, 1,
       L"depth, metadata text"},
      {"16-bit PNG into TIFF", Input(ImageFormat::Png, {Page(SampleLayout::Rgb16)}), &none, ImageFormat::Tiff, 1, L""},
      {"CMYK JPEG into PNG", Input(ImageFormat::Jpeg, {Page(SampleLayout::Bgr8, false, true)}), &cmykJpeg,
       ImageFormat::Png, 1, L"cmyk"},
      {"calibrated BMP into PNG", Input(ImageFormat::Bmp, {Page(SampleLayout::Bgr8)}), &calibratedBmp, ImageFormat::Png, 1,
       L"metadata colour space"},
      {"three pages into PNG", Input(ImageFormat::Tiff, {Page(SampleLayout::Bgr8), Page(SampleLayout::Bgr8), Page(SampleLayout::Bgr8)}),
       &none, ImageFormat::Png, 1, L"pages 2"},
      {"three pages into TIFF", Input(ImageFormat::Tiff, {Page(SampleLayout::Bgr8), Page(SampleLayout::Bgr8), Page(SampleLayout::Bgr8)}),
       &none, ImageFormat::Tiff, 3, L""},
  };
  for (const auto& c : kCases) {
    InputImage input = c.input;
    std::vector<LossItem> losses;
    FramePlan plan = PlanFraming(*c.facts, c.out, &input, &losses);
    EXPECT_EQ(plan.pagesWritten, c.written) << c.name;
    EXPECT_EQ(LossesOf(losses), c.losses) << c.name;
  }
}

// A resolution the input does not state is none of the picture's; an aspect of no unit goes into
// PNG and JPEG, and is lost into BMP and TIFF, which state a unit.
TEST(FramePlan, TheOutputStatesOnlyTheResolutionTheInputStates) {
  const struct {
    const char* name;
    ImageFormat in;
    bool unitless;
    ImageFormat out;
    double dpi;
    std::wstring losses;
  } kCases[] = {
      {"a PNG of no pHYs", ImageFormat::Png, false, ImageFormat::Tiff, 0, L""},
      {"a BMP's own", ImageFormat::Bmp, false, ImageFormat::Tiff, 300, L""},
      {"an aspect into PNG", ImageFormat::Bmp, true, ImageFormat::Png, 300, L""},
      {"an aspect into JPEG", ImageFormat::Bmp, true, ImageFormat::Jpeg, 300, L""},
      {"an aspect into TIFF", ImageFormat::Bmp, true, ImageFormat::Tiff, 0, L"metadata resolution"},
      {"an aspect into BMP", ImageFormat::Bmp, true, ImageFormat::Bmp, 0, L"metadata resolution"},
  };
  for (const auto& c : kCases) {
    InputImage input = Input(c.in, {Page(SampleLayout::Bgr8)});
    input.unitless = c.unitless;
    std::vector<LossItem> losses;
    FramePlan plan = PlanFraming(InputFacts{}, c.out, &input, &losses);
    EXPECT_EQ(input.dpiX, c.dpi) << c.name;
    EXPECT_EQ(LossesOf(losses), c.losses) << c.name;
    const bool phys = !plan.carried.pngChunks.empty() && plan.carried.pngChunks.back().type == "pHYs";
    EXPECT_EQ(phys, c.out == ImageFormat::Png && c.dpi > 0) << c.name;
  }
}

// What a file holds that no reader here takes from it is lost into every output, named: a PNG's
// chunk of a wrong CRC, a JPEG's segments after its first scan, data after the image's end
// (another picture, a phone's video); padding after it is not.
TEST(FramePlan, WhatNoReaderTakesIsLostIntoEveryOutput) {
  using png_test::Bytes;
  using png_test::Chunk;
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  Bytes rows = {0, 1, 2, 3};
  Bytes idat(compressBound(uLong(rows.size())));
  uLongf idatSize = uLongf(idat.size());
  ASSERT_EQ(compress(idat.data(), &idatSize, rows.data(), uLong(rows.size())), Z_OK);
  idat.resize(idatSize);
  Bytes badText = Chunk("tEXt", {'a', 0, 'b'});
  badText.back() ^= 1;
  auto png = [&](const Bytes& extra) {
    return join({{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, Chunk("IHDR", png_test::Header(1, 1, 8, 2)), extra,
                 Chunk("IDAT", idat), Chunk("IEND", {})});
  };
  // A frame of one grey pixel: the header reads to its first scan.
  const Bytes frame = Segment(0xC0, std::string("\x08\x00\x01\x00\x01\x01\x01\x11\x00", 9));
  const Bytes scan = join({Segment(0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6)), {0x12, 0x34}});
  const Bytes jpeg = join({{0xFF, 0xD8}, Segment(0xFE, "said"), frame, scan, {0xFF, 0xD9}});
  const Bytes lateComment = join({{0xFF, 0xD8}, frame, scan, Segment(0xFE, "late"), scan, {0xFF, 0xD9}});
  const struct {
    const char* name;
    ImageFormat format;
    Bytes file;
    std::wstring losses;
  } kCases[] = {
      {"a whole PNG", ImageFormat::Png, png({}), L""},
      {"a PNG's damaged text", ImageFormat::Png, png(badText), L"metadata damaged tEXt chunk"},
      {"a file after a PNG", ImageFormat::Png, join({png({}), {'P', 'K', 3, 4}}), L"metadata data after the image"},
      {"zeros after a PNG", ImageFormat::Png, join({png({}), Bytes(16, 0)}), L""},
      {"a whole JPEG", ImageFormat::Jpeg, jpeg, L""},
      {"a comment after the first scan", ImageFormat::Jpeg, lateComment, L"metadata comment"},
      {"a second picture after a JPEG", ImageFormat::Jpeg, join({jpeg, jpeg}), L"metadata data after the image"},
      {"0xFF padding after a JPEG", ImageFormat::Jpeg, join({jpeg, Bytes(5, 0xFF)}), L""},
  };
  for (const auto& c : kCases) {
    for (ImageFormat out : {ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::Tiff}) {
      if (c.format == ImageFormat::Png && out == ImageFormat::Jpeg) continue;  // PNG's text has no place in JPEG
      InputImage input = Input(c.format, {Page(SampleLayout::Bgr8)});
      if (c.format == ImageFormat::Jpeg) ASSERT_EQ(ReadJpegInfo(c.file.data(), c.file.size(), &input.jpeg), DecodeStatus::Decoded);
      InputFacts facts;
      ReadFacts(c.file, &input, &facts);
      facts.pngChunks.clear();  // the chunks carried are another test's
      facts.jpeg.segments.clear();
      std::vector<LossItem> losses;
      PlanFraming(facts, out, &input, &losses);
      EXPECT_EQ(LossesOf(losses), c.losses) << c.name << " into format " << static_cast<int>(out);
    }
  }
}

}  // namespace

namespace {

// Data after a JPEG's first picture goes into a JPEG where every byte of it can be placed after
// the new end; into other formats, or where it cannot be placed, it is named, and the MPF index
// that pointed into it goes too rather than point past the end.
TEST(FramePlan, AJpegTrailerFollowsIntoAJpegOnlyWherePlaced) {
  const std::vector<uint8_t> mpf = Segment(0xE2, std::string("MPF\0MM\0*", 8));
  const std::vector<uint8_t> comment = Segment(0xFE, "said");
  const struct {
    const char* name;
    bool placeable;
    ImageFormat out;
    bool carried;
    std::wstring losses;
  } kCases[] = {
      {"placed, into a JPEG", true, ImageFormat::Jpeg, true, L""},
      {"placed, into a PNG", true, ImageFormat::Png, false, L"metadata data after the image, metadata APP2 segment"},
      {"placed, into a TIFF", true, ImageFormat::Tiff, false, L"metadata data after the image, metadata APP2 segment"},
      {"not placed, into a JPEG", false, ImageFormat::Jpeg, false, L"metadata data after the image, metadata APP2 segment"},
  };
  for (const auto& c : kCases) {
    InputFacts facts;
    facts.isJpeg = true;
    facts.jpeg.segments = {comment, mpf};
    facts.jpegTrailer.bytes = {1, 2, 3};
    facts.jpegTrailer.placeable = c.placeable;
    facts.jpegTrailer.indexed = true;
    InputImage input = Input(ImageFormat::Jpeg, {Page(SampleLayout::Bgr8)});
    std::vector<LossItem> losses;
    FramePlan plan = PlanFraming(facts, c.out, &input, &losses);
    EXPECT_EQ(plan.carried.jpegTrailer != nullptr, c.carried) << c.name;
    std::wstring named = LossesOf(losses);
    named = named.substr(0, named.find(L", metadata comment"));  // a comment has no place in a TIFF
    EXPECT_EQ(named, c.losses) << c.name;
    if (c.out == ImageFormat::Jpeg) {
      const std::vector<std::vector<uint8_t>> kept = c.carried ? facts.jpeg.segments : std::vector<std::vector<uint8_t>>{comment};
      EXPECT_EQ(plan.carried.jpegSegments, kept) << c.name;
    }
  }
}

}  // namespace
