// The settings file through the old-style file calls, as hosts of this kind expect.
#include "filter/filter.h"

int LoadSettings(const char* dataFolder) {
  char path[kSettingsPathBytes];
  HFILE file = HFILE_ERROR;
  // A path that cannot be built leaves file at HFILE_ERROR and so ends in the defaults, like a
  // file that cannot be opened.
  if (BuildSettingsPath(dataFolder, path)) file = _lopen(path, OF_READ | OF_SHARE_DENY_WRITE);
  if (file == HFILE_ERROR) {
    SetDefaultSettings(&borderSettings);
    return 1;
  }
  uint8_t bytes[kSettingsFileBytes];
  UINT read = _lread(file, bytes, sizeof bytes);
  _lclose(file);
  // A failed read keeps the record as it was, and a short one replaces only the bytes read.
  if (read != static_cast<UINT>(HFILE_ERROR)) OverlaySettingsBytes(&borderSettings, bytes, read);
  return 1;
}

int SaveSettings(const char* dataFolder) {
  char path[kSettingsPathBytes];
  if (!BuildSettingsPath(dataFolder, path)) return 0;
  // _lcreat empties an existing file; attribute 0 makes it an ordinary one.
  HFILE file = _lcreat(path, 0);
  if (file == HFILE_ERROR) return 0;
  uint8_t bytes[kSettingsFileBytes];
  SettingsToBytes(borderSettings, bytes);
  _lwrite(file, reinterpret_cast<LPCCH>(bytes), sizeof bytes);
  _lclose(file);
  return 1;
}
