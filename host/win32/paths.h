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
  std::wstring pattern;  // the word when it held wildcards, or the folder's pattern
  bool notImage = false; // matched, but its first bytes are no image this program reads
};

// Each pattern's matches sorted by name; folders and FrameFile's temporary files never match.
// A file a pattern matched is looked at: one that is no image is marked, to be skipped; a file
// named on its own is taken as it is, so that one that is no image fails.
std::vector<InputItem> ExpandInputs(const std::vector<std::wstring>& words);

// Paths dropped onto the program: a file as it is, a folder as every file in it.
std::vector<InputItem> ExpandDropped(const std::vector<std::wstring>& paths);

// A file or a folder that exists.
bool FileOrFolderExists(const std::wstring& path);

std::wstring FileNameOf(const std::wstring& path);
std::wstring FolderPartOf(const std::wstring& path);  // with its separator; empty for a bare name
std::wstring InFolder(const std::wstring& folder, const std::wstring& name);
// A path in the one case in which Windows compares names.
std::wstring CaseFolded(std::wstring text);
std::wstring SettingsFilePath(const DataFolder& folder);
