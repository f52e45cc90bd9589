// The line surface on the real screen, at whatever depth the X screen has (test.sh runs it at 24
// and at 16 bits): the probed layout, lines drawn into a window and read back, lines that must
// draw nothing, and creation and release without leaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "line_output/line_surface.h"
#include "line_output/pixel_packing.h"
#include "line_output/tests/screen_window.h"
#include "line_output/tests/test_lines.h"

namespace {

constexpr int32_t kWidth = 1000;
constexpr int32_t kHeight = 12;
constexpr COLORREF kBackground = RGB(0x48, 0x90, 0x28);
constexpr uint8_t kMarker = 0xCC;

// A colour at the precision that the surface keeps.
struct Levels {
  uint32_t red, green, blue;
  bool operator==(const Levels& o) const { return red == o.red && green == o.green && blue == o.blue; }
};

std::ostream& operator<<(std::ostream& out, const Levels& l) {
  return out << "(" << l.red << ", " << l.green << ", " << l.blue << ")";
}

uint32_t GreenBits() { return pixelLayout.depthMode == 15 ? 5 : pixelLayout.depthMode == 16 ? 6 : 8; }
uint32_t RedBlueBits() { return pixelLayout.depthMode == 15 || pixelLayout.depthMode == 16 ? 5 : 8; }

// What was read back, cut to the surface's precision: a 5-5-5 surface on a 5-6-5 X screen gets
// its green widened, and the top bits give the packed value back exactly.
Levels FromScreen(uint32_t pixel) {
  return Levels{(pixel >> 16 & 0xFF) >> (8 - RedBlueBits()), (pixel >> 8 & 0xFF) >> (8 - GreenBits()),
                (pixel & 0xFF) >> (8 - RedBlueBits())};
}

// What each pixel of the line must become, from the packing into a row of its own.
std::vector<Levels> Packed(const Line& line, int32_t first, int32_t y) {
  const int32_t count = static_cast<int32_t>(line.size() / 3);
  std::vector<Levels> levels;
  if (pixelLayout.depthMode == 15 || pixelLayout.depthMode == 16) {
    std::vector<uint8_t> row(2 * count);
    if (pixelLayout.depthMode == 15) PackLine15(row.data(), line.data(), count, first, y);
    if (pixelLayout.depthMode == 16) PackLine16(row.data(), line.data(), count, first, y);
    const uint32_t redShift = 5 + GreenBits();
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t word = row[2 * i] | row[2 * i + 1] << 8;
      levels.push_back(Levels{word >> redShift, word >> 5 & ((1u << GreenBits()) - 1), word & 31});
    }
  } else {
    for (int32_t i = 0; i < count; ++i) levels.push_back(Levels{line[3 * i + 2], line[3 * i + 1], line[3 * i]});
  }
  return levels;
}

BITMAP SurfaceBitmap() {
  DIBSECTION section{};
  GetObjectA(lineSurface.dibSection, sizeof(section), &section);
  return section.dsBm;
}

int32_t SurfaceRowBytes() { return SurfaceBitmap().bmWidthBytes; }

// Every surface byte from `from` on, through rows 1 to 4, that no longer holds the marker.
int32_t ChangedSurfaceBytes(int32_t from) {
  const BITMAP bitmap = SurfaceBitmap();
  int32_t changed = 0;
  for (int32_t b = from; b < bitmap.bmWidthBytes * bitmap.bmHeight; ++b) changed += lineSurface.pixelBits[b] != kMarker;
  return changed;
}

class LineSurfaceOnScreen : public testing::Test {
 protected:
  void SetUp() override {
    pixelLayout = PixelLayout{};
    window = CreateTestWindow(kWidth, kHeight);
    ASSERT_NE(window, nullptr);
    FillWindow(window, kBackground);
  }
  void TearDown() override {
    DestroyLineSurface();
    DestroyWindow(window);
  }
  std::vector<uint32_t> Read() { return ReadWindowPixels(window, kWidth, kHeight); }
  void Draw(int32_t y, int32_t first, int32_t last, const Line& line) {
    HDC dc = GetDC(window);
    PutScanLine(dc, y, first, last, line.data());
    ReleaseDC(window, dc);
  }
  int32_t ScreenBits() {
    HDC dc = GetDC(window);
    const int32_t bits = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
    ReleaseDC(window, dc);
    return bits;
  }
  HWND window = nullptr;
};

TEST_F(LineSurfaceOnScreen, ProbeFindsTheScreensLayout) {
  // A 16-bit BI_RGB DIB section is 5-5-5, and 32 bits are stored blue, green, red, unused. Where
  // no channel is probed the indices of an earlier opening stay.
  struct Case {
    int32_t screenBits;
    PixelLayout layout;
  };
  const Case cases[] = {{16, {15, 7, 8, 9}}, {24, {24, 2, 1, 0}}, {32, {32, 2, 1, 0}}};
  const int32_t bits = ScreenBits();
  const Case* expected = nullptr;
  for (const Case& c : cases) {
    if (c.screenBits == bits) expected = &c;
  }
  ASSERT_NE(expected, nullptr) << "no case for a screen of " << bits << " bits";
  pixelLayout = PixelLayout{0, 7, 8, 9};
  EXPECT_EQ(CreateLineSurface(window), 1);
  EXPECT_EQ(pixelLayout, expected->layout) << "screen of " << bits << " bits";
  EXPECT_NE(lineSurface.pixelBits, nullptr);
  EXPECT_NE(lineSurface.previousBitmap, nullptr);
  EXPECT_EQ(GetCurrentObject(lineSurface.memoryDc, OBJ_BITMAP), lineSurface.dibSection);
}

// test.sh names the X depth of each pass, so that a pass on a display of another depth fails.
// Wine reports 32 bits for X depth 24.
TEST_F(LineSurfaceOnScreen, ScreenHasTheDepthThatTheRunAskedFor) {
  const char* asked = std::getenv("WAKUSEN_SCREEN_DEPTH");
  if (asked == nullptr) GTEST_SKIP() << "no depth asked for";
  const int32_t xDepth = std::atoi(asked);
  EXPECT_EQ(ScreenBits(), xDepth == 24 ? 32 : xDepth) << "X depth " << asked;
}

TEST_F(LineSurfaceOnScreen, LineOnTheWindowEqualsItsPacking) {
  struct Case {
    int32_t first, y, count;
  };
  const Case cases[] = {
      {0, 0, 8},
      {3, 5, 100},
      {0, 11, kLineSurfaceWidth},
      {50, 6, 900},  // wider than the surface: drawn whole all the same
      {-5, 2, 30},   // starts left of the window; the dither still counts from column -5
      {kWidth - 1, 9, 1},
  };
  CreateLineSurface(window);
  for (const Case& c : cases) {
    FillWindow(window, kBackground);
    const std::vector<uint32_t> before = Read();
    const Line line = Ramp(c.count);
    const BITMAP surface = SurfaceBitmap();
    std::memset(lineSurface.pixelBits, kMarker, surface.bmWidthBytes * surface.bmHeight);
    Draw(c.y, c.first, c.first + c.count - 1, line);
    const int32_t written = std::min(c.count, kLineSurfaceWidth) * surface.bmBitsPixel / 8;
    EXPECT_EQ(ChangedSurfaceBytes(written), 0) << "first " << c.first << ", count " << c.count
                                               << ": only the line's pixels of row 0 are written";
    const std::vector<uint32_t> after = Read();
    const std::vector<Levels> packed = Packed(line, c.first, c.y);
    int32_t wrong = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        const size_t at = static_cast<size_t>(y) * kWidth + x;
        const bool drawn = y == c.y && x >= c.first && x < c.first + c.count;
        const bool right = drawn ? FromScreen(after[at]) == packed[x - c.first] : after[at] == before[at];
        if (right || ++wrong > 3) continue;
        ADD_FAILURE() << "first " << c.first << ", row " << c.y << ", count " << c.count << ": pixel ("
                      << x << ", " << y << ") "
                      << (drawn ? testing::PrintToString(FromScreen(after[at])) + " expected " +
                                      testing::PrintToString(packed[x - c.first])
                                : "changed outside the line");
      }
    }
    EXPECT_EQ(wrong, 0) << "first " << c.first << ", row " << c.y << ", count " << c.count;
  }
}

TEST_F(LineSurfaceOnScreen, LinesThatDrawNothingLeaveWindowAndSurfaceAlone) {
  constexpr int32_t kProbed = 0;
  struct Case {
    const char* name;
    int32_t depthMode;  // kProbed: the one the creation found
    int32_t first, last;
  };
  const Case cases[] = {
      {"depth 8", 8, 0, 99},
      {"depth 1", 1, 0, 99},
      {"last below first", kProbed, 10, 9},
      {"last negative", kProbed, -10, -1},
  };
  CreateLineSurface(window);
  const PixelLayout probed = pixelLayout;
  const int32_t rowBytes = SurfaceRowBytes();
  ASSERT_GT(rowBytes, 0);
  const Line line = Ramp(100);
  for (const Case& c : cases) {
    pixelLayout = probed;
    if (c.depthMode != kProbed) pixelLayout.depthMode = c.depthMode;
    std::memset(lineSurface.pixelBits, kMarker, rowBytes);
    const std::vector<uint32_t> before = Read();
    Draw(4, c.first, c.last, line);
    EXPECT_EQ(Read(), before) << c.name;
    const std::vector<uint8_t> row(lineSurface.pixelBits, lineSurface.pixelBits + rowBytes);
    EXPECT_EQ(row, std::vector<uint8_t>(rowBytes, kMarker)) << c.name;
  }
  pixelLayout = probed;
}

TEST_F(LineSurfaceOnScreen, TwoCreationsEndAlikeAndLeakNothing) {
  DestroyLineSurface();  // none yet: nothing to do
  EXPECT_EQ(lineSurface.memoryDc, nullptr);
  DeleteDC(CreateCompatibleDC(nullptr));  // Wine's first DC allocates lasting objects
  Read();
  const int32_t objectsBefore = CountGdiObjects();

  CreateLineSurface(window);
  const PixelLayout first = pixelLayout;
  EXPECT_EQ(CountGdiObjects(), objectsBefore + 2) << "the memory DC and the DIB section";
  DestroyLineSurface();
  EXPECT_EQ(CountGdiObjects(), objectsBefore);

  CreateLineSurface(window);
  EXPECT_EQ(pixelLayout, first);
  EXPECT_NE(lineSurface.pixelBits, nullptr);
  EXPECT_NE(lineSurface.dibSection, nullptr);
  EXPECT_NE(lineSurface.memoryDc, nullptr);
  EXPECT_NE(lineSurface.previousBitmap, nullptr);
  DestroyLineSurface();
  EXPECT_EQ(lineSurface.pixelBits, nullptr);
  EXPECT_EQ(lineSurface.dibSection, nullptr);
  EXPECT_EQ(lineSurface.memoryDc, nullptr);
  EXPECT_EQ(lineSurface.previousBitmap, nullptr);
  EXPECT_EQ(pixelLayout, first) << "the layout outlives the surface";
  EXPECT_EQ(CountGdiObjects(), objectsBefore);
}

}  // namespace
