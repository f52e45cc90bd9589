/*
 * Puts up a popup window for the screen tests, fills it with one colour, copies its client area
 * back as pixels and counts live GDI objects. Creation registers the class, shows the window and
 * drains the message queue, so pending messages are handled before a test draws. Filling and
 * reading each take and release their own window DC, which leaves none held between calls.
 */
#include "line_output/tests/screen_window.h"

#include <cstring>

namespace {

constexpr char kClassName[] = "wakusen_line_output_test";

void RegisterTestClass() {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kClassName;
  RegisterClassA(&windowClass);  // fails harmlessly once it exists
}

void DrainMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

}  // namespace

HWND CreateTestWindow(int32_t width, int32_t height) {
  RegisterTestClass();
  HWND window = CreateWindowExA(WS_EX_TOPMOST, kClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, width,
                                height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  UpdateWindow(window);
  DrainMessages();
  return window;
}

void FillWindow(HWND window, COLORREF colour) {
  HDC dc = GetDC(window);
  HBRUSH brush = CreateSolidBrush(colour);
  RECT client;
  GetClientRect(window, &client);
  FillRect(dc, &client, brush);
  // FillRect takes the brush as an argument and nothing selects it into the DC, so it can be
  // deleted before the DC is released.
  DeleteObject(brush);
  ReleaseDC(window, dc);
}

std::vector<uint32_t> ReadWindowPixels(HWND window, int32_t width, int32_t height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down: row 0 first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0);
  HDC windowDc = GetDC(window);
  HDC memoryDc = CreateCompatibleDC(windowDc);
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dib != nullptr) {
    HGDIOBJ previous = SelectObject(memoryDc, dib);
    BitBlt(memoryDc, 0, 0, width, height, windowDc, 0, 0, SRCCOPY);
    // GDI may batch calls, so the copy must be finished before the section's memory is read
    // directly.
    GdiFlush();
    std::memcpy(pixels.data(), bits, pixels.size() * sizeof(uint32_t));
    // Putting the previous bitmap back returns the DIB section, now deselected and so deletable.
    DeleteObject(SelectObject(memoryDc, previous));
  }
  DeleteDC(memoryDc);
  ReleaseDC(window, windowDc);
  // BI_RGB leaves the fourth byte undefined; clearing it makes comparisons depend on colour alone.
  for (uint32_t& pixel : pixels) pixel &= 0x00FFFFFF;
  return pixels;
}

int32_t CountGdiObjects() {
  int32_t count = 0;
  for (uintptr_t handle = 1; handle <= 0xFFFF; ++handle) {
    if (GetObjectType(reinterpret_cast<HGDIOBJ>(handle)) != 0) ++count;
  }
  return count;
}
