// Every depth mode through the line surface to a real window, whatever the X screen's depth:
// Wine's screens give only 32 bits and 16 bits as 5-5-5, so the test stands in for
// GetDeviceCaps and CreateDIBSection at link time (see line_surface_failure_test.cpp) and shows
// the probe a 5-6-5 bit-field surface, a 24-bit one, a 32-bit one with red in its low byte, and
// an 8-bit one, and a 32-bit one whose unused fourth bytes are not zero. Whole lines of many values at every place of the dither pattern must reach the
// window as the packing of the format that the probe found holds them.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "line_output/line_surface.h"
#include "line_output/pixel_packing.h"
#include "line_output/tests/screen_window.h"
#include "line_output/tests/test_lines.h"

namespace {

// The pixel format the stand-ins make: the bit count that the screen reports, the masks (red,
// green, blue) of a bit-field DIB section, or zeros for the plain BI_RGB one asked for, and
// what every fourth byte of a 32-bit section starts as.
struct SurfaceFormat {
  int32_t bitsPixel;
  DWORD masks[3];
  uint8_t fourth;
};

bool standingIn = false;
SurfaceFormat format{};

template <typename Fn>
Fn RealGdi(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("gdi32.dll"), name)));
}

int WINAPI GetDeviceCapsStandIn(HDC dc, int index) {
  static const auto real = RealGdi<int(WINAPI*)(HDC, int)>("GetDeviceCaps");
  if (standingIn && index == BITSPIXEL) return format.bitsPixel;
  if (standingIn && index == PLANES) return 1;
  return real(dc, index);
}

HBITMAP WINAPI CreateDibSectionStandIn(HDC dc, const BITMAPINFO* info, UINT usage, void** bits,
                                       HANDLE section, DWORD offset) {
  static const auto real =
      RealGdi<HBITMAP(WINAPI*)(HDC, const BITMAPINFO*, UINT, void**, HANDLE, DWORD)>("CreateDIBSection");
  if (!standingIn || info->bmiHeader.biBitCount != format.bitsPixel) {
    return real(dc, info, usage, bits, section, offset);
  }
  if (format.masks[0] == 0) {
    HBITMAP dib = real(dc, info, usage, bits, section, offset);
    const int32_t pixels = info->bmiHeader.biWidth * -info->bmiHeader.biHeight;
    for (int32_t i = 0; dib != nullptr && format.bitsPixel == 32 && i < pixels; ++i) {
      static_cast<uint8_t*>(*bits)[4 * i + 3] = format.fourth;
    }
    return dib;
  }
  struct {
    BITMAPINFOHEADER header;
    DWORD masks[3];
  } fields{info->bmiHeader, {format.masks[0], format.masks[1], format.masks[2]}};
  fields.header.biCompression = BI_BITFIELDS;
  return real(dc, reinterpret_cast<const BITMAPINFO*>(&fields), usage, bits, section, offset);
}

}  // namespace

extern "C" {
void* getDeviceCapsImport __asm__("__imp_GetDeviceCaps") = reinterpret_cast<void*>(GetDeviceCapsStandIn);
void* createDibSectionImport __asm__("__imp_CreateDIBSection") = reinterpret_cast<void*>(CreateDibSectionStandIn);
}

namespace {

constexpr int32_t kWidth = 760;
constexpr int32_t kRows = 8;
constexpr int32_t kCount = 700;  // wider than the surface: drawn in two pieces
constexpr COLORREF kBackground = RGB(0x48, 0x90, 0x28);

// Bits a channel keeps, red, green, blue.
struct Precision {
  int32_t bits[3];
};

// What each pixel of a line is in a surface of `depthMode`, by the packing: each channel at the
// precision that the surface keeps.
struct SurfacePixel {
  uint32_t level[3];
};

std::vector<SurfacePixel> Packed(int32_t depthMode, const Line& line, int32_t first, int32_t y) {
  const int32_t count = static_cast<int32_t>(line.size() / 3);
  std::vector<SurfacePixel> pixels;
  if (depthMode == 15 || depthMode == 16) {
    std::vector<uint8_t> row(2 * static_cast<size_t>(count));
    (depthMode == 16 ? PackLine16 : PackLine15)(row.data(), line.data(), count, first, y);
    const uint32_t greenBits = depthMode == 16 ? 6 : 5;
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t word = row[2 * i] | row[2 * i + 1] << 8;
      pixels.push_back(SurfacePixel{{word >> (5 + greenBits), word >> 5 & ((1u << greenBits) - 1), word & 31}});
    }
    return pixels;
  }
  for (int32_t i = 0; i < count; ++i) pixels.push_back(SurfacePixel{{line[3 * i + 2], line[3 * i + 1], line[3 * i]}});
  return pixels;
}

Precision OfDepthMode(int32_t depthMode) {
  if (depthMode == 15) return Precision{{5, 5, 5}};
  if (depthMode == 16) return Precision{{5, 6, 5}};
  return Precision{{8, 8, 8}};
}

// The window's own: 8 bits at X depth 24 (32 bits to Windows), 5-6-5 at X depth 16.
Precision OfWindow(HWND window) {
  HDC dc = GetDC(window);
  const int32_t bits = GetDeviceCaps(dc, BITSPIXEL);
  ReleaseDC(window, dc);
  return bits == 16 ? Precision{{5, 6, 5}} : Precision{{8, 8, 8}};
}

// Row y: every value of each channel in several columns of each dither place, the rows starting
// at columns of all eight places.
Line RowLine(int32_t y) {
  Line line;
  for (int32_t i = 0; i < kCount; ++i) {
    line.insert(line.end(), {static_cast<uint8_t>(250 - i * 5 + y * 11), static_cast<uint8_t>(i * 13 + y * 17 + 2),
                             static_cast<uint8_t>(i * 7 + y * 31 + 1)});
  }
  return line;
}

int32_t FirstColumn(int32_t y) { return 5 * y + 1; }

TEST(LineSurfaceFormats, EveryDepthModeReachesTheWindowAsItsFormatHoldsTheLine) {
  // what the screen is made to look like, the layout its probe must find (indices 7, 8, 9: not
  // probed), whether lines are drawn
  struct Case {
    const char* name;
    int32_t bitsPixel;
    DWORD masks[3];
    PixelLayout layout;
    bool drawn;
    uint8_t fourth;  // at 32 bits: what the section's fourth bytes start as, and stay
  };
  const Case cases[] = {
      {"5-6-5 bit fields", 16, {0xF800, 0x07E0, 0x001F}, {16, 7, 8, 9}, true, 0},
      {"16 bits as asked, 5-5-5", 16, {}, {15, 7, 8, 9}, true, 0},
      {"24 bits", 24, {}, {24, 2, 1, 0}, true, 0},
      {"32 bits", 32, {}, {32, 2, 1, 0}, true, 0},
      {"32 bits, fourth bytes set", 32, {}, {32, 2, 1, 0}, true, 0x5A},
      {"32 bits, red in the low byte", 32, {0x0000FF, 0x00FF00, 0xFF0000}, {32, 0, 1, 2}, true, 0},
      {"8 bits", 8, {}, {8, 7, 8, 9}, false, 0},
  };
  HWND window = CreateTestWindow(kWidth, kRows);
  ASSERT_NE(window, nullptr);
  const Precision screen = OfWindow(window);
  for (const Case& c : cases) {
    FillWindow(window, kBackground);
    const std::vector<uint32_t> background = ReadWindowPixels(window, kWidth, kRows);
    pixelLayout = PixelLayout{0, 7, 8, 9};
    format = SurfaceFormat{c.bitsPixel, {c.masks[0], c.masks[1], c.masks[2]}, c.fourth};
    standingIn = true;
    CreateLineSurface(window);
    standingIn = false;
    EXPECT_EQ(pixelLayout, c.layout) << c.name;
    // Only zero fourth bytes may be stored without reading them; either way they must stay.
    const bool depth32 = c.layout.depthMode == 32;
    EXPECT_EQ(lineSurface.fourthBytesZero, depth32 && c.fourth == 0) << c.name;
    std::vector<uint8_t> rowZero;
    if (depth32) rowZero.assign(lineSurface.pixelBits, lineSurface.pixelBits + 4 * kLineSurfaceWidth);
    HDC dc = GetDC(window);
    for (int32_t y = 0; y < kRows; ++y) {
      const Line line = RowLine(y);
      PutScanLine(dc, y, FirstColumn(y), FirstColumn(y) + kCount - 1, line.data());
    }
    ReleaseDC(window, dc);
    for (int32_t i = 0; depth32 && i < kLineSurfaceWidth; ++i) {
      if (lineSurface.pixelBits[4 * i + 3] == rowZero[4 * i + 3]) continue;
      ADD_FAILURE() << c.name << ": the fourth byte of surface pixel " << i << " changed";
      break;
    }
    DestroyLineSurface();

    const std::vector<uint32_t> seen = ReadWindowPixels(window, kWidth, kRows);
    const Precision surface = OfDepthMode(c.layout.depthMode);
    int32_t wrong = 0;
    for (int32_t y = 0; y < kRows; ++y) {
      const std::vector<SurfacePixel> packed = Packed(c.layout.depthMode, RowLine(y), FirstColumn(y), y);
      for (int32_t x = 0; x < kWidth; ++x) {
        const uint32_t pixel = seen[static_cast<size_t>(y) * kWidth + x];
        const int32_t i = x - FirstColumn(y);
        bool right = true;
        if (!c.drawn || i < 0 || i >= kCount) {
          right = pixel == background[static_cast<size_t>(y) * kWidth + x];
        } else {
          const SurfacePixel& expected = packed[i];
          // Compared at the precision that both the surface and the window keep.
          for (int32_t channel = 0; channel < 3; ++channel) {
            const int32_t kept = std::min(surface.bits[channel], screen.bits[channel]);
            const uint32_t read = pixel >> (16 - 8 * channel) & 0xFF;
            right = right && read >> (8 - kept) == expected.level[channel] >> (surface.bits[channel] - kept);
          }
        }
        if (right || ++wrong > 3) continue;
        ADD_FAILURE() << c.name << ": pixel (" << x << ", " << y << ") is 0x" << std::hex << pixel << std::dec
                      << (c.drawn && i >= 0 && i < kCount ? "" : ", outside the drawn line");
      }
    }
    EXPECT_EQ(wrong, 0) << c.name;
  }
  DestroyWindow(window);
}

}  // namespace
