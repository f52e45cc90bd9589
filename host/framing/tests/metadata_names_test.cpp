// The names under which a JPEG segment or a PNG chunk is reported when an output cannot carry it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/framing/metadata_names.h"

// Builds minimal JPEG segments and PNG chunk data and checks the name each gets, which is empty
// for the JFIF and Adobe segments.
TEST(MetadataNames, SegmentsAndChunksAreNamedForWhatTheyHold) {
  auto segment = [](uint8_t marker, const std::string& text) {
    // The length counts its own two bytes but not the marker, so "hello" gives 7; with the high
    // byte fixed at 0, text may hold at most 253 bytes.
    std::vector<uint8_t> s = {0xFF, marker, 0, uint8_t(text.size() + 2)};
    s.insert(s.end(), text.begin(), text.end());
    return s;
  };
  // The explicit length 8 keeps the two zero bytes, where a plain literal would end.
  EXPECT_EQ(JpegSegmentName(segment(0xE1, std::string("Exif\0\0MM", 8))), "EXIF");
  EXPECT_EQ(JpegSegmentName(segment(0xE1, "http://ns.adobe.com/xap/1.0/")), "XMP");
  EXPECT_EQ(JpegSegmentName(segment(0xE2, "ICC_PROFILE")), "ICC profile");
  EXPECT_EQ(JpegSegmentName(segment(0xFE, "hello")), "comment");
  EXPECT_EQ(JpegSegmentName(segment(0xE0, "JFIF")), "");
  EXPECT_EQ(JpegSegmentName(segment(0xEE, "Adobe")), "");
  EXPECT_EQ(JpegSegmentName(segment(0xE3, "x")), "APP3 segment");
  std::string xmp = "XML:com.adobe.xmp";
  EXPECT_EQ(PngChunkName("iTXt", std::vector<uint8_t>(xmp.begin(), xmp.end())), "XMP");
  // Same chunk type as above: the data decides between the names.
  EXPECT_EQ(PngChunkName("iTXt", {'T', 'i', 't', 'l', 'e'}), "text");
  EXPECT_EQ(PngChunkName("iCCP", {}), "ICC profile");
  EXPECT_EQ(PngChunkName("vpAg", {}), "vpAg chunk");
}
