/*
 * Turns the program's words into a CommandLine in two stages. First each word is sorted into
 * options and positional words, an option's table entry storing its value at once; then the
 * positional words give the command, its operands are checked, and the options given are checked
 * against it. Failures go through Refuse, which keeps the first and lets parsing run on, so a
 * caller must look at `problem` before it relies on the other fields. Paths dropped from Explorer
 * are tried before a missing or unknown command is reported.
 */
#include "host/cli/command_line.h"

#include <algorithm>

#include "host/cli/whole_number.h"
#include "host/win32/wildcard.h"

namespace {

// Which commands take an option, as bits of Command.
constexpr unsigned Bit(Command c) { return 1u << static_cast<unsigned>(c); }
// One bit a command: Apply has the value 3, so its mask is 1 << 3 = 8.
constexpr unsigned kApply = Bit(Command::Apply);
constexpr unsigned kSettingsAll =
    Bit(Command::Settings) | Bit(Command::SettingsSet) | Bit(Command::SettingsReset);
constexpr unsigned kSet = Bit(Command::SettingsSet);
// Taken by every command, so that a script may always name its plug-in.
constexpr unsigned kEveryCommand = ~0u;

// First means first found, not leftmost: `bogus --jobs 0` is refused for --jobs, because option
// values are read before the command is looked up. The later refusal of `bogus` then changes
// nothing.
void Refuse(CommandLine* line, UsageProblem problem, const std::wstring& word,
            const std::wstring& value = L"") {
  if (line->problem != UsageProblem::None) return;  // the first wrong argument is the one named
  line->problem = problem;
  line->problemWord = word;
  line->problemValue = value;
}

// Stores the number when it lies in low..high; otherwise names the option and its range.
bool TakeNumber(CommandLine* line, const wchar_t* option, const std::wstring& value, int32_t low,
                int32_t high, int32_t* into) {
  std::optional<int32_t> number = ParseWholeNumber(value);
  if (number && *number >= low && *number <= high) {
    *into = *number;
    return true;
  }
  // The range is stored before Refuse sets `problem`, or this test would fail and the message
  // would have no range. A second bad number must not replace the range of the first.
  if (line->problem == UsageProblem::None) {
    line->low = low;
    line->high = high;
  }
  Refuse(line, UsageProblem::BadNumber, option, value);
  return false;
}

// A refused value leaves the field as it was. The optional keeps a field that was not named apart
// from one given as zero, which changes.Any() and ApplySettingsChanges depend on.
void TakeOptional(CommandLine* line, const wchar_t* option, const std::wstring& value,
                  int32_t low, int32_t high, std::optional<int32_t>* into) {
  int32_t number = 0;
  if (TakeNumber(line, option, value, low, high, &number)) *into = number;
}

// One row of the option table. `commands` is a mask of Bit values, compared with the command only
// once all words are read; `take` gets an empty value where takesValue is false.
struct Option {
  const wchar_t* name;
  bool takesValue;
  unsigned commands;
  void (*take)(CommandLine* line, const std::wstring& value);
};

// The lambdas capture nothing, so each converts to the plain function pointer in Option. An option
// given twice stores twice: `--jobs 2 --jobs 4` leaves 4.
const Option kOptions[] = {
    {L"--plugin", true, kEveryCommand, [](CommandLine* l, const std::wstring& v) { l->plugin = v; }},
    {L"--data-folder", true, kApply | Bit(Command::Options) | kSettingsAll,
     [](CommandLine* l, const std::wstring& v) { l->dataFolder = v; }},
    {L"--out-dir", true, kApply,
     [](CommandLine* l, const std::wstring& v) {
       l->outFolder = v;
       // CheckOperands goes by this flag, not by the folder's text, to tell the batch form from IN
       // OUT.
       l->toFolder = true;
     }},
    {L"--jobs", true, kApply,
     [](CommandLine* l, const std::wstring& v) { TakeNumber(l, L"--jobs", v, 1, kMaxJobs, &l->jobs); }},
    {L"--quality", true, kApply,
     [](CommandLine* l, const std::wstring& v) {
       TakeNumber(l, L"--quality", v, 1, 100, &l->frame.quality);
     }},
    {L"--png-compression", true, kApply,
     [](CommandLine* l, const std::wstring& v) {
       if (v == L"fast") {
         l->frame.pngCompression = PngCompression::Fast;
       } else if (v == L"best") {
         l->frame.pngCompression = PngCompression::Best;
       } else {
         Refuse(l, UsageProblem::BadChoice, L"--png-compression", v);
       }
     }},
    {L"--limit-memory", true, kApply,
     [](CommandLine* l, const std::wstring& v) {
       int32_t mib = 0;
       if (TakeNumber(l, L"--limit-memory", v, 1, kMaxLimitMiB, &mib)) {
         // MiB to bytes: 512 becomes 512 << 20 = 536870912. The cast comes before the shift
         // because 2048 MiB and more would not fit in 32 signed bits.
         l->frame.limits.maxPixelBytes = static_cast<uint64_t>(mib) << 20;
       }
     }},
    {L"--limit-scans", true, kApply,
     [](CommandLine* l, const std::wstring& v) {
       int32_t passes = 0;
       if (TakeNumber(l, L"--limit-scans", v, 1, kMaxScanPasses, &passes)) {
         l->frame.limits.maxScanPasses = static_cast<uint32_t>(passes);
       }
     }},
    {L"--allow-loss", false, kApply, [](CommandLine* l, const std::wstring&) { l->frame.allowLoss = true; }},
    {L"--ignore-orientation", false, kApply,
     [](CommandLine* l, const std::wstring&) { l->frame.ignoreOrientation = true; }},
    {L"--quiet", false, kApply, [](CommandLine* l, const std::wstring&) { l->quiet = true; }},
    {L"--overwrite", false, kApply, [](CommandLine* l, const std::wstring&) { l->overwrite = true; }},
    {L"--color", true, kSet,
     [](CommandLine* l, const std::wstring& v) {
       l->changes.colour = ParseColour(v);
       if (!l->changes.colour) Refuse(l, UsageProblem::BadColour, L"--color", v);
     }},
    {L"--inset-x", true, kSet,
     [](CommandLine* l, const std::wstring& v) {
       TakeOptional(l, L"--inset-x", v, kInsetMin, kInsetMax, &l->changes.insetX);
     }},
    {L"--inset-y", true, kSet,
     [](CommandLine* l, const std::wstring& v) {
       TakeOptional(l, L"--inset-y", v, kInsetMin, kInsetMax, &l->changes.insetY);
     }},
    {L"--inset", true, kSet,
     [](CommandLine* l, const std::wstring& v) {
       TakeOptional(l, L"--inset", v, kInsetMin, kInsetMax, &l->changes.insetX);
       // Order counts, as this copies over any earlier --inset-y: `--inset 5 --inset-y 9` asks for
       // 5 and 9, the reverse order for 5 and 5.
       l->changes.insetY = l->changes.insetX;
     }},
    {L"--thickness", true, kSet,
     [](CommandLine* l, const std::wstring& v) {
       TakeOptional(l, L"--thickness", v, kThicknessMin, kThicknessMax, &l->changes.thickness);
     }},
};

bool IsHelpWord(const std::wstring& w) { return w == L"--help" || w == L"-h" || w == L"/?"; }

// A word of one dash and more is an option; "-" alone is an operand.
bool LooksLikeOption(const std::wstring& w) { return w.size() > 1 && w[0] == L'-'; }

// Matches the whole word, case included, so `--jobs=4` is an unknown option. The pointer leads
// into the static table and stays valid.
const Option* FindOption(const std::wstring& word) {
  auto found = std::find_if(std::begin(kOptions), std::end(kOptions),
                            [&](const Option& o) { return word == o.name; });
  return found == std::end(kOptions) ? nullptr : found;
}

// The command and how many of the positional words it used.
std::optional<Command> CommandOf(const std::vector<std::wstring>& positional, size_t* used) {
  *used = 1;
  // The caller must make sure there is at least one positional word.
  const std::wstring& first = positional[0];
  if (first == L"title") return Command::Title;
  if (first == L"apply") return Command::Apply;
  if (first == L"options") return Command::Options;
  if (first != L"settings") return std::nullopt;
  if (positional.size() > 1 && positional[1] == L"set") {
    *used = 2;
    return Command::SettingsSet;
  }
  if (positional.size() > 1 && positional[1] == L"reset") {
    *used = 2;
    return Command::SettingsReset;
  }
  // Any other second word stays an operand: `settings foo` uses one word, and CheckOperands then
  // refuses `foo` as extra.
  return Command::Settings;
}

// Checks the words after the command and stores them as inputs. `wanted` stays 0 for all commands
// but apply, so for those a single operand is already one too many.
void CheckOperands(CommandLine* line, const std::vector<std::wstring>& operands) {
  size_t wanted = 0;
  switch (line->command) {
    case Command::Apply:
      // With --out-dir one input is enough; without it both IN and OUT are needed.
      if (operands.empty() || (!line->toFolder && operands.size() < 2)) {
        Refuse(line, UsageProblem::MissingOperand, L"apply");
        return;
      }
      wanted = line->toFolder ? operands.size() : 2;
      // Wildcards are taken in file names only: a pattern over folders would gather files of
      // one name from many of them into one output folder.
      for (size_t i = 0; i < std::min(operands.size(), line->toFolder ? wanted : 1); ++i) {
        if (HasWildcardInFolder(operands[i])) Refuse(line, UsageProblem::WildcardInFolder, operands[i]);
      }
      break;
    case Command::SettingsSet:
      // With a stray operand but no field, as in `settings set red`, this is passed over so that
      // the check below can name `red`.
      if (!line->changes.Any() && operands.empty()) Refuse(line, UsageProblem::MissingOperand, L"settings set");
      break;
    default: break;
  }
  // `apply a b c` without --out-dir wants 2 operands, so operands[2], `c`, is named.
  if (operands.size() > wanted) {
    Refuse(line, UsageProblem::ExtraArgument, operands[wanted]);
    return;
  }
  line->inputs = operands;
}

// No command and no option, the first word an existing file or folder: the paths Explorer hands
// over when files are dropped onto the program. A command's name is never taken as a path.
bool IsDropped(const std::vector<std::wstring>& words, const std::vector<std::wstring>& positional,
               PathExists exists, CommandLine* line) {
  size_t used = 0;
  // Options and their values are not in `positional`, so differing sizes mean that an option was
  // given. The test for empty must come before CommandOf, which reads the first word.
  if (exists == nullptr || positional.size() != words.size() || positional.empty() ||
      CommandOf(positional, &used) || !exists(positional[0])) {
    return false;
  }
  line->command = Command::Drop;
  line->ownSettings = true;  // Explorer's current folder is no choice of the user's
  auto missing = std::find_if(positional.begin(), positional.end(), [&](const std::wstring& w) { return !exists(w); });
  if (missing != positional.end()) {
    Refuse(line, UsageProblem::DroppedMissing, *missing);
  } else {
    line->inputs = positional;
  }
  return true;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::wstring>& words, PathExists exists) {
  CommandLine line;
  // A help word anywhere wins, even where it stands as an option's value. The untouched line
  // already says Command::Help with no problem.
  if (std::any_of(words.begin(), words.end(), IsHelpWord)) return line;

  bool version = false;
  std::vector<std::wstring> positional;
  std::vector<const Option*> given;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::wstring& word = words[i];
    if (word == L"--version") {
      version = true;
      continue;
    }
    if (!LooksLikeOption(word)) {
      positional.push_back(word);
      continue;
    }
    const Option* option = FindOption(word);
    if (option == nullptr) {
      Refuse(&line, UsageProblem::UnknownOption, word);
      continue;
    }
    given.push_back(option);
    if (!option->takesValue) {
      option->take(&line, L"");
    } else if (i + 1 < words.size()) {
      // The next word is the value even when it starts with a dash. Stepping `i` here keeps it
      // from being read again as an option or operand.
      option->take(&line, words[++i]);
    } else {
      Refuse(&line, UsageProblem::MissingValue, word);
    }
  }

  // Comes first, so --version needs no command and leaves positional words unread.
  if (version) {
    line.command = Command::Version;
  } else if (IsDropped(words, positional, exists, &line)) {
    return line;
  } else if (positional.empty()) {
    Refuse(&line, UsageProblem::NoCommand, L"");
    return line;
  } else {
    size_t used = 0;
    std::optional<Command> command = CommandOf(positional, &used);
    if (!command) {
      Refuse(&line, UsageProblem::UnknownCommand, positional[0]);
      return line;
    }
    line.command = *command;
    CheckOperands(&line, std::vector<std::wstring>(positional.begin() + used, positional.end()));
  }
  // Options may stand before the command, as in `--quiet apply a b`, so this has to wait until the
  // command is known. It covers --version too: with --quiet beside it, the line is refused.
  for (const Option* option : given) {
    if (!(option->commands & Bit(line.command))) Refuse(&line, UsageProblem::NotForCommand, option->name);
  }
  return line;
}
