// For the border settings dialog's tests: the real wakusen.dll as a host loads it, its settings
// file, and FilterOption run over a host window while a second thread works the dialog as a
// user would.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "filter/border_settings.h"
#include "filter/plugin_interface.h"

struct LoadedFilter {
  HMODULE module = nullptr;
  FilterOptionFn option = nullptr;
  FilterProcFn proc = nullptr;
};

// Exports found by ordinal, as the host finds them.
LoadedFilter LoadFilter();

void WriteSettingsFile(const std::string& folder, const BorderSettings& settings);
// Empty when there is no file.
std::vector<uint8_t> ReadSettingsFile(const std::string& folder);
// The file holds exactly the 24 bytes of `expected`.
void ExpectSaved(const std::string& folder, const BorderSettings& expected);

// The dialog that `owner` owns, once it is shown and its loop answers; null after 10 s without.
HWND WaitForOwnedDialog(HWND owner);

// What one FilterOption call gave: its result and whether the dialog was found and closed.
struct OptionRun {
  int32_t result = -1;
  bool dialogFound = false;
  bool closedByScenario = false;
};

// Calls FilterOption over `host`; once the dialog is up and idle, `scenario` runs on a second
// thread with the dialog. A dialog the scenario leaves open is cancelled.
OptionRun RunFilterOption(const LoadedFilter& filter, HWND host, const std::string& folder,
                          const std::function<void(HWND dialog)>& scenario);

// Each test: the DLL as a host loads it, a host window and a data folder without a file.
class FilterOptionTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // FilterOption's result; the dialog must have come up and been ended by the scenario.
  int32_t Run(const std::function<void(HWND dialog)>& scenario, const std::string& dataFolder);
  int32_t Run(const std::function<void(HWND dialog)>& scenario) { return Run(scenario, folder); }

  LoadedFilter filter;
  HWND host = nullptr;
  std::string folder;
};

// The user's actions, from the second thread.
void TypeIntoField(HWND dialog, int editId, const std::string& text);  // replaces its text
std::string FieldText(HWND dialog, int editId);
void ClickButton(HWND dialog, int buttonId);
// For a button whose handler runs a modal loop of its own: returns before the loop ends.
void StartButtonClick(HWND dialog, int buttonId);
void PressKey(HWND dialog, WPARAM virtualKey);  // to the control with the focus
// Through the X server; returns once the press and the release have been answered.
void ClickScrollArrow(HWND dialog, int scrollBarId, bool upper);
void CloseFromSystemMenu(HWND dialog);
// As uncovering it would; returns once the dialog and its swatch are painted.
void RepaintDialog(HWND dialog);

// The frame FilterProc hands to its writer for a small image: the runs' rows, columns and colours.
std::vector<std::vector<int32_t>> AppliedFrame(const LoadedFilter& filter, const std::string& folder);
