// options: the plug-in's settings dialog over a window of the host's own, as the paint program
// shows it. The plug-in saves its settings also when its dialog cannot be created, so the host
// makes sure first that a dialog can be shown, and puts the file back if none was.
#include <windows.h>

#include <vector>

#include "host/commands.h"
#include "host/messages.h"

namespace {

// The paint program's main window stands behind the dialog and owns it.
HWND CreateHostWindow() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
  windowClass.lpszClassName = L"WakusenHostWindow";
  RegisterClassW(&windowClass);
  return CreateWindowExW(0, windowClass.lpszClassName, L"wakusen-host", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                         CW_USEDEFAULT, CW_USEDEFAULT, 800, 600, nullptr, nullptr,
                         windowClass.hInstance, nullptr);
}

// A service's session has no input desktop; under Wine without a display no window is created.
bool DesktopAvailable() {
  HDESK desktop = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
  if (desktop == nullptr) return false;
  CloseDesktop(desktop);
  return true;
}

// The settings file as it was: its bytes, and whether it existed.
struct FileSnapshot {
  bool exists = false;
  FILETIME written{};
  std::vector<char> bytes;
};

FileSnapshot TakeSnapshot(const std::string& path) {
  FileSnapshot snapshot;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return snapshot;
  snapshot.exists = true;
  GetFileTime(file, nullptr, nullptr, &snapshot.written);
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    snapshot.bytes.insert(snapshot.bytes.end(), buffer, buffer + read);
  }
  CloseHandle(file);
  return snapshot;
}

bool SameFile(const FileSnapshot& a, const FileSnapshot& b) {
  return a.exists == b.exists && CompareFileTime(&a.written, &b.written) == 0 && a.bytes == b.bytes;
}

void RestoreSnapshot(const std::string& path, const FileSnapshot& snapshot) {
  if (!snapshot.exists) {
    DeleteFileA(path.c_str());
    return;
  }
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, snapshot.bytes.data(), static_cast<DWORD>(snapshot.bytes.size()), &written, nullptr);
  SetFileTime(file, nullptr, nullptr, &snapshot.written);
  CloseHandle(file);
}

// Whether a dialog window was created on this thread while the plug-in ran.
bool dialogCreated = false;

LRESULT CALLBACK WatchForDialog(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    wchar_t name[16] = {};
    GetClassNameW(reinterpret_cast<HWND>(wParam), name, 16);
    if (lstrcmpW(name, L"#32770") == 0) dialogCreated = true;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

int Fail(const std::wstring& message) {
  ReportLine(message);
  return 1;
}

}  // namespace

int ShowOptions(const Plugin& plugin, const std::wstring& pluginPath, const DataFolder& folder) {
  auto option = reinterpret_cast<FilterOptionProc>(
      reinterpret_cast<void*>(ExportAt(plugin.module, 3, "FilterOption")));
  if (option == nullptr) return Fail(Text(IDS_PLUGIN_NO_OPTIONS, {pluginPath}));
  if (!DesktopAvailable()) return Fail(Text(IDS_OPTIONS_NO_DESKTOP));
  HWND host = CreateHostWindow();
  if (host == nullptr) return Fail(Text(IDS_OPTIONS_NO_DESKTOP));

  char pathBuffer[kSettingsPathBytes];
  BuildSettingsPath(folder.ansi.c_str(), pathBuffer);
  std::string settingsPath = pathBuffer;
  FileSnapshot before = TakeSnapshot(settingsPath);
  dialogCreated = false;
  HHOOK hook = SetWindowsHookExW(WH_CBT, WatchForDialog, nullptr, GetCurrentThreadId());
  option(host, folder.ansi.c_str());
  if (hook != nullptr) UnhookWindowsHookEx(hook);
  DestroyWindow(host);
  if (hook != nullptr && !dialogCreated) {
    RestoreSnapshot(settingsPath, before);
    return Fail(Text(IDS_OPTIONS_NO_DIALOG));
  }
  FileSnapshot after = TakeSnapshot(settingsPath);
  PrintLine(after.exists && !SameFile(before, after) ? Text(IDS_OPTIONS_SAVED, {SettingsFilePath(folder)})
                                                     : Text(IDS_OPTIONS_NOT_SAVED));
  return 0;
}
