// The real wakusen.dll, loaded as a host loads it, applied through a recording span writer and
// held to frames written out by hand: the rows and columns of every run.
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "filter/border_runs.h"

namespace {

struct Image {
  // Two 32-bit integers, 8 bytes in all; the guard-page test relies on that size.
  int32_t width, height;
};
using GetTitleFn = int32_t (*)(void*, uint8_t*, int32_t*, int32_t*);
using ProcFn = int32_t (*)(void*, const void*, SpanWriter const*, void*, const char*);

// One writer call with its own copy of the pixels. Comparing vectors of these checks the order and
// number of calls as well as their contents.
struct Call {
  int32_t row, first, last, flags;
  std::vector<uint8_t> pixels;
  bool operator==(const Call& o) const {
    return row == o.row && first == o.first && last == o.last && flags == o.flags &&
           pixels == o.pixels;
  }
};
// The writer's signature has no context argument, so Record can only hand its results over through
// this global. It must be cleared before each application that is to be checked alone.
std::vector<Call> calls;

// Found by GoogleTest through the argument's namespace when an expectation fails. It prints the
// number of pixels and not their bytes, so two calls that differ only in colour print alike.
void PrintTo(const Call& c, std::ostream* os) {
  *os << "(" << c.row << ", " << c.first << ", " << c.last << ", " << c.pixels.size() / 3
      << " pixels, " << c.flags << ")";
}

int32_t Record(int32_t row, int32_t first, int32_t last, const uint8_t* pixels, int32_t flags) {
  // Both ends are inclusive, and a run that ends before it begins counts as 0 pixels: 16 to 13
  // records an empty vector. The 64-bit arithmetic keeps last - first from overflowing.
  int64_t count = last >= first ? int64_t{last} - first + 1 : 0;
  calls.push_back(Call{row, first, last, flags, std::vector<uint8_t>(pixels, pixels + 3 * count)});
  return 0;
}

// A frame as written out by hand: the rows of the horizontal runs in call order (top, bottom,
// top, bottom...), their columns, the rows of the side pixels, and the side columns in call
// order (left, right, left, right...).
struct Frame {
  // All horizontal runs share first and last, which may be reversed. Setting sideFrom above sideTo
  // means there are no side pixels.
  std::vector<int32_t> runRows;
  int32_t first, last;
  int32_t sideFrom, sideTo;
  std::vector<int32_t> sideColumns;
};

// from, from +- 1, ..., to.
std::vector<int32_t> Span(int32_t from, int32_t to) {
  std::vector<int32_t> values;
  // The loop has no condition because the end value is tested after it is stored: both ends are
  // included, and equal ends give one value. Span(1, -30) counts down through 32 values.
  for (int32_t v = from;; v += from <= to ? 1 : -1) {
    values.push_back(v);
    if (v == to) break;
  }
  return values;
}

// Two spans taken in turns: a0, b0, a1, b1, ...
std::vector<int32_t> Alternate(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  std::vector<int32_t> values;
  // Stops at the shorter list, so both should have the same length or the tail of the longer one
  // is lost.
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    values.push_back(a[i]);
    values.push_back(b[i]);
  }
  return values;
}

// The calls of such a frame, every pixel the colour blue, green, red.
std::vector<Call> Calls(const Frame& f, std::initializer_list<uint8_t> bgr) {
  const std::vector<uint8_t> pixel(bgr);
  // A count of zero or less gives an empty run, which matches what Record stores for reversed
  // columns.
  auto pixels = [&](int64_t count) {
    std::vector<uint8_t> run;
    for (int64_t i = 0; i < count; ++i) run.insert(run.end(), pixel.begin(), pixel.end());
    return run;
  };
  std::vector<Call> calls;
  // Every horizontal run comes before the first side pixel, and each expected call carries -1 as
  // its flags.
  for (int32_t row : f.runRows) calls.push_back(Call{row, f.first, f.last, -1, pixels(int64_t{f.last} - f.first + 1)});
  // Rows form the outer loop: all side columns of one row are written before the next row starts.
  for (int32_t r = f.sideFrom; r <= f.sideTo; ++r) {
    for (int32_t column : f.sideColumns) calls.push_back(Call{r, column, column, -1, pixels(1)});
  }
  return calls;
}

// The defaults (black, insets 16 and 16, thickness 2) on 50 x 40 and on 30 x 20.
const Frame kDefaults50x40{{16, 23, 17, 22}, 16, 33, 16, 23, {16, 33, 17, 32}};
// Twice the inset exceeds both sizes, so the far edges, 13 and 3, lie before the near ones. The
// four horizontal calls are still expected, with no pixels, and the side rows 16 to 3 are none.
const Frame kDefaults30x20{{16, 3, 17, 2}, 16, 13, 16, 3, {}};
// Insets 8 and 4, thickness 3, on 30 x 20.
const Frame k8x4x3On30x20{{4, 15, 5, 14, 6, 13}, 8, 21, 4, 15, {8, 21, 9, 20, 10, 19}};

class FilterDll : public testing::Test {
 protected:
  void SetUp() override {
    // The DLL keeps settings from one call to the next, so each test loads it anew and TearDown
    // releases it; the short-file test depends on starting from a fresh record.
    module = LoadLibraryA("wakusen.dll");
    ASSERT_NE(module, nullptr);
    // Looked up by ordinal, so every test also relies on the numbering of the exports. The names
    // are checked against these same addresses in the first test.
    getTitle = reinterpret_cast<GetTitleFn>(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(1))));
    proc = reinterpret_cast<ProcFn>(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(2))));
    ASSERT_NE(getTitle, nullptr);
    ASSERT_NE(proc, nullptr);
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // The process id keeps test processes running at the same time apart. The closing backslash is
    // needed because the file name is appended directly.
    folder = std::string(temp) + "wakusen-test-" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    calls.clear();
  }
  void TearDown() override {
    // The file has to go first, since RemoveDirectoryA removes only an empty folder.
    DeleteFileA((folder + "vk_sarno.dat").c_str());
    RemoveDirectoryA(folder.c_str());
    FreeLibrary(module);
  }
  void WriteSettingsFile(const std::vector<uint8_t>& bytes) {
    // CREATE_ALWAYS truncates an existing file, so a short file written after a full one keeps
    // none of the old tail. The share mode of 0 means the handle must be closed before the DLL can
    // open the file.
    HANDLE file = CreateFileA((folder + "vk_sarno.dat").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
  }
  // Clears the record first, so afterwards calls holds this application alone. The filter receives
  // a pointer to the writer pointer, not the writer itself.
  int32_t Apply(int32_t width, int32_t height, const std::string& dataFolder) {
    calls.clear();
    Image image{width, height};
    SpanWriter writer = Record;
    return proc(nullptr, &image, &writer, nullptr, dataFolder.c_str());
  }
  bool SettingsFileExists() {
    return GetFileAttributesA((folder + "vk_sarno.dat").c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  HMODULE module = nullptr;
  GetTitleFn getTitle = nullptr;
  ProcFn proc = nullptr;
  std::string folder;
};

// White, insets 8 and 4, thickness 3: the settings behind k8x4x3On30x20.
const std::vector<uint8_t> kWhite8x4x3 = {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0,
                                          8,    0, 0, 0, 4,    0, 0, 0, 3,    0, 0, 0};

}  // namespace

TEST_F(FilterDll, ExportsSitAtTheirOrdinalsUnderTheirNames) {
  EXPECT_EQ(reinterpret_cast<void*>(getTitle), reinterpret_cast<void*>(GetProcAddress(module, "FilterGetTitle")));
  EXPECT_EQ(reinterpret_cast<void*>(proc), reinterpret_cast<void*>(GetProcAddress(module, "FilterProc")));
  EXPECT_NE(GetProcAddress(module, "_DllMainCRTStartup"), nullptr);
  EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(10)), GetProcAddress(module, "_DllMainCRTStartup"));
  for (WORD ordinal = 4; ordinal <= 9; ++ordinal)
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)), nullptr) << "ordinal " << ordinal;
}

TEST_F(FilterDll, TitleWritesFiveShiftJisBytesAndTheTwoIntegers) {
  for (int round = 0; round < 2; ++round) {
    uint8_t buffer[16];
    // The fill makes an overrun visible: the sixth expected byte, 0xFF, must still be there after
    // the five title bytes. The second round shows that a repeated call gives the same result.
    std::memset(buffer, 0xFF, sizeof buffer);
    int32_t first = -7, second = -7;
    EXPECT_EQ(getTitle(nullptr, buffer, &first, &second), 1);
    const uint8_t expected[] = {0x98, 0x67, 0x90, 0xFC, 0x00, 0xFF};
    EXPECT_EQ(std::memcmp(buffer, expected, sizeof expected), 0) << "round " << round;
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 10);
  }
  // Null is accepted for every output, and the result is still 1.
  EXPECT_EQ(getTitle(nullptr, nullptr, nullptr, nullptr), 1);
}

TEST_F(FilterDll, WithoutASettingsFileTheDefaultsArePaintedAndNoFileIsMade) {
  EXPECT_EQ(Apply(50, 40, folder), 1);
  EXPECT_EQ(calls, Calls(kDefaults50x40, {0, 0, 0}));
  EXPECT_FALSE(SettingsFileExists());
}

TEST_F(FilterDll, ASavedFileIsHonouredAndEveryCallCarriesMinusOne) {
  WriteSettingsFile(kWhite8x4x3);
  EXPECT_EQ(Apply(30, 20, folder), 1);
  EXPECT_EQ(calls, Calls(k8x4x3On30x20, {255, 255, 255}));
  ASSERT_FALSE(calls.empty());
  for (const Call& call : calls) EXPECT_EQ(call.flags, -1);
}

TEST_F(FilterDll, AShortFileReplacesOnlyTheFieldsItReaches) {
  // Freshly loaded: an 8-byte file leaves the thickness at 0, so nothing is painted.
  WriteSettingsFile({10, 0, 0, 0, 20, 0, 0, 0});
  // Painting nothing still counts as success, so the result is 1 with no calls.
  EXPECT_EQ(Apply(30, 20, folder), 1);
  EXPECT_TRUE(calls.empty());
  // After a full file, the short one keeps the previous call's insets and thickness.
  WriteSettingsFile(kWhite8x4x3);
  EXPECT_EQ(Apply(30, 20, folder), 1);
  WriteSettingsFile({10, 0, 0, 0, 20, 0, 0, 0});
  EXPECT_EQ(Apply(30, 20, folder), 1);
  // Red 10 and green 20 come from the short file, while blue 255 is left from the full one; the
  // writer gets them as blue, green, red.
  EXPECT_EQ(calls, Calls(k8x4x3On30x20, {255, 20, 10}));
}

TEST_F(FilterDll, OnlyTheFirstEightBytesOfTheImageRecordAreRead) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  auto* pages = static_cast<uint8_t*>(
      VirtualAlloc(nullptr, 2 * info.dwPageSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(pages, nullptr);
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(pages + info.dwPageSize, info.dwPageSize, PAGE_NOACCESS, &old));
  // The record takes up the last 8 bytes before the no-access page, so reading a ninth byte would
  // fault.
  auto* image = reinterpret_cast<Image*>(pages + info.dwPageSize - sizeof(Image));
  *image = Image{50, 40};
  SpanWriter writer = Record;
  calls.clear();
  EXPECT_EQ(proc(nullptr, image, &writer, nullptr, folder.c_str()), 1);
  EXPECT_EQ(calls, Calls(kDefaults50x40, {0, 0, 0}));
  // MEM_RELEASE requires the base address and a size of 0, and frees both pages at once.
  VirtualFree(pages, 0, MEM_RELEASE);
}

TEST_F(FilterDll, LongestDataFolderFitsAndALongerOneCountsAsNoFile) {
  // Nested folders to reach an exact byte length, ending with its separator.
  auto MakeFolderOfLength = [&](size_t length) {
    std::string path = folder;
    while (path.size() < length) {
      // Leaves one byte for the separator and keeps each folder name to 60 characters. With just
      // one byte to go, the shortest addition is two bytes, which overshoots; the length assertion
      // in the loop below catches that.
      size_t part = std::min<size_t>(length - path.size() - 1, 60);
      if (part == 0) part = 1;
      path += std::string(part, 'd') + "\\";
      CreateDirectoryA(path.c_str(), nullptr);
    }
    return path;
  };
  // With the 12-character name and the terminator these need 256 and 257 bytes. The file exists in
  // both cases, yet at 244 the defaults are expected, not the white settings left from the round
  // before.
  for (size_t length : {243u, 244u}) {
    std::string path = MakeFolderOfLength(length);
    ASSERT_EQ(path.size(), length);
    std::string file = path + "vk_sarno.dat";
    HANDLE handle = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << length;
    DWORD written = 0;
    WriteFile(handle, kWhite8x4x3.data(), 24, &written, nullptr);
    CloseHandle(handle);
    EXPECT_EQ(Apply(30, 20, path), 1);
    std::vector<Call> used = length == 243 ? Calls(k8x4x3On30x20, {255, 255, 255})
                                           : Calls(kDefaults30x20, {0, 0, 0});
    EXPECT_EQ(calls, used) << "folder of " << length << " bytes";
    DeleteFileA(file.c_str());
    // Removes the nested folders from the deepest up and stops at the fixture's own folder, which
    // TearDown deletes. The search starts before the closing backslash, so each step drops exactly
    // one folder name.
    for (std::string p = path; p.size() > folder.size();) {
      RemoveDirectoryA(p.c_str());
      p = p.substr(0, p.find_last_of('\\', p.size() - 2) + 1);
    }
  }
}

TEST_F(FilterDll, WhatCannotBeServedFailsWithoutAWriterCall) {
  EXPECT_EQ(Apply(715827850, 10, folder), 0) << "row buffer beyond a signed 32-bit size";
  EXPECT_TRUE(calls.empty());

  Image image{50, 40};
  SpanWriter writer = Record;
  SpanWriter noWriter = nullptr;
  // Three refusals: no image, no pointer to a writer, and a pointer to a null writer. The list is
  // not cleared in between, so the one check after them covers all three.
  EXPECT_EQ(proc(nullptr, nullptr, &writer, nullptr, folder.c_str()), 0);
  EXPECT_EQ(proc(nullptr, &image, nullptr, nullptr, folder.c_str()), 0);
  EXPECT_EQ(proc(nullptr, &image, &noWriter, nullptr, folder.c_str()), 0);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(proc(nullptr, &image, &writer, nullptr, nullptr), 1) << "no folder: the defaults";
  EXPECT_EQ(calls, Calls(kDefaults50x40, {0, 0, 0}));
}

namespace {

std::vector<uint8_t> SettingsBytes(std::initializer_list<int32_t> fields) {
  std::vector<uint8_t> bytes;
  for (int32_t field : fields) {
    // The cast to unsigned makes the shifts work on the bit pattern, low byte first: -5 becomes FB
    // FF FF FF.
    for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(field) >> (8 * b)));
  }
  return bytes;
}

}  // namespace

TEST_F(FilterDll, TheWorkedExampleGivesItsTwentyEightCalls) {
  WriteSettingsFile(SettingsBytes({10, 20, 30, 2, 1, 2}));
  ASSERT_EQ(Apply(10, 8, folder), 1);
  const std::vector<uint8_t> six = {30, 20, 10, 30, 20, 10, 30, 20, 10, 30, 20, 10, 30, 20, 10, 30, 20, 10};
  const std::vector<uint8_t> one = {30, 20, 10};
  // Far column 10 - 2 - 1 = 7 and far row 8 - 1 - 1 = 6; the second step gives rows 2 and 5.
  // Columns 2 to 7 make six pixels a run.
  std::vector<Call> expected = {{1, 2, 7, -1, six}, {6, 2, 7, -1, six}, {2, 2, 7, -1, six}, {5, 2, 7, -1, six}};
  // Six rows of four side pixels make 24 calls, 28 with the four runs. The rows include those of
  // the horizontal runs, so some pixels are painted twice.
  for (int32_t r = 1; r <= 6; ++r) {
    for (int32_t column : {2, 7, 3, 6}) expected.push_back(Call{r, column, column, -1, one});
  }
  EXPECT_EQ(calls, expected);
}

// Cases with insetX above 0 expect coordinates passed on even outside the image; at 0 or below
// they are cut to it. For insetX 0, thickness 3 and height 3, the rows 1, 1, 2, 0, 3, -1 lose the
// last two. For -2^30 and width 100, the uncut run would be 2^31 + 100 pixels long, too many for a
// signed 32-bit count.
TEST_F(FilterDll, FramesWrittenOutByHand) {
  // name, the six fields, width, height, the frame, its colour (blue, green, red)
  struct Case {
    const char* name;
    std::initializer_list<int32_t> settings;
    int32_t width, height;
    Frame frame;
    std::initializer_list<uint8_t> bgr;
  } cases[] = {
      {"white, insets 8 and 4, thickness 3", {255, 255, 255, 8, 4, 3}, 30, 20, k8x4x3On30x20, {255, 255, 255}},
      {"each channel in its byte, red 300 as 0x2C", {300, 1, 2, 2, 1, 1}, 6, 4, {{1, 2}, 2, 3, 1, 2, {2, 3}}, {2, 1, 0x2C}},
      {"2Y >= H: the horizontal runs only", {0, 0, 0, 2, 4, 1}, 10, 8, {{4, 3}, 2, 7, 4, 3, {}}, {0, 0, 0}},
      {"2X >= W: runs that end before they begin", {0, 0, 0, 6, 4, 1}, 10, 8, {{4, 3}, 6, 3, 4, 3, {}}, {0, 0, 0}},
      {"width 0: runs from X to -X - 1", {0, 0, 0, 1, 1, 1}, 0, 3, {{1, 1}, 1, -2, 1, 1, {1, -2}}, {0, 0, 0}},
      {"thickness 0: nothing", {0, 0, 0, 2, 1, 0}, 10, 8, {{}, 0, 0, 1, 0, {}}, {0, 0, 0}},
      {"insetX 256 and thickness 32 at 2X = W", {7, 8, 9, 256, 1, 32}, 512, 3,
       {Alternate(Span(1, 32), Span(1, -30)), 256, 255, 1, 1, Alternate(Span(256, 287), Span(255, 224))}, {9, 8, 7}},
      {"insets 256 and thickness 32 outside a smaller image", {7, 8, 9, 256, 256, 32}, 300, 200,
       {Alternate(Span(256, 287), Span(-57, -88)), 256, 43, 256, -57, {}}, {9, 8, 7}},
      // Damaged: runs cut to the image, in the line colour throughout.
      {"insetX -5: whole rows of white, no black tail", {255, 255, 255, -5, 2, 1}, 50, 6, {{2, 3}, 0, 49, 1, 0, {}}, {255, 255, 255}},
      {"insetX -1000", {255, 255, 255, -1000, 2, 1}, 50, 6, {{2, 3}, 0, 49, 1, 0, {}}, {255, 255, 255}},
      {"insetX -2^30: a run of 2^31 pixels cut to the image", {0, 0, 0, -1073741824, 1, 1}, 100, 10, {{1, 8}, 0, 99, 1, 0, {}}, {0, 0, 0}},
      {"insetX -400 million, thickness 0: nothing, and no failure", {0, 0, 0, -400000000, 2, 0}, 50, 6, {{}, 0, 0, 1, 0, {}}, {0, 0, 0}},
      {"insetX -2^31, no run reaches an image of width 0", {1, 2, 3, -2147483647 - 1, 1, 3}, 0, 6, {{}, 0, 0, 1, 0, {}}, {3, 2, 1}},
      {"insetX 0 and thickness 3: rows outside left out", {1, 2, 3, 0, 1, 3}, 4, 3, {{1, 1, 2, 0}, 0, 3, 1, 1, {0, 3, 1, 2, 2, 1}}, {3, 2, 1}},
  };
  for (const Case& c : cases) {
    // All cases share one loaded DLL, so each writes all six fields; a shorter file would let the
    // previous case's values through.
    WriteSettingsFile(SettingsBytes(c.settings));
    EXPECT_EQ(Apply(c.width, c.height, folder), 1) << c.name;
    EXPECT_EQ(calls, Calls(c.frame, c.bgr)) << c.name;
  }
}

namespace {

// Stores nothing, so the memory measured below does not include copies made by the test.
int32_t IgnoreRun(int32_t, int32_t, int32_t, const uint8_t*, int32_t) { return 0; }

size_t PrivateBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  // The structure's size must be set before the call.
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  // Wine reports the process's private committed memory here (PrivateUsage stays 0).
  return counters.PagefileUsage;
}

}  // namespace

TEST_F(FilterDll, EveryCallGivesItsRowBufferBack) {
  // A 3 MB row buffer a call: 64 calls that kept theirs would hold 192 MB.
  Image image{1000000, 40};
  SpanWriter writer = IgnoreRun;
  // One call before the first measurement puts one-time allocations into the baseline.
  ASSERT_EQ(proc(nullptr, &image, &writer, nullptr, folder.c_str()), 1);
  const size_t before = PrivateBytes();
  ASSERT_GT(before, 0u);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(proc(nullptr, &image, &writer, nullptr, folder.c_str()), 1);
  const size_t after = PrivateBytes();
  // The 32 MB margin allows for unrelated growth but is far below the 192 MB that kept buffers
  // would add.
  EXPECT_LT(after, before + (32u << 20)) << "private bytes grew from " << (before >> 20) << " MB to "
                                         << (after >> 20) << " MB";
}
