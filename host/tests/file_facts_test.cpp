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
  std::vector<std::vector<uint16_t>> pages;
  std::vector<uint8_t> tiff = Tiff({{256, 257, 34675}, {256, 700, 34665}, {256}});
  ASSERT_TRUE(ReadTiffPageTags(tiff.data(), tiff.size(), &pages));
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[1], (std::vector<uint16_t>{256, 700, 34665}));
  EXPECT_EQ(TiffMetadataNames(pages[0]), (std::vector<std::string>{"ICC profile"}));
  EXPECT_EQ(TiffMetadataNames(pages[1]), (std::vector<std::string>{"XMP", "EXIF"}));
  EXPECT_TRUE(TiffMetadataNames(pages[2]).empty());
  // A directory that names itself as the next one ends, bounded by what the file could hold.
  std::vector<uint8_t> loop = Tiff({{256}}, 8);
  EXPECT_TRUE(ReadTiffPageTags(loop.data(), loop.size(), &pages));
  EXPECT_LE(pages.size(), loop.size() / 14);
  std::vector<uint8_t> outside = Tiff({{256}}, 4000);
  EXPECT_FALSE(ReadTiffPageTags(outside.data(), outside.size(), &pages));
  // The first directory's count would be read from the last byte and the one past it.
  std::vector<uint8_t> edge = tiff;
  uint32_t last = uint32_t(edge.size() - 1);
  for (int i = 0; i < 4; ++i) edge[4 + i] = uint8_t(last >> (8 * i));
  EXPECT_FALSE(ReadTiffPageTags(edge.data(), edge.size(), &pages));
  std::vector<uint8_t> cut(tiff.begin(), tiff.begin() + 20);
  EXPECT_FALSE(ReadTiffPageTags(cut.data(), cut.size(), &pages));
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
