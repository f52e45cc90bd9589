// The border settings dialog through the real wakusen.dll: FilterOption by ordinal over a host
// window, the dialog worked from a second thread, and what the settings file keeps afterwards.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "line_output/tests/screen_window.h"
#include "resources/control_ids.h"
#include "settings_dialog/tests/border_dialog_session.h"

namespace {

const BorderSettings kWhite8x4x3{255, 255, 255, 8, 4, 3};

using BorderDialog = FilterOptionTest;

void ExpectFields(HWND dialog, const std::string& x, const std::string& y, const std::string& t) {
  EXPECT_EQ(FieldText(dialog, IDC_INSET_X_EDIT), x);
  EXPECT_EQ(FieldText(dialog, IDC_INSET_Y_EDIT), y);
  EXPECT_EQ(FieldText(dialog, IDC_THICKNESS_EDIT), t);
}

}  // namespace

TEST_F(BorderDialog, ExportedByNameAtOrdinalThree) {
  EXPECT_EQ(reinterpret_cast<void*>(filter.option),
            reinterpret_cast<void*>(GetProcAddress(filter.module, "FilterOption")));
}

TEST_F(BorderDialog, OpensCentredOverTheHostShowingTheLoadedNumbers) {
  WriteSettingsFile(folder, kWhite8x4x3);
  int32_t result = Run([&](HWND dialog) {
    wchar_t caption[16] = {};
    GetWindowTextW(dialog, caption, 16);
    EXPECT_STREQ(caption, L"\u67A0\u7DDA");
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), host);
    RECT r{};
    GetWindowRect(dialog, &r);
    EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2);
    EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2);
    ExpectFields(dialog, "8", "4", "3");
    ClickButton(dialog, IDOK);
  });
  EXPECT_EQ(result, 1);
  ExpectSaved(folder, kWhite8x4x3);
}

TEST_F(BorderDialog, WithoutAFileTheDefaultsAreShownAndOkSavesTheirBytes) {
  EXPECT_EQ(Run([](HWND dialog) {
              ExpectFields(dialog, "16", "16", "2");
              ClickButton(dialog, IDOK);
            }),
            1);
  const std::vector<uint8_t> defaults = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                         16, 0, 0, 0, 16, 0, 0, 0, 2, 0, 0, 0};
  EXPECT_EQ(ReadSettingsFile(folder), defaults);
}

TEST_F(BorderDialog, LoadedNumbersOutOfRangeAreShownAsLoadedAndSavedClamped) {
  // The colour is no numeric field: a foreign value goes back to the file as it came.
  // loaded record, the fields' texts, the saved record
  const struct {
    BorderSettings loaded;
    const char *x, *y, *thickness;
    BorderSettings saved;
  } cases[] = {
      {{300, -1, 7, 300, 0, 33}, "300", "0", "33", {300, -1, 7, 256, 1, 32}},
      {{1, 2, 3, 0, 300, 0}, "0", "300", "0", {1, 2, 3, 1, 256, 1}},
      {{4, 5, 6, -7, 257, -5}, "-7", "257", "-5", {4, 5, 6, 1, 256, 1}},
      // The ends themselves stay.
      {{0, 0, 0, 256, 1, 32}, "256", "1", "32", {0, 0, 0, 256, 1, 32}},
      {{0, 0, 0, 1, 256, 1}, "1", "256", "1", {0, 0, 0, 1, 256, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("loaded insets ") + c.x + " and " + c.y + ", thickness " + c.thickness);
    WriteSettingsFile(folder, c.loaded);
    EXPECT_EQ(Run([&](HWND dialog) {
                ExpectFields(dialog, c.x, c.y, c.thickness);
                ClickButton(dialog, IDOK);
              }),
              1);
    ExpectSaved(folder, c.saved);
  }
}

TEST_F(BorderDialog, TypedTextIsSavedClampedWhileTheFieldKeepsIt) {
  WriteSettingsFile(folder, kWhite8x4x3);
  EXPECT_EQ(Run([](HWND dialog) {
              // field, typed; the file below holds what each reads as
              TypeIntoField(dialog, IDC_INSET_X_EDIT, "");
              TypeIntoField(dialog, IDC_INSET_Y_EDIT, "12px");
              TypeIntoField(dialog, IDC_THICKNESS_EDIT, "500");
              ExpectFields(dialog, "", "12px", "500");
              PressKey(dialog, VK_RETURN);  // in the thickness field: OK is the default button
            }),
            1);
  ExpectSaved(folder, BorderSettings{255, 255, 255, 1, 12, 32});
}

TEST_F(BorderDialog, AnArrowClickRewritesTheFieldWithItsClampedNumber) {
  WriteSettingsFile(folder, kWhite8x4x3);
  EXPECT_EQ(Run([](HWND dialog) {
              // scroll bar, its field, typed first (or nothing), arrow, shown afterwards
              struct Case {
                int scrollBarId, editId;
                const char* typed;
                bool upper;
                const char* shown;
              } cases[] = {
                  {IDC_THICKNESS_SCROLL, IDC_THICKNESS_EDIT, "500", true, "32"},
                  {IDC_THICKNESS_SCROLL, IDC_THICKNESS_EDIT, "500", false, "32"},
                  {IDC_INSET_X_SCROLL, IDC_INSET_X_EDIT, nullptr, true, "9"},
                  {IDC_INSET_Y_SCROLL, IDC_INSET_Y_EDIT, nullptr, false, "3"},
                  {IDC_INSET_Y_SCROLL, IDC_INSET_Y_EDIT, "042", false, "41"},
              };
              for (const Case& c : cases) {
                if (c.typed != nullptr) TypeIntoField(dialog, c.editId, c.typed);
                ClickScrollArrow(dialog, c.scrollBarId, c.upper);
                EXPECT_EQ(FieldText(dialog, c.editId), c.shown)
                    << "scroll bar " << c.scrollBarId << (c.upper ? " upper" : " lower")
                    << " arrow after \"" << (c.typed ? c.typed : "") << "\"";
              }
              ClickButton(dialog, IDOK);
            }),
            1);
  ExpectSaved(folder, BorderSettings{255, 255, 255, 9, 41, 32});
}

TEST_F(BorderDialog, CancelEscapeAndTheCloseBoxWriteNothing) {
  WriteSettingsFile(folder, kWhite8x4x3);
  const std::vector<uint8_t> saved = ReadSettingsFile(folder);
  const std::vector<std::vector<int32_t>> frame = AppliedFrame(filter, folder);
  ASSERT_FALSE(frame.empty());
  // how the dialog is ended after the edits
  struct Way {
    const char* name;
    void (*end)(HWND);
  } ways[] = {
      {"Cancel", [](HWND d) { ClickButton(d, IDCANCEL); }},
      {"Escape", [](HWND d) { PressKey(d, VK_ESCAPE); }},
      {"close box", CloseFromSystemMenu},
  };
  for (const Way& way : ways) {
    EXPECT_EQ(Run([&](HWND dialog) {
                TypeIntoField(dialog, IDC_INSET_X_EDIT, "2");
                TypeIntoField(dialog, IDC_THICKNESS_EDIT, "7");
                ClickButton(dialog, IDC_BLACK_BUTTON);
                way.end(dialog);
              }),
              1)
        << way.name;
    EXPECT_EQ(ReadSettingsFile(folder), saved) << way.name;
    EXPECT_EQ(AppliedFrame(filter, folder), frame) << way.name << ": the next application";
  }
}

TEST_F(BorderDialog, CancelWithoutAFileCreatesNone) {
  EXPECT_EQ(Run([](HWND dialog) { ClickButton(dialog, IDCANCEL); }), 1);
  EXPECT_TRUE(ReadSettingsFile(folder).empty());
}

TEST_F(BorderDialog, OkWhenTheFileCannotBeCreatedStillReturnsOne) {
  const std::string missing = folder + "missing\\";
  EXPECT_EQ(Run([](HWND dialog) {
              TypeIntoField(dialog, IDC_THICKNESS_EDIT, "5");
              ClickButton(dialog, IDOK);
            },
                missing),
            1);
  EXPECT_EQ(GetFileAttributesA(missing.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(BorderDialog, PaintingTheSwatchLeavesNoGdiObjectBehind) {
  WriteSettingsFile(folder, kWhite8x4x3);
  constexpr int kTimes = 20;
  // Every path that paints the swatch: the two buttons and a whole repaint of the dialog.
  auto paintEveryWay = [](HWND dialog) {
    ClickButton(dialog, IDC_WHITE_BUTTON);
    ClickButton(dialog, IDC_BLACK_BUTTON);
    RepaintDialog(dialog);
  };
  // The first openings fill the system's caches of device contexts and their regions.
  for (int round = 0; round < 3; ++round) {
    Run([&](HWND dialog) {
      paintEveryWay(dialog);
      ClickButton(dialog, IDCANCEL);
    });
  }
  // Wine's cache may still take in one more device context with its region when its controls
  // happen to hold two at once; a leak would leave something behind every time.
  const int32_t beforeOpenings = CountGdiObjects();
  for (int round = 0; round < kTimes; ++round) {
    EXPECT_EQ(Run([&](HWND dialog) {
                // A device context kept by mistake stays taken only until its window goes.
                const int32_t beforePaints = CountGdiObjects();
                for (int paint = 0; paint < kTimes; ++paint) paintEveryWay(dialog);
                EXPECT_LT(CountGdiObjects() - beforePaints, kTimes) << "within opening " << round;
                ClickButton(dialog, IDCANCEL);
              }),
              1);
  }
  EXPECT_LT(CountGdiObjects() - beforeOpenings, kTimes) << "after the openings";
}
