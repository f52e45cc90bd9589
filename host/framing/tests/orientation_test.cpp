// The EXIF orientation as each container holds it, and the frame drawn where a viewer shows it:
// for all eight orientations, the frame painted through the span writer equals the plug-in's
// frame painted on the viewed picture and turned back into the stored grid.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filter/border_runs.h"
#include "host/framing/orientation.h"
#include "host/image/host_image.h"

namespace {

void Put16(std::vector<uint8_t>* b, uint32_t v, bool big) {
  b->push_back(uint8_t(big ? v >> 8 : v));
  b->push_back(uint8_t(big ? v : v >> 8));
}
void Put32(std::vector<uint8_t>* b, uint32_t v, bool big) {
  Put16(b, big ? v >> 16 : v & 0xFFFF, big);
  Put16(b, big ? v & 0xFFFF : v >> 16, big);
}

struct Entry {
  uint16_t tag, type;
  uint32_t count, value;
};

// A TIFF structure of one directory at offset 8 holding the entries (SHORT values in the
// entry's first two bytes).
std::vector<uint8_t> Exif(const std::vector<Entry>& entries, bool big = false) {
  std::vector<uint8_t> b = big ? std::vector<uint8_t>{'M', 'M'} : std::vector<uint8_t>{'I', 'I'};
  Put16(&b, 42, big);
  Put32(&b, 8, big);
  Put16(&b, uint32_t(entries.size()), big);
  for (const Entry& e : entries) {
    Put16(&b, e.tag, big);
    Put16(&b, e.type, big);
    Put32(&b, e.count, big);
    if (e.type == 3) {
      Put16(&b, e.value, big);
      Put16(&b, 0, big);
    } else {
      Put32(&b, e.value, big);
    }
  }
  Put32(&b, 0, big);
  return b;
}

std::vector<uint8_t> Segment(uint8_t marker, const std::string& signature, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> s{0xFF, marker, 0, 0};
  s.insert(s.end(), signature.begin(), signature.end());
  s.insert(s.end(), data.begin(), data.end());
  s[2] = uint8_t((s.size() - 2) >> 8);
  s[3] = uint8_t(s.size() - 2);
  return s;
}

const std::string kExifSignature("Exif\0\0", 6);

}  // namespace

TEST(Orientation, ReadFromTheFirstDirectoryOfExifData) {
  const Entry make{271, 2, 4, 100}, width{256, 4, 1, 640};
  struct Case {
    const char* name;
    std::vector<uint8_t> exif;
    Orientation want;
  } cases[] = {
      {"little-endian 6", Exif({{274, 3, 1, 6}}), 6},
      {"big-endian 8", Exif({{274, 3, 1, 8}}, true), 8},
      {"after other entries", Exif({make, width, {274, 3, 1, 3}}), 3},
      {"big-endian after other entries", Exif({make, width, {274, 3, 1, 5}}, true), 5},
      {"1", Exif({{274, 3, 1, 1}}), 1},
      {"none stated", Exif({make, width}), 0},
      {"0, outside 1..8", Exif({{274, 3, 1, 0}}), 0},
      {"9, outside 1..8", Exif({{274, 3, 1, 9}}), 0},
      {"0x0106 read in the wrong byte order", Exif({{274, 3, 1, 0x0600}}), 0},
      {"a LONG", Exif({{274, 4, 1, 6}}), 0},
      {"two values", Exif({{274, 3, 2, 6}}), 0},
      {"no TIFF byte order", {'I', 'M', 42, 0, 8, 0, 0, 0, 1, 0}, 0},
      {"not 42", {'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0}, 0},
      {"too short", {'I', 'I', 42, 0, 8, 0, 0}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(OrientationOfExif(c.exif.data(), c.exif.size()), c.want) << c.name;

  // Cut anywhere short of the orientation's entry, or with the directory beyond the data: none,
  // and nothing read past the end (the sanitizers watch each cut as a buffer of its own).
  std::vector<uint8_t> whole = Exif({make, width, {274, 3, 1, 6}});
  for (size_t size = 0; size < whole.size(); ++size) {
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(size));
    Orientation want = size >= 8 + 2 + 3 * 12 ? 6 : 0;
    EXPECT_EQ(OrientationOfExif(cut.data(), cut.size()), want) << "cut to " << size << " bytes";
  }
  std::vector<uint8_t> far = whole;
  far[4] = 0xF0;
  EXPECT_EQ(OrientationOfExif(far.data(), far.size()), 0) << "directory beyond the data";
  std::vector<uint8_t> many = whole;
  many[8] = 0xFF, many[9] = 0xFF;  // 65535 entries claimed, three there
  EXPECT_EQ(OrientationOfExif(many.data(), many.size()), 6) << "more entries claimed than held";
}

TEST(Orientation, ReadFromEachContainer) {
  const std::vector<uint8_t> six = Exif({{274, 3, 1, 6}}), seven = Exif({{274, 3, 1, 7}}, true);
  const std::vector<uint8_t> jfif = Segment(0xE0, std::string("JFIF\0", 5), {1, 2, 0, 0, 1, 0, 1, 0, 0});
  const std::vector<uint8_t> xmp = Segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29), {'<', 'x'});
  struct JpegCase {
    const char* name;
    std::vector<std::vector<uint8_t>> segments;
    Orientation want;
  } jpegCases[] = {
      {"EXIF after JFIF and XMP", {jfif, xmp, Segment(0xE1, kExifSignature, six)}, 6},
      {"the first EXIF segment counts", {Segment(0xE1, kExifSignature, seven), Segment(0xE1, kExifSignature, six)}, 7},
      {"EXIF data in an APP2 segment", {Segment(0xE2, kExifSignature, six)}, 0},
      {"no EXIF signature", {Segment(0xE1, "Exif", six)}, 0},
      {"none", {jfif, xmp}, 0},
      {"a segment shorter than the signature", {{0xFF, 0xE1, 0, 4, 'E', 'x'}}, 0},
  };
  for (const JpegCase& c : jpegCases) EXPECT_EQ(OrientationOfJpegSegments(c.segments), c.want) << c.name;

  EXPECT_EQ(OrientationOfPngChunks({{"iCCP", {1, 2, 3}, false}, {"eXIf", six, false}}), 6);
  EXPECT_EQ(OrientationOfPngChunks({{"iCCP", {1, 2, 3}, false}, {"eXIf", six, true}}), 6) << "eXIf after the image data";
  EXPECT_EQ(OrientationOfPngChunks({{"iCCP", {1, 2, 3}, false}, {"zxIf", six, false}}), 0) << "no eXIf";
}

namespace {

// Where a viewer takes the pixel it shows at (x, y) of the W x H it shows, from the stored grid,
// as EXIF defines each orientation (the stored first row is shown as the top, right, bottom or
// left side; the stored first column as the left, top, right or bottom side).
void StoredOf(Orientation o, int32_t x, int32_t y, int32_t W, int32_t H, int32_t* sx, int32_t* sy) {
  switch (o) {
    case 2: *sx = W - 1 - x, *sy = y; return;
    case 3: *sx = W - 1 - x, *sy = H - 1 - y; return;
    case 4: *sx = x, *sy = H - 1 - y; return;
    case 5: *sx = y, *sy = x; return;
    case 6: *sx = y, *sy = W - 1 - x; return;
    case 7: *sx = H - 1 - y, *sy = W - 1 - x; return;
    case 8: *sx = H - 1 - y, *sy = x; return;
    default: *sx = x, *sy = y; return;
  }
}

BorderSettings Settings(int32_t insetX, int32_t insetY, int32_t thickness) {
  return BorderSettings{200, 30, 90, insetX, insetY, thickness};
}

// The plug-in's frame painted through the span writer onto `image`, as FramePage runs it.
void Frame(const BorderSettings& s, HostImage* image, bool transposed) {
  SpanTarget target;
  target.image = image;
  target.transposed = transposed;
  spanTarget = &target;
  int32_t width = transposed ? image->height : image->width, height = transposed ? image->width : image->height;
  std::vector<uint8_t> row(3 * size_t(std::max(width, 1)) + 100);
  FillRowBuffer(row.data(), width, s);
  WriteBorderRuns(s, width, height, row.data(), &WriteSpan);
  spanTarget = nullptr;
}

// Each pixel distinct, so that a pixel in the wrong place shows.
HostImage Stored(int32_t width, int32_t height) {
  HostImage image;
  AllocatePixels(&image, width, height, SampleLayout::Bgr8);
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = uint8_t(i % 251);
  return image;
}

}  // namespace

// The claim that only 5..8 need the span writer to turn runs: the frame is the same under either
// mirror, with different insets across and down, odd sizes, and damaged settings whose runs are
// cut at the edges.
TEST(Orientation, TheFrameLandsWhereTheViewerShowsIt) {
  struct Case {
    int32_t width, height;
    BorderSettings settings;
  } cases[] = {
      {13, 8, Settings(3, 1, 2)},   {8, 13, Settings(1, 4, 1)},  {9, 9, Settings(2, 3, 2)},
      {13, 8, Settings(5, 1, 3)},   {13, 8, Settings(-2, 1, 4)}, {13, 8, Settings(-5, -3, 6)},
      {13, 8, Settings(3, -1, 40)}, {13, 8, Settings(6, 2, 1)},
  };
  for (const Case& c : cases) {
    for (Orientation o = 1; o <= 8; ++o) {
      std::string where = std::to_string(c.width) + " x " + std::to_string(c.height) + " insets " +
                          std::to_string(c.settings.insetX) + ", " + std::to_string(c.settings.insetY) +
                          " thickness " + std::to_string(c.settings.thickness) + ", orientation " + std::to_string(o);
      const HostImage stored = Stored(c.width, c.height);
      // What the viewer shows, framed there, and each pixel put back where it is stored.
      const bool swapped = o >= 5;
      const int32_t W = swapped ? c.height : c.width, H = swapped ? c.width : c.height;
      HostImage viewed;
      AllocatePixels(&viewed, W, H, SampleLayout::Bgr8);
      for (int32_t y = 0; y < H; ++y) {
        for (int32_t x = 0; x < W; ++x) {
          int32_t sx = 0, sy = 0;
          StoredOf(o, x, y, W, H, &sx, &sy);
          std::memcpy(viewed.Row(y) + 3 * x, stored.Row(sy) + 3 * sx, 3);
        }
      }
      Frame(c.settings, &viewed, false);
      HostImage want = stored;
      for (int32_t y = 0; y < H; ++y) {
        for (int32_t x = 0; x < W; ++x) {
          int32_t sx = 0, sy = 0;
          StoredOf(o, x, y, W, H, &sx, &sy);
          std::memcpy(want.Row(sy) + 3 * sx, viewed.Row(y) + 3 * x, 3);
        }
      }
      HostImage got = stored;
      Frame(c.settings, &got, SwapsAxes(o));
      EXPECT_EQ(got.pixels, want.pixels) << where;
      EXPECT_NE(got.pixels, stored.pixels) << where << ": no frame at all";
    }
  }
  EXPECT_FALSE(SwapsAxes(0));
  EXPECT_FALSE(SwapsAxes(9));
}
