// The folders and files a command names: the data folder as the plug-in wants it, the output
// folder made when missing, and the batch's inputs with their wildcards expanded.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

struct DataFolder {
  std::string ansi;      // with its trailing separator, for the plug-in
  std::wstring shown;    // as messages show it
};

bool ResolveDataFolder(const std::wstring& given, DataFolder* folder, std::wstring* error);

// The program's own settings folder: beside the program where that folder holds the settings
// file already or can be written (and its path can be handed to the plug-in); otherwise
// %APPDATA%\wakusen, made when missing.
bool ProgramSettingsFolder(const std::wstring& programFolder, DataFolder* folder, std::wstring* error);

// The folder of the settings a command uses: the one given; for a drop, the program's own;
// otherwise the current folder where it holds a settings file, and the program's own where not.
bool ChooseDataFolder(const std::wstring& given, bool dropped, const std::wstring& programFolder, DataFolder* folder,
                      std::wstring* error);

// Whether the settings file can be written, tried without changing it (a file made for the try
// is removed); otherwise the system's reason.
bool SettingsFileWritable(const DataFolder& folder, DWORD* failure);

// The folder and any parents that are missing.
bool EnsureOutputFolder(const std::wstring& folder, std::wstring* error);

enum class SkipReason {
  None,
  NotImage,         // neither its first bytes nor its name say it is an image this program reads
  ResultsFolder,    // a dropped folder of the name dropped files' results are written into
  InResultsFolder,  // a dropped file in such a folder: a result already
};

// An input word gives its files, or a pattern that matched nothing (`path` empty). The C
// runtime's expansion would pass a pattern that matches nothing on as the file's name.
struct InputItem {
  std::wstring path;
  std::wstring pattern;  // the word when it held wildcards, or the folder's pattern
  SkipReason skip = SkipReason::None;
};

// Each pattern's matches sorted by name; folders and FrameFile's temporary files never match.
// A file a pattern matched is looked at: one that is no image is marked, to be skipped; a file
// named on its own is taken as it is, so that one that is no image fails. A file whose name
// says image is taken whatever it holds, so that an empty or cut-short photo is reported.
std::vector<InputItem> ExpandInputs(const std::vector<std::wstring>& words);

// Paths dropped onto the program: a file as a pattern's match is, a folder as every file in it.
// Results are never taken again: a folder of the name results are written into (in either
// language) is skipped, and so is a file in one.
std::vector<InputItem> ExpandDropped(const std::vector<std::wstring>& paths);

// The line of an input skipped, its path as shown.
std::wstring SkippedText(SkipReason skip, const std::wstring& shown);

// The path from `folder` on, when it lies in it; as it is otherwise.
std::wstring ShownFrom(const std::wstring& folder, const std::wstring& path);

// The folder a dropped path is shown from: the one that holds it.
std::wstring DroppedFrom(const std::wstring& path);

// A file or a folder that exists.
bool FileOrFolderExists(const std::wstring& path);

// Whether both paths name one existing file, by the file system's own identity of it (other
// spellings, links and short names included).
bool SameExistingFile(const std::wstring& a, const std::wstring& b);

std::wstring FileNameOf(const std::wstring& path);
std::wstring FolderPartOf(const std::wstring& path);  // with its separator; empty for a bare name
std::wstring InFolder(const std::wstring& folder, const std::wstring& name);
// A path in the one case in which Windows compares names.
std::wstring CaseFolded(std::wstring text);
std::wstring SettingsFilePath(const DataFolder& folder);
