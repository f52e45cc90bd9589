// The border settings dialog's colour swatch as it reaches the screen, through the real DLL.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "color_picker/tests/xdotool_mouse.h"
#include "line_output/tests/screen_window.h"
#include "resources/control_ids.h"
#include "settings_dialog/tests/border_dialog_session.h"

namespace {

// A 16-bit screen keeps 5 bits of red and blue and 6 of green; the top 5 of each are exact.
bool SameOnScreen(uint32_t pixel, COLORREF colour, int bitsPerPixel) {
  uint32_t expected = uint32_t{GetRValue(colour)} << 16 | uint32_t{GetGValue(colour)} << 8 |
                      GetBValue(colour);
  uint32_t mask = bitsPerPixel <= 16 ? 0xF8F8F8 : 0xFFFFFF;
  return (pixel & mask) == (expected & mask);
}

int ScreenBitsPerPixel() {
  HDC screen = GetDC(nullptr);
  int bits = GetDeviceCaps(screen, BITSPIXEL);
  ReleaseDC(nullptr, screen);
  return bits;
}

// How many of the swatch's pixels show another colour; waits a while for a paint to come.
size_t SwatchPixelsOtherThan(HWND dialog, COLORREF colour) {
  HWND swatch = GetDlgItem(dialog, IDC_BORDER_SWATCH);
  RECT client{};
  GetClientRect(swatch, &client);
  int bits = ScreenBitsPerPixel();
  size_t others = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::vector<uint32_t> pixels = ReadWindowPixels(swatch, client.right, client.bottom);
    others = pixels.empty() ? 1 : 0;
    for (uint32_t p : pixels) others += SameOnScreen(p, colour, bits) ? 0 : 1;
    if (others == 0) break;
    Sleep(20);
  }
  return others;
}

using BorderSwatch = FilterOptionTest;

}  // namespace

TEST_F(BorderSwatch, ShowsTheLowBitsOfTheLoadedColourAndTheButtonsRepaintIt) {
  // button, the channel it gives red, green and blue
  struct Case {
    int buttonId;
    int32_t channel;
  } cases[] = {{IDC_WHITE_BUTTON, 255}, {IDC_BLACK_BUTTON, 0}};
  for (const Case& c : cases) {
    // 300, 384 and -1 show by their low 8 bits: 0x2C, 0x80, 0xFF.
    WriteSettingsFile(folder, BorderSettings{300, 384, -1, 8, 4, 3});
    const COLORREF chosen = RGB(c.channel, c.channel, c.channel);
    EXPECT_EQ(Run([&](HWND dialog) {
                EXPECT_EQ(SwatchPixelsOtherThan(dialog, RGB(0x2C, 0x80, 0xFF)), 0u) << "when it opens";
                ClickButton(dialog, c.buttonId);
                EXPECT_EQ(SwatchPixelsOtherThan(dialog, chosen), 0u) << "button " << c.buttonId;
                RepaintDialog(dialog);
                EXPECT_EQ(SwatchPixelsOtherThan(dialog, chosen), 0u)
                    << "button " << c.buttonId << ", repainted";
                ClickButton(dialog, IDOK);
              }),
              1);
    // The numbers stay as they were.
    ExpectSaved(folder, BorderSettings{c.channel, c.channel, c.channel, 8, 4, 3});
  }
}

TEST_F(BorderSwatch, OtherColourTakesThePickersColourOnlyWhenThePickerEndsWithOk) {
  WriteSettingsFile(folder, BorderSettings{255, 255, 255, 8, 4, 3});
  // Three different channels, so that each must land in its own field. A press on a bar at
  // column x gives x x 255 / (width - 1).
  int32_t picked[3] = {};
  EXPECT_EQ(Run([&](HWND dialog) {
              // how the picker is closed; whether the swatch then shows the picked colour
              struct Case {
                int closeId;
                bool taken;
              } cases[] = {{IDCANCEL, false}, {IDOK, true}};
              for (const Case& c : cases) {
                StartButtonClick(dialog, IDC_OTHER_COLOR_BUTTON);
                HWND picker = WaitForOwnedDialog(dialog);
                ASSERT_NE(picker, nullptr) << "the picker over the settings dialog";
                // Black in a freshly loaded library: red from the last column, green and blue
                // from columns in between.
                for (int32_t channel = 0; channel < 3; ++channel) {
                  HWND bar = GetDlgItem(picker, IDC_RED_BAR + channel);
                  RECT client{};
                  GetClientRect(bar, &client);
                  const int32_t x = (client.right - 1) * (3 - channel) / 3;
                  picked[channel] = x * 255 / (client.right - 1);
                  EXPECT_TRUE(Finish(StartDrag({OnScreen(bar, x, client.bottom / 2)})));
                }
                ClickButton(picker, c.closeId);
                for (int waited = 0; waited < 200 && IsWindow(picker); ++waited) Sleep(10);
                SendMessageW(dialog, WM_NULL, 0, 0);  // answered once the button's handler is done
                const COLORREF shown = c.taken ? RGB(picked[0], picked[1], picked[2]) : RGB(255, 255, 255);
                EXPECT_EQ(SwatchPixelsOtherThan(dialog, shown), 0u) << "picker closed with " << c.closeId;
              }
              ClickButton(dialog, IDOK);
            }),
            1);
  ASSERT_EQ(picked[0], 255);
  ASSERT_NE(picked[1] >> 3, picked[2] >> 3) << "green and blue tell apart on a 16-bit screen too";
  ExpectSaved(folder, BorderSettings{picked[0], picked[1], picked[2], 8, 4, 3});
}
