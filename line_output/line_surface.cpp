// Creation and release of the line surface, with the probe of the screen's pixel layout.
#include "line_output/line_surface.h"

#include "line_output/pixel_packing.h"

LineSurface lineSurface;
PixelLayout pixelLayout;

namespace {

constexpr COLORREF kPureRed = 0x0000FF;
constexpr COLORREF kPureGreen = 0x00FF00;
constexpr COLORREF kPureBlue = 0xFF0000;

// The header followed by room for a 256-entry colour table, which stays unfilled.
struct SurfaceBitmapInfo {
  BITMAPINFOHEADER header;
  RGBQUAD colours[256];
};

SurfaceBitmapInfo DescribeSurface(HDC windowDc) {
  SurfaceBitmapInfo info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = kLineSurfaceWidth;
  info.header.biHeight = -kLineSurfaceHeight;  // negative: top-down, so row 0 is the first in memory
  info.header.biPlanes = static_cast<WORD>(GetDeviceCaps(windowDc, PLANES));
  info.header.biBitCount = static_cast<WORD>(GetDeviceCaps(windowDc, BITSPIXEL));
  info.header.biCompression = BI_RGB;
  return info;
}

void SetProbePixels(HDC memoryDc, int32_t depthMode) {
  if (depthMode == 16) {
    SetPixel(memoryDc, 0, 0, kPureGreen);
  } else if (BytesPerPlacedPixel(depthMode) != 0) {
    SetPixel(memoryDc, 0, 0, kPureRed);
    SetPixel(memoryDc, 1, 0, kPureGreen);
    SetPixel(memoryDc, 2, 0, kPureBlue);
  }
}

void ProbePixelLayout() {
  // Without a DIB section there is no pixel memory to draw into or read.
  if (lineSurface.pixelBits == nullptr) return;
  SetProbePixels(lineSurface.memoryDc, pixelLayout.depthMode);
  // GDI may batch drawing; the memory holds the pixels only once the batch is flushed.
  GdiFlush();
  ReadProbePixels(lineSurface.pixelBits, &pixelLayout);
  lineSurface.fourthBytesZero = pixelLayout.depthMode == 32 &&
                                FourthBytesZero(lineSurface.pixelBits, kLineSurfaceWidth);
}

}  // namespace

int CreateLineSurface(HWND window) {
  lineSurface = LineSurface{};
  HDC windowDc = GetDC(window);
  HDC memoryDc = CreateCompatibleDC(windowDc);
  SurfaceBitmapInfo info = DescribeSurface(windowDc);
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(windowDc, reinterpret_cast<BITMAPINFO*>(&info),
                                 DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dib != nullptr) {
    lineSurface.dibSection = dib;
    lineSurface.pixelBits = static_cast<uint8_t*>(bits);
  } else {
    MessageBoxA(window, "ERROR1", "error", MB_OK);
  }
  lineSurface.memoryDc = memoryDc;
  if (dib != nullptr) lineSurface.previousBitmap = SelectObject(memoryDc, dib);
  if (dib != nullptr && lineSurface.previousBitmap == nullptr) {
    // Not selected, the section would never be deleted: the surface goes on without pixels.
    DeleteObject(dib);
    lineSurface.dibSection = nullptr;
    lineSurface.pixelBits = nullptr;
  }
  pixelLayout.depthMode = GetDeviceCaps(windowDc, PLANES) * GetDeviceCaps(windowDc, BITSPIXEL);
  ProbePixelLayout();
  ReleaseDC(window, windowDc);
  return 1;
}

void DestroyLineSurface() {
  if (lineSurface.memoryDc == nullptr) return;
  // After a failed creation nothing was selected, and the DC's own bitmap goes with it.
  if (lineSurface.previousBitmap != nullptr) {
    DeleteObject(SelectObject(lineSurface.memoryDc, lineSurface.previousBitmap));
  }
  DeleteDC(lineSurface.memoryDc);
  lineSurface = LineSurface{};
}
