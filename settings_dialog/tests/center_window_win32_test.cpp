// CenterWindowOnScreen on a real captioned window: the outer rectangle is what is centred.
#include <gtest/gtest.h>
#include <windows.h>

#include "settings_dialog/center_window.h"

namespace {

// Not yet shown, as a dialog is when it centres itself in WM_INITDIALOG; a window shown and
// destroyed at once also meets a rare X race in Wine that ends the process.
RECT MovedWindowRect(int width, int height) {
  HWND window = CreateWindowExA(0, "STATIC", "centre", WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                17, 20, width, height, nullptr, nullptr, GetModuleHandleA(nullptr),
                                nullptr);
  RECT r{};
  if (window == nullptr) return r;
  CenterWindowOnScreen(window);
  GetWindowRect(window, &r);
  DestroyWindow(window);
  return r;
}

}  // namespace

TEST(CenterWindowOnScreen, CentresTheOuterRectangleOnThePrimaryScreen) {
  if (GetSystemMetrics(SM_CXSCREEN) != 1024 || GetSystemMetrics(SM_CYSCREEN) != 768) {
    GTEST_SKIP() << "the cases are for a 1024 x 768 screen";
  }
  // outer width and height, where the window goes
  struct Case {
    int width, height;
    LONG x, y;
  } cases[] = {
      {301, 200, 361, 284},
      {1029, 200, -2, 284},  // toward zero, not -3
      {400, 771, 312, -1},
      {1024, 768, 0, 0},
  };
  for (const Case& c : cases) {
    RECT r = MovedWindowRect(c.width, c.height);
    EXPECT_EQ(r.left, c.x) << c.width << " x " << c.height;
    EXPECT_EQ(r.top, c.y) << c.width << " x " << c.height;
    EXPECT_EQ(r.right - r.left, c.width) << "the size is kept";
    EXPECT_EQ(r.bottom - r.top, c.height) << "the size is kept";
  }
}
