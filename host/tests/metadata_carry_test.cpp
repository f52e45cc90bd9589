// Metadata across containers: PNG chunks into JPEG segments and back keep every byte that both
// can hold, a profile larger than one segment included; the rest is named.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "host/framing/metadata_carry.h"

namespace {

std::vector<uint8_t> Text(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

PngChunk Chunk(const std::string& type, const std::vector<uint8_t>& data) {
  PngChunk chunk;
  chunk.type = type;
  chunk.data = data;
  return chunk;
}

// compressBound gives the worst-case size, so the buffer always has room; compress2 then sets size
// to the bytes really written, and the resize cuts off the rest.
std::vector<uint8_t> Compressed(const std::vector<uint8_t>& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<uint8_t> out(size);
  compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6);
  out.resize(size);
  return out;
}

// The given size is only the room allowed: uncompress fails when the data needs more, and the
// result is trimmed to what came out when it needs less.
std::vector<uint8_t> Inflated(const std::vector<uint8_t>& data, size_t size) {
  std::vector<uint8_t> out(size);
  uLongf got = static_cast<uLongf>(size);
  EXPECT_EQ(uncompress(out.data(), &got, data.data(), static_cast<uLong>(data.size())), Z_OK);
  out.resize(got);
  return out;
}

}  // namespace

// One list of chunks is turned into segments, and those same segments into chunks again, so the
// second half rests on the order and count checked in the first.
TEST(MetadataCarry, PngChunksGoIntoJpegSegmentsAndBackUnchanged) {
  // A segment's two-byte length counts itself, so at most 65533 bytes follow it; 14 of them go to
  // the ICC header, leaving 65519 for the profile. 150000 bytes split into 65519 + 65519 + 18962.
  std::vector<uint8_t> profile(150000);  // three segments' worth
  // The i / 251 term shifts the pattern along, so it does not repeat every 256 bytes and pieces
  // joined in the wrong order would show.
  for (size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<uint8_t>(i * 7 + i / 251);
  std::vector<uint8_t> iccp = Text("sRGB");
  // The first zero ends the profile's name, the second is the compression method; the zlib stream
  // follows.
  iccp.insert(iccp.end(), {0, 0});
  std::vector<uint8_t> packed = Compressed(profile);
  iccp.insert(iccp.end(), packed.begin(), packed.end());
  std::vector<uint8_t> exif = Text("MM\0*\0\0\0\x08 and the rest");
  std::string xml = "<x:xmpmeta>packet</x:xmpmeta>";
  // The explicit length keeps the zero bytes: 17 of keyword and its terminator, then compression
  // flag 1, method 0, and an empty language and translated keyword, 22 in all.
  std::vector<uint8_t> itxt = Text(std::string("XML:com.adobe.xmp\0\x01\0\0\0", 22));
  std::vector<uint8_t> xmlPacked = Compressed(Text(xml));
  itxt.insert(itxt.end(), xmlPacked.begin(), xmlPacked.end());
  PngChunks chunks = {Chunk("iCCP", iccp),
                                  Chunk("pHYs", {0, 0, 0, 1, 0, 0, 0, 1, 1}),
                                  Chunk("gAMA", {0, 0, 0xB1, 0x8F}),
                                  Chunk("eXIf", exif),
                                  Chunk("iTXt", itxt),
                                  Chunk("tEXt", Text(std::string("Comment\0hello", 13))),
                                  Chunk("tEXt", Text(std::string("Title\0t", 7))),
                                  Chunk("tEXt", Text(std::string("comment\0as ImageMagick writes it", 33))),
                                  Chunk("tIME", {7, 232, 1, 2, 3, 4, 5})};
  std::vector<std::vector<uint8_t>> segments;
  std::vector<std::string> lost;
  PngChunksToJpegSegments(chunks, &segments, &lost);
  // gAMA is named as the colour space and the Title as text; pHYs and tIME get no segment here and
  // are not named either.
  EXPECT_EQ(lost, (std::vector<std::string>{"colour space", "text"}));
  ASSERT_EQ(segments.size(), 7u);  // three ICC pieces, EXIF, XMP, the two comments
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(segments[i][1], 0xE2);
    // Two marker bytes, two of length and the 12 of the ICC identifier put the piece's number,
    // counted from 1, at 16 and the number of pieces at 17.
    EXPECT_EQ(segments[i][16], i + 1);
    EXPECT_EQ(segments[i][17], 3);
    // The length field counts itself but not the two marker bytes.
    EXPECT_EQ(segments[i].size() - 2, size_t(segments[i][2] << 8 | segments[i][3]));
  }
  EXPECT_EQ(std::string(segments[3].begin() + 4, segments[3].begin() + 10), std::string("Exif\0\0", 6));
  // The packet starts after the 4 bytes of marker and length and the 29 of the XMP identifier, and
  // is plain text although the chunk held it compressed.
  EXPECT_EQ(std::string(segments[4].begin() + 33, segments[4].end()), xml);
  // A comment segment has no identifier, so the text starts right after the length.
  EXPECT_EQ(std::string(segments[5].begin() + 4, segments[5].end()), "hello");

  PngChunks back;
  lost.clear();
  JpegSegmentsToPngChunks(segments, &back, &lost);
  EXPECT_TRUE(lost.empty());
  // The three ICC pieces become one iCCP again; EXIF, XMP and the two comments make the other
  // four.
  ASSERT_EQ(back.size(), 5u);
  EXPECT_EQ(back[0].type, "iCCP");
  const std::vector<uint8_t> backIccp = BytesOf(back[0]);
  size_t nameEnd = std::string(backIccp.begin(), backIccp.end()).find('\0');
  ASSERT_NE(nameEnd, std::string::npos);
  EXPECT_EQ(backIccp[nameEnd + 1], 0);
  std::vector<uint8_t> rest(backIccp.begin() + static_cast<std::ptrdiff_t>(nameEnd + 2), backIccp.end());
  // One byte more room than the profile needs lets a result that is a byte too long show as a
  // difference.
  EXPECT_EQ(Inflated(rest, profile.size() + 1), profile);
  EXPECT_EQ(back[1].type, "eXIf");
  EXPECT_EQ(BytesOf(back[1]), exif);
  EXPECT_EQ(back[2].type, "iTXt");
  const std::vector<uint8_t> backItxt = BytesOf(back[2]);
  // Again 22 bytes come before the text, which now stands uncompressed.
  EXPECT_EQ(std::string(backItxt.begin() + 22, backItxt.end()), xml);
  EXPECT_EQ(back[3].type, "tEXt");
  EXPECT_EQ(BytesOf(back[3]), Text(std::string("Comment\0hello", 13)));
}

TEST(MetadataCarry, WhatCannotBeCarriedIsNamed) {
  // A profile with a piece missing, an IPTC segment, an unknown APP3; the Adobe segment is not
  // metadata of the picture and goes unnamed.
  std::vector<uint8_t> piece = {0xFF, 0xE2, 0, 18};
  // The piece says it is number 1 of 2, and no second one follows.
  std::vector<uint8_t> head = Text(std::string("ICC_PROFILE\0\x01\x02", 14));
  piece.insert(piece.end(), head.begin(), head.end());
  std::vector<std::vector<uint8_t>> segments = {piece, {0xFF, 0xED, 0, 4, 'P', 'h'}, {0xFF, 0xE3, 0, 3, 'x'},
                                                {0xFF, 0xEE, 0, 7, 'A', 'd', 'o', 'b', 'e'}};
  PngChunks chunks;
  std::vector<std::string> lost;
  JpegSegmentsToPngChunks(segments, &chunks, &lost);
  EXPECT_TRUE(chunks.empty());
  // The profile comes last although its piece came first: that a piece is missing is known only
  // once all segments have been seen.
  EXPECT_EQ(lost, (std::vector<std::string>{"IPTC", "APP3 segment", "ICC profile"}));
  // A damaged compressed profile or EXIF too large for a segment is lost, not cut.
  std::vector<std::vector<uint8_t>> out;
  lost.clear();
  // After the name and the method byte come seven bytes that are no zlib stream.
  PngChunksToJpegSegments({Chunk("iCCP", Text(std::string("p\0\0garbage", 10))),
                           Chunk("eXIf", std::vector<uint8_t>(70000, 1))},
                          &out, &lost);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(lost, (std::vector<std::string>{"ICC profile", "EXIF"}));
}

// An XMP packet and an ICC profile, as a TIFF tag holds them, through the chunk and the segments
// and back, byte for byte; other chunks and segments leave what was found alone.
TEST(MetadataCarry, ProfileAndXmpPacketsComeOutAsTheyWentIn) {
  const std::vector<uint8_t> packet = Text("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
  // The byte already there must be gone afterwards: a packet found replaces the contents instead
  // of being added to them.
  std::vector<uint8_t> got = {1};
  ASSERT_TRUE(XmpPacketOfChunk(ViewOf(XmpChunk(packet)), &got));
  EXPECT_EQ(got, packet);
  std::vector<std::vector<uint8_t>> segments;
  std::vector<std::string> lost;
  PngChunksToJpegSegments({XmpChunk(packet)}, &segments, &lost);
  ASSERT_EQ(segments.size(), 1u);
  got.clear();
  ASSERT_TRUE(XmpPacketOfSegment(segments[0], &got));
  EXPECT_EQ(got, packet);
  const std::vector<uint8_t> before = {7};
  got = before;
  EXPECT_FALSE(XmpPacketOfChunk(ViewOf(Chunk("tEXt", Text("Comment\0x"))), &got));
  // EXIF shares the APP1 marker with XMP, so only the identifier tells them apart.
  EXPECT_FALSE(XmpPacketOfSegment({0xFF, 0xE1, 0, 8, 'E', 'x', 'i', 'f', 0, 0}, &got));
  EXPECT_EQ(got, before);

  // 65519 bytes fill the first segment and 4481 go into the second.
  std::vector<uint8_t> profile(70000);  // two APP2 segments' worth
  for (size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<uint8_t>(i * 31 + i / 256);
  // Only the segments are cleared; lost is kept, so the check at the end covers both conversions.
  segments.clear();
  PngChunksToJpegSegments({IccProfileChunk(profile)}, &segments, &lost);
  ASSERT_EQ(segments.size(), 2u);
  got.clear();
  ASSERT_TRUE(IccProfileOfSegments(segments, &got));
  EXPECT_EQ(got, profile);
  ASSERT_TRUE(IccProfileOfChunk(ViewOf(IccProfileChunk(profile)), &got));
  EXPECT_EQ(got, profile);
  EXPECT_FALSE(IccProfileOfSegments({segments[1]}, &got)) << "a piece missing";
  EXPECT_TRUE(lost.empty());
}
