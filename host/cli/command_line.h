// wakusen-host's command line as words: which command, its operands and options, or the one
// argument that is wrong. Portable, so that every usage error can be tested without Windows.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/framing/frame_result.h"
#include "host/cli/settings_command.h"

// Drop: files and folders dropped onto the program in Explorer, which starts it with their paths
// and no command.
enum class Command { Help, Version, Title, Apply, Options, Settings, SettingsSet, SettingsReset, Drop };

enum class UsageProblem {
  None,
  NoCommand,
  UnknownCommand,
  UnknownOption,
  MissingValue,       // an option at the end, without its value
  MissingOperand,     // apply without its files, settings set without a field
  ExtraArgument,
  BadNumber,          // not a whole number, or outside the option's range
  BadChoice,          // --png-compression neither fast nor best
  BadColour,
  NotForCommand,      // an option this command does not take
  WildcardInFolder,   // apply: a wildcard before the file name
  DroppedMissing,     // no command, the first word an existing file or folder, this one not
};

struct CommandLine {
  Command command = Command::Help;
  std::wstring plugin;       // empty: wakusen.dll beside the program
  std::wstring dataFolder;   // empty: the current folder's settings file, or the program's own
  bool ownSettings = false;  // the program's own settings file, whatever the current folder holds
  std::wstring outFolder;
  bool toFolder = false;     // --out-dir given: the batch form
  std::vector<std::wstring> inputs;  // apply: IN... (and OUT last, without --out-dir); Drop: the paths
  FrameOptions frame;
  int jobs = 0;              // 0: one a processor
  bool quiet = false;
  bool overwrite = false;    // apply IN OUT: OUT may be another file that is there already
  SettingsChanges changes;   // settings set

  UsageProblem problem = UsageProblem::None;
  std::wstring problemWord;  // the argument that is wrong (for BadNumber: the option's name)
  std::wstring problemValue; // BadNumber, BadChoice, BadColour: the value given
  int32_t low = 0, high = 0; // BadNumber: the option's range
};

constexpr int32_t kMaxJobs = 256;
// --limit-memory, in MiB: up to 2^31 - 1 MiB, beyond any machine's memory.
constexpr int32_t kMaxLimitMiB = 0x7FFFFFFF;
// --limit-scans: up to 2^31 - 1 passes over the picture.
constexpr int32_t kMaxScanPasses = 0x7FFFFFFF;

// Whether a path names an existing file or folder.
using PathExists = bool (*)(const std::wstring& path);

// `words` without the program's name. Words that are all existing files or folders, with no
// command and no option, are the Drop form; without `exists` there is none.
CommandLine ParseCommandLine(const std::vector<std::wstring>& words, PathExists exists = nullptr);
