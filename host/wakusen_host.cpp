// wakusen-host: a command-line host that loads the plug-in as the paint program does, lists it
// and applies it to image files.
#include <windows.h>

#include <string>
#include <vector>

#include "host/bgr_image.h"
#include "host/data_folder.h"
#include "host/image_file.h"

namespace {

struct FilterImage {
  int32_t width;
  int32_t height;
};

using FilterGetTitleProc = int32_t (*)(void*, uint8_t*, int32_t*, int32_t*);
using FilterProcProc = int32_t (*)(void*, FilterImage*, void*, void*, const char*);

struct Plugin {
  HMODULE module = nullptr;
  FilterGetTitleProc getTitle = nullptr;
  FilterProcProc proc = nullptr;
};

void WriteUtf8(HANDLE out, const std::wstring& text) {
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                  nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), bytes,
                      nullptr, nullptr);
  DWORD written = 0;
  WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

void Print(const std::wstring& text) { WriteUtf8(GetStdHandle(STD_OUTPUT_HANDLE), text + L"\n"); }

int Fail(const std::wstring& message) {
  WriteUtf8(GetStdHandle(STD_ERROR_HANDLE), L"wakusen-host: " + message + L"\n");
  return 1;
}

int Usage() {
  return Fail(
      L"usage:\n"
      L"  wakusen-host [--plugin DLL] title\n"
      L"  wakusen-host [--plugin DLL] apply IN OUT [--data-folder DIR]");
}

std::wstring ModuleFolder() {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  size_t slash = folder.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"" : folder.substr(0, slash + 1);
}

// Looks the export up by ordinal, as the paint program does, and checks that its name is the one
// this plug-in exports there.
FARPROC ExportAt(HMODULE module, WORD ordinal, const char* name) {
  FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
  return byOrdinal != nullptr && byOrdinal == GetProcAddress(module, name) ? byOrdinal : nullptr;
}

bool LoadPlugin(const std::wstring& path, Plugin* plugin, std::wstring* error) {
  plugin->module = LoadLibraryW(path.c_str());
  if (plugin->module == nullptr) {
    *error = L"cannot load the plug-in " + path;
    return false;
  }
  plugin->getTitle = reinterpret_cast<FilterGetTitleProc>(
      reinterpret_cast<void*>(ExportAt(plugin->module, 1, "FilterGetTitle")));
  plugin->proc = reinterpret_cast<FilterProcProc>(
      reinterpret_cast<void*>(ExportAt(plugin->module, 2, "FilterProc")));
  if (plugin->getTitle == nullptr || plugin->proc == nullptr) {
    *error = path + L" is not a filter plug-in of this kind (FilterGetTitle @1, FilterProc @2)";
    return false;
  }
  return true;
}

std::wstring FromCodePage(UINT codePage, const std::string& text) {
  int length = MultiByteToWideChar(codePage, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(codePage, 0, text.c_str(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

bool ToAnsi(const std::wstring& text, std::string* ansi) {
  BOOL lossy = FALSE;
  int bytes = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr,
                                  0, nullptr, &lossy);
  ansi->assign(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), ansi->data(), bytes,
                      nullptr, &lossy);
  return !lossy;
}

bool IsAnsiLeadByte(uint8_t byte) { return IsDBCSLeadByte(byte) != FALSE; }

int ShowTitle(const Plugin& plugin) {
  uint8_t title[256] = {};
  int32_t first = 0, second = 0;
  plugin.getTitle(nullptr, title, &first, &second);
  title[sizeof title - 1] = 0;
  std::string shiftJis(reinterpret_cast<const char*>(title));
  Print(FromCodePage(932, shiftJis) + L" " + std::to_wstring(first) + L" " + std::to_wstring(second));
  return 0;
}

// The data folder in the system code page with its trailing separator, or an error.
bool ResolveDataFolder(const std::wstring& given, std::string* folder, std::wstring* error) {
  std::wstring wide = given;
  if (wide.empty()) {
    wchar_t current[MAX_PATH];
    wide.assign(current, GetCurrentDirectoryW(MAX_PATH, current));
  }
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *error = L"the data folder " + wide + L" does not exist";
    return false;
  }
  std::string ansi;
  if (!ToAnsi(wide, &ansi)) {
    *error = L"the data folder " + wide + L" cannot be written in the system code page";
    return false;
  }
  *folder = WithTrailingSeparator(ansi, IsAnsiLeadByte);
  return true;
}

int ApplyToFile(const Plugin& plugin, const std::wstring& in, const std::wstring& out,
                const std::string& dataFolder) {
  BgrImage image;
  std::wstring error;
  if (!ReadImageFile(in, &image, &error)) return Fail(error);
  FilterImage record{image.width, image.height};
  void* writer = reinterpret_cast<void*>(&WriteSpan);
  spanTarget = &image;
  int32_t painted = plugin.proc(nullptr, &record, &writer, nullptr, dataFolder.c_str());
  spanTarget = nullptr;
  if (painted == 0) return Fail(L"the filter failed on " + in + L" (" + std::to_wstring(image.width) + L" pixels wide)");
  if (!WriteImageFile(out, image, &error)) return Fail(error);
  return 0;
}

struct Arguments {
  std::wstring plugin;
  std::wstring dataFolder;
  std::vector<std::wstring> words;
  bool valid = true;
};

Arguments ParseArguments(int argc, wchar_t** argv) {
  Arguments arguments;
  arguments.plugin = ModuleFolder() + L"wakusen.dll";
  for (int i = 1; i < argc; ++i) {
    std::wstring word = argv[i];
    if (word == L"--plugin" || word == L"--data-folder") {
      if (i + 1 >= argc) {
        arguments.valid = false;
        break;
      }
      (word == L"--plugin" ? arguments.plugin : arguments.dataFolder) = argv[++i];
    } else {
      arguments.words.push_back(word);
    }
  }
  return arguments;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Arguments arguments = ParseArguments(argc, argv);
  if (!arguments.valid || arguments.words.empty()) return Usage();
  const std::wstring& command = arguments.words[0];
  bool isTitle = command == L"title" && arguments.words.size() == 1;
  bool isApply = command == L"apply" && arguments.words.size() == 3;
  if (!isTitle && !isApply) return Usage();

  Plugin plugin;
  std::wstring error;
  if (!LoadPlugin(arguments.plugin, &plugin, &error)) return Fail(error);
  if (isTitle) return ShowTitle(plugin);

  std::string dataFolder;
  if (!ResolveDataFolder(arguments.dataFolder, &dataFolder, &error)) return Fail(error);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int result = ApplyToFile(plugin, arguments.words[1], arguments.words[2], dataFolder);
  CoUninitialize();
  return result;
}
