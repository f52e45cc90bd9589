// settings, settings set and settings reset: the plug-in's own file, read and written as the
// plug-in does (the same path, the same 24 bytes).
#include <windows.h>

#include "host/cli/commands.h"
#include "host/messages/messages.h"

namespace {

// Where the loaded values came from. Defaults means that there was no file; ShortFile, that it
// held fewer than kSettingsFileBytes bytes.
enum class Source { File, ShortFile, Defaults };

struct LoadedSettings {
  BorderSettings settings;
  Source source = Source::Defaults;
  // Bytes read from the file; printed only for a ShortFile.
  size_t bytes = 0;
};

// The name that reading, writing and deleting all open, so they reach the same file. Messages show
// SettingsFilePath instead.
std::string AnsiSettingsPath(const DataFolder& folder) {
  char path[kSettingsPathBytes];
  BuildSettingsPath(folder.ansi.c_str(), path);  // fits: ResolveDataFolder checked it
  return path;
}

// Fills `loaded` and returns true, or sets `error` and returns false. A missing file is a success
// with the default values.
bool ReadSettings(const DataFolder& folder, LoadedSettings* loaded, std::wstring* error) {
  HANDLE file = CreateFileA(AnsiSettingsPath(folder).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD failure = GetLastError();
    // Any other failure, such as denied access, must not pass as the defaults, or SetSettings
    // would go on to write over settings it never saw.
    if (failure == ERROR_FILE_NOT_FOUND || failure == ERROR_PATH_NOT_FOUND) {
      SetDefaultSettings(&loaded->settings);
      loaded->source = Source::Defaults;
      return true;
    }
    *error = Text(IDS_SETTINGS_READ_FAILED, {SettingsFilePath(folder), SystemReason(failure)});
    return false;
  }
  uint8_t bytes[kSettingsFileBytes];
  DWORD read = 0;
  BOOL ok = ReadFile(file, bytes, sizeof bytes, &read, nullptr);
  // Taken before CloseHandle, which may replace the thread's last error.
  DWORD failure = GetLastError();
  CloseHandle(file);
  if (!ok) {
    *error = Text(IDS_SETTINGS_READ_FAILED, {SettingsFilePath(folder), SystemReason(failure)});
    return false;
  }
  // An empty file reads 0 bytes and counts as a ShortFile with all fields zero, not as the
  // defaults.
  loaded->settings = SettingsFromFileBytes(bytes, read);
  loaded->bytes = read;
  loaded->source = read < kSettingsFileBytes ? Source::ShortFile : Source::File;
  return true;
}

bool WriteSettings(const DataFolder& folder, const BorderSettings& settings, std::wstring* error) {
  uint8_t bytes[kSettingsFileBytes];
  SettingsToBytes(settings, bytes);
  // CREATE_ALWAYS empties a file that is there, so nothing of a longer one is left after the new
  // bytes. Sharing is 0: no one else can open it during the write.
  HANDLE file = CreateFileA(AnsiSettingsPath(folder).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  bool ok = file != INVALID_HANDLE_VALUE && WriteFile(file, bytes, sizeof bytes, &written, nullptr) &&
            written == sizeof bytes;
  DWORD failure = GetLastError();
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (!ok) *error = Text(IDS_SETTINGS_WRITE_FAILED, {SettingsFilePath(folder), SystemReason(failure)});
  return ok;
}

std::wstring RangeNote(bool inRange, int32_t low, int32_t high) {
  return inRange ? L"" : Text(IDS_SETTINGS_OUT_OF_RANGE, {std::to_wstring(low), std::to_wstring(high)});
}

// Prints where the values came from, then one line a field. Values out of range are shown as they
// are with a note, not corrected.
void PrintSettings(const DataFolder& folder, const LoadedSettings& loaded) {
  std::wstring path = SettingsFilePath(folder);
  switch (loaded.source) {
    case Source::File: PrintLine(Text(IDS_SETTINGS_SOURCE_FILE, {path})); break;
    case Source::ShortFile:
      PrintLine(Text(IDS_SETTINGS_SHORT, {path, std::to_wstring(loaded.bytes)}));
      break;
    case Source::Defaults: PrintLine(Text(IDS_SETTINGS_SOURCE_DEFAULTS, {path})); break;
  }
  const BorderSettings& s = loaded.settings;
  // The hex form shows only the low 8 bits of a channel, so 300 looks like an ordinary 2C there;
  // the decimal values and this note show the difference.
  bool channelsInRange = ChannelInRange(s.red) && ChannelInRange(s.green) && ChannelInRange(s.blue);
  PrintLine(Text(IDS_SETTINGS_COLOUR, {HexColour(s), std::to_wstring(s.red), std::to_wstring(s.green),
                                       std::to_wstring(s.blue)}) +
            (channelsInRange ? L"" : Text(IDS_SETTINGS_CHANNEL_OUT_OF_RANGE)));
  PrintLine(Text(IDS_SETTINGS_INSET_X, {std::to_wstring(s.insetX)}) +
            RangeNote(InsetInRange(s.insetX), kInsetMin, kInsetMax));
  PrintLine(Text(IDS_SETTINGS_INSET_Y, {std::to_wstring(s.insetY)}) +
            RangeNote(InsetInRange(s.insetY), kInsetMin, kInsetMax));
  PrintLine(Text(IDS_SETTINGS_THICKNESS, {std::to_wstring(s.thickness)}) +
            RangeNote(ThicknessInRange(s.thickness), kThicknessMin, kThicknessMax));
}

}  // namespace

// Sets `line` on success and `error` on failure, leaving the other alone. A missing file is a
// success, worded as the defaults.
bool SettingsInUseLine(const DataFolder& folder, std::wstring* line, std::wstring* error) {
  LoadedSettings loaded;
  if (!ReadSettings(folder, &loaded, error)) return false;
  const BorderSettings& s = loaded.settings;
  *line = Text(loaded.source == Source::Defaults ? IDS_BATCH_SETTINGS_DEFAULTS : IDS_BATCH_SETTINGS,
               {HexColour(s), std::to_wstring(s.insetX), std::to_wstring(s.insetY), std::to_wstring(s.thickness),
                SettingsFilePath(folder)});
  return true;
}

int ShowSettings(const DataFolder& folder) {
  LoadedSettings loaded;
  std::wstring error;
  if (!ReadSettings(folder, &loaded, &error)) return Fail(error);
  PrintSettings(folder, loaded);
  return 0;
}

// The fields not named keep what the file holds, even values outside the dialog's ranges.
int SetSettings(const DataFolder& folder, const SettingsChanges& changes) {
  LoadedSettings loaded;
  std::wstring error;
  // The read has to succeed before anything is written, because WriteSettings replaces the whole
  // file. With no file yet, the fields not named are written with their default values.
  if (!ReadSettings(folder, &loaded, &error)) return Fail(error);
  ApplySettingsChanges(changes, &loaded.settings);
  if (!WriteSettings(folder, loaded.settings, &error)) return Fail(error);
  PrintLine(Text(IDS_SETTINGS_WRITTEN, {SettingsFilePath(folder)}));
  // The file now holds a full record, so what was Defaults or ShortFile before is printed as File.
  loaded.source = Source::File;
  PrintSettings(folder, loaded);
  return 0;
}

// Removing the file is what the plug-in itself knows as the defaults: a file of other values
// cannot linger, and the state is the one of a new install.
int ResetSettings(const DataFolder& folder) {
  std::wstring path = SettingsFilePath(folder);
  if (DeleteFileA(AnsiSettingsPath(folder).c_str())) {
    PrintLine(Text(IDS_SETTINGS_RESET, {path}));
    return 0;
  }
  // Read at once, before Text or SystemReason can make a call that replaces it.
  DWORD failure = GetLastError();
  // No file means the defaults are already in force, so this is a success with a line of its own.
  // Other errors fail, ERROR_PATH_NOT_FOUND among them, which ReadSettings takes for the defaults.
  if (failure == ERROR_FILE_NOT_FOUND) {
    PrintLine(Text(IDS_SETTINGS_RESET_NONE, {path}));
    return 0;
  }
  return Fail(Text(IDS_SETTINGS_REMOVE_FAILED, {path, SystemReason(failure)}));
}
