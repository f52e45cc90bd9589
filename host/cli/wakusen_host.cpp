// wakusen-host: a command-line host that loads the plug-in as the paint program does, lists it,
// applies it to image files and edits its settings. Exit codes: 0 done, 1 failed, 2 usage,
// 3 stopped.
#include <windows.h>

#include "host/cli/batch.h"
#include "host/cli/command_line.h"
#include "host/cli/commands.h"
#include "host/messages/frame_messages.h"
#include "host/messages/message_text.h"
#include "host/messages/messages.h"
#include "host/win32/console_stop.h"
#include "host/win32/paths.h"
#include "host/win32/plugin.h"
#include "host/win32/temporary_name.h"

namespace {

constexpr int kUsageError = 2;

std::wstring CommandName(Command command) {
  switch (command) {
    case Command::Title: return L"title";
    case Command::Apply: return L"apply";
    case Command::Options: return L"options";
    case Command::Settings: return L"settings";
    case Command::SettingsSet: return L"settings set";
    case Command::SettingsReset: return L"settings reset";
    case Command::Version: return L"--version";
    default: return L"--help";
  }
}

std::wstring UsageText(const CommandLine& line) {
  const std::wstring& word = line.problemWord;
  switch (line.problem) {
    case UsageProblem::NoCommand: return Text(IDS_USAGE_NO_COMMAND);
    case UsageProblem::UnknownCommand: return Text(IDS_USAGE_UNKNOWN_COMMAND, {word});
    case UsageProblem::UnknownOption: return Text(IDS_USAGE_UNKNOWN_OPTION, {word});
    case UsageProblem::MissingValue: return Text(IDS_USAGE_MISSING_VALUE, {word});
    case UsageProblem::MissingOperand:
      return Text(line.command == Command::Apply ? IDS_USAGE_APPLY_OPERANDS : IDS_USAGE_SET_NOTHING);
    case UsageProblem::ExtraArgument: return Text(IDS_USAGE_EXTRA, {word});
    case UsageProblem::BadNumber:
      return Text(IDS_USAGE_BAD_NUMBER, {word, line.problemValue, std::to_wstring(line.low), std::to_wstring(line.high)});
    case UsageProblem::BadChoice: return Text(IDS_USAGE_BAD_CHOICE, {word, line.problemValue});
    case UsageProblem::BadColour: return Text(IDS_USAGE_BAD_COLOUR, {word, line.problemValue});
    case UsageProblem::NotForCommand: return Text(IDS_USAGE_NOT_FOR, {word, CommandName(line.command)});
    case UsageProblem::WildcardInFolder: return Text(IDS_USAGE_WILDCARD_FOLDER, {DisplayPath(word)});
    case UsageProblem::DroppedMissing: return Text(IDS_USAGE_DROPPED_MISSING, {DisplayPath(word)});
    default: return L"";
  }
}

int Usage(const CommandLine& line) {
  ReportLine(UsageText(line));
  if (line.command == Command::SettingsSet) ReportLine(Text(IDS_SETTINGS_UNCHANGED));
  ReportLine(Text(IDS_USAGE_SEE_HELP));
  return kUsageError;
}

int ShowHelp() {
  for (int id = IDS_HELP_FIRST;; ++id) {
    std::wstring line = Text(id);
    if (line.empty()) return 0;
    PrintLine(line);
  }
}

int ShowVersion(const std::wstring& pluginPath) {
  PrintLine(Text(IDS_VERSION_HOST, {FileVersionText(ProgramPath())}));
  DWORD attributes = GetFileAttributesW(pluginPath.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return Fail(Text(IDS_PLUGIN_NOT_FOUND, {DisplayPath(pluginPath)}));
  }
  std::wstring version = FileVersionText(pluginPath);
  PrintLine(version.empty() ? Text(IDS_VERSION_PLUGIN_NONE, {DisplayPath(pluginPath)})
                            : Text(IDS_VERSION_PLUGIN, {DisplayPath(pluginPath), version}));
  return 0;
}

// apply IN OUT: IN may be a pattern, when it matches one image.
int FrameFileToFile(const FilterRun& filter, const CommandLine& line, const FrameOptions& options) {
  const std::wstring pattern = DisplayPath(line.inputs[0]), &out = line.inputs[1];
  std::vector<InputItem> matched = ExpandInputs({line.inputs[0]});
  if (matched[0].path.empty()) return Fail(Text(IDS_NO_MATCH, {pattern}));
  std::vector<InputItem> images;
  for (const InputItem& item : matched) {
    if (item.skip == SkipReason::None) {
      images.push_back(item);
    } else if (!line.quiet) {
      ReportLine(SkippedText(item.skip, DisplayPath(item.path)));
    }
  }
  if (images.empty()) return Fail(Text(IDS_NO_IMAGE_MATCH, {pattern}));
  if (images.size() > 1) return Fail(Text(IDS_PATTERN_MANY, {pattern, std::to_wstring(images.size())}));
  std::wstring in = DisplayPath(images[0].path), shownOut = DisplayPath(out);
  if (IsTemporaryOutputName(FileNameOf(images[0].path))) return Fail(Text(IDS_TEMPORARY_INPUT, {in}));
  // A list of files after apply, as a drop takes them, would frame the first over the second.
  if (!line.overwrite && FileOrFolderExists(out) && !SameExistingFile(images[0].path, out)) {
    return Fail(Text(IDS_OUT_EXISTS, {shownOut}));
  }
  FrameResult result = FrameWithProgress(filter, images[0].path, out, options, line.quiet);
  if (result.status == FrameStatus::Stopped) {
    ReportLine(FrameFailureText(result, in, shownOut));
    return kStoppedExitCode;
  }
  if (result.status != FrameStatus::Framed) return Fail(FrameFailureText(result, in, shownOut));
  // A file written without its frame gets the warning alone, not a line that says it was framed.
  std::wstring outside = FrameOutsideWarning(result, shownOut);
  if (!outside.empty()) {
    ReportLine(outside);
  } else if (!line.quiet) {
    ReportLine(Text(IDS_FRAMED, {in, shownOut, std::to_wstring(result.width), std::to_wstring(result.height)}));
  }
  for (const std::wstring& warning : LossWarnings(result, shownOut)) ReportLine(warning);
  return 0;
}

// Files dropped onto the program: each framed into a folder beside it, never over itself, and
// shown from the folder the dropped file or folder lies in (Explorer hands over whole paths).
std::vector<BatchItem> DroppedItems(const CommandLine& line) {
  std::wstring folder = Text(IDS_DROP_FOLDER);
  std::vector<BatchItem> items;
  for (const std::wstring& dropped : line.inputs) {
    for (InputItem& input : ExpandDropped({dropped})) {
      std::wstring beside = FolderPartOf(input.path.empty() ? input.pattern : input.path);
      items.push_back(BatchItem{std::move(input), InFolder(beside, folder), DroppedFrom(dropped)});
    }
  }
  return items;
}

// The line a drop or batch begins with, so that a frame of unexpected settings is explained.
bool ReportSettingsInUse(const DataFolder& folder, bool quiet) {
  std::wstring line, error;
  if (!SettingsInUseLine(folder, &line, &error)) return Fail(error) == 0;
  if (!quiet) ReportLine(line);
  return true;
}

int Apply(const Plugin& plugin, const DataFolder& folder, const CommandLine& line) {
  PluginRun run{&plugin, &folder.ansi, {}};
  FilterRun filter{&RunPlugin, &run};
  ConsoleStop stop;
  FrameOptions options = line.frame;
  options.stop = stop.Flag();
  if (!line.toFolder && line.command != Command::Drop) return FrameFileToFile(filter, line, options);
  if (!ReportSettingsInUse(folder, line.quiet)) return 1;
  if (line.command == Command::Drop) return FrameBatch(filter, DroppedItems(line), options, 0, false);
  std::wstring error;
  if (!EnsureOutputFolder(line.outFolder, &error)) return Fail(error);
  std::vector<BatchItem> items;
  for (InputItem& input : ExpandInputs(line.inputs)) items.push_back(BatchItem{std::move(input), line.outFolder, L""});
  return FrameBatch(filter, items, options, line.jobs, line.quiet);
}

int Run(const CommandLine& line) {
  if (line.problem != UsageProblem::None) return Usage(line);
  if (line.command == Command::Help) return ShowHelp();
  std::wstring pluginPath = PluginPath(line.plugin);
  if (line.command == Command::Version) return ShowVersion(pluginPath);

  std::wstring error;
  bool usesSettings = line.command != Command::Title;
  DataFolder folder;
  if (usesSettings && !ChooseDataFolder(line.dataFolder, line.ownSettings, FolderPartOf(ProgramPath()), &folder, &error)) {
    return Fail(error);
  }
  switch (line.command) {
    case Command::Settings: return ShowSettings(folder);
    case Command::SettingsSet: return SetSettings(folder, line.changes);
    case Command::SettingsReset: return ResetSettings(folder);
    default: break;
  }

  Plugin plugin;
  if (!LoadPlugin(pluginPath, &plugin, &error)) return Fail(error);
  if (line.command == Command::Title) return ShowTitle(plugin);
  if (line.command == Command::Options) return ShowOptions(plugin, DisplayPath(pluginPath), folder);
  return Apply(plugin, folder, line);
}

// A console of its own, which closes with the program: Explorer started it, for files dropped
// onto it or a double click. A console shared with a shell or a script has more processes.
bool OwnsConsole() {
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

// Keeps the last lines on the screen until a key is pressed; keys pressed before do not count.
void WaitForKey() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(in, &mode)) return;
  ReportLine(Text(IDS_PRESS_KEY));
  FlushConsoleInputBuffer(in);
  INPUT_RECORD record;
  DWORD got = 0;
  while (ReadConsoleInputW(in, &record, 1, &got) && got == 1) {
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> words(argv + 1, argv + argc);
  // A double click: the settings dialog, as drop tools open theirs, then how to use the program.
  bool doubleClicked = words.empty() && OwnsConsole();
  CommandLine line = ParseCommandLine(words, &FileOrFolderExists);
  if (doubleClicked) {
    line = CommandLine{};
    line.command = Command::Options;
    line.ownSettings = true;
  }
  int code = Run(line);
  if (doubleClicked) ReportLine(Text(IDS_DROP_HINT));
  // A stop is the user's own: nothing more to read, and a closing console cannot wait.
  if ((doubleClicked || line.command == Command::Drop) && code != kStoppedExitCode && OwnsConsole()) WaitForKey();
  return code;
}
