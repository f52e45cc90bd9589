// wakusen-host: a command-line host that loads the plug-in as the paint program does, lists it
// and applies it to image files.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/data_folder.h"
#include "host/frame_file.h"

// cmd.exe leaves wildcards to the program: the C runtime expands them, as Windows tools do.
extern "C" {
int _dowildcard = -1;
}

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

// A console takes the text as it is; a pipe or a file gets UTF-8, whatever the console's code page.
void WriteText(HANDLE out, const std::wstring& text) {
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    DWORD written = 0;
    WriteConsoleW(out, text.c_str(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                  nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), bytes,
                      nullptr, nullptr);
  DWORD written = 0;
  WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

void Print(const std::wstring& text) { WriteText(GetStdHandle(STD_OUTPUT_HANDLE), text + L"\n"); }

void Report(const std::wstring& message) {
  WriteText(GetStdHandle(STD_ERROR_HANDLE), L"wakusen-host: " + message + L"\n");
}

int Fail(const std::wstring& message) {
  Report(message);
  return 1;
}

int Usage() {
  return Fail(
      L"usage:\n"
      L"  wakusen-host [--plugin DLL] title\n"
      L"  wakusen-host [--plugin DLL] apply IN OUT [--data-folder DIR]\n"
      L"  wakusen-host [--plugin DLL] apply IN... --out-dir DIR [--data-folder DIR]\n"
      L"  wakusen-host [--plugin DLL] options [--data-folder DIR]");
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

using FilterOptionProc = int32_t (*)(HWND, const char*);

// What the settings file looked like, to tell afterwards whether the dialog saved it.
struct FileStamp {
  bool exists = false;
  FILETIME written{};
  bool operator==(const FileStamp& o) const {
    return exists == o.exists && CompareFileTime(&written, &o.written) == 0;
  }
};

FileStamp StampOf(const std::string& path) {
  FileStamp stamp;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
    stamp.exists = true;
    stamp.written = data.ftLastWriteTime;
  }
  return stamp;
}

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

int ShowOptions(const Plugin& plugin, const std::string& dataFolder) {
  auto option = reinterpret_cast<FilterOptionProc>(
      reinterpret_cast<void*>(ExportAt(plugin.module, 3, "FilterOption")));
  if (option == nullptr) return Fail(L"the plug-in has no settings dialog (FilterOption @3)");
  std::string settingsPath = dataFolder + "vk_sarno.dat";
  FileStamp before = StampOf(settingsPath);
  HWND host = CreateHostWindow();
  option(host, dataFolder.c_str());
  DestroyWindow(host);
  FileStamp after = StampOf(settingsPath);
  std::wstring path = FromCodePage(CP_ACP, settingsPath);
  Print(after.exists && !(after == before) ? L"settings saved to " + path : L"settings not saved");
  return 0;
}

bool IsFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The data folder in the system code page with its trailing separator, or an error.
bool ResolveDataFolder(const std::wstring& given, std::string* folder, std::wstring* error) {
  std::wstring wide = given;
  if (wide.empty()) {
    wchar_t current[MAX_PATH];
    wide.assign(current, GetCurrentDirectoryW(MAX_PATH, current));
  }
  if (!IsFolder(wide)) {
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

struct FilterContext {
  const Plugin* plugin;
  const std::string* dataFolder;
};

int32_t RunPlugin(void* context, int32_t width, int32_t height, void* writerLocation) {
  auto* filter = static_cast<FilterContext*>(context);
  FilterImage record{width, height};
  return filter->plugin->proc(nullptr, &record, writerLocation, nullptr, filter->dataFolder->c_str());
}

// Stand-in texts until the host's own message table takes over.
std::wstring StatusText(const FrameResult& result, const std::wstring& in, const std::wstring& out) {
  switch (result.status) {
    case FrameStatus::InputNotFound: return L"cannot open the input image " + in + L" (not found)";
    case FrameStatus::InputIsFolder: return L"cannot read the input image " + in + L" (a folder)";
    case FrameStatus::InputAccessDenied: return L"cannot open the input image " + in + L" (access denied)";
    case FrameStatus::UnknownFormat: return L"cannot read the input image " + in + L" (not an image of a known format)";
    case FrameStatus::DamagedImage: return L"cannot read the input image " + in + L" (damaged)";
    case FrameStatus::TooLarge: return L"cannot read the input image " + in + L" (too large)";
    case FrameStatus::WouldLose: return L"not written: " + in + L" would lose data (--allow-loss)";
    case FrameStatus::OutOfMemory: return L"out of memory framing " + in;
    case FrameStatus::FilterFailed:
      return L"the filter failed on " + in + L" (" + std::to_wstring(result.width) + L" pixels wide)";
    case FrameStatus::UnknownOutputFormat:
      return L"unknown output format for " + out + L" (use .png, .bmp, .jpg, .jpeg, .tif or .tiff)";
    default: return L"cannot write the output image " + out + L" " + result.detail;
  }
}

bool ApplyToFile(const Plugin& plugin, const std::wstring& in, const std::wstring& out,
                 const std::string& dataFolder, const FrameOptions& options, std::wstring* error) {
  FilterContext context{&plugin, &dataFolder};
  FrameResult result = FrameFile(FilterRun{&RunPlugin, &context}, in, out, options);
  if (result.status == FrameStatus::Framed) {
    for (const LossItem& loss : result.losses) {
      Report(L"warning: " + in + L" lost " + std::to_wstring(static_cast<int>(loss.kind)) + L" " + loss.detail);
    }
    return true;
  }
  *error = StatusText(result, in, out);
  return false;
}

std::wstring FileName(const std::wstring& path) {
  size_t cut = path.find_last_of(L"\\/:");
  return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

bool SameFileName(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Each input goes to the folder under its own file name, as with mogrify; a failed file is
// reported and the others are still written.
int ApplyToFolder(const Plugin& plugin, const std::vector<std::wstring>& inputs,
                  const std::wstring& folder, const std::string& dataFolder,
                  const FrameOptions& options) {
  if (!IsFolder(folder)) return Fail(L"the output folder " + folder + L" does not exist");
  std::wstring prefix = folder;
  if (prefix.back() != L'\\' && prefix.back() != L'/') prefix += L'\\';
  std::vector<std::wstring> names;
  size_t failed = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    std::wstring name = FileName(inputs[i]);
    std::wstring out = prefix + name;
    std::wstring error;
    // A second input of the same name would silently replace the first one's result.
    bool taken = std::any_of(names.begin(), names.end(),
                             [&](const std::wstring& earlier) { return SameFileName(earlier, name); });
    names.push_back(name);
    if (taken) error = L"an earlier input has the same file name; not written";
    bool written = !taken && ApplyToFile(plugin, inputs[i], out, dataFolder, options, &error);
    std::wstring step = L"[" + std::to_wstring(i + 1) + L"/" + std::to_wstring(inputs.size()) + L"] ";
    Report(step + inputs[i] + (written ? L" -> " + out : L": " + error));
    if (!written) ++failed;
  }
  if (failed == 0) return 0;
  return Fail(std::to_wstring(failed) + L" of " + std::to_wstring(inputs.size()) + L" files failed");
}

struct Arguments {
  std::wstring plugin;
  std::wstring dataFolder;
  std::wstring outFolder;
  bool toFolder = false;
  std::vector<std::wstring> words;
  FrameOptions frame;
  bool valid = true;
};

Arguments ParseArguments(int argc, wchar_t** argv) {
  Arguments arguments;
  arguments.plugin = ModuleFolder() + L"wakusen.dll";
  const struct {
    const wchar_t* name;
    std::wstring* value;
  } options[] = {{L"--plugin", &arguments.plugin},
                 {L"--data-folder", &arguments.dataFolder},
                 {L"--out-dir", &arguments.outFolder}};
  for (int i = 1; i < argc; ++i) {
    std::wstring word = argv[i];
    if (word == L"--allow-loss") {
      arguments.frame.allowLoss = true;
      continue;
    }
    if ((word == L"--quality" || word == L"--png-compression") && i + 1 < argc) {
      std::wstring value = argv[++i];
      if (word == L"--quality") {
        arguments.frame.quality = _wtoi(value.c_str());
        arguments.valid = arguments.valid && arguments.frame.quality >= 1 && arguments.frame.quality <= 100;
      } else {
        arguments.frame.pngCompression = value == L"best" ? PngCompression::Best : PngCompression::Fast;
        arguments.valid = arguments.valid && (value == L"best" || value == L"fast");
      }
      continue;
    }
    auto option = std::find_if(std::begin(options), std::end(options),
                               [&](const auto& o) { return word == o.name; });
    if (option == std::end(options)) {
      arguments.words.push_back(word);
    } else if (i + 1 < argc) {
      *option->value = argv[++i];
      arguments.toFolder = arguments.toFolder || option->value == &arguments.outFolder;
    } else {
      arguments.valid = false;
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
  size_t operands = arguments.words.size() - 1;
  bool isApply = command == L"apply" && (arguments.toFolder ? operands >= 1 : operands == 2);
  bool isOptions = command == L"options" && operands == 0 && !arguments.toFolder;
  if (!isTitle && !isApply && !isOptions) return Usage();

  Plugin plugin;
  std::wstring error;
  if (!LoadPlugin(arguments.plugin, &plugin, &error)) return Fail(error);
  if (isTitle) return ShowTitle(plugin);

  std::string dataFolder;
  if (!ResolveDataFolder(arguments.dataFolder, &dataFolder, &error)) return Fail(error);
  if (isOptions) return ShowOptions(plugin, dataFolder);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::vector<std::wstring> inputs(arguments.words.begin() + 1, arguments.words.end());
  int result = 0;
  if (arguments.toFolder) {
    result = ApplyToFolder(plugin, inputs, arguments.outFolder, dataFolder, arguments.frame);
  } else if (!ApplyToFile(plugin, inputs[0], inputs[1], dataFolder, arguments.frame, &error)) {
    result = Fail(error);
  }
  CoUninitialize();
  return result;
}
