// The folders and files a command names: the data folder as the plug-in wants it, the output
// folder made when missing, and the batch's inputs with their wildcards expanded.
#pragma once
#include <string>
#include <vector>

struct DataFolder {
  std::string ansi;      // with its trailing separator, for the plug-in
  std::wstring shown;    // as messages show it
};

bool ResolveDataFolder(const std::wstring& given, DataFolder* folder, std::wstring* error);

// The folder and any parents that are missing.
bool EnsureOutputFolder(const std::wstring& folder, std::wstring* error);

// An input word gives its files, or a pattern that matched nothing (`path` empty). The C
// runtime's expansion would pass a pattern that matches nothing on as the file's name.
struct InputItem {
  std::wstring path;
  std::wstring pattern;  // the word when it held wildcards
};

// Each pattern's matches sorted by name; folders and FrameFile's temporary files never match.
std::vector<InputItem> ExpandInputs(const std::vector<std::wstring>& words);

std::wstring FileNameOf(const std::wstring& path);
bool SameFileName(const std::wstring& a, const std::wstring& b);
std::wstring SettingsFilePath(const DataFolder& folder);
