/*
 * Drives the settings dialog of wakusen.dll as a user would, then reads back what it saved and
 * what the filter draws. The option call runs the dialog on the test's own thread and blocks it,
 * so RunFilterOption plays the scenario on a second thread, which finds the dialog by its owner.
 * Helpers that send a message return once the dialog has handled it; those that post return at
 * once. Settings pass between test and library through one file in a folder named after the
 * process id.
 */
#include "settings_dialog/tests/border_dialog_session.h"

#include <gtest/gtest.h>

#include <thread>

#include "color_picker/tests/xdotool_mouse.h"
#include "resources/control_ids.h"

namespace {

constexpr DWORD kDialogWaitMs = 10000;
constexpr wchar_t kDialogClass[] = L"#32770";

// Other dialogs on the desktop share the window class, so the search goes on past them until the
// owner matches.
HWND FindDialogOwnedBy(HWND owner) {
  for (HWND w = FindWindowExW(nullptr, nullptr, kDialogClass, nullptr); w != nullptr;
       w = FindWindowExW(nullptr, w, kDialogClass, nullptr)) {
    if (GetWindow(w, GW_OWNER) == owner) return w;
  }
  return nullptr;
}

// Where RecordRun puts its runs. It is set only while AppliedFrame calls the filter and is not
// tested for null, so RecordRun must not run outside that call.
std::vector<std::vector<int32_t>>* recordedRuns = nullptr;

int32_t RecordRun(int32_t row, int32_t first, int32_t last, const uint8_t* pixels, int32_t) {
  // Only the first pixel of a run is recorded, its three bytes in reverse order.
  recordedRuns->push_back({row, first, last, pixels[2], pixels[1], pixels[0]});
  return 0;
}

// A folder of the process's own, with its trailing separator, as hosts pass it.
std::string MakeDataFolder() {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  std::string folder = std::string(temp) + "wakusen-dialog-" +
                       std::to_string(GetCurrentProcessId()) + "\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  // A settings file left in the folder would be loaded by the next dialog, so every test starts
  // without one.
  DeleteFileA((folder + kSettingsFileName).c_str());
  return folder;
}

void RemoveDataFolder(const std::string& folder) {
  // The file goes first, because RemoveDirectoryA removes only an empty folder.
  DeleteFileA((folder + kSettingsFileName).c_str());
  RemoveDirectoryA(folder.c_str());
}

// Asks the host's window, whose procedure runs on the dialog's thread, to repaint the dialog:
// a repaint driven from another thread takes device contexts there, at the same time as the
// dialog's own, and Wine's cache of them grows.
const UINT kRepaintDialog = WM_APP + 1;

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kRepaintDialog) return DefWindowProcA(window, message, wParam, lParam);
  HWND dialog = reinterpret_cast<HWND>(wParam);
  InvalidateRect(dialog, nullptr, TRUE);
  // UpdateWindow delivers WM_PAINT directly instead of queueing it, so the painting is over when
  // the sender of kRepaintDialog gets its answer.
  UpdateWindow(dialog);
  return 0;
}

// Visible at the screen's origin, away from the centred dialog.
HWND CreateHostWindow() {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = HostWindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = "wakusen_test_host";
  RegisterClassA(&windowClass);  // fails harmlessly once it exists
  HWND host = CreateWindowExA(0, windowClass.lpszClassName, "host", WS_POPUP | WS_VISIBLE | WS_BORDER,
                              0, 0, 160, 80, nullptr, nullptr, windowClass.hInstance, nullptr);
  // Paints the host now: this thread handles no queued messages until the dialog's own loop runs.
  UpdateWindow(host);
  return host;
}

// Polls often: the press is held for 50 ms only.
bool AwaitCapture(DWORD thread, HWND expected) {
  for (int waited = 0; waited < 2000; ++waited) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // A null `expected` waits for the capture to be released.
    if (GetGUIThreadInfo(thread, &info) && info.hwndCapture == expected) return true;
    Sleep(1);
  }
  return false;
}

}  // namespace

HWND WaitForOwnedDialog(HWND owner) {
  for (DWORD waited = 0; waited < kDialogWaitMs; waited += 10) {
    HWND dialog = FindDialogOwnedBy(owner);
    if (dialog != nullptr && IsWindowVisible(dialog)) {
      // WM_NULL changes nothing, but its answer shows that the dialog's thread is handling
      // messages.
      SendMessageW(dialog, WM_NULL, 0, 0);
      return dialog;
    }
    Sleep(10);
  }
  return nullptr;
}

LoadedFilter LoadFilter() {
  LoadedFilter filter;
  filter.module = LoadLibraryA("wakusen.dll");
  if (filter.module == nullptr) return filter;
  // Exports are looked up by ordinal, the number standing in place of the name pointer. If the
  // library did not load, both function pointers are left unfilled, so callers check the module
  // first.
  filter.option = reinterpret_cast<FilterOptionFn>(
      reinterpret_cast<void*>(GetProcAddress(filter.module, MAKEINTRESOURCEA(3))));
  filter.proc = reinterpret_cast<FilterProcFn>(
      reinterpret_cast<void*>(GetProcAddress(filter.module, MAKEINTRESOURCEA(2))));
  return filter;
}



void WriteSettingsFile(const std::string& folder, const BorderSettings& settings) {
  uint8_t bytes[kSettingsFileBytes];
  SettingsToBytes(settings, bytes);
  HANDLE file = CreateFileA((folder + kSettingsFileName).c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A failed ASSERT leaves this helper only; the calling test goes on with the failure recorded.
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, bytes, sizeof bytes, &written, nullptr);
  CloseHandle(file);
  ASSERT_EQ(written, sizeof bytes);
}

void ExpectSaved(const std::string& folder, const BorderSettings& e) {
  std::vector<uint8_t> bytes = ReadSettingsFile(folder);
  ASSERT_EQ(bytes.size(), kSettingsFileBytes) << "a settings file of 24 bytes";
  BorderSettings s{};
  OverlaySettingsBytes(&s, bytes.data(), bytes.size());
  EXPECT_EQ(s.red, e.red);
  EXPECT_EQ(s.green, e.green);
  EXPECT_EQ(s.blue, e.blue);
  EXPECT_EQ(s.insetX, e.insetX);
  EXPECT_EQ(s.insetY, e.insetY);
  EXPECT_EQ(s.thickness, e.thickness);
}

std::vector<uint8_t> ReadSettingsFile(const std::string& folder) {
  HANDLE file = CreateFileA((folder + kSettingsFileName).c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  // Larger than the 24 bytes expected, so that a file that is too long shows in the size instead
  // of being cut to fit.
  std::vector<uint8_t> bytes(64);
  DWORD read = 0;
  ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  bytes.resize(read);
  return bytes;
}



// Blocks until the dialog has closed. The scenario runs on the second thread and must close the
// dialog itself, or start what closes it.
OptionRun RunFilterOption(const LoadedFilter& filter, HWND host, const std::string& folder,
                          const std::function<void(HWND dialog)>& scenario) {
  OptionRun run;
  std::thread user([&] {
    HWND dialog = WaitForOwnedDialog(host);
    if (dialog == nullptr) return;
    run.dialogFound = true;
    scenario(dialog);
    // A posted click or key may still be on its way, so the dialog gets about 2 seconds to vanish.
    for (int waited = 0; waited < 200 && IsWindow(dialog); ++waited) Sleep(10);
    run.closedByScenario = !IsWindow(dialog);
    // Without this cancel the option call below would never return and the test would hang.
    if (!run.closedByScenario) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  run.result = filter.option(host, folder.c_str());
  // The thread writes into `run` and uses the caller's scenario, so it must end before `run` is
  // returned.
  user.join();
  return run;
}

void FilterOptionTest::SetUp() {
  filter = LoadFilter();
  ASSERT_NE(filter.module, nullptr);
  ASSERT_NE(filter.option, nullptr) << "FilterOption at ordinal 3";
  ASSERT_NE(filter.proc, nullptr);
  host = CreateHostWindow();
  ASSERT_NE(host, nullptr);
  folder = MakeDataFolder();
}

// GoogleTest calls this even when an assertion in SetUp failed, hence the null tests.
void FilterOptionTest::TearDown() {
  RemoveDataFolder(folder);
  if (host != nullptr) DestroyWindow(host);
  if (filter.module != nullptr) FreeLibrary(filter.module);
}

int32_t FilterOptionTest::Run(const std::function<void(HWND)>& scenario,
                              const std::string& dataFolder) {
  OptionRun run = RunFilterOption(filter, host, dataFolder, scenario);
  // These checks are not fatal, so the result is returned even when one fails.
  EXPECT_TRUE(run.dialogFound);
  EXPECT_TRUE(run.closedByScenario);
  return run.result;
}

void TypeIntoField(HWND dialog, int editId, const std::string& text) {
  HWND edit = GetDlgItem(dialog, editId);
  // The focus goes to the field as a click or Tab would take it there.
  SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edit), TRUE);
  // With the whole text selected, the first character replaces it; for an empty text a backspace
  // deletes it instead.
  SendMessageA(edit, EM_SETSEL, 0, -1);
  if (text.empty()) SendMessageA(edit, WM_CHAR, VK_BACK, 1);
  // The dialog reads the field after each character: typing "300" into a field of 1 to 256 stores
  // 3, then 30, then 256. The cast keeps characters above 127 from turning negative.
  for (char c : text) SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(c), 1);
}

std::string FieldText(HWND dialog, int editId) {
  char text[64] = {};
  GetWindowTextA(GetDlgItem(dialog, editId), text, sizeof text);
  return text;
}

// Returns only after the button's command has been handled, so a button that opens a further modal
// dialog would block the scenario here; StartButtonClick is for those.
void ClickButton(HWND dialog, int buttonId) {
  SendMessageA(GetDlgItem(dialog, buttonId), BM_CLICK, 0, 0);
}

void StartButtonClick(HWND dialog, int buttonId) {
  PostMessageA(GetDlgItem(dialog, buttonId), BM_CLICK, 0, 0);
}

// The keys are posted to the focused control, not sent, because the dialog's message loop must see
// them to act on Tab, Enter or Escape.
void PressKey(HWND dialog, WPARAM virtualKey) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info);
  HWND target = info.hwndFocus != nullptr ? info.hwndFocus : dialog;
  UINT scanCode = MapVirtualKeyA(static_cast<UINT>(virtualKey), MAPVK_VK_TO_VSC);
  PostMessageA(target, WM_KEYDOWN, virtualKey, 1 | (scanCode << 16));
  // The low word is the repeat count, the scan code starts at bit 16, and the two top bits mark a
  // release. Enter, scan code 0x1C, gives 0x001C0001 down and 0xC01C0001 up.
  PostMessageA(target, WM_KEYUP, virtualKey, 1 | (scanCode << 16) | 0xC0000000);
}

void ClickScrollArrow(HWND dialog, int scrollBarId, bool upper) {
  HWND scrollBar = GetDlgItem(dialog, scrollBarId);
  RECT client{};
  GetClientRect(scrollBar, &client);
  // Three pixels inside either end: in a bar 20 high, row 3 or row 16.
  POINT arrow = OnScreen(scrollBar, client.right / 2, upper ? 3 : client.bottom - 4);
  MouseRun click = StartDrag({arrow});
  // The scroll bar holds the capture from the press to the release: once both are seen, the
  // arrow's notifications have all been answered.
  DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
  EXPECT_TRUE(AwaitCapture(thread, scrollBar)) << "the press on scroll bar " << scrollBarId;
  EXPECT_TRUE(AwaitCapture(thread, nullptr)) << "the release on scroll bar " << scrollBarId;
  EXPECT_TRUE(Finish(click));
  SendMessageW(dialog, WM_NULL, 0, 0);
}

void RepaintDialog(HWND dialog) {
  SendMessageA(GetWindow(dialog, GW_OWNER), kRepaintDialog, reinterpret_cast<WPARAM>(dialog), 0);
}

// The dialog ends with 0 on this command, so FilterOption saves nothing.
void CloseFromSystemMenu(HWND dialog) {
  PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
}

std::vector<std::vector<int32_t>> AppliedFrame(const LoadedFilter& filter, const std::string& folder) {
  std::vector<std::vector<int32_t>> runs;
  recordedRuns = &runs;
  FilterImage image{40, 30};
  SpanWriter writer = RecordRun;
  // The check is not fatal, so the pointer to the local vector is cleared below even when the
  // filter returns something else.
  EXPECT_EQ(filter.proc(nullptr, &image, &writer, nullptr, folder.c_str()), 1);
  recordedRuns = nullptr;
  return runs;
}
