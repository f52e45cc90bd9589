// The hot paths that are written for speed, against plain per-pixel forms of their rules, over
// inputs that reach every case: each channel value in each of the 64 places of the dither
// pattern, every byte layout with and without clashes, every row of wheels of many sizes. A
// faster form must not move one pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "color_picker/hsv_model.h"
#include "common/int32_math.h"
#include "color_picker/picker_images.h"
#include "color_picker/wheel_span.h"
#include "line_output/pixel_packing.h"
#include "line_output/vector_set.h"

namespace {

// Each instruction set this processor has: the baseline always.
std::vector<VectorSet> SetsToCheck() {
  std::vector<VectorSet> sets = {VectorSet::kSse2};
  if (ProcessorHas(VectorSet::kAvx2)) sets.push_back(VectorSet::kAvx2);
  return sets;
}

const char* Name(VectorSet set) { return set == VectorSet::kAvx2 ? "AVX2" : "SSE2"; }

// The first `size` bytes of `bytes`, ending where an inaccessible page begins (natively): a
// vector step that reads past the line's last pixel faults.
class GuardedBytes {
 public:
  GuardedBytes(const std::vector<uint8_t>& bytes, size_t size) {
#if defined(__unix__)
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    mapped_ = (size + page - 1) / page * page + page;
    void* base = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = static_cast<uint8_t*>(base);
    if (base == MAP_FAILED || mprotect(base_ + mapped_ - page, page, PROT_NONE) != 0) std::abort();
    data_ = base_ + mapped_ - page - size;
#else
    copy_.resize(size);
    data_ = copy_.data();
#endif
    if (size > 0) std::memcpy(data_, bytes.data(), size);
  }
  ~GuardedBytes() {
#if defined(__unix__)
    munmap(base_, mapped_);
#endif
  }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;
  const uint8_t* data() const { return data_; }

 private:
  uint8_t* data_ = nullptr;
#if defined(__unix__)
  uint8_t* base_ = nullptr;
  size_t mapped_ = 0;
#else
  std::vector<uint8_t> copy_;
#endif
};

// `check` once with each instruction set in charge of the dispatched functions.
template <class Check>
void ForEachVectorSet(Check check) {
  for (VectorSet set : SetsToCheck()) {
    SCOPED_TRACE(Name(set));
    const VectorSetLimit limit(set);
    check();
  }
}

// Rows 0 to 3 of each dither level; rows 4 to 7 repeat them.
struct PatternRows {
  uint8_t level;
  uint8_t rows[4];
};
constexpr PatternRows kPatterns[] = {
    {0, {0x00, 0x00, 0x00, 0x00}}, {2, {0x88, 0x00, 0x22, 0x00}}, {4, {0xAA, 0x00, 0xAA, 0x00}},
    {5, {0xAA, 0x44, 0xAA, 0x00}}, {6, {0xAA, 0x44, 0xAA, 0x11}}, {8, {0xAA, 0x55, 0xAA, 0x55}},
    {9, {0xAA, 0x55, 0xAA, 0xDD}}, {10, {0xAA, 0x77, 0xAA, 0xDD}}, {12, {0xAA, 0xFF, 0xAA, 0xFF}},
    {15, {0xFF, 0xFF, 0xFF, 0xFF}},
};

bool PatternBit(uint32_t level, uint32_t x, uint32_t y) {
  for (const PatternRows& p : kPatterns) {
    if (p.level == level) return (p.rows[y % 4] >> (x % 8) & 1) != 0;
  }
  ADD_FAILURE() << "level " << level << " is never selected";
  return false;
}

// One channel cut to `bits` (5 or 6) bits at destination (x, y), as the rule reads.
uint32_t Dithered(uint32_t c, int32_t bits, uint32_t x, uint32_t y) {
  const uint8_t level5[8] = {0, 2, 4, 6, 8, 10, 12, 15};
  const uint8_t level6[4] = {0, 5, 9, 15};
  const uint32_t level = bits == 5 ? level5[c % 8] : level6[c % 4];
  const uint32_t limit = bits == 5 ? 247 : 251;
  if (PatternBit(level, x & 7, y & 7) && c < limit) c += 1u << (8 - bits);
  return c >> (8 - bits);
}

uint16_t ReferenceWord(int32_t depth, const uint8_t* bgr, uint32_t x, uint32_t y) {
  if (depth == 15) {
    return static_cast<uint16_t>(Dithered(bgr[2], 5, x, y) << 10 | Dithered(bgr[1], 5, x, y) << 5 |
                                 Dithered(bgr[0], 5, x, y));
  }
  return static_cast<uint16_t>(Dithered(bgr[2], 5, x, y) << 11 | Dithered(bgr[1], 6, x, y) << 5 |
                               Dithered(bgr[0], 5, x, y));
}

// 256 pixels whose red, green and blue each run through all 256 values in a different order,
// so that across eight first columns every value of every channel meets every column mod 8;
// twice, so that the vector steps, which leave the last few pixels to the plain loop, meet
// every value at every place too.
constexpr int32_t kEveryValuePixels = 512;
std::vector<uint8_t> EveryValueLine() {
  std::vector<uint8_t> line;
  for (uint32_t i = 0; i < kEveryValuePixels; ++i) {
    line.push_back(static_cast<uint8_t>(i * 101 + 7));  // blue
    line.push_back(static_cast<uint8_t>(i * 37 + 11));  // green
    line.push_back(static_cast<uint8_t>(i));            // red
  }
  return line;
}

std::vector<uint8_t> Noise(size_t count, uint32_t seed) {
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return bytes;
}

TEST(HotPathReference, DitheredWordsMatchThePerPixelRule) {
  ForEachVectorSet([] {
    const std::vector<uint8_t> line = EveryValueLine();
    const int32_t count = kEveryValuePixels;
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    std::vector<int32_t> firsts = {-9, kMin, kMax - kEveryValuePixels + 1};
    std::vector<int32_t> rows = {-1, -8, 13, kMin, kMax};
    for (int32_t k = 0; k < 8; ++k) firsts.push_back(k), rows.push_back(k);
    for (int32_t depth : {15, 16}) {
      for (int32_t y : rows) {
        for (int32_t first : firsts) {
          const std::vector<uint8_t> before = Noise(2 * count + 8, static_cast<uint32_t>(y ^ first));
          std::vector<uint8_t> row = before;
          (depth == 15 ? PackLine15 : PackLine16)(row.data(), line.data(), count, first, y);
          int32_t wrong = 0;
          for (int32_t i = 0; i < count; ++i) {
            const uint32_t x = static_cast<uint32_t>(first) + static_cast<uint32_t>(i);
            const uint16_t want = ReferenceWord(depth, &line[3 * i], x, static_cast<uint32_t>(y));
            const uint16_t got = static_cast<uint16_t>(row[2 * i] | row[2 * i + 1] << 8);
            if (got != want && ++wrong <= 3) {
              ADD_FAILURE() << "depth " << depth << ", row " << y << ", first " << first << ", pixel "
                            << i << ": " << std::hex << got << " instead of " << want;
            }
          }
          EXPECT_TRUE(std::equal(row.begin() + 2 * count, row.end(), before.begin() + 2 * count))
              << "depth " << depth << ": bytes past the line changed";
        }
      }
    }
  });
}

TEST(HotPathReference, DitheredLinesOfAnyLengthMatchTheirPrefix) {
  ForEachVectorSet([] {
    const std::vector<uint8_t> line = EveryValueLine();
    for (int32_t depth : {15, 16}) {
      const auto pack = depth == 15 ? PackLine15 : PackLine16;
      std::vector<uint8_t> whole(2 * 256);
      pack(whole.data(), line.data(), 256, 3, 5);
      // Around the vector steps' ends: 16 pixels, and 18 for reads that run 4 bytes over.
      for (int32_t count : {0, 1, 2, 7, 8, 9, 15, 16, 17, 18, 19, 31, 32, 33, 34, 35, 255}) {
        const std::vector<uint8_t> before = Noise(2 * 256, static_cast<uint32_t>(count));
        std::vector<uint8_t> row = before;
        pack(row.data(), GuardedBytes(line, 3 * count).data(), count, 3, 5);
        EXPECT_TRUE(std::equal(row.begin(), row.begin() + 2 * count, whole.begin()))
            << "depth " << depth << ", count " << count;
        EXPECT_TRUE(std::equal(row.begin() + 2 * count, row.end(), before.begin() + 2 * count))
            << "depth " << depth << ", count " << count << ": bytes past the line changed";
      }
    }
  });
}

// Every layout, also those whose indices clash (a probe that found no byte for a channel):
// red, then green, then blue, so that the last of two at one position stays.
TEST(HotPathReference, PlacedBytesMatchThePerPixelRule) {
  ForEachVectorSet([] {
    const int32_t count = 97;
    const std::vector<uint8_t> line = Noise(3 * count, 5);
    for (int32_t depth : {24, 32}) {
      const size_t bytesPerPixel = depth / 8;
      for (int32_t red = 0; red < 3; ++red) {
        for (int32_t green = 0; green < 3; ++green) {
          for (int32_t blue = 0; blue < 3; ++blue) {
            const PixelLayout layout{depth, red, green, blue};
            // Every length around the vector steps' ends (4, 8 and 32 pixels, after up to 3 placed
            // one by one to align the row), reads running 2 or 4 bytes over; the row at each
            // offset within 16 bytes, aligned or not.
            // At depth 32 also over a row whose fourth bytes are zero, as the line surface's are.
            for (int32_t n = 0; n <= 48; ++n) {
              for (size_t offset = 0; offset < 16; ++offset) {
                for (bool overZeros : {false, true}) {
                  if (overZeros && depth != 32) continue;
                  std::vector<uint8_t> want = Noise(bytesPerPixel * count + 20, 9);
                  for (int32_t i = 0; overZeros && i < n; ++i) want[offset + 4 * i + 3] = 0;
                  std::vector<uint8_t> got = want;
                  for (int32_t i = 0; i < n; ++i) {
                    want[offset + bytesPerPixel * i + red] = line[3 * i + 2];
                    want[offset + bytesPerPixel * i + green] = line[3 * i + 1];
                    want[offset + bytesPerPixel * i + blue] = line[3 * i];
                  }
                  const auto pack = depth == 24 ? PackLine24 : overZeros ? PackLine32OverZeros : PackLine32;
                  pack(got.data() + offset, GuardedBytes(line, 3 * n).data(), n, layout);
                  EXPECT_EQ(got, want) << "depth " << depth << (overZeros ? " over zeros" : "")
                                       << ", indices " << red << "/" << green << "/" << blue
                                       << ", count " << n << ", offset " << offset;
                }
              }
            }
          }
        }
      }
    }
  });
}

// The pixel (dx, dy) from the centre of a wheel, as the rule reads: inside the disc when
// d2 < r x r.
void ReferenceWheelPixel(int64_t dx, int64_t dy, int64_t radius, uint8_t bgr[3]) {
  // Outside the disc's square the sum could overflow; nothing there is inside.
  if (std::abs(dx) >= radius || std::abs(dy) >= radius || dx * dx + dy * dy >= radius * radius) {
    bgr[0] = bgr[1] = bgr[2] = 180;
    return;
  }
  const int32_t hue = Truncate32(
      std::atan2(static_cast<double>(dy), static_cast<double>(dx)) / kRadiansPerDegree + 180.0);
  const int32_t saturation = Truncate32(
      std::sqrt(static_cast<double>(dx * dx + dy * dy)) * 255.0 / static_cast<double>(radius));
  int32_t red, green, blue;
  HsvToRgb(hue, saturation, 255, &red, &green, &blue);
  bgr[0] = static_cast<uint8_t>(blue);
  bgr[1] = static_cast<uint8_t>(green);
  bgr[2] = static_cast<uint8_t>(red);
}

void ExpectWheelRow(int32_t width, int32_t height, int32_t y) {
  constexpr size_t kSlack = 6;
  std::vector<uint8_t> want(3 * static_cast<size_t>(width) + kSlack, 0xCC);
  std::vector<uint8_t> got = want;
  const int64_t radius = height / 2;
  for (int32_t x = 0; x < width; ++x) ReferenceWheelPixel(x - radius, y - radius, radius, &want[3 * x]);
  FillWheelLine(got.data(), width, height, y);
  size_t wrong = 0;
  while (wrong < got.size() && got[wrong] == want[wrong]) ++wrong;
  EXPECT_EQ(wrong, got.size()) << "wheel " << width << " x " << height << ", row " << y
                               << ": first differing byte " << wrong;
}

TEST(HotPathReference, WheelRowsMatchThePerPixelRule) {
  for (VectorSet set : SetsToCheck()) {
    SCOPED_TRACE(Name(set));
    const VectorSetLimit limit(set);
    for (int32_t height : {-5, 0, 1, 2, 3, 4, 5, 17, 80, 81, 88, 101}) {
      for (int32_t width : {0, 1, height / 2, height, height + 7, 2 * height + 3}) {
        if (width < 0) continue;
        for (int32_t y = -2; y < height + 2; ++y) ExpectWheelRow(width, height, y);
      }
    }
    // The picker's wheel at four times the template's size, and a larger one.
    for (int32_t height : {352, 999}) {
      for (int32_t y = 0; y < height; ++y) ExpectWheelRow(height + 5, height, y);
    }
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    ExpectWheelRow(16, 3, kMin);
    ExpectWheelRow(16, 3, kMax);
    // A disc too large for doubles to be exact in the squares: the chord's ends must still fall
    // where the integer test puts them.
    const int32_t r = kMax / 2;
    for (int32_t dy : {0, 1, -1, 46340, -46341, 1 << 20, 1 << 29, r - 1, r}) {
      ExpectWheelRow(64, kMax, r + dy);
    }
    for (int32_t dy : {0, 7, 1 << 15}) ExpectWheelRow(64, kMax - 1, r + dy);
  }
}

// The wheel's colours in vector lanes: every hue and saturation a disc pixel can have.
TEST(HotPathReference, FullValueColoursMatchHsvToRgb) {
  std::vector<int32_t> hues, saturations;
  for (int32_t hue = 0; hue <= 360; ++hue) {
    for (int32_t saturation = 0; saturation <= 254; ++saturation) {
      hues.push_back(hue);
      saturations.push_back(saturation);
    }
  }
  const size_t n = hues.size();
  hues.resize((n + 7) / 8 * 8, 0);
  saturations.resize(hues.size(), 0);
  for (VectorSet set : SetsToCheck()) {
    std::vector<uint32_t> bgr(hues.size());
    (set == VectorSet::kAvx2 ? FullValueColoursAvx2 : FullValueColoursSse2)(
        hues.data(), saturations.data(), static_cast<int32_t>(hues.size()), bgr.data());
    int32_t wrong = 0;
    for (size_t i = 0; i < n; ++i) {
      int32_t red, green, blue;
      HsvToRgb(hues[i], saturations[i], 255, &red, &green, &blue);
      const uint32_t want = static_cast<uint32_t>(blue | green << 8 | red << 16);
      if (bgr[i] != want && ++wrong <= 5) {
        ADD_FAILURE() << Name(set) << ": hue " << hues[i] << ", saturation " << saturations[i]
                      << " gave " << std::hex << bgr[i] << " instead of " << want;
      }
    }
  }
}

// Pixels first..last of row dy of a wheel of `radius`, as far as the disc reaches.
void ExpectWheelSpan(int64_t first, int64_t last, int64_t dy, int64_t radius, VectorSet set) {
  while (first <= last && first * first + dy * dy >= radius * radius) ++first;
  while (last >= first && last * last + dy * dy >= radius * radius) --last;
  if (first > last) return;
  const size_t count = static_cast<size_t>(last - first + 1);
  std::vector<uint8_t> want(3 * count + 3, 0xCC), got = want;
  for (size_t i = 0; i < count; ++i) ReferenceWheelPixel(first + i, dy, radius, &want[3 * i]);
  FillWheelSpan(got.data(), static_cast<int32_t>(first), static_cast<int32_t>(count),
                static_cast<int32_t>(dy), static_cast<int32_t>(radius), set);
  size_t wrong = 0;
  while (wrong < got.size() && got[wrong] == want[wrong]) ++wrong;
  EXPECT_EQ(wrong, got.size()) << Name(set) << ", radius " << radius << ", row " << dy
                               << ", pixels " << first << " to " << last
                               << ": first differing pixel " << wrong / 3;
}

// Spans that hold the pixel (dx, dy) in each lane, first and last among them.
void ExpectWheelSpansAround(int64_t dx, int64_t dy, int64_t radius, VectorSet set) {
  for (int64_t before : {0, 1, 2, 3, 5}) {
    for (int64_t after : {0, 1, 4}) ExpectWheelSpan(dx - before, dx + after, dy, radius, set);
  }
}

// The pixels whose hue lies on or within rounding of a whole degree, where an approximate atan2
// would truncate to the neighbouring hue unless the library decides.
TEST(HotPathReference, WheelHuesOnWholeDegreesAreTheLibrarys) {
  for (VectorSet set : SetsToCheck()) {
    // The axes (hues 90, 180, 270, 360) and the diagonals (45, 135, 225, 315).
    for (int64_t radius : {2, 3, 40, 176, 1000, 99999, int32_t{kWheelSpanMaxRadius}}) {
      for (int64_t dy : {int64_t{0}, int64_t{1}, radius / 3, radius / 2, radius - 1}) {
        for (int64_t sign : {1, -1}) {
          for (int64_t dx : {int64_t{0}, dy, -dy, radius - 1, 1 - radius}) {
            ExpectWheelSpansAround(dx, sign * dy, radius, set);
            ExpectWheelSpansAround(sign * dy, dx, radius, set);
          }
        }
      }
    }
    // Directions that come within 2e-14 degrees of a whole degree (continued fractions of
    // tan 5, 9, 31, 36 and 40 degrees), in all eight octants: the library's own rounding
    // decides on which side the hue truncates.
    constexpr int64_t kNearWholeDegrees[][2] = {{12224921, 1069542}, {14375724, 2276891},
                                                {16708206, 10039303}, {16652615, 12098833},
                                                {13294463, 11155379}};
    for (const auto& pair : kNearWholeDegrees) {
      for (int64_t sx : {1, -1}) {
        for (int64_t sy : {1, -1}) {
          ExpectWheelSpansAround(sx * pair[0], sy * pair[1], kWheelSpanMaxRadius, set);
          ExpectWheelSpansAround(sx * pair[1], sy * pair[0], kWheelSpanMaxRadius, set);
        }
      }
    }
  }
}

}  // namespace
