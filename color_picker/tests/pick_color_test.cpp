// PickColor over a window of the test's own, worked from a second thread as a user would:
// presses and drags through the X server, buttons and the close command by messages.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "color_picker/pick_color.h"
#include "color_picker/picker_tracking.h"
#include "color_picker/tests/picker_probe.h"
#include "color_picker/tests/xdotool_mouse.h"
#include "filter/filter.h"
#include "line_output/line_surface.h"
#include "line_output/tests/screen_window.h"
#include "resources/control_ids.h"

namespace {

constexpr DWORD kWaitMs = 5000;

HWND FindPicker(HWND owner) {
  for (HWND w = FindWindowExA(nullptr, nullptr, "#32770", nullptr); w != nullptr;
       w = FindWindowExA(nullptr, w, "#32770", nullptr)) {
    if (GetWindow(w, GW_OWNER) == owner && IsWindowVisible(w)) return w;
  }
  return nullptr;
}

// True once the dialog's thread is back in its message loop, so a drag has ended.
bool WaitUntilIdle(HWND dialog) {
  DWORD_PTR answer = 0;
  return SendMessageTimeoutA(dialog, WM_NULL, 0, 0, SMTO_NORMAL, kWaitMs, &answer) != 0;
}

void WaitUntilPainted(HWND dialog) {
  for (DWORD waited = 0; waited < kWaitMs && !PickerPainted(dialog); waited += 10) Sleep(10);
  WaitUntilIdle(dialog);
}

std::string Text(HWND dialog, int id) {
  char text[64] = {};
  GetWindowTextA(GetDlgItem(dialog, id), text, sizeof text);
  return text;
}

// The six read-outs in the order they are written.
std::vector<std::string> Readouts(HWND dialog) {
  std::vector<std::string> texts;
  for (int id : {IDC_RED_READOUT, IDC_GREEN_READOUT, IDC_BLUE_READOUT, IDC_HUE_READOUT,
                 IDC_SATURATION_READOUT, IDC_VALUE_READOUT}) {
    texts.push_back(Text(dialog, id));
  }
  return texts;
}

// Presses at path[0], moves through the rest and releases; returns once the picker is idle.
void DragThrough(HWND dialog, const std::vector<POINT>& path) {
  EXPECT_TRUE(Finish(StartDrag(path)));
  EXPECT_TRUE(WaitUntilIdle(dialog));
}

bool CursorShown() {
  CURSORINFO info{};
  info.cbSize = sizeof info;
  GetCursorInfo(&info);
  return (info.flags & CURSOR_SHOWING) != 0;
}

class PickerDialog : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The templates are compiled into this executable.
    moduleHandle = GetModuleHandleA(nullptr);
    owner = CreateTestWindow(200, 80);
  }
  static void TearDownTestSuite() { DestroyWindow(owner); }

  // PickColor over the test's window; once the picker is idle `user` runs on a second thread.
  // A picker that `user` leaves open is cancelled, and the test fails.
  static int Open(const std::function<void(HWND dialog)>& user) {
    bool found = false, leftOpen = false;
    std::thread second([&] {
      HWND dialog = nullptr;
      for (DWORD waited = 0; dialog == nullptr && waited < kWaitMs; waited += 10) {
        dialog = FindPicker(owner);
        if (dialog == nullptr) Sleep(10);
      }
      if (dialog == nullptr) return;
      found = true;
      WaitUntilIdle(dialog);
      user(dialog);
      for (int waited = 0; waited < 200 && IsWindow(dialog); ++waited) Sleep(10);
      leftOpen = IsWindow(dialog);
      if (leftOpen) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    const int result = PickColor(owner);
    second.join();
    EXPECT_TRUE(found) << "no picker appeared";
    EXPECT_FALSE(leftOpen) << "the picker was left open";
    return result;
  }

  static void Cancel(HWND dialog) { SendMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0); }

  static HWND owner;
};

HWND PickerDialog::owner = nullptr;

TEST_F(PickerDialog, PressOnTheWheelPicksByDirectionAndDistanceAndBrightensBlack) {
  constexpr int32_t kStay = 1000;
  // where, the press and the end of the drag in tenths of the radius from the centre (kStay:
  // no move), the value before, what the drag leaves
  const struct {
    const char* where;
    int32_t pressX, pressY, endX, endY;
    int32_t valueBefore;
    PickerColor expected;
  } cases[] = {
      {"centre, black before", 0, 0, kStay, kStay, 0, {255, 255, 255, 180, 0, 255}},
      {"left at the radius", -10, 0, kStay, kStay, 0, {255, 0, 0, 360, 255, 255}},
      {"right beyond the radius", 11, 0, kStay, kStay, 0, FromHsv(180, 255, 255)},
      {"above at the radius", 0, -10, kStay, kStay, 0, FromHsv(90, 255, 255)},
      {"dragged below the control", 0, 0, 0, 18, 0, FromHsv(270, 255, 255)},
      {"dragged far up and left of the dialog", 2, 2, -40, -40, 0, FromHsv(45, 255, 255)},
      {"centre, a value kept", 0, 0, kStay, kStay, 100, {100, 100, 100, 180, 0, 100}},
  };
  for (const auto& c : cases) {
    pickerColor = PickerColor{0, 0, 0, 0, 0, c.valueBefore};
    const int result = Open([&](HWND dialog) {
      const int32_t r = SizeOf(dialog, IDC_WHEEL).height / 2;
      auto at = [&](int32_t x, int32_t y) { return InControl(dialog, IDC_WHEEL, r + x * r / 10, r + y * r / 10); };
      std::vector<POINT> path{at(c.pressX, c.pressY)};
      if (c.endX != kStay) path.push_back(at(c.endX, c.endY));
      DragThrough(dialog, path);
      Cancel(dialog);
    });
    EXPECT_EQ(result, 0) << c.where;
    EXPECT_EQ(pickerColor, c.expected) << c.where;
  }
}

TEST_F(PickerDialog, BarDragsGiveTheirFormulasWhereverTheyEnd) {
  constexpr int32_t kAny = -1;
  // where the drag ends: along the bar at fraction x (size - 1) + offset, across it at its
  // middle or outside it; the value bar's value and a channel bar's level there, where fixed
  const struct {
    const char* where;
    double fraction;
    int32_t offset;
    bool acrossOutside;
    int32_t value, level;
  } ends[] = {
      {"before the first pixel", 0.0, -25, false, 255, 0},
      {"first pixel", 0.0, 0, false, 255, 0},
      {"middle, outside across", 0.5, 0, true, kAny, kAny},
      {"last pixel", 1.0, 0, false, 0, 255},
      {"beyond the last pixel, outside across", 1.0, 40, true, 0, 255},
  };
  const int bars[] = {IDC_VALUE_BAR, IDC_RED_BAR, IDC_GREEN_BAR, IDC_BLUE_BAR};
  pickerColor = FromHsv(200, 180, 120);
  Open([&](HWND dialog) {
    for (const auto& end : ends) {
      // Bar by bar, so that no two presses in a row land on the same spot.
      for (int bar : bars) {
        const ClientSize size = SizeOf(dialog, bar);
        const bool vertical = bar == IDC_VALUE_BAR;
        const int32_t channel = bar - IDC_RED_BAR;
        const int32_t length = vertical ? size.height : size.width;
        const int32_t breadth = vertical ? size.width : size.height;
        const int32_t along = static_cast<int32_t>(end.fraction * (length - 1)) + end.offset;
        const int32_t across = end.acrossOutside ? breadth + 15 : breadth / 2;
        PickerColor expected = pickerColor;
        if (vertical) {
          PickValue(&expected, ValueBarValue(along, size.height));
        } else {
          PickChannel(&expected, channel, ChannelBarLevel(along, size.width));
        }
        DragThrough(dialog, {MiddleOf(dialog, bar),
                             InControl(dialog, bar, vertical ? across : along, vertical ? along : across)});
        EXPECT_EQ(pickerColor, expected) << "bar " << bar << ", " << end.where;
        const int32_t fixed = vertical ? end.value : end.level;
        if (fixed != kAny) {
          EXPECT_EQ(vertical ? pickerColor.value : ChannelLevel(pickerColor, channel), fixed)
              << "bar " << bar << ", " << end.where;
        }
      }
    }
    Cancel(dialog);
  });
}

TEST_F(PickerDialog, DragLeavingTheDialogGoesOnUntilReleasedAndShowsTheCursorAgain) {
  pickerColor = FromRgb(40, 90, 160);
  Open([&](HWND dialog) {
    const POINT farAway{1000, 740};  // beyond the dialog and the test's window
    RECT outer{};
    GetWindowRect(dialog, &outer);
    ASSERT_FALSE(PtInRect(&outer, farAway));
    const POINT wheelCentre = MiddleOf(dialog, IDC_WHEEL);

    ASSERT_TRUE(Finish(StartDrag({MiddleOf(dialog, IDC_GREEN_BAR), farAway}, false)));
    for (DWORD waited = 0; waited < kWaitMs && pickerColor.green != 255; waited += 10) Sleep(10);
    EXPECT_EQ(pickerColor, FromRgb(40, 255, 160)) << "outside the dialog, right of the bar";
    EXPECT_FALSE(CursorShown()) << "during the drag";

    // Over another control the drag stays with the green bar, left of which the wheel lies.
    ASSERT_TRUE(Finish(StartMoves({wheelCentre})));
    for (DWORD waited = 0; waited < kWaitMs && pickerColor.green != 0; waited += 10) Sleep(10);
    EXPECT_EQ(pickerColor, FromRgb(40, 0, 160)) << "over the wheel";

    ASSERT_TRUE(Finish(StartRelease()));
    ASSERT_TRUE(WaitUntilIdle(dialog));
    EXPECT_TRUE(CursorShown()) << "after the release";
    EXPECT_EQ(pickerColor, FromRgb(40, 0, 160)) << "the release over the wheel picks nothing";
    Cancel(dialog);
  });
}

TEST_F(PickerDialog, PressesBesideTheImagesChangeNothing) {
  pickerColor = FromRgb(40, 90, 160);
  Open([&](HWND dialog) {
    RECT client{};
    GetClientRect(dialog, &client);
    const POINT presses[] = {MiddleOf(dialog, IDC_PICKER_SWATCH), MiddleOf(dialog, IDC_HUE_READOUT),
                             MiddleOf(dialog, IDC_RED_READOUT), OnScreen(dialog, 1, client.bottom - 2)};
    for (POINT p : presses) DragThrough(dialog, {p, MiddleOf(dialog, IDC_WHEEL)});
    Cancel(dialog);
  });
  EXPECT_EQ(pickerColor, FromRgb(40, 90, 160));
}

TEST_F(PickerDialog, ReadoutsShowTheColourAtOpeningAndAfterEachChange) {
  pickerColor = PickerColor{128, 3, 255, 359, 1, 254};
  Open([&](HWND dialog) {
    EXPECT_EQ(Readouts(dialog), (std::vector<std::string>{"R: 50", "G:  1", "B:100", "H:359", "S:  0", "V: 99"}));
    const ClientSize red = SizeOf(dialog, IDC_RED_BAR);
    DragThrough(dialog, {MiddleOf(dialog, IDC_RED_BAR), InControl(dialog, IDC_RED_BAR, red.width + 5, 2)});
    // 255, 3, 255 is hue 299, saturation 252, value 255.
    EXPECT_EQ(Readouts(dialog), (std::vector<std::string>{"R:100", "G:  1", "B:100", "H:299", "S: 98", "V:100"}));
    Cancel(dialog);
  });
}

TEST_F(PickerDialog, OkAloneGivesOneAndTheColourLastsIntoTheNextOpening) {
  // how the picker is closed, PickColor's result
  const struct {
    const char* how;
    void (*close)(HWND dialog);
    int result;
  } closings[] = {
      {"OK button", [](HWND d) { SendMessageA(GetDlgItem(d, IDOK), BM_CLICK, 0, 0); }, 1},
      {"Cancel button", Cancel, 0},
      {"close command", [](HWND d) { PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0); }, 0},
      {"OK button again", [](HWND d) { SendMessageA(GetDlgItem(d, IDOK), BM_CLICK, 0, 0); }, 1},
  };
  pickerColor = FromRgb(0, 0, 0);
  int32_t blue = 0;
  for (const auto& closing : closings) {
    bool surfaceWhileOpen = false;
    const int result = Open([&](HWND dialog) {
      surfaceWhileOpen = lineSurface.memoryDc != nullptr;
      EXPECT_EQ(Readouts(dialog)[2], blue == 0 ? "B:  0" : "B:100") << closing.how << ": the last opening's colour";
      // Alternately to the blue bar's last and first pixel.
      blue = 255 - blue;
      const ClientSize bar = SizeOf(dialog, IDC_BLUE_BAR);
      DragThrough(dialog, {MiddleOf(dialog, IDC_BLUE_BAR),
                           InControl(dialog, IDC_BLUE_BAR, blue == 0 ? 0 : bar.width - 1, 1)});
      closing.close(dialog);
    });
    EXPECT_EQ(result, closing.result) << closing.how;
    EXPECT_TRUE(surfaceWhileOpen) << closing.how;
    EXPECT_EQ(lineSurface.memoryDc, nullptr) << closing.how << ": the surface goes with the dialog";
    EXPECT_EQ(pickerColor, FromRgb(0, 0, blue)) << closing.how;
  }
}

TEST_F(PickerDialog, ADialogThatCannotBeMadeGivesZeroAndReleasesTheSurface) {
  DeleteDC(CreateCompatibleDC(nullptr));  // Wine's first DC allocates lasting objects
  const int32_t objectsBefore = CountGdiObjects();
  // A module without the template: DialogBoxParamA gives -1.
  moduleHandle = GetModuleHandleA("kernel32.dll");
  const int result = PickColor(owner);
  moduleHandle = GetModuleHandleA(nullptr);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(lineSurface.memoryDc, nullptr);
  EXPECT_EQ(CountGdiObjects(), objectsBefore);
}

TEST_F(PickerDialog, ManyOpeningsWithPaintsAndDragsLeaveNoGdiObjectBehind) {
  // Drags on a different control each opening, repainting after each. A device context kept is
  // only given back when its window goes, so the count is also taken while open. Wine's own DC
  // cache now and then grows by a DC and a region; a leak grows with every cycle, so the growth
  // must stay below the number of cycles rather than be zero.
  const int ids[] = {IDC_VALUE_BAR, IDC_RED_BAR, IDC_WHEEL, IDC_GREEN_BAR, IDC_BLUE_BAR};
  const int kCyclesWhileOpen = 6;
  auto openOnce = [&](int id) {
    Open([&](HWND dialog) {
      WaitUntilPainted(dialog);
      const int32_t objectsOpen = CountGdiObjects();
      for (int cycle = 0; cycle < kCyclesWhileOpen; ++cycle) {
        // Each press away from the last one, or it would arrive as a double click.
        const POINT middle = MiddleOf(dialog, id), corner = InControl(dialog, id, 3, 3);
        DragThrough(dialog, cycle % 2 == 0 ? std::vector<POINT>{middle, corner}
                                           : std::vector<POINT>{corner, middle});
        InvalidateRect(dialog, nullptr, TRUE);
        WaitUntilPainted(dialog);
      }
      EXPECT_LT(CountGdiObjects() - objectsOpen, kCyclesWhileOpen) << "control " << id << ", while open";
      Cancel(dialog);
    });
  };
  openOnce(IDC_WHEEL);  // the first opening's lasting objects: fonts, caches
  const int32_t objectsBefore = CountGdiObjects();
  const int kRounds = 2;
  for (int round = 0; round < kRounds; ++round) {
    for (int id : ids) openOnce(id);
  }
  EXPECT_LT(CountGdiObjects() - objectsBefore, kRounds * 5) << "after every opening closed";
}

}  // namespace
