/*
 * Turns the words, drops and folders of a command into paths checked against the disk.
 * ChooseDataFolder picks a settings folder, and each choice passes through ResolveDataFolder,
 * which refuses a folder the plug-in could not be given. ExpandInputs and ExpandDropped build the
 * batch's list, sending patterns and dropped folders through AddMatches; an input that gives no
 * work stays in the list as an item with an empty path or a skip reason. Nothing is kept between
 * calls, but results depend on the process's current folder and on %APPDATA%.
 */
#include "host/win32/paths.h"

#include <windows.h>

#include <algorithm>

#include "filter/border_settings.h"
#include "host/win32/data_folder.h"
#include "host/win32/temporary_name.h"
#include "host/formats/image_signature.h"
#include "host/messages/message_text.h"
#include "host/messages/messages.h"
#include "host/win32/wildcard.h"

namespace {

// The plug-in's own name for its file, kSettingsFileName, as the wide calls take it.
constexpr const wchar_t* kSettingsFileWide = L"vk_sarno.dat";

// In double-byte code pages a character's second byte can equal a backslash, so ResolveDataFolder
// passes this test on to WithTrailingSeparator.
bool IsAnsiLeadByte(uint8_t byte) { return IsDBCSLeadByte(byte) != FALSE; }

// False when a character has no exact match in the ANSI code page. Without WC_NO_BEST_FIT_CHARS a
// look-alike could be put in its place unreported, and the path would name another folder.
bool ToAnsi(const std::wstring& text, std::string* ansi) {
  BOOL lossy = FALSE;
  // The first call only measures. The length is passed explicitly, so no terminator is counted and
  // the string ends up exactly that many bytes long.
  int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), static_cast<int>(text.size()),
                                  nullptr, 0, nullptr, &lossy);
  ansi->assign(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), static_cast<int>(text.size()),
                      ansi->data(), bytes, nullptr, &lossy);
  return !lossy;
}

std::wstring CurrentFolder() {
  // Asked with no buffer, the call counts the terminator; when it fills one, it does not. For
  // C:\pics that is 8, then 7, and the resize drops the extra character.
  DWORD length = GetCurrentDirectoryW(0, nullptr);
  std::wstring folder(length, L'\0');
  folder.resize(GetCurrentDirectoryW(length, folder.data()));
  return folder;
}

// Whether the file's name or its first bytes say image; a file that cannot be read is left to
// the framing to report.
bool LooksLikeImage(const std::wstring& path) {
  // The name is tried first, so a file named as an image is accepted without being opened.
  if (FormatNamedBy(FileNameOf(path)) != ImageSignature::None) return true;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return true;
  uint8_t head[kSignatureBytes];
  DWORD got = 0;
  BOOL read = ReadFile(file, head, sizeof head, &got, nullptr);
  CloseHandle(file);
  return !read || SignatureOf(head, got) != ImageSignature::None;
}

std::wstring WithoutTrailingSeparators(std::wstring path) {
  while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/') && path[path.size() - 2] != L':') {
    path.pop_back();
  }
  return path;
}

// A folder of the name dropped files' results go into, in either language.
bool IsResultsFolder(const std::wstring& folder) {
  // The separators go first because a path that ends in one has no file name. A drive's root still
  // gives an empty name and never counts as a results folder.
  std::wstring name = CaseFolded(FileNameOf(WithoutTrailingSeparators(folder)));
  return !name.empty() && (name == CaseFolded(TextIn(true, IDS_DROP_FOLDER)) || name == CaseFolded(TextIn(false, IDS_DROP_FOLDER)));
}

void AddMatches(const std::wstring& pattern, std::vector<InputItem>* items) {
  std::wstring folder = FolderPartOf(pattern);
  std::wstring wanted = CaseFolded(pattern.substr(folder.size()));
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  // Every name of the folder, matched here on its long name: FindFirstFile would also match
  // the short 8.3 names, so that *.jpe found photo.jpeg.
  HANDLE search = FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, 0);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !IsTemporaryOutputName(name) &&
          MatchesWildcard(CaseFolded(name), wanted)) {
        names.push_back(name);
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  // A folder that cannot be searched ends here too, like one without a match: one item with an
  // empty path, so the caller can still name the pattern.
  if (names.empty()) {
    items->push_back(InputItem{L"", pattern});
    return;
  }
  // The search returns names in the file system's own order; an ordinal comparison that ignores
  // case gives the same order under any locale.
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_LESS_THAN;
  });
  for (const std::wstring& name : names) {
    std::wstring path = folder + name;
    items->push_back(InputItem{path, pattern, LooksLikeImage(path) ? SkipReason::None : SkipReason::NotImage});
  }
}

}  // namespace

bool ResolveDataFolder(const std::wstring& given, DataFolder* folder, std::wstring* error) {
  // An empty name stands for the current folder; ChooseDataFolder relies on this.
  std::wstring wide = given.empty() ? CurrentFolder() : given;
  folder->shown = DisplayPath(wide);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    *error = Text(IDS_DATA_FOLDER_MISSING, {folder->shown});
    return false;
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *error = Text(IDS_DATA_FOLDER_IS_FILE, {folder->shown});
    return false;
  }
  std::string ansi;
  // The plug-in takes its folder as ANSI bytes, so one that cannot be spelled exactly in them is
  // refused here.
  if (!ToAnsi(wide, &ansi)) {
    *error = Text(IDS_DATA_FOLDER_ANSI, {folder->shown});
    return false;
  }
  folder->ansi = WithTrailingSeparator(ansi, IsAnsiLeadByte);
  // The built path is thrown away; only whether the settings file's full path fits the fixed
  // buffer matters.
  char path[kSettingsPathBytes];
  if (!BuildSettingsPath(folder->ansi.c_str(), path)) {
    *error = Text(IDS_DATA_FOLDER_TOO_LONG, {folder->shown});
    return false;
  }
  return true;
}

namespace {

// A folder that happens to bear the settings file's name does not count.
bool HoldsSettingsFile(const std::wstring& folder) {
  DWORD attributes = GetFileAttributesW(InFolder(folder, kSettingsFileWide).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A file can be made in the folder: one is made and gone again on closing.
bool FolderWritable(const std::wstring& folder) {
  // The process id keeps two runs from probing with one name, and CREATE_NEW fails on an existing
  // file instead of opening it, so closing deletes only what was made here.
  std::wstring probe = InFolder(folder, L"vk_sarno.dat." + std::to_wstring(GetCurrentProcessId()) + L".probe");
  HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

// The user's roaming application data, as %APPDATA% names it.
std::wstring RoamingFolder() {
  // This length includes the terminator, so 0 means the variable is not set. One that is set but
  // empty also ends as an empty string.
  DWORD length = GetEnvironmentVariableW(L"APPDATA", nullptr, 0);
  if (length == 0) return L"";
  std::wstring folder(length, L'\0');
  folder.resize(GetEnvironmentVariableW(L"APPDATA", folder.data(), length));
  return folder;
}

}  // namespace

bool ProgramSettingsFolder(const std::wstring& programFolder, DataFolder* folder, std::wstring* error) {
  std::wstring unused;
  // A folder that already holds the settings file is used even when it is read-only, and is not
  // probed. If ResolveDataFolder refuses it, the message is dropped, because the roaming folder is
  // tried next.
  if ((HoldsSettingsFile(programFolder) || FolderWritable(programFolder)) &&
      ResolveDataFolder(programFolder, folder, &unused)) {
    return true;
  }
  std::wstring roaming = RoamingFolder();
  if (roaming.empty()) {
    *error = Text(IDS_NO_SETTINGS_FOLDER, {DisplayPath(programFolder)});
    return false;
  }
  std::wstring own = InFolder(roaming, L"wakusen");
  // ERROR_ALREADY_EXISTS is also what a plain file of that name gives; ResolveDataFolder below
  // then reports it.
  if (!CreateDirectoryW(own.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    *error = Text(IDS_SETTINGS_FOLDER_CANNOT_CREATE, {DisplayPath(own), SystemReason(GetLastError())});
    return false;
  }
  return ResolveDataFolder(own, folder, error);
}

bool ChooseDataFolder(const std::wstring& given, bool dropped, const std::wstring& programFolder, DataFolder* folder,
                      std::wstring* error) {
  // A folder given by the user is final: if it fails, the error is returned and no other folder is
  // tried.
  if (!given.empty()) return ResolveDataFolder(given, folder, error);
  // Scripts keep a settings file beside their images; a drop's current folder is Explorer's.
  if (!dropped && HoldsSettingsFile(CurrentFolder())) return ResolveDataFolder(L"", folder, error);
  return ProgramSettingsFolder(programFolder, folder, error);
}

bool SettingsFileWritable(const DataFolder& folder, DWORD* failure) {
  std::wstring path = SettingsFilePath(folder);
  // OPEN_ALWAYS makes a missing file but does not truncate an existing one, and full sharing lets
  // other programs keep it open.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *failure = GetLastError();
    return false;
  }
  // On success, OPEN_ALWAYS tells a found file from a new one only through the last error, so it
  // is read before CloseHandle can change it. Without this, the user's own settings would be
  // deleted below.
  bool made = GetLastError() != ERROR_ALREADY_EXISTS;
  CloseHandle(file);
  if (made) DeleteFileW(path.c_str());
  return true;
}

bool EnsureOutputFolder(const std::wstring& folder, std::wstring* error) {
  std::wstring shown = DisplayPath(folder);
  DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return true;
    *error = Text(IDS_OUT_DIR_IS_FILE, {shown});
    return false;
  }
  // Each folder on the way, from the top down; those that exist already are passed over.
  std::wstring full(MAX_PATH, L'\0');
  DWORD length = GetFullPathNameW(folder.c_str(), MAX_PATH, full.data(), nullptr);
  if (length == 0 || length >= MAX_PATH) {
    *error = Text(IDS_OUT_DIR_CANNOT_CREATE, {shown, SystemReason(GetLastError())});
    return false;
  }
  full.resize(length);
  // A part that cannot be made may exist already or be a share's name: only the end counts.
  DWORD failure = ERROR_SUCCESS;
  // The search starts at index 3 to pass over a root such as C:\. For C:\a\b it makes C:\a, then
  // at npos the whole path, and stops.
  for (size_t at = full.find_first_of(L"\\/", 3);; at = full.find_first_of(L"\\/", at + 1)) {
    if (!CreateDirectoryW(full.substr(0, at).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      failure = GetLastError();
    }
    if (at == std::wstring::npos) break;
  }
  // Success is judged by the folder being there, whatever the steps on the way reported.
  attributes = GetFileAttributesW(full.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  *error = Text(IDS_OUT_DIR_CANNOT_CREATE, {shown, SystemReason(failure)});
  return false;
}

// Items keep the order of the words and are not merged: a.jpg *.jpg lists a.jpg twice when it
// exists, and only the pattern's copy is looked at.
std::vector<InputItem> ExpandInputs(const std::vector<std::wstring>& words) {
  std::vector<InputItem> items;
  for (const std::wstring& word : words) {
    if (HasWildcard(word)) {
      AddMatches(word, &items);
    } else {
      items.push_back(InputItem{word, L""});
    }
  }
  return items;
}

// Subfolders of a dropped folder are not entered, since AddMatches passes over folders. A path
// that no longer exists is treated as a file and kept, because LooksLikeImage accepts what it
// cannot open.
std::vector<InputItem> ExpandDropped(const std::vector<std::wstring>& paths) {
  std::vector<InputItem> items;
  for (const std::wstring& path : paths) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    // Tested before the folder is expanded; otherwise its files would be listed as new inputs.
    if (folder && IsResultsFolder(path)) {
      items.push_back(InputItem{path, L"", SkipReason::ResultsFolder});
    } else if (folder) {
      AddMatches(InFolder(path, L"*"), &items);
    } else if (IsResultsFolder(FolderPartOf(path))) {
      items.push_back(InputItem{path, L"", SkipReason::InResultsFolder});
    } else {
      items.push_back(InputItem{path, L"", LooksLikeImage(path) ? SkipReason::None : SkipReason::NotImage});
    }
  }
  return items;
}

std::wstring SkippedText(SkipReason skip, const std::wstring& shown) {
  switch (skip) {
    case SkipReason::ResultsFolder: return Text(IDS_SKIPPED_RESULTS_FOLDER, {shown});
    case SkipReason::InResultsFolder: return Text(IDS_SKIPPED_IN_RESULTS_FOLDER, {shown});
    default: return Text(IDS_SKIPPED, {shown});
  }
}

std::wstring ShownFrom(const std::wstring& folder, const std::wstring& path) {
  if (folder.empty() || path.size() <= folder.size() ||
      CaseFolded(path.substr(0, folder.size())) != CaseFolded(folder)) {
    return path;
  }
  return path.substr(folder.size());
}

std::wstring DroppedFrom(const std::wstring& path) { return FolderPartOf(WithoutTrailingSeparators(path)); }

bool FileOrFolderExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool SameExistingFile(const std::wstring& a, const std::wstring& b) {
  BY_HANDLE_FILE_INFORMATION identity[2];
  const std::wstring* paths[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    // Access 0 asks only for the file's information, so a file another program holds without
    // sharing can still be compared. FILE_FLAG_BACKUP_SEMANTICS is what lets a folder be opened.
    HANDLE file = CreateFileW(paths[i]->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BOOL known = GetFileInformationByHandle(file, &identity[i]);
    CloseHandle(file);
    if (!known) return false;
  }
  // A file index is unique only within its volume, so the serial number has to match too.
  return identity[0].dwVolumeSerialNumber == identity[1].dwVolumeSerialNumber &&
         identity[0].nFileIndexHigh == identity[1].nFileIndexHigh && identity[0].nFileIndexLow == identity[1].nFileIndexLow;
}

std::wstring FileNameOf(const std::wstring& path) { return path.substr(FileNameStart(path)); }

std::wstring FolderPartOf(const std::wstring& path) { return path.substr(0, FileNameStart(path)); }

std::wstring InFolder(const std::wstring& folder, const std::wstring& name) {
  // No separator after a colon: C: with a.jpg gives C:a.jpg, in the drive's current folder, where
  // C:\a.jpg would be in its root. An empty folder leaves the bare name.
  if (folder.empty() || folder.back() == L'\\' || folder.back() == L'/' || folder.back() == L':') return folder + name;
  return folder + L'\\' + name;
}

// Upper case as the file system folds names, so that a.PNG and A.png are one name.
std::wstring CaseFolded(std::wstring text) {
  if (!text.empty()) CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// Built on the wide name, not the ANSI one the plug-in gets, because the callers here use the wide
// system calls.
std::wstring SettingsFilePath(const DataFolder& folder) {
  std::wstring shown = folder.shown;
  if (shown.empty() || shown.back() != L'\\') shown += L'\\';
  return shown + kSettingsFileWide;
}
