// wakusen-host: a command-line host that loads the plug-in as the paint program does, lists it,
// applies it to image files and edits its settings. Exit codes: 0 done, 1 failed, 2 usage.
#include <windows.h>

#include "host/batch.h"
#include "host/command_line.h"
#include "host/commands.h"
#include "host/frame_messages.h"
#include "host/message_text.h"
#include "host/messages.h"
#include "host/paths.h"
#include "host/plugin.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsageError = 2;

int Fail(const std::wstring& message) {
  ReportLine(message);
  return kFailed;
}

// The command as it is typed, for the message that an option does not belong to it; the default
// stands for Help.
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
  // The word at fault fills the message's first place; BadNumber adds the value and the range
  // allowed.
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
    default: return L"";
  }
}

int Usage(const CommandLine& line) {
  ReportLine(UsageText(line));
  // Run comes here before it touches the data folder, so no setting has been changed, not even one
  // given correctly beside the bad one.
  if (line.command == Command::SettingsSet) ReportLine(Text(IDS_SETTINGS_UNCHANGED));
  ReportLine(Text(IDS_USAGE_SEE_HELP));
  return kUsageError;
}

int ShowHelp() {
  // Help lines have consecutive message numbers and the first empty text ends them, so a gap or a
  // blank line in the middle would cut off the rest.
  for (int id = IDS_HELP_FIRST;; ++id) {
    std::wstring line = Text(id);
    if (line.empty()) return 0;
    PrintLine(line);
  }
}

int ShowVersion(const std::wstring& pluginPath) {
  // Printed before the plug-in is looked for, so the host's version shows even when the command
  // then fails.
  PrintLine(Text(IDS_VERSION_HOST, {FileVersionText(ProgramPath())}));
  DWORD attributes = GetFileAttributesW(pluginPath.c_str());
  // A folder of that name is no plug-in either.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return Fail(Text(IDS_PLUGIN_NOT_FOUND, {DisplayPath(pluginPath)}));
  }
  std::wstring version = FileVersionText(pluginPath);
  // A plug-in without version text is still found, so the exit code stays 0.
  PrintLine(version.empty() ? Text(IDS_VERSION_PLUGIN_NONE, {DisplayPath(pluginPath)})
                            : Text(IDS_VERSION_PLUGIN, {DisplayPath(pluginPath), version}));
  return 0;
}

// apply IN OUT: IN may be a pattern, when it names one file.
int FrameFileToFile(const FilterRun& filter, const CommandLine& line) {
  std::vector<InputItem> inputs = ExpandInputs({line.inputs[0]});
  const std::wstring& out = line.inputs[1];
  // No match is expected as an item with an empty path, not as an empty list, so the first item is
  // read without a size check.
  if (inputs[0].path.empty()) return Fail(Text(IDS_NO_MATCH, {DisplayPath(line.inputs[0])}));
  if (inputs.size() > 1) {
    return Fail(Text(IDS_PATTERN_MANY, {DisplayPath(line.inputs[0]), std::to_wstring(inputs.size())}));
  }
  if (IsTemporaryOutputName(FileNameOf(inputs[0].path))) {
    return Fail(Text(IDS_TEMPORARY_INPUT, {DisplayPath(inputs[0].path)}));
  }
  FrameResult result = FrameFile(filter, inputs[0].path, out, line.frame);
  std::wstring in = DisplayPath(inputs[0].path), shownOut = DisplayPath(out);
  if (result.status != FrameStatus::Framed) return Fail(FrameFailureText(result, in, shownOut));
  if (!line.quiet) {
    ReportLine(Text(IDS_FRAMED, {in, shownOut, std::to_wstring(result.width), std::to_wstring(result.height)}));
  }
  // Warnings are shown even with quiet, which here silences only the line of success.
  for (const std::wstring& warning : FrameWarnings(result, shownOut)) ReportLine(warning);
  return 0;
}

int Apply(const Plugin& plugin, const DataFolder& folder, const CommandLine& line) {
  // These two hold pointers to the caller's plugin and folder and to each other, so all must live
  // until framing ends.
  PluginRun run{&plugin, &folder.ansi};
  FilterRun filter{&RunPlugin, &run};
  // Without an output folder the first two inputs are IN and OUT, and only one file is framed.
  if (!line.toFolder) return FrameFileToFile(filter, line);
  std::wstring error;
  if (!EnsureOutputFolder(line.outFolder, &error)) return Fail(error);
  return FrameIntoFolder(filter, ExpandInputs(line.inputs), line.outFolder, line.frame, line.jobs, line.quiet);
}

int Run(const CommandLine& line) {
  // Goes from what needs least to what needs most: a bad line, help and version load nothing, the
  // settings commands are handed only the data folder, and the rest load the plug-in. So a missing
  // plug-in does not keep Run from the settings commands.
  if (line.problem != UsageProblem::None) return Usage(line);
  if (line.command == Command::Help) return ShowHelp();
  std::wstring pluginPath = PluginPath(line.plugin);
  if (line.command == Command::Version) return ShowVersion(pluginPath);

  std::wstring error;
  // Title alone of the commands left does without the data folder.
  bool usesSettings = line.command != Command::Title;
  DataFolder folder;
  if (usesSettings && !ResolveDataFolder(line.dataFolder, &folder, &error)) return Fail(error);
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
  // The codecs' COM, free-threaded, so that the batch's threads share nothing with this one.
  HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  int result = Apply(plugin, folder, line);
  // S_FALSE, for a thread already initialised, counts as success and needs its balancing call too;
  // a failed call must not be balanced.
  if (SUCCEEDED(com)) CoUninitialize();
  return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Leaves out the program's own name.
  return Run(ParseCommandLine(std::vector<std::wstring>(argv + 1, argv + argc)));
}
