// A JPEG's trailer: which are placed after a first picture of another length (an MPF index's
// pictures, a motion photo's video found from the end, padding) and which not, and the MPF
// offsets moved for the new first picture and the index's new place.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "host/formats/jpeg/jpeg_end.h"
#include "host/formats/jpeg/jpeg_trailer.h"
#include "host/tests/jpeg_test_segments.h"

namespace {

using jpeg_test::Bytes;
using jpeg_test::Join;
using jpeg_test::Segment;
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

void Put32(Bytes* b, size_t at, uint32_t v, bool big) {
  for (size_t i = 0; i < 4; ++i) (*b)[at + (big ? 3 - i : i)] = uint8_t(v >> (8 * i));
}
uint32_t Get32(const Bytes& b, size_t at, bool big) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = v << 8 | b[at + (big ? i : 3 - i)];
  return v;
}

struct Entry {
  uint32_t size, offset;
};

// An APP2 MPF segment of one IFD holding the MP entries; the entries' place in the segment is
// kEntriesAt from the byte order mark.
constexpr size_t kEntriesAt = 8 + 2 + 12 + 4;
Bytes MpfSegment(bool big, const std::vector<Entry>& entries) {
  Bytes p = Text(std::string("MPF\0", 4));
  Bytes header(kEntriesAt + 16 * entries.size(), 0);
  header[0] = header[1] = big ? 'M' : 'I';
  header[big ? 3 : 2] = 42;
  Put32(&header, 4, 8, big);
  header[big ? 9 : 8] = 1;  // one field
  header[big ? 10 : 11] = 0xB0;
  header[big ? 11 : 10] = 0x02;
  header[big ? 13 : 12] = 7;  // UNDEFINED
  Put32(&header, 14, uint32_t(16 * entries.size()), big);
  Put32(&header, 18, uint32_t(kEntriesAt), big);
  for (size_t i = 0; i < entries.size(); ++i) {
    Put32(&header, kEntriesAt + 16 * i + 4, entries[i].size, big);
    Put32(&header, kEntriesAt + 16 * i + 8, entries[i].offset, big);
  }
  return Join({p, header});
}

Bytes Picture(const Bytes& header, size_t scanBytes) {
  return Join({{0xFF, 0xD8}, header, Segment(0xDA, Text(std::string("\x01\x01\x00\x00\x3F\x00", 6))),
               Bytes(scanBytes, 0x12), {0xFF, 0xD9}});
}

Bytes Xmp(const std::string& body) { return Segment(0xE1, Join({Text(std::string("http://ns.adobe.com/xap/1.0/\0", 29)), Text(body)})); }

// A file of a first picture whose header holds `before` and an MPF index (when any entries),
// then `trailer`. The first entry is the first picture; each further entry's offset is given
// as its place in the trailer, and made an offset from the index here.
struct Made {
  Bytes file;
  size_t end;
};
Made MakeFile(bool big, const Bytes& before, std::vector<Entry> entries, const Bytes& trailer, size_t scan = 3) {
  const size_t header = 2 + before.size() + 4 + 4;
  Bytes mpf = entries.empty() ? Bytes{} : Segment(0xE2, MpfSegment(big, entries));
  const size_t end = Picture(Join({before, mpf}), scan).size();
  for (size_t i = 1; i < entries.size(); ++i) entries[i].offset = uint32_t(end + entries[i].offset - header);
  if (!entries.empty()) {
    entries[0] = Entry{uint32_t(end), 0};
    mpf = Segment(0xE2, MpfSegment(big, entries));
  }
  Bytes file = Join({Picture(Join({before, mpf}), scan), trailer});
  return {file, end};
}

// A Samsung trailer after `before`: its blocks (type, name, data) one after another, then its
// directory, each entry finding its block back from the directory's place (that distance moved
// by `shift` for the first entry), then the directory's length (moved by `lengthShift`) and SEFT.
Bytes Samsung(const Bytes& before, const std::vector<std::pair<uint16_t, std::string>>& blocks, int shift = 0,
              int lengthShift = 0) {
  Bytes out = before;
  std::vector<std::pair<size_t, size_t>> placed;  // where each block starts, its size
  for (const auto& [type, name] : blocks) {
    Bytes block = {0, 0, uint8_t(type), uint8_t(type >> 8), 0, 0, 0, 0};
    Put32(&block, 4, uint32_t(name.size()), false);
    block = Join({block, Text(name), Text("the data of " + name)});
    placed.emplace_back(out.size(), block.size());
    out = Join({out, block});
  }
  const size_t directory = out.size();
  Bytes d = Join({Text("SEFH"), Bytes(8, 0), Bytes(12 * blocks.size(), 0)});
  Put32(&d, 4, 101, false);
  Put32(&d, 8, uint32_t(blocks.size()), false);
  for (size_t i = 0; i < blocks.size(); ++i) {
    d[12 + 12 * i + 2] = uint8_t(blocks[i].first);
    d[12 + 12 * i + 3] = uint8_t(blocks[i].first >> 8);
    Put32(&d, 12 + 12 * i + 4, uint32_t(int64_t(directory - placed[i].first) + (i == 0 ? shift : 0)), false);
    Put32(&d, 12 + 12 * i + 8, uint32_t(placed[i].second), false);
  }
  Bytes end(8, 0);
  Put32(&end, 0, uint32_t(int64_t(d.size()) + lengthShift), false);
  std::copy_n("SEFT", 4, end.begin() + 4);
  return Join({out, d, end});
}

JpegTrailer TrailerOf(const Made& made, const std::vector<Bytes>& segments = {}) {
  EXPECT_EQ(JpegImageEnd(made.file.data(), made.file.size()), made.end);
  return ReadJpegTrailer(made.file.data(), made.file.size(), made.end, segments);
}

// What is placed: every byte of the trailer found by the index, from the end (a video, a Samsung
// trailer's blocks), or padding; a span one byte past the end, into the first picture, or data
// left over is not.
TEST(JpegTrailer, PlacedOnlyWhereEveryByteIsFound) {
  const Bytes second = Picture({}, 5);
  const Bytes video = Text("....ftypmp42 the video");
  const std::string tail = std::to_string(video.size());
  const struct {
    const char* name;
    Made made;
    std::vector<Bytes> segments;
    bool placeable, indexed;
  } kCases[] = {
      {"an MPF picture", MakeFile(false, {}, {{0, 0}, {uint32_t(second.size()), 0}}, second), {}, true, true},
      {"an MPF picture, big-endian", MakeFile(true, {}, {{0, 0}, {uint32_t(second.size()), 0}}, second), {}, true, true},
      {"an MPF picture after zero padding", MakeFile(false, {}, {{0, 0}, {uint32_t(second.size()), 4}}, Join({Bytes(4, 0), second})), {}, true, true},
      {"an MPF picture and data after it", MakeFile(false, {}, {{0, 0}, {uint32_t(second.size()), 0}}, Join({second, {'P', 'K'}})), {}, false, true},
      {"an MPF picture a byte past the end", MakeFile(false, {}, {{0, 0}, {uint32_t(second.size() + 1), 0}}, second), {}, false, false},
      {"an MPF entry inside the first picture", MakeFile(false, {}, {{0, 0}, {4, uint32_t(-8)}}, second), {}, false, false},
      {"a picture with no index", MakeFile(false, {}, {}, second), {}, false, false},
      {"a video its whole length from the end", MakeFile(false, {}, {}, video),
       {Xmp("<x GCamera:MicroVideoOffset=\"" + tail + "\"/>")}, true, false},
      {"a video one byte longer than the trailer", MakeFile(false, {}, {}, video),
       {Xmp("<x GCamera:MicroVideoOffset=\"" + std::to_string(video.size() + 1) + "\"/>")}, false, false},
      {"a video one byte short of the trailer", MakeFile(false, {}, {}, video),
       {Xmp("<x GCamera:MicroVideoOffset=\"" + std::to_string(video.size() - 1) + "\"/>")}, false, false},
      {"a container's items as elements", MakeFile(false, {}, {}, video),
       {Xmp("<Container:Directory><Item:Length>" + std::to_string(video.size() - 2) +
            "</Item:Length><Item:Padding>2</Item:Padding></Container:Directory>")},
       true, false},
      {"an MPF picture, then a video from the end",
       MakeFile(false, {}, {{0, 0}, {uint32_t(second.size()), 0}}, Join({second, video})),
       {Xmp("<Container:Directory><rdf:li Item:Semantic=\"Primary\" Item:Length=\"0\"/><rdf:li Item:Length=\"" +
            std::to_string(second.size()) + "\"/><rdf:li Item:Length=\"" + tail + "\"/></Container:Directory>")},
       true, true},
      {"lengths with no directory", MakeFile(false, {}, {}, video), {Xmp("<x Item:Length=\"" + tail + "\"/>")}, false,
       false},
      {"a Samsung trailer", MakeFile(false, {}, {}, Samsung({}, {{0x0a01, "Image_UTC_Data"}, {0x0100, "SoundShot"}})), {},
       true, false},
      {"a Samsung trailer after zero padding", MakeFile(false, {}, {}, Samsung(Bytes(6, 0), {{0x0a01, "Image_UTC_Data"}})),
       {}, true, false},
      {"data, then a Samsung trailer", MakeFile(false, {}, {}, Samsung({'P', 'K'}, {{0x0a01, "Image_UTC_Data"}})), {},
       false, false},
      {"a Samsung block found a byte before the trailer", MakeFile(false, {}, {}, Samsung({}, {{0x0a01, "Image_UTC_Data"}}, 1)),
       {}, false, false},
      {"a Samsung directory's length a byte past its start", MakeFile(false, {}, {}, Samsung({}, {{0x0a01, "UTC"}}, 0, 1)),
       {}, false, false},
      {"a Samsung trailer ending in QDIOBS", MakeFile(false, {}, {}, Join({Samsung({}, {{0x0a01, "UTC"}}), Text("QDIOBS")})),
       {}, false, false},
      {"an MPF picture, then a Samsung trailer",
       MakeFile(false, {}, {{0, 0}, {uint32_t(second.size()), 0}}, Samsung(second, {{0x0a01, "Image_UTC_Data"}})), {}, true,
       true},
  };
  for (const auto& c : kCases) {
    JpegTrailer trailer = TrailerOf(c.made, c.segments);
    EXPECT_EQ(trailer.placeable, c.placeable) << c.name;
    EXPECT_EQ(trailer.indexed, c.indexed) << c.name;
    EXPECT_EQ(trailer.bytes, Bytes(c.made.file.begin() + long(c.made.end), c.made.file.end())) << c.name;
  }
}

// The trailer after a new first picture: the first entry's size is the new picture's length and
// each other entry points at its own picture again, whether the picture grew or shrank and the
// index moved later or earlier in the header, in either byte order.
TEST(JpegTrailer, MpfOffsetsFollowTheNewFirstPicture) {
  const Bytes second = Picture(Segment(0xFE, Text("second")), 7);
  const Bytes third = Picture(Segment(0xFE, Text("third")), 2);
  const Bytes trailer = Join({second, Bytes(3, 0), third});
  const std::vector<Entry> entries = {{0, 0}, {uint32_t(second.size()), 0}, {uint32_t(third.size()), uint32_t(second.size() + 3)}};
  const struct {
    const char* name;
    bool big;
    Bytes beforeOld, beforeNew;
    size_t scanOld, scanNew;
  } kCases[] = {
      {"grown, the index later", false, {}, Segment(0xE0, Bytes(40, 1)), 3, 300},
      {"shrunk, the index earlier", false, Segment(0xE0, Bytes(40, 1)), {}, 300, 3},
      {"grown, big-endian", true, {}, Segment(0xFE, Text("x")), 3, 70000},
      {"the same length", true, {}, {}, 9, 9},
  };
  for (const auto& c : kCases) {
    const Made old = MakeFile(c.big, c.beforeOld, entries, trailer, c.scanOld);
    const JpegTrailer read = TrailerOf(old);
    ASSERT_TRUE(read.placeable && read.indexed) << c.name;
    // The encoder writes the input's MPF segment as it was.
    const size_t oldHeader = 2 + c.beforeOld.size() + 8;
    const Bytes oldMpf(old.file.begin() + long(oldHeader - 8), old.file.begin() + long(oldHeader + kEntriesAt + 48));
    Bytes encoded = Picture(Join({c.beforeNew, oldMpf}), c.scanNew);
    const size_t newEnd = encoded.size();
    const size_t header = 2 + c.beforeNew.size() + 8;
    ASSERT_TRUE(AppendJpegTrailer(read, &encoded)) << c.name;
    ASSERT_EQ(encoded.size(), newEnd + trailer.size()) << c.name;
    EXPECT_EQ(Bytes(encoded.begin() + long(newEnd), encoded.end()), trailer) << c.name;
    EXPECT_EQ(Get32(encoded, header + kEntriesAt + 4, c.big), newEnd) << c.name << ": the first picture's size";
    EXPECT_EQ(Get32(encoded, header + kEntriesAt + 8, c.big), 0u) << c.name;
    const Bytes* pictures[] = {&second, &third};
    for (size_t i = 1; i < 3; ++i) {
      const size_t at = header + Get32(encoded, header + kEntriesAt + 16 * i + 8, c.big);
      const size_t size = Get32(encoded, header + kEntriesAt + 16 * i + 4, c.big);
      ASSERT_LE(at + size, encoded.size()) << c.name << " entry " << i;
      EXPECT_EQ(Bytes(encoded.begin() + long(at), encoded.begin() + long(at + size)), *pictures[i - 1])
          << c.name << " entry " << i;
    }
  }
}

// An encoded picture that lost the index, or one whose offsets no longer fit in 32 bits, takes
// no trailer; a trailer found from the end alone needs no index.
TEST(JpegTrailer, AppendedOnlyWhereTheIndexStillFits) {
  const Bytes second = Picture({}, 5);
  const JpegTrailer indexed = TrailerOf(MakeFile(false, {}, {{0, 0}, {uint32_t(second.size()), 0}}, second));
  Bytes bare = Picture({}, 3);
  EXPECT_FALSE(AppendJpegTrailer(indexed, &bare));
  JpegTrailer far = indexed;
  far.endPastIndex = -int64_t{0xFFFFFFFF};
  Bytes withIndex = Picture(Segment(0xE2, MpfSegment(false, {{10, 0}, {5, 50}})), 3);
  EXPECT_FALSE(AppendJpegTrailer(far, &withIndex));
  JpegTrailer video;
  video.bytes = Text("video");
  video.placeable = true;
  Bytes plain = Picture({}, 3);
  const size_t end = plain.size();
  ASSERT_TRUE(AppendJpegTrailer(video, &plain));
  EXPECT_EQ(Bytes(plain.begin() + long(end), plain.end()), video.bytes);
}

}  // namespace
