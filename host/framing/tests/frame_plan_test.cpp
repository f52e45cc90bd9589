// The plan of a framing, before any pixel: what each input loses in each output format, and the
// resolution the output is left to state.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "host/framing/frame_plan.h"
#include "host/metadata/exif.h"
#include "host/metadata/maker_note.h"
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

ExifEntry Text(uint16_t tag, const std::string& text) {
  ExifEntry e;
  e.tag = tag;
  e.type = kExifAscii;
  e.value.assign(text.begin(), text.end());
  e.value.push_back(0);
  e.count = static_cast<uint32_t>(e.value.size());
  return e;
}

// A camera's EXIF: IFD0's seven texts and a quarter-turn orientation, an exposure of 1/60 in the
// EXIF directory and a latitude reference in the GPS one.
Exif CameraExif() {
  Exif exif;
  exif.ifd0.present = exif.exif.present = exif.gps.present = true;
  exif.ifd0.entries = {Text(kExifTagImageDescription, "a view"), Text(kExifTagMake, "Maker"), Text(kExifTagModel, "M1")};
  ExifEntry orientation;
  orientation.tag = kExifTagOrientation;
  orientation.type = kExifShort;
  orientation.count = 1;
  orientation.value = {6, 0};
  exif.ifd0.entries.push_back(orientation);
  for (const ExifEntry& e : {Text(kExifTagSoftware, "fw 1.0"), Text(kExifTagDateTime, "2024:01:02 03:04:05"),
                             Text(kExifTagArtist, "someone"), Text(kExifTagCopyright, "(c) someone")}) {
    exif.ifd0.entries.push_back(e);
  }
  ExifEntry exposure;
  exposure.tag = 0x829A;
  exposure.type = kExifRational;
  exposure.count = 1;
  exposure.value = {1, 0, 0, 0, 60, 0, 0, 0};
  exif.exif.entries = {exposure};
  exif.gps.entries = {Text(1, "N")};
  return exif;
}

std::vector<uint8_t> ExifSegment(const Exif& exif) {
  const std::vector<uint8_t> tiff = WriteExif(exif, nullptr);
  std::vector<uint8_t> segment = {0xFF, 0xE1, uint8_t((tiff.size() + 8) >> 8), uint8_t(tiff.size() + 8), 'E', 'x', 'i', 'f', 0, 0};
  segment.insert(segment.end(), tiff.begin(), tiff.end());
  return segment;
}

// The EXIF an output carries, read back the way its container holds it.
Exif CarriedExif(const FramePlan& plan) {
  Exif exif;
  std::vector<std::string> lost;
  if (plan.outFormat == ImageFormat::Tiff) {
    exif = plan.carried.tiffTags.exif;
    exif.ifd0 = ExifOfTiffTags(plan.carried.tiffTags).ifd0;
    return exif;
  }
  for (const PngChunkView c : plan.carried.pngChunks) {
    if (c.type == "eXIf") ParseExif(c.data, c.length, &exif, &lost);
  }
  for (const std::vector<uint8_t>& s : plan.carried.jpegSegments) {
    if (s.size() > 10 && s[1] == 0xE1) ParseExif(s.data() + 10, s.size() - 10, &exif, &lost);
  }
  return exif;
}

}  // namespace

// IFD0's texts, the orientation and the EXIF and GPS directories travel from each container into
// each other one in its own way (a TIFF's tags, a PNG's eXIf, a JPEG's APP1); what a container
// cannot hold is named: IFD1's thumbnail and a tag of no text in a TIFF's IFD0, everything in a BMP.
TEST(FramePlan, ExifTravelsAcrossContainers) {
  const Exif camera = CameraExif();
  Exif withThumbnail = camera;
  withThumbnail.ifd1.present = true;
  withThumbnail.ifd1.entries = {Text(259, "x")};
  Exif withPrivate = camera;
  ExifEntry printIm;
  printIm.tag = 50341;
  printIm.type = kExifUndefined;
  printIm.count = 4;
  printIm.value = {'P', 'r', 'I', 'M'};
  withPrivate.ifd0.entries.push_back(printIm);

  InputFacts jpeg, jpegThumbnail, jpegPrivate, png;
  for (auto [facts, exif] : {std::pair{&jpeg, &camera}, {&jpegThumbnail, &withThumbnail}, {&jpegPrivate, &withPrivate}}) {
    facts->isJpeg = true;
    facts->jpeg.segments = {ExifSegment(*exif)};
  }
  png.pngChunks = {PngChunk{"eXIf", WriteExif(camera, nullptr)}};
  // A TIFF page holding the same as its own tags.
  auto tiffInput = std::make_shared<TiffInput>();
  tiffInput->pages.resize(1);
  std::vector<std::string> notInTiff;
  SetTiffTagsFromExif(camera, &tiffInput->pool, &tiffInput->pages[0].tags, &notInTiff);
  EXPECT_TRUE(notInTiff.empty());
  InputFacts tiff;
  tiff.tiff = tiffInput.get();

  const struct {
    const char* name;
    ImageFormat in;
    const InputFacts* facts;
    ImageFormat out;
    std::wstring losses;
  } kCases[] = {
      {"JPEG into TIFF", ImageFormat::Jpeg, &jpeg, ImageFormat::Tiff, L""},
      {"JPEG with a thumbnail into TIFF", ImageFormat::Jpeg, &jpegThumbnail, ImageFormat::Tiff, L"metadata thumbnail"},
      {"JPEG with a private IFD0 tag into TIFF", ImageFormat::Jpeg, &jpegPrivate, ImageFormat::Tiff, L"metadata 50341 tag"},
      {"PNG into TIFF", ImageFormat::Png, &png, ImageFormat::Tiff, L""},
      {"TIFF into PNG", ImageFormat::Tiff, &tiff, ImageFormat::Png, L""},
      {"TIFF into JPEG", ImageFormat::Tiff, &tiff, ImageFormat::Jpeg, L""},
      {"TIFF into BMP", ImageFormat::Tiff, &tiff, ImageFormat::Bmp, L"metadata text, metadata orientation, metadata EXIF, metadata GPS"},
  };
  for (const auto& c : kCases) {
    InputImage input = Input(c.in, {Page(SampleLayout::Bgr8)});
    if (c.in == ImageFormat::Tiff) input.tiff = tiffInput;
    std::vector<LossItem> losses;
    const FramePlan plan = PlanFraming(*c.facts, c.out, &input, &losses);
    EXPECT_EQ(LossesOf(losses), c.losses) << c.name;
    if (c.out == ImageFormat::Bmp) continue;
    const Exif carried = CarriedExif(plan);
    std::vector<ExifEntry> want = camera.ifd0.entries;
    std::sort(want.begin(), want.end(), [](const ExifEntry& a, const ExifEntry& b) { return a.tag < b.tag; });
    std::vector<ExifEntry> got;
    for (const ExifEntry& e : carried.ifd0.entries) {
      if (!IsExifPointer(ExifKind::Zero, e.tag)) got.push_back(e);
    }
    EXPECT_EQ(got, want) << c.name;
    EXPECT_EQ(carried.exif.entries, camera.exif.entries) << c.name;
    EXPECT_EQ(carried.gps.entries, camera.gps.entries) << c.name;
    // The frame goes where viewers show the picture, by the orientation carried.
    EXPECT_TRUE(ViewedTransposed(plan.carried, input, c.out, 0)) << c.name;
  }
}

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

namespace {

// A maker note is named before any pixel where the written TIFF has no place for it: one of no
// known layout can only stay at its own place, which the first page has from the header's end
// (8, BigTIFF 16) and a later page not at all (its place is where the pages before it end). One
// that counts from itself, or whose offsets can be moved, goes on any page. What is named is left
// out of what the writer is given; a TIFF's first page into a JPEG is named by EXIF's own writer.
TEST(FramePlan, AMakerNoteIsNamedWhereTheWrittenFileHasNoPlaceForIt) {
  const std::vector<uint8_t> opaque = {'n', 'o', ' ', 'l', 'a', 'y', 'o', 'u', 't', '!'};
  const std::vector<uint8_t> own = {'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M', 12, 0, 0, 0, 0, 0, 0, 0};
  // A directory of one LONG[2] out of line, counted from the TIFF header: its value at 200 + 20.
  const std::vector<uint8_t> header = {1, 0, 7, 0, 4, 0, 2, 0, 0, 0, 220, 0, 0, 0, 0, 0, 0, 0, 0, 0, 11, 0, 0, 0, 22, 0, 0, 0};
  const struct {
    const char* name;
    const std::vector<uint8_t>* note;
    uint32_t offset;
    size_t page;
    bool bigTiff;
    ImageFormat out;
    bool kept;
  } kCases[] = {
      {"first page, right after the header", &opaque, 8, 0, false, ImageFormat::Tiff, true},
      {"first page, a word before", &opaque, 6, 0, false, ImageFormat::Tiff, false},
      {"first page, at an odd place", &opaque, 201, 0, false, ImageFormat::Tiff, false},
      {"first BigTIFF page, right after its header", &opaque, 16, 0, true, ImageFormat::Tiff, true},
      {"first BigTIFF page, a word before", &opaque, 14, 0, true, ImageFormat::Tiff, false},
      {"second page, of no known layout", &opaque, 60000, 1, false, ImageFormat::Tiff, false},
      {"second page, counted from itself", &own, 60000, 1, false, ImageFormat::Tiff, true},
      {"second page, counted from the header and moved", &header, 200, 1, false, ImageFormat::Tiff, true},
      {"first page into a JPEG, a word before its header's end", &opaque, 6, 0, false, ImageFormat::Jpeg, false},
  };
  for (const auto& c : kCases) {
    auto tiff = std::make_shared<TiffInput>();
    tiff->bigTiff = c.bigTiff;
    tiff->pages.resize(2);
    Exif& exif = tiff->pages[c.page].tags.exif;
    exif.exif.present = true;
    exif.exif.entries = {Text(0x9003, "2024:01:02 03:04:05")};
    ExifEntry note;
    note.tag = kExifTagMakerNote;
    note.type = kExifUndefined;
    note.count = static_cast<uint32_t>(c.note->size());
    note.value = *c.note;
    exif.exif.entries.push_back(note);
    exif.makerNote = ClassifyMakerNote(c.note->data(), c.note->size(), c.offset, false);
    const MakerNoteBase base = c.note == &opaque ? MakerNoteBase::Opaque
                               : c.note == &own  ? MakerNoteBase::Own
                                                 : MakerNoteBase::TiffHeader;
    ASSERT_EQ(exif.makerNote.base, base) << c.name;
    const Exif before = exif;
    InputImage input = Input(ImageFormat::Tiff, {Page(SampleLayout::Bgr8), Page(SampleLayout::Bgr8)});
    input.tiff = tiff;
    InputFacts facts;
    facts.tiff = tiff.get();
    std::vector<LossItem> losses;
    const FramePlan plan = PlanFraming(facts, c.out, &input, &losses);
    std::wstring named = LossesOf(losses);
    EXPECT_EQ(named.find(L"metadata maker note") == std::wstring::npos, c.kept) << c.name << ": " << named;
    if (c.out != ImageFormat::Tiff) continue;
    if (c.kept) {
      EXPECT_EQ(tiff->pages[c.page].tags.exif, before) << c.name;
    } else {
      EXPECT_EQ(FindExifEntry(tiff->pages[c.page].tags.exif.exif, kExifTagMakerNote), nullptr) << c.name;
      EXPECT_EQ(tiff->pages[c.page].tags.exif.exif.entries.size(), 1u) << c.name;
    }
  }
}

}  // namespace

namespace {

// A JPEG's XMP too large for one segment: the main packet, then the rest in pieces, each with the
// GUID (the whole rest's MD5), the rest's length and the piece's offset. A JPEG keeps every piece
// as it was; a PNG or a TIFF takes the main packet, and the pieces, which only JPEG's layout of
// XMP has, are named once.
TEST(FramePlan, ExtendedXmpGoesWhereAJpegTakesItAndIsNamedElsewhere) {
  const std::string guid = "0123456789ABCDEF0123456789ABCDEF";
  const std::string rest = "<x:xmpmeta>the rest of the packet</x:xmpmeta>";
  auto piece = [&](uint32_t offset, const std::string& part) {
    std::string body = std::string("http://ns.adobe.com/xmp/extension/\0", 35) + guid;
    for (uint32_t v : {uint32_t(rest.size()), offset}) {
      for (int i = 3; i >= 0; --i) body.push_back(char(v >> (8 * i)));
    }
    return Segment(0xE1, body + part);
  };
  const std::vector<std::vector<uint8_t>> segments = {
      Segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + "<x:xmpmeta xmpNote:HasExtendedXMP=\"" + guid + "\"/>"),
      piece(0, rest.substr(0, 20)), piece(20, rest.substr(20))};
  InputFacts facts;
  facts.isJpeg = true;
  facts.jpeg.segments = segments;
  const struct {
    ImageFormat out;
    std::wstring losses;
  } kCases[] = {{ImageFormat::Jpeg, L""}, {ImageFormat::Png, L"metadata extended XMP"}, {ImageFormat::Tiff, L"metadata extended XMP"}};
  for (const auto& c : kCases) {
    InputImage input = Input(ImageFormat::Jpeg, {Page(SampleLayout::Bgr8)});
    std::vector<LossItem> losses;
    const FramePlan plan = PlanFraming(facts, c.out, &input, &losses);
    EXPECT_EQ(LossesOf(losses), c.losses) << static_cast<int>(c.out);
    if (c.out == ImageFormat::Jpeg) EXPECT_EQ(plan.carried.jpegSegments, segments);
    if (c.out == ImageFormat::Tiff) EXPECT_EQ(plan.carried.xmp, std::vector<uint8_t>(segments[0].begin() + 33, segments[0].end()));
    if (c.out == ImageFormat::Png) {
      int texts = 0;
      for (const PngChunkView chunk : plan.carried.pngChunks) texts += chunk.type == "iTXt" ? 1 : 0;
      EXPECT_EQ(texts, 1);
    }
  }
}

}  // namespace

namespace {

// A TIFF's overview is made again from the framed full page before it; one that cannot be (of
// another layout, larger in either direction, or with no full page before it) would be framed
// at a full page's widths, and is named. The same size as its page is the largest made again.
TEST(FramePlan, AnOverviewThatCannotBeMadeAgainIsNamed) {
  auto page = [](uint32_t width, uint32_t height, SampleLayout layout) {
    PagePlan p = Page(layout);
    p.width = width;
    p.height = height;
    return p;
  };
  const PagePlan full = page(100, 80, SampleLayout::Bgr8);
  const struct {
    const char* name;
    std::vector<PagePlan> pages;
    std::vector<bool> overview;
    ImageFormat out;
    bool named;
  } kCases[] = {
      {"half the size", {full, page(50, 40, SampleLayout::Bgr8)}, {false, true}, ImageFormat::Tiff, false},
      {"the same size", {full, page(100, 80, SampleLayout::Bgr8)}, {false, true}, ImageFormat::Tiff, false},
      {"a column wider", {full, page(101, 40, SampleLayout::Bgr8)}, {false, true}, ImageFormat::Tiff, true},
      {"a row taller", {full, page(50, 81, SampleLayout::Bgr8)}, {false, true}, ImageFormat::Tiff, true},
      {"of another layout", {full, page(50, 40, SampleLayout::Grey8)}, {false, true}, ImageFormat::Tiff, true},
      {"the second of two", {full, page(50, 40, SampleLayout::Bgr8), page(25, 20, SampleLayout::Bgr8)},
       {false, true, true}, ImageFormat::Tiff, false},
      {"after a page of another layout", {full, page(60, 50, SampleLayout::Grey8), page(30, 25, SampleLayout::Bgr8)},
       {false, false, true}, ImageFormat::Tiff, true},
      {"with no page before it", {page(50, 40, SampleLayout::Bgr8), full}, {true, false}, ImageFormat::Tiff, true},
      {"first, into a PNG, which takes it alone", {page(50, 40, SampleLayout::Bgr8), full}, {true, false}, ImageFormat::Png,
       false},
  };
  for (const auto& c : kCases) {
    auto tiff = std::make_shared<TiffInput>();
    tiff->pages.resize(c.pages.size());
    for (size_t i = 0; i < c.pages.size(); ++i) tiff->pages[i].tags.subfileType = c.overview[i] ? 1 : 0;
    InputImage input = Input(ImageFormat::Tiff, c.pages);
    input.tiff = tiff;
    InputFacts facts;
    facts.tiff = tiff.get();
    std::vector<LossItem> losses;
    PlanFraming(facts, c.out, &input, &losses);
    const std::wstring named = LossesOf(losses);
    EXPECT_EQ(named.find(L"metadata overview") != std::wstring::npos, c.named) << c.name << ": " << named;
  }
}

}  // namespace
