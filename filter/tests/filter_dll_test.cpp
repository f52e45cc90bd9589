// The real wakusen.dll, loaded as a host loads it, applied through a recording span writer.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "filter/border_runs.h"

namespace {

struct Image {
  int32_t width, height;
};
using GetTitleFn = int32_t (*)(void*, uint8_t*, int32_t*, int32_t*);
using ProcFn = int32_t (*)(void*, const void*, SpanWriter const*, void*, const char*);

struct Call {
  int32_t row, first, last, flags;
  std::vector<uint8_t> pixels;
  bool operator==(const Call& o) const {
    return row == o.row && first == o.first && last == o.last && flags == o.flags &&
           pixels == o.pixels;
  }
};
std::vector<Call> calls;

void PrintTo(const Call& c, std::ostream* os) {
  *os << "(" << c.row << ", " << c.first << ", " << c.last << ", " << c.pixels.size() / 3
      << " pixels, " << c.flags << ")";
}

int32_t Record(int32_t row, int32_t first, int32_t last, const uint8_t* pixels, int32_t flags) {
  int64_t count = last >= first ? int64_t{last} - first + 1 : 0;
  calls.push_back(Call{row, first, last, flags, std::vector<uint8_t>(pixels, pixels + 3 * count)});
  return 0;
}

// What a frame with these settings must look like, from the run sequence the DLL is built on.
std::vector<Call> Expected(const BorderSettings& s, int32_t width, int32_t height) {
  std::vector<Call> made;
  made.swap(calls);
  size_t bytes = 0;
  EXPECT_TRUE(RowBufferBytes(width, &bytes));
  std::vector<uint8_t> buffer(bytes, 0);
  FillRowBuffer(buffer.data(), width, s);
  WriteBorderRuns(s, width, height, buffer.data(), Record);
  made.swap(calls);
  return made;
}

class FilterDll : public testing::Test {
 protected:
  void SetUp() override {
    module = LoadLibraryA("wakusen.dll");
    ASSERT_NE(module, nullptr);
    getTitle = reinterpret_cast<GetTitleFn>(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(1))));
    proc = reinterpret_cast<ProcFn>(reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(2))));
    ASSERT_NE(getTitle, nullptr);
    ASSERT_NE(proc, nullptr);
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    folder = std::string(temp) + "wakusen-test-" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    calls.clear();
  }
  void TearDown() override {
    DeleteFileA((folder + "vk_sarno.dat").c_str());
    RemoveDirectoryA(folder.c_str());
    FreeLibrary(module);
  }
  void WriteSettingsFile(const std::vector<uint8_t>& bytes) {
    HANDLE file = CreateFileA((folder + "vk_sarno.dat").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
  }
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
    std::memset(buffer, 0xFF, sizeof buffer);
    int32_t first = -7, second = -7;
    EXPECT_EQ(getTitle(nullptr, buffer, &first, &second), 1);
    const uint8_t expected[] = {0x98, 0x67, 0x90, 0xFC, 0x00, 0xFF};
    EXPECT_EQ(std::memcmp(buffer, expected, sizeof expected), 0) << "round " << round;
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 10);
  }
  EXPECT_EQ(getTitle(nullptr, nullptr, nullptr, nullptr), 1);
}

TEST_F(FilterDll, WithoutASettingsFileTheDefaultsArePaintedAndNoFileIsMade) {
  EXPECT_EQ(Apply(50, 40, folder), 1);
  EXPECT_EQ(calls, Expected(BorderSettings{0, 0, 0, 16, 16, 2}, 50, 40));
  EXPECT_FALSE(SettingsFileExists());
}

TEST_F(FilterDll, ASavedFileIsHonouredAndEveryCallCarriesMinusOne) {
  WriteSettingsFile(kWhite8x4x3);
  EXPECT_EQ(Apply(30, 20, folder), 1);
  EXPECT_EQ(calls, Expected(BorderSettings{255, 255, 255, 8, 4, 3}, 30, 20));
  ASSERT_FALSE(calls.empty());
  for (const Call& call : calls) EXPECT_EQ(call.flags, -1);
}

TEST_F(FilterDll, AShortFileReplacesOnlyTheFieldsItReaches) {
  // Freshly loaded: an 8-byte file leaves the thickness at 0, so nothing is painted.
  WriteSettingsFile({10, 0, 0, 0, 20, 0, 0, 0});
  EXPECT_EQ(Apply(30, 20, folder), 1);
  EXPECT_TRUE(calls.empty());
  // After a full file, the short one keeps the previous call's insets and thickness.
  WriteSettingsFile(kWhite8x4x3);
  EXPECT_EQ(Apply(30, 20, folder), 1);
  WriteSettingsFile({10, 0, 0, 0, 20, 0, 0, 0});
  EXPECT_EQ(Apply(30, 20, folder), 1);
  EXPECT_EQ(calls, Expected(BorderSettings{10, 20, 255, 8, 4, 3}, 30, 20));
}

TEST_F(FilterDll, OnlyTheFirstEightBytesOfTheImageRecordAreRead) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  auto* pages = static_cast<uint8_t*>(
      VirtualAlloc(nullptr, 2 * info.dwPageSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(pages, nullptr);
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(pages + info.dwPageSize, info.dwPageSize, PAGE_NOACCESS, &old));
  auto* image = reinterpret_cast<Image*>(pages + info.dwPageSize - sizeof(Image));
  *image = Image{50, 40};
  SpanWriter writer = Record;
  calls.clear();
  EXPECT_EQ(proc(nullptr, image, &writer, nullptr, folder.c_str()), 1);
  EXPECT_EQ(calls, Expected(BorderSettings{0, 0, 0, 16, 16, 2}, 50, 40));
  VirtualFree(pages, 0, MEM_RELEASE);
}

TEST_F(FilterDll, LongestDataFolderFitsAndALongerOneCountsAsNoFile) {
  // Nested folders to reach an exact byte length, ending with its separator.
  auto MakeFolderOfLength = [&](size_t length) {
    std::string path = folder;
    while (path.size() < length) {
      size_t part = std::min<size_t>(length - path.size() - 1, 60);
      if (part == 0) part = 1;
      path += std::string(part, 'd') + "\\";
      CreateDirectoryA(path.c_str(), nullptr);
    }
    return path;
  };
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
    BorderSettings used = length == 243 ? BorderSettings{255, 255, 255, 8, 4, 3}
                                        : BorderSettings{0, 0, 0, 16, 16, 2};
    EXPECT_EQ(calls, Expected(used, 30, 20)) << "folder of " << length << " bytes";
    DeleteFileA(file.c_str());
    for (std::string p = path; p.size() > folder.size();) {
      RemoveDirectoryA(p.c_str());
      p = p.substr(0, p.find_last_of('\\', p.size() - 2) + 1);
    }
  }
}

TEST_F(FilterDll, WhatCannotBeServedFailsWithoutAWriterCall) {
  EXPECT_EQ(Apply(715827850, 10, folder), 0) << "row buffer beyond a signed 32-bit size";
  EXPECT_TRUE(calls.empty());
  WriteSettingsFile({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 1, 0, 0, 0, 1, 0, 0, 0});
  EXPECT_EQ(Apply(100, 10, folder), 0) << "an inset of -2^30 asks for a run of 2^31 pixels";
  EXPECT_TRUE(calls.empty());

  Image image{50, 40};
  SpanWriter writer = Record;
  SpanWriter noWriter = nullptr;
  EXPECT_EQ(proc(nullptr, nullptr, &writer, nullptr, folder.c_str()), 0);
  EXPECT_EQ(proc(nullptr, &image, nullptr, nullptr, folder.c_str()), 0);
  EXPECT_EQ(proc(nullptr, &image, &noWriter, nullptr, folder.c_str()), 0);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(proc(nullptr, &image, &writer, nullptr, nullptr), 1) << "no folder: the defaults";
  EXPECT_EQ(calls, Expected(BorderSettings{0, 0, 0, 16, 16, 2}, 50, 40));
}
