// wakusen-host's command line: each usage error names the argument that is wrong, and the
// settings values are read strictly, refused outside the dialog's ranges rather than clamped.
#include <gtest/gtest.h>

#include <sstream>

#include "host/cli/command_line.h"
#include "host/messages/message_text.h"
#include "host/cli/settings_command.h"
#include "host/cli/whole_number.h"
#include "host/win32/wildcard.h"

namespace {

// Splits at white space only and knows no quotes, so a word with a space in it cannot be written
// this way; an empty line gives no words. Backslashes pass through as they are.
std::vector<std::wstring> Words(const std::wstring& line) {
  std::wistringstream in(line);
  std::vector<std::wstring> words;
  for (std::wstring w; in >> w;) words.push_back(w);
  return words;
}

// Cuts each wide character down to a char, so text beyond ASCII comes out garbled. That is
// tolerable because the result only labels failed expectations and is never compared.
std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

}  // namespace

TEST(CommandLine, NamesTheWrongArgument) {
  // command line | problem | the word named
  struct Case {
    const wchar_t* line;
    UsageProblem problem;
    // The word is what the usage message quotes: the option for a bad value, the command for a
    // missing operand, and empty when no command was given.
    const wchar_t* word;
  } cases[] = {
      {L"", UsageProblem::NoCommand, L""},
      {L"--data-folder d", UsageProblem::NoCommand, L""},
      {L"frame a b", UsageProblem::UnknownCommand, L"frame"},
      {L"apply a b --fast", UsageProblem::UnknownOption, L"--fast"},
      {L"apply a b -q", UsageProblem::UnknownOption, L"-q"},
      {L"apply a --out-dir", UsageProblem::MissingValue, L"--out-dir"},
      {L"apply a", UsageProblem::MissingOperand, L"apply"},
      {L"apply --out-dir d", UsageProblem::MissingOperand, L"apply"},
      {L"apply a b c", UsageProblem::ExtraArgument, L"c"},
      {L"title x", UsageProblem::ExtraArgument, L"x"},
      {L"options x", UsageProblem::ExtraArgument, L"x"},
      {L"settings show", UsageProblem::ExtraArgument, L"show"},
      {L"settings set", UsageProblem::MissingOperand, L"settings set"},
      {L"settings set x --inset 3", UsageProblem::ExtraArgument, L"x"},
      {L"apply a b --quality 0", UsageProblem::BadNumber, L"--quality"},
      {L"apply a b --quality 101", UsageProblem::BadNumber, L"--quality"},
      {L"apply a b --quality 9x", UsageProblem::BadNumber, L"--quality"},
      {L"apply a --out-dir d --jobs 0", UsageProblem::BadNumber, L"--jobs"},
      {L"apply a b --limit-memory 0", UsageProblem::BadNumber, L"--limit-memory"},
      {L"title --limit-memory 5", UsageProblem::NotForCommand, L"--limit-memory"},
      {L"apply a b --limit-scans 0", UsageProblem::BadNumber, L"--limit-scans"},
      {L"settings --limit-scans 5", UsageProblem::NotForCommand, L"--limit-scans"},
      {L"apply a b --png-compression max", UsageProblem::BadChoice, L"--png-compression"},
      {L"settings set --inset 257", UsageProblem::BadNumber, L"--inset"},
      {L"settings set --inset-x 0", UsageProblem::BadNumber, L"--inset-x"},
      {L"settings set --inset-y -1", UsageProblem::BadNumber, L"--inset-y"},
      {L"settings set --thickness 33", UsageProblem::BadNumber, L"--thickness"},
      {L"settings set --color #12345", UsageProblem::BadColour, L"--color"},
      {L"settings set --color 256,0,0", UsageProblem::BadColour, L"--color"},
      {L"apply a b --thickness 3", UsageProblem::NotForCommand, L"--thickness"},
      {L"settings --jobs 2", UsageProblem::NotForCommand, L"--jobs"},
      {L"title --data-folder d", UsageProblem::NotForCommand, L"--data-folder"},
      {L"apply *\\*.jpg --out-dir o", UsageProblem::WildcardInFolder, L"*\\*.jpg"},
      {L"apply a.png ph?tos/b*.png --out-dir o", UsageProblem::WildcardInFolder, L"ph?tos/b*.png"},
      {L"apply d*\\a.png out.png", UsageProblem::WildcardInFolder, L"d*\\a.png"},
      // The first wrong argument is the one named.
      {L"apply a b --bogus --quality 0", UsageProblem::UnknownOption, L"--bogus"},
  };
  // Each line is parsed without a function that tells which files exist, so the dropped form plays
  // no part in these rows.
  for (const Case& c : cases) {
    CommandLine line = ParseCommandLine(Words(c.line));
    EXPECT_EQ(line.problem, c.problem) << Narrow(c.line);
    // The word is checked apart from the problem, since a right problem that blames the wrong
    // argument would still mislead the user.
    EXPECT_EQ(line.problemWord, c.word) << Narrow(c.line);
  }
}

TEST(CommandLine, AcceptsTheRangesBoundsAndThePluginAnywhere) {
  for (const wchar_t* line : {L"settings set --inset-x 1 --inset-y 256 --thickness 1", L"settings set --thickness 32",
                              L"apply \\\\?\\C:\\photos\\*.png --out-dir o", L"apply photos\\*.png out\\a*.png",
                              L"apply a b --quality 1", L"apply a b --quality 100", L"apply a --out-dir d --jobs 1",
                              L"settings set --color 255,255,255", L"--plugin x.dll settings reset"}) {
    EXPECT_EQ(ParseCommandLine(Words(line)).problem, UsageProblem::None) << Narrow(line);
  }
}

TEST(CommandLine, BadNumberCarriesTheValueAndRange) {
  CommandLine line = ParseCommandLine(Words(L"settings set --thickness 40"));
  // The value is kept as typed, and the limits travel with it, because UsageText builds its
  // message from the word, this value, low and high.
  EXPECT_EQ(line.problemValue, L"40");
  EXPECT_EQ(line.low, 1);
  EXPECT_EQ(line.high, 32);
}

TEST(CommandLine, HelpAndVersionWinOverEverythingElse) {
  // In the last line --bogus comes first and would be an unknown option on its own, so a problem
  // already met must not keep the help from showing.
  for (const wchar_t* line : {L"--help", L"-h", L"/?", L"apply a b /?", L"--bogus -h"}) {
    CommandLine parsed = ParseCommandLine(Words(line));
    EXPECT_EQ(parsed.problem, UsageProblem::None) << Narrow(line);
    EXPECT_EQ(parsed.command, Command::Help) << Narrow(line);
  }
  CommandLine version = ParseCommandLine(Words(L"--version --plugin x.dll"));
  EXPECT_EQ(version.command, Command::Version);
  // The plug-in path has to survive beside --version, because the version command reports the
  // plug-in's version as well as the program's.
  EXPECT_EQ(version.plugin, L"x.dll");
}

TEST(CommandLine, ApplyTakesItsOptions) {
  CommandLine line = ParseCommandLine(
      Words(L"apply a.png b.png --out-dir out --jobs 3 --quality 80 --allow-loss --png-compression best --quiet --limit-memory 3000 --ignore-orientation --limit-scans 2090"));
  ASSERT_EQ(line.problem, UsageProblem::None);
  EXPECT_EQ(line.command, Command::Apply);
  // With --out-dir every operand is an input. Without it, apply takes two operands, and
  // FrameFileToFile reads the second entry of inputs as the output.
  EXPECT_TRUE(line.toFolder);
  EXPECT_EQ(line.outFolder, L"out");
  EXPECT_EQ(line.inputs, (std::vector<std::wstring>{L"a.png", L"b.png"}));
  EXPECT_EQ(line.jobs, 3);
  EXPECT_EQ(line.frame.quality, 80);
  EXPECT_TRUE(line.frame.allowLoss);
  EXPECT_EQ(line.frame.pngCompression, PngCompression::Best);
  EXPECT_TRUE(line.quiet);
  // The option counts in units of 2^20 bytes: 3000 becomes 3,145,728,000, which is beyond a signed
  // 32-bit number, hence the unsigned 64-bit shift.
  EXPECT_EQ(line.frame.limits.maxPixelBytes, 3000ull << 20);
  EXPECT_EQ(line.frame.limits.maxScanPasses, 2090u);
  EXPECT_TRUE(line.frame.ignoreOrientation);

  CommandLine plain = ParseCommandLine(Words(L"apply a.png b.png"));
  // Zero means the option was not given. It cannot be mistaken for a typed value, as 0 is refused
  // for --jobs, --quality, --limit-memory and --limit-scans.
  EXPECT_EQ(plain.jobs, 0);
  EXPECT_EQ(plain.frame.quality, 0);
  EXPECT_FALSE(plain.frame.allowLoss);
  EXPECT_FALSE(plain.frame.ignoreOrientation);
  EXPECT_EQ(plain.frame.limits.maxScanPasses, 0u);
  EXPECT_EQ(plain.frame.pngCompression, PngCompression::Standard);
  EXPECT_EQ(ParseCommandLine(Words(L"apply a b --png-compression fast")).frame.pngCompression, PngCompression::Fast);
  EXPECT_EQ(plain.frame.limits.maxPixelBytes, 0u);
}

TEST(CommandLine, SettingsSetChangesOnlyTheFieldsNamed) {
  // --inset stands for both directions, and the --inset-y after it replaces the vertical one, so 7
  // and 9 are expected.
  CommandLine line = ParseCommandLine(Words(L"settings set --inset 7 --inset-y 9 --color white"));
  ASSERT_EQ(line.problem, UsageProblem::None);
  EXPECT_EQ(line.command, Command::SettingsSet);
  // All six starting values differ, so a change that lands in the wrong field shows up.
  BorderSettings s{1, 2, 3, 4, 5, -6};
  // Parsing only records the changes; they are laid over existing settings here, and a field
  // without a recorded change keeps its value.
  ApplySettingsChanges(line.changes, &s);
  EXPECT_EQ(s.red, 255);
  EXPECT_EQ(s.green, 255);
  EXPECT_EQ(s.blue, 255);
  EXPECT_EQ(s.insetX, 7);
  EXPECT_EQ(s.insetY, 9);
  EXPECT_EQ(s.thickness, -6);  // not named: kept, even outside the range
  CommandLine both = ParseCommandLine(Words(L"settings set --inset 12"));
  EXPECT_EQ(both.changes.insetX, 12);
  EXPECT_EQ(both.changes.insetY, 12);
  // What was not named must stay marked as absent rather than hold a default, or
  // ApplySettingsChanges would overwrite the user's colour and thickness.
  EXPECT_FALSE(both.changes.colour || both.changes.thickness);
  EXPECT_EQ(ParseCommandLine(Words(L"settings reset")).command, Command::SettingsReset);
  EXPECT_EQ(ParseCommandLine(Words(L"settings")).command, Command::Settings);
}

TEST(SettingsValues, NumbersAndColoursAreReadStrictly) {
  // Both ends of the 32-bit range are readable. The negative end is one further from zero than the
  // positive, so the reader must not refuse its digits before it has applied the sign.
  EXPECT_EQ(ParseWholeNumber(L"2147483647"), INT32_MAX);
  EXPECT_EQ(ParseWholeNumber(L"-2147483648"), INT32_MIN);
  // The refused words include a lone sign, the first number past each end, and twenty digits,
  // which must be turned away before they overflow the 64-bit sum.
  for (const wchar_t* bad : {L"", L"-", L"2147483648", L"-2147483649", L" 5", L"5 ", L"0x10", L"1.5", L"99999999999999999999"}) {
    EXPECT_FALSE(ParseWholeNumber(bad)) << Narrow(bad);
  }
  struct Case {
    const wchar_t* text;
    // The channels expected, each from 0 to 255: #FF8000 gives 255, 128 and 0.
    int32_t red, green, blue;
  } good[] = {{L"#FF8000", 255, 128, 0}, {L"#0a0B0c", 10, 11, 12}, {L"0,128,255", 0, 128, 255},
              // HTML's sixteen basic colour names, in any case.
              {L"white", 255, 255, 255}, {L"silver", 192, 192, 192}, {L"gray", 128, 128, 128},
              {L"black", 0, 0, 0},       {L"red", 255, 0, 0},        {L"maroon", 128, 0, 0},
              {L"yellow", 255, 255, 0},  {L"olive", 128, 128, 0},    {L"lime", 0, 255, 0},
              {L"green", 0, 128, 0},     {L"aqua", 0, 255, 255},     {L"teal", 0, 128, 128},
              {L"blue", 0, 0, 255},      {L"navy", 0, 0, 128},       {L"fuchsia", 255, 0, 255},
              {L"purple", 128, 0, 128},  {L"White", 255, 255, 255},  {L"NAVY", 0, 0, 128},
              // Their Japanese names, the first of the sixteen and the last, with 色 after them
              // or not; 水色 has it already.
              {L"白", 255, 255, 255}, {L"銀", 192, 192, 192}, {L"灰色", 128, 128, 128}, {L"灰", 128, 128, 128},
              {L"黒", 0, 0, 0}, {L"赤", 255, 0, 0}, {L"赤色", 255, 0, 0}, {L"えび茶", 128, 0, 0},
              {L"黄", 255, 255, 0}, {L"黄色", 255, 255, 0}, {L"オリーブ", 128, 128, 0}, {L"明るい緑", 0, 255, 0},
              {L"緑", 0, 128, 0}, {L"水色", 0, 255, 255}, {L"青緑", 0, 128, 128}, {L"青", 0, 0, 255},
              {L"紺", 0, 0, 128}, {L"赤紫", 255, 0, 255}, {L"紫", 128, 0, 128}, {L"紫色", 128, 0, 128}};
  for (const Case& c : good) {
    std::optional<Colour> colour = ParseColour(c.text);
    // The lines below dereference the result, so a name that fails to parse has to end the test
    // here.
    ASSERT_TRUE(colour) << Narrow(c.text);
    EXPECT_EQ(colour->red, c.red) << Narrow(c.text);
    EXPECT_EQ(colour->green, c.green) << Narrow(c.text);
    EXPECT_EQ(colour->blue, c.blue) << Narrow(c.text);
  }
  // Near misses: one hex digit too few or too many, a missing #, a trailing comma, part of a name,
  // a name with a space after it, full-width letters. 色 is a suffix, not a colour, and may be
  // added just once, so 緑色色 fails; 水色 already ends in it and takes no other.
  for (const wchar_t* bad : {L"#FF800", L"#FF80000", L"#GG0000", L"FF8000", L"1,2", L"1,2,3,4", L"1,2,",
                             L"-1,0,0", L"0,0,256", L"reds", L"re", L"orange", L"gray ", L"ｒｅｄ", L"",
                             L"色", L"水色色", L"赤 ", L"赤赤", L"緑色色"}) {
    EXPECT_FALSE(ParseColour(bad)) << Narrow(bad);
  }
}

TEST(SettingsValues, ShortFileLeavesTheRestAtZeroAndHexShowsThePaintedBytes) {
  // The first four bytes are a little-endian 32-bit number, 0x0000012C = 300. The fifth is only
  // the lowest byte of the next field.
  const uint8_t bytes[] = {0x2C, 0x01, 0, 0, 0x7F};
  BorderSettings s = SettingsFromFileBytes(bytes, sizeof bytes);
  EXPECT_EQ(s.red, 300);
  // Green gets its one byte present, and the three that the file lacks count as zero.
  EXPECT_EQ(s.green, 0x7F);
  EXPECT_EQ(s.blue, 0);
  EXPECT_EQ(s.thickness, 0);
  // The hex form takes the low byte of each channel: 300 is 0x12C, so red shows as 2C and not as a
  // value clamped to FF.
  EXPECT_EQ(HexColour(s), L"#2C7F00");
}

TEST(Wildcard, MatchesAsCmdDoes) {
  // name | pattern | matches
  struct Case {
    // Names and patterns are in capitals throughout, so this table says nothing about how letters
    // of different case compare.
    const wchar_t* name;
    const wchar_t* pattern;
    bool matches;
  } cases[] = {
      {L"A.PNG", L"*.PNG", true},     {L"A.PNG", L"*.JPG", false},   {L"A.PNG.BAK", L"*.PNG", false},
      {L"AB.PNG", L"?.PNG", false},   {L"A.PNG", L"?.PNG", true},    {L"ABC", L"A*C", true},
      {L"ABCBC", L"A*BC", true},      {L"ABCBD", L"A*BC", false},    {L"README", L"*.*", true},
      {L"X", L"*", true},             {L"", L"*", true},             {L"PHOTO.JPEG", L"*.JPE", false},
      {L"A.B.C", L"*.*.C", true},     {L"ABC", L"ABC*", true},       {L"AB", L"ABC*", false},
  };
  // Some rows need care in the matcher. For ABCBC with A*BC, the star must first take nothing,
  // find text left over after BC, and then try again with a longer stretch. *.* matches README
  // though it has no dot, while *.JPE must not match a longer extension.
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesWildcard(c.name, c.pattern), c.matches) << Narrow(c.name) << " ~ " << Narrow(c.pattern);
  }
}

TEST(Wildcard, TakenInTheFileNameOnly) {
  // path | a wildcard in its file name | in a folder
  struct Case {
    const wchar_t* path;
    // The two answers are independent: *\*.jpg has a wildcard in both places. The file name begins
    // after the last slash of either kind or after a drive's colon, so C:*.jpg counts as a name
    // only.
    bool inName, inFolder;
  } cases[] = {
      {L"a?b", true, false},
      {L"a.b", false, false},
      {L"photos\\*.jpg", true, false},
      {L"photos/*.jpg", true, false},
      {L"C:*.jpg", true, false},
      {L"*\\*.jpg", true, true},
      {L"p*\\a.jpg", false, true},
      {L"a/b?/c/d.png", false, true},
      // The ? of a prefix that hands the path to the file system as it is, is no wildcard.
      {L"\\\\?\\C:\\photos\\a.jpg", false, false},
      {L"\\\\?\\C:\\photos\\*.jpg", true, false},
      {L"//?/C:/p?/a.jpg", false, true},
      {L"\\\\.\\C:\\a.jpg", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HasWildcard(c.path), c.inName) << Narrow(c.path);
    // The command line refuses a path on this second answer, as wildcards are taken in the file
    // name alone.
    EXPECT_EQ(HasWildcardInFolder(c.path), c.inFolder) << Narrow(c.path);
  }
  // The prefix is four characters long and nothing follows it, so the name is empty and starts at
  // the end.
  EXPECT_EQ(FileNameStart(L"\\\\?\\"), 4u);
  EXPECT_EQ(FileNameStart(L"C:a.png"), 2u);
}

namespace {

// The paths that exist in the tests of the dropped form.
bool FakeExists(const std::wstring& path) {
  // "title" is listed on purpose: it lets a test show that a command's name wins over a file
  // called the same. "gone.jpg" is left out to play the missing file.
  return path == L"C:\\photos\\a.jpg" || path == L"C:\\photos" || path == L"b c.png" || path == L"title";
}

}  // namespace

TEST(CommandLine, PathsAloneAreFilesDroppedOntoTheProgram) {
  // The words are passed as a list, since Words would split "b c.png" in two. The function handed
  // over stands in for the disk, so the test needs no real files.
  CommandLine dropped = ParseCommandLine({L"C:\\photos\\a.jpg", L"C:\\photos", L"b c.png"}, &FakeExists);
  ASSERT_EQ(dropped.problem, UsageProblem::None);
  EXPECT_EQ(dropped.command, Command::Drop);
  EXPECT_EQ(dropped.inputs, (std::vector<std::wstring>{L"C:\\photos\\a.jpg", L"C:\\photos", L"b c.png"}));

  // words | problem | the word named; none of them is the dropped form
  struct Case {
    // The first word decides the form. If it exists, the line is taken as a drop and a later
    // missing path is reported as such; if it does not, it is simply an unknown command.
    std::vector<std::wstring> words;
    UsageProblem problem;
    const wchar_t* word;
  } cases[] = {
      {{L"C:\\photos\\a.jpg", L"gone.jpg"}, UsageProblem::DroppedMissing, L"gone.jpg"},
      {{L"gone.jpg", L"C:\\photos\\a.jpg"}, UsageProblem::UnknownCommand, L"gone.jpg"},
      // An option makes it a command line typed by hand, which needs its command.
      {{L"C:\\photos\\a.jpg", L"--quiet"}, UsageProblem::UnknownCommand, L"C:\\photos\\a.jpg"},
      {{L"--data-folder", L"C:\\photos"}, UsageProblem::NoCommand, L""},
      // A command's name is the command, even where a file of that name exists.
      {{L"title"}, UsageProblem::None, L""},
      {{}, UsageProblem::NoCommand, L""},
  };
  for (const Case& c : cases) {
    CommandLine line = ParseCommandLine(c.words, &FakeExists);
    // The last row has no words, so there is no first one to use as a label.
    std::string shown = c.words.empty() ? "(nothing)" : Narrow(c.words[0]);
    EXPECT_EQ(line.problem, c.problem) << shown;
    EXPECT_EQ(line.problemWord, c.word) << shown;
    // A missing file leaves the command at Drop, and wmain relies on that to keep a console of its
    // own open for the message. No other row here may end as Drop.
    EXPECT_EQ(line.command == Command::Drop, c.problem == UsageProblem::DroppedMissing) << shown;
  }
  EXPECT_EQ(ParseCommandLine({L"title"}, &FakeExists).command, Command::Title);
  // Without a way to tell what exists, paths are an unknown command.
  EXPECT_EQ(ParseCommandLine({L"C:\\photos"}).problem, UsageProblem::UnknownCommand);
}

TEST(MessageText, FillsPlaceholdersAndWritesBackslashes) {
  EXPECT_EQ(FillMessage(L"%2 -> %1, 100%%", {L"a", L"b"}), L"b -> a, 100%");
  // A placeholder without an argument becomes nothing, and a lone % at the end stays as it is.
  EXPECT_EQ(FillMessage(L"%3|%1%", {L"x"}), L"|x%");
  EXPECT_EQ(DisplayPath(L"photos/a.png"), L"photos\\a.png");
}
