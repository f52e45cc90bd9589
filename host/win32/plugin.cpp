/*
 * Locates the plug-in DLL, loads it, resolves its two exports and makes the host's calls into
 * them. LoadPlugin must have returned true before ShowTitle or RunPlugin, since both call through
 * the pointers it fills in without testing them. RunPlugin holds the mutex of its PluginRun for
 * the whole call, so threads must share one PluginRun to take turns.
 */
#include "host/win32/plugin.h"

#include <vector>

#include "host/messages/message_text.h"
#include "host/messages/messages.h"

namespace {

std::wstring FromShiftJis(const std::string& text) {
  // This first call only measures. With an explicit byte count no terminator is included, and
  // empty text gives length 0 and so an empty string.
  int length = MultiByteToWideChar(932, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(932, 0, text.c_str(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

}  // namespace

std::wstring ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A path that does not fit is cut and the returned length equals the buffer size, so only a
    // smaller length proves it whole. The buffer grows 260, 520, 1040 and so on.
    if (length < path.size()) return path.substr(0, length);
    path.resize(path.size() * 2);
  }
}

std::wstring PluginPath(const std::wstring& given) {
  if (!given.empty()) return given;
  std::wstring program = ProgramPath();
  size_t slash = program.find_last_of(L"\\/");
  // Keeping the separator lets the name be appended directly: C:/a/host.exe gives
  // C:/a/wakusen.dll.
  return (slash == std::wstring::npos ? L"" : program.substr(0, slash + 1)) + L"wakusen.dll";
}

FARPROC ExportAt(HMODULE module, WORD ordinal, const char* name) {
  FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
  // Ordinal and name must lead to the same address, so an unrelated DLL that merely has something
  // at this ordinal is turned down.
  return byOrdinal != nullptr && byOrdinal == GetProcAddress(module, name) ? byOrdinal : nullptr;
}

bool LoadPlugin(const std::wstring& path, Plugin* plugin, std::wstring* error) {
  std::wstring shown = DisplayPath(path);
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    *error = Text(IDS_PLUGIN_NOT_FOUND, {shown});
    return false;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    *error = Text(IDS_PLUGIN_IS_FOLDER, {shown});
    return false;
  }
  // No system dialog about a file that is not a DLL: the message below says it.
  UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  plugin->module = LoadLibraryW(path.c_str());
  // Read before SetErrorMode runs, as a later API call may overwrite the thread's last error.
  DWORD loadError = GetLastError();
  SetErrorMode(oldMode);
  if (plugin->module == nullptr) {
    bool notDll = loadError == ERROR_BAD_EXE_FORMAT;
    *error = notDll ? Text(IDS_PLUGIN_NOT_DLL, {shown})
                    : Text(IDS_PLUGIN_CANNOT_LOAD, {shown, SystemReason(loadError)});
    return false;
  }
  plugin->getTitle = reinterpret_cast<FilterGetTitleFn>(
      reinterpret_cast<void*>(ExportAt(plugin->module, 1, "FilterGetTitle")));
  plugin->proc = reinterpret_cast<FilterProcFn>(
      reinterpret_cast<void*>(ExportAt(plugin->module, 2, "FilterProc")));
  if (plugin->getTitle == nullptr || plugin->proc == nullptr) {
    *error = Text(IDS_PLUGIN_WRONG_KIND, {shown});
    return false;
  }
  return true;
}

std::wstring FileVersionText(const std::wstring& path) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return L"";
  std::vector<BYTE> data(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return L"";
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) ||
      length < sizeof *info) {
    return L"";
  }
  // Each DWORD packs two 16-bit numbers: 0x00010002 in the high half gives "1.2". The fourth
  // number is left out. The info pointer leads into data, so it is valid only while that buffer
  // lives.
  return std::to_wstring(HIWORD(info->dwFileVersionMS)) + L"." +
         std::to_wstring(LOWORD(info->dwFileVersionMS)) + L"." +
         std::to_wstring(HIWORD(info->dwFileVersionLS));
}

int ShowTitle(const Plugin& plugin) {
  uint8_t title[256] = {};
  int32_t first = 0, second = 0;
  plugin.getTitle(nullptr, title, &first, &second);
  // Ends the text inside the buffer even if the plug-in filled all 256 bytes.
  title[sizeof title - 1] = 0;
  PrintLine(FromShiftJis(reinterpret_cast<const char*>(title)) + L" " + std::to_wstring(first) +
            L" " + std::to_wstring(second));
  return 0;
}

int32_t RunPlugin(void* context, int32_t width, int32_t height, void* writerLocation) {
  auto* run = static_cast<PluginRun*>(context);
  std::lock_guard<std::mutex> hold(run->oneCall);
  FilterImage record{width, height};
  return run->plugin->proc(nullptr, &record, static_cast<SpanWriter const*>(writerLocation), nullptr,
                          run->dataFolder->c_str());
}
