// options: the plug-in's settings dialog over a window of the host's own, as the paint program
// shows it. The plug-in saves its settings also when its dialog cannot be created, so the host
// makes sure first that a window can be shown at all.
#include <windows.h>

#include <vector>

#include "host/cli/commands.h"
#include "host/messages/messages.h"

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

// The settings file as it was, to tell afterwards whether the dialog saved it.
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

}  // namespace

int ShowOptions(const Plugin& plugin, const std::wstring& pluginPath, const DataFolder& folder) {
  auto option = reinterpret_cast<FilterOptionFn>(
      reinterpret_cast<void*>(ExportAt(plugin.module, 3, "FilterOption")));
  if (option == nullptr) return Fail(Text(IDS_PLUGIN_NO_OPTIONS, {pluginPath}));
  // The plug-in saves without a word when it cannot: the user hears why before editing.
  DWORD failure = 0;
  if (!SettingsFileWritable(folder, &failure)) {
    return Fail(Text(IDS_OPTIONS_CANNOT_SAVE, {SettingsFilePath(folder), SystemReason(failure)}));
  }
  if (!DesktopAvailable()) return Fail(Text(IDS_OPTIONS_NO_DESKTOP));
  HWND host = CreateHostWindow();
  if (host == nullptr) return Fail(Text(IDS_OPTIONS_NO_DESKTOP));
  char pathBuffer[kSettingsPathBytes];
  BuildSettingsPath(folder.ansi.c_str(), pathBuffer);
  std::string settingsPath = pathBuffer;
  FileSnapshot before = TakeSnapshot(settingsPath);
  option(host, folder.ansi.c_str());
  DestroyWindow(host);
  FileSnapshot after = TakeSnapshot(settingsPath);
  PrintLine(after.exists && !SameFile(before, after) ? Text(IDS_OPTIONS_SAVED, {SettingsFilePath(folder)})
                                                     : Text(IDS_OPTIONS_NOT_SAVED));
  return 0;
}
